#pragma once
// The graphics device: the Direct3D 9-style drawing model the system is written against,
// implemented on OpenGL (4.5 core preferred, 3.3 core with GL_ARB_clip_control as the floor).
//
// Conventions, which every caller may rely on:
// - One row order everywhere: every render target, the back buffer included, holds its top row
//   first. Texture coordinate (0, 0) is the first row of a texture and the top of a picture
//   rendered into it, through any chain of targets. Locks and back-buffer read-back give rows
//   top first. Only presentation flips.
// - Pixel centres sit at integer coordinates. A pre-transformed (xyzrhw) vertex at (-0.5, -0.5)
//   is the top-left corner of pixel (0, 0), so a quad from (-0.5, -0.5) to (127.5, 127.5)
//   covers exactly 128 x 128 pixels, texel for pixel.
// - Fill rule: a pixel whose centre lies exactly on a triangle's edge is drawn when that edge
//   is a top edge (horizontal, the triangle below it) or a left edge, on every target and for
//   point sprites too (a point of size s at (x, y) covers [x - s/2, x + s/2) on both axes). A
//   quad from (10, 10) to (20, 20) covers rows and columns 10..19.
// - Clip-space depth runs 0..1; matrices are row-vector, left-handed (see math.h); culling
//   modes are judged in screen space with y down.
// - Pre-transformed vertices: w = 1/rhw (rhw 0 counts as 1), never lit, point size in pixels.
//
// State is tracked lazily: setters only record values; the OpenGL state, the generated
// fixed-function program and the constant uploads are brought up to date at the next draw or
// clear, and a value equal to the current one costs nothing. Generated programs are cached
// by the states that shape them, so a frame that repeats earlier states compiles nothing.
//
// Errors: no exceptions. A call that fails logs once through LogMessage and returns false /
// null; draws with an incomplete setup (no vertex buffer, locked buffer, a program that did not
// link) are skipped and return false.
//
// The device is not thread-safe and must be used on the thread that created it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/math.h"
#include "gfx/program.h"
#include "gfx/resources.h"
#include "gfx/types.h"

struct SDL_Window;

namespace gfx {


struct DeviceDesc {
  int width = 640;
  int height = 480;
  // Full screen: an A8R8G8B8 back buffer and presentation synchronised to every vertical
  // blank. Otherwise (window or headless) the back buffer is X8R8G8B8, like a desktop: its
  // alpha reads as opaque when copied, sampled, read back or used as a blend factor, whatever
  // was written. The picture is the same either way.
  bool fullScreen = false;
  // The window to present to, created by the caller with SDL_WINDOW_OPENGL after
  // Context::PrepareWindowAttributes. Null: headless (EGL, no window, Present only finishes).
  SDL_Window* window = nullptr;
  ScaleFilter scaleFilter = ScaleFilter::kLinear;
  // How many pixels of the back buffer one pixel of the 640 x 480 screen spans: the sizes the
  // drawing model gives in pixels that are not positions are multiplied by it where they reach
  // OpenGL. Point sizes (kPointSize, a vertex's size, a vertex program's PSIZE) and their
  // limits kPointSizeMin/kPointSizeMax; lines and wireframe edges, one pixel wide at 1, are
  // this many pixels wide (rounded by OpenGL to whole pixels, within its line width range).
  // Positions, viewports and the shader constants are untouched.
  float pixelScale = 1.0f;
};

struct DeviceStats {
  uint64_t programsCompiled = 0;  // GLSL shaders compiled (fixed-function and created programs)
  uint64_t programsLinked = 0;    // vertex/pixel pairs linked from their sources
  uint64_t programBinariesLoaded = 0;  // pairs taken from the binaries of an earlier run
  uint64_t draws = 0;             // draw calls issued to OpenGL
  // Passes: draw calls, clears, colour fills and StretchRect copies. Pixels filled: for each
  // pass the area it covers: the viewport of a draw (whatever its primitives cover), the
  // cleared rectangle, the filled or the destination rectangle.
  uint64_t passes = 0;
  uint64_t pixelsFilled = 0;
  uint64_t stateUpdates = 0;      // draws or clears that found state to update
};

class Device {
 public:
  // Makes the context (EGL surfaceless when headless, with a pbuffer as fallback; or an
  // OpenGL context on desc.window), the back buffer, its D16 depth surface and the default
  // states. Null, after logging the cause, when no suitable OpenGL is available.
  static std::unique_ptr<Device> Create(const DeviceDesc& desc);
  ~Device();  // every object the device created must be destroyed first
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceDesc& Desc() const { return desc_; }
  // The largest side of a surface this device draws into: the least of OpenGL's maximum texture
  // size, renderbuffer size and viewport dimensions. Create refuses a larger back buffer.
  int MaxSurfaceSide() const;
  // The same, asked of a headless context made for the question (0 when none can be made), for
  // checking a size before the window and the device exist.
  static int ProbeMaxSurfaceSide();
  // Makes this device's context current again, for programs that hold more than one device.
  // The device made last is current after Create.
  bool MakeCurrent();
  bool IsHeadless() const;
  const DeviceStats& Stats() const { return stats_; }
  // Linked programs are kept on disk as the driver's binaries where the driver offers binary
  // formats: in DefaultShaderCacheDirectory() (program_binary_cache.h) unless set here; an empty
  // directory turns it off. Returns whether binaries are kept. A binary the driver refuses
  // (another driver build) is replaced by compiling and linking the sources.
  bool SetProgramBinaryCache(const std::string& directory);

  // ---- Scenes and presentation ---------------------------------------------------------
  // Bookkeeping brackets around drawing (drawing outside them still works). BeginScene
  // fails when a scene is open, EndScene when none is.
  bool BeginScene();
  bool EndScene();
  bool InScene() const { return inScene_; }
  // Shows the whole back buffer in the window (flipped once, scaled with black bars when the
  // window's drawable size differs) and swaps. Headless: finishes the frame. The back
  // buffer's contents are kept.
  bool Present();
  void SetScaleFilter(ScaleFilter filter) { desc_.scaleFilter = filter; }

  // Copies the back buffer as it is now into `bgra`: Width x Height pixels of 4 bytes
  // (B, G, R, A; A is 255 unless the back buffer has alpha), rows top first, `pitch` bytes
  // apart. Waits for drawing to finish.
  bool ReadBackBuffer(void* bgra, int32_t pitch);
  // The same in two steps so that the copy overlaps other work: BeginReadBack queues the copy
  // of the current back buffer (replacing one not yet finished); FinishReadBack waits for it
  // and writes the pixels. FinishReadBack is false when nothing is queued.
  bool BeginReadBack();
  bool FinishReadBack(void* bgra, int32_t pitch);
  // FinishReadBack without the copy: waits for the queued copy and returns its pixels in
  // place (the same layout, rows `*pitch` bytes apart), readable until UnmapReadBack, which
  // must come before any other call on the device (BeginReadBack is false until then). Null
  // when nothing is queued or the pixels cannot be reached; the copy is then no longer queued
  // either way.
  const uint8_t* MapReadBack(int32_t* pitch);
  void UnmapReadBack();

  // ---- Surfaces and targets ------------------------------------------------------------
  Surface* BackBuffer();
  Surface* AutoDepthSurface();  // the back buffer's depth surface
  // A D16 depth surface, shared by any colour target no larger than it.
  std::unique_ptr<Surface> CreateDepthSurface(int width, int height);
  // Render target 0: the back buffer or a render-target texture's level 0. Also sets the
  // viewport to the whole surface (0, 0, width, height, 0, 1). False for a surface that is
  // not a colour target.
  bool SetRenderTarget(Surface* surface);
  Surface* RenderTarget() const;
  // The depth surface used with the render target; null for none (depth test and writes then
  // do nothing). False for a surface that is not a depth surface.
  bool SetDepthStencilSurface(Surface* surface);
  Surface* DepthStencilSurface() const;
  // Pixels of the current target; rectangles out of the target are clipped.
  void SetViewport(const Viewport& viewport);
  const Viewport& GetViewport() const;
  // Scissor rectangle (used when kScissorTestEnable is on).
  void SetScissorRect(const Rect& rect);
  const Rect& GetScissorRect() const;

  // Clears the viewport rectangle of the current target (and its depth surface), limited to
  // the scissor rectangle while kScissorTestEnable is on, regardless of the colour-write mask
  // and depth-write states. `color` is ARGB.
  bool Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil = 0);
  // Fills `area` (null: the whole surface) of a colour surface with an ARGB colour.
  bool ColorFill(Surface* surface, const Rect* area, uint32_t color);
  // Copies srcArea of src onto dstArea of dst (null: whole surfaces), scaling with point
  // (kFilterPoint / kFilterNone) or linear filtering. Colour surfaces only, the back buffer
  // included; src and dst may not be the same surface.
  bool StretchRect(Surface* src, const Rect* srcArea, Surface* dst, const Rect* dstArea,
                   TextureFilter filter);

  // ---- Resources -------------------------------------------------------------------------
  // levels 0 means the full chain down to 1 x 1. Formats: A8R8G8B8, X8R8G8B8, R5G6B5,
  // A1R5G5B5, A4R4G4B4, DXT1/3/5 (not as render targets). Render targets up to the maximum
  // texture size, with one level. Level 0 starts as transparent black. Null (logged) on
  // failure.
  std::unique_ptr<Texture> CreateTexture(int width, int height, int levels, uint32_t usage,
                                         Format format);
  std::unique_ptr<VertexBuffer> CreateVertexBuffer(uint32_t sizeBytes, uint32_t fvf);
  std::unique_ptr<IndexBuffer> CreateIndexBuffer(uint32_t sizeBytes);
  // Compiles the GLSL. Null (logged with source.debugName and the compiler's message) when it
  // does not compile.
  std::unique_ptr<Program> CreateProgram(const ProgramSource& source);

  // ---- States ----------------------------------------------------------------------------
  void SetRenderState(RenderState state, uint32_t value);
  uint32_t GetRenderState(RenderState state) const;
  // sampler 0..15
  void SetSamplerState(int sampler, SamplerState state, uint32_t value);
  uint32_t GetSamplerState(int sampler, SamplerState state) const;
  // stage 0..7 (the fixed-function cascade uses stages up to the first disabled one). A stage
  // without a texture whose colour (or alpha) operation reads the texture argument passes the
  // current colour (or alpha) on unchanged, so untextured geometry keeps its vertex colour and
  // alpha under the default states. kOpPremodulate gives argument 1, and multiplies the
  // current value the next stage reads by that stage's texture, when it has one.
  void SetTextureStageState(int stage, StageState state, uint32_t value);
  uint32_t GetTextureStageState(int stage, StageState state) const;
  // sampler stage 0..15; null unbinds. The device does not own the texture.
  void SetTexture(int stage, Texture* texture);
  Texture* GetTexture(int stage) const;
  void SetTransform(TransformType type, const Matrix& matrix);
  const Matrix& GetTransform(TransformType type) const;
  // index 0..7 (fixed-function lighting uses the enabled ones among the first 8)
  void SetLight(int index, const Light& light);
  void LightEnable(int index, bool enable);
  const Light& GetLight(int index) const;  // light 0 for an index outside 0..7
  bool GetLightEnable(int index) const;
  // The default material is all zero.
  void SetMaterial(const Material& material);
  const Material& GetMaterial() const;

  // Programs; null selects the fixed-function stand-in for that stage. Not owned.
  void SetVertexProgram(Program* program);
  void SetPixelProgram(Program* program);
  Program* VertexProgram() const;
  Program* PixelProgram() const;
  // Float constant registers: 256 for vertex programs, 224 for pixel programs, 4 floats each.
  // False when [start, start + count) leaves the file.
  bool SetVertexShaderConstantF(int start, const float* values, int count);
  bool SetPixelShaderConstantF(int start, const float* values, int count);
  bool GetVertexShaderConstantF(int start, float* values, int count) const;
  bool GetPixelShaderConstantF(int start, float* values, int count) const;

  // Records every state set until EndStateBlock instead of applying it (a state set twice
  // keeps its last value). BeginStateBlock fails while already recording.
  bool BeginStateBlock();
  std::unique_ptr<StateBlock> EndStateBlock();  // null when not recording
  bool IsRecording() const;
  // A block holding every state of the device as it is now.
  std::unique_ptr<StateBlock> CaptureState();

  // ---- Geometry and drawing ------------------------------------------------------------
  void SetFvf(uint32_t fvf);
  uint32_t GetFvf() const;
  // Vertices are read from `buffer` starting at byte `offset`, `stride` bytes apart. Not owned.
  void SetStreamSource(VertexBuffer* buffer, uint32_t offset, uint32_t stride);
  void SetIndices(IndexBuffer* buffer);
  VertexBuffer* StreamSource(uint32_t* offset, uint32_t* stride) const;
  IndexBuffer* Indices() const;
  // Draws primitiveCount primitives of `type` from vertex startVertex on. Points take their
  // size from the vertex (kFvfPointSize) or kPointSize, clamped to [kPointSizeMin,
  // kPointSizeMax]; a point whose size is then 0 is not drawn.
  bool DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
  // Indexed draw: vertex = baseVertex + index; indices read from startIndex on. minIndex and
  // vertexCount describe the range of indices used (a hint).
  bool DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                            uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount);

  // ---- For tests and tools ---------------------------------------------------------------
  // Restores every state to the device defaults (as after creation), unbinding textures,
  // programs and buffers. Render target and depth surface go back to the back buffer's.
  void ResetStates();

 private:
  friend class Surface;
  friend class Texture;
  friend class VertexBuffer;
  friend class IndexBuffer;
  friend class Program;
  friend class StateBlock;
  struct Impl;

  Device();
  bool Initialise(const DeviceDesc& desc);
  // Adds one draw, or one pass of any kind covering width x height pixels, to the stats.
  void CountDraw();
  void CountFill(int width, int height);

  DeviceDesc desc_;
  DeviceStats stats_;
  bool inScene_ = false;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
