#pragma once
// The render context every drawing module uses: it creates the graphics device from a display
// mode, keeps the back buffer and the depth surfaces, switches the render target (a texture of the
// resource manager or `kBackBuffer`), brackets drawing in scenes, streams vertices through 14
// dynamic vertex buffers (one per vertex layout) and one 16-bit index buffer that are filled as
// rings and rewound every frame, records the default render states and caches the viewport.
//
// It owns everything drawing needs, and whoever creates it (the player, a tool, a test) hands
// it, or the parts of it they use, to the modules that draw or load; the player reaches the
// device only through it. Several may exist in one process. Create makes, in this order: the
// graphics device and its surfaces, buffers and timer, the resource manager, the shader
// constants and the post passes with their own targets. Destroy releases them in reverse and
// may be called again. Render thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/asset_resolver.h"
#include "common/display_mode.h"
#include "gfx/device.h"
#include "render/material_resource.h"
#include "render/post_passes.h"
#include "render/resource_id.h"
#include "render/shader_constants.h"

struct SDL_Window;
class ResourceManager;

namespace gfx {
class Font;
class GpuTimer;
}

// The dynamic vertex layouts, by the flexible-vertex-format bits they carry.
enum VertexFormat {
  XYZ = 0,
  XYZ_DIFFUSE = 1,
  XYZ_TEX1 = 2,
  XYZ_DIFFUSE_TEX1 = 3,
  XYZ_DIFFUSE_TEX2 = 4,
  XYZRHW_DIFFUSE = 5,
  XYZRHW_TEX1 = 6,
  XYZRHW_DIFFUSE_TEX1 = 7,
  XYZRHW_DIFFUSE_TEX2 = 8,
  XYZ_NORMAL_DIFFUSE = 9,
  XYZ_NORMAL_TEX1 = 10,
  XYZ_NORMAL_DIFFUSE_TEX1 = 11,
  XYZ_NORMAL_DIFFUSE_TEX2 = 12,
  XYZ_NORMAL_DIFFUSE_TEX4 = 13,
  VERTEX_FORMAT_COUNT = 14
};

// Size of the depth surface shared by every render target at 640 x 480: targets may be at most
// this large. A larger picture scales it by its pixel scale (RenderContext::TargetDepthSize).
constexpr int kRenderTargetDepthSize = 1024;
constexpr int kIndexCapacity = 50000;

class RenderContext {
 public:
  RenderContext();
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  // Headless when `window` is null (an SDL window made with SDL_WINDOW_OPENGL otherwise; it must
  // outlive the device). The post passes load their effects from `postPassEffects`; the
  // resource manager makes its materials with `materials` (none: no material loads). False
  // (after logging why) when no usable device can be made; nothing is left created then.
  bool Create(const DisplayMode& mode, SDL_Window* window,
              const AssetFolder& postPassEffects = AssetFolder(InstalledResourcesDirectory()),
              MaterialMaker materials = nullptr);
  // Releases everything (making the device's context current first); does nothing unless
  // created. A program that draws with several devices makes the one it uses current
  // (Device()->MakeCurrent()) before using it.
  void Destroy();
  bool IsCreated() const { return created; }

  // The graphics device, for modules that create their own objects or set states directly.
  gfx::Device* Device() const { return device.get(); }
  const DisplayMode& Mode() const { return displayMode; }
  float PixelScale() const { return displayMode.PixelScale(); }
  // What the device owns besides the graphics device; valid while created (Resources() only
  // then, the others always as objects).
  ResourceManager& Resources() const { return *resources; }
  ShaderConstants& Constants() { return constants; }
  PostPasses& Posts() { return posts; }

  // The side of the depth surface every render-target texture shares: kRenderTargetDepthSize
  // scaled by PixelScale() (never below it), within the device's largest surface, so that the
  // FX targets of 512 x 512 scaled the same way fit in it. 0 when not created.
  int TargetDepthSize() const { return targetDepthSize; }

  // Sets the device viewport unless it equals the cached one.
  void SetViewport(int x, int y, int width, int height, float minZ, float maxZ);
  int ViewportX() const { return viewportX; }
  int ViewportY() const { return viewportY; }
  int ViewportWidth() const { return viewportWidth; }
  int ViewportHeight() const { return viewportHeight; }

  // Makes `target` (a render target texture of the resource manager, or kBackBuffer) the render
  // target, with the matching depth surface, and sets the viewport to its whole size. Closes
  // and reopens an open scene around the switch. Selecting the current target does nothing. A
  // texture that is none or has no device texture is logged and leaves the target as it was.
  void SelectTarget(RenderTarget target);
  RenderTarget CurrentTarget() const { return currentTarget; }

  void SetTextureFiltering(int stage, bool linear);
  // Colour and alpha operations of the stage off, its texture unbound.
  void DisableTextureStage(int stage);
  void Clear(bool clearColor, bool clearDepth, uint32_t color, float depth);
  // Rewinds the dynamic buffers and selects the back buffer.
  void BeginFrame();
  void BeginScene();
  void EndScene();
  bool InScene() const { return inScene; }
  void Present();

  // Reserves `count` vertices of `format` in its ring and maps them for writing; null when the
  // lock fails. A request as large as the buffer grows it (count + 500, for the rest of the run)
  // with an "INF: " message; a request that would reach the end wraps to vertex 0.
  void* LockVertices(VertexFormat format, int count);
  void UnlockVertices(VertexFormat format);
  // The same for 16-bit indices (50000; never grows).
  uint16_t* LockIndices(int count);
  void UnlockIndices();
  // Draws from the vertices of the last lock of `format`.
  void DrawVertices(VertexFormat format, gfx::PrimitiveType type, int primitiveCount);
  // Indexed draw; index values are relative to the first vertex of the last vertex lock.
  void DrawIndexedVertices(VertexFormat format, gfx::PrimitiveType type, int primitiveCount);

  void RestoreDefaultStates();

  // Makes the device's GL context the current one (false when not created or when it fails).
  bool MakeCurrent();
  // Filter of the picture scaled to a full screen larger than the back buffer.
  void SetScaleFilter(gfx::ScaleFilter filter);
  // Copies the finished back buffer (BGRA rows, top row first) into `bgra`, `pitch` bytes a row,
  // Mode().width x Mode().height pixels. False when not created or when the read fails.
  bool ReadBackBuffer(void* bgra, int pitch);
  // A copy of the back buffer kept aside, made at its size on first use and released with the
  // context: KeepBackBuffer copies the back buffer into it, RestoreBackBuffer copies it back.
  // False when the copy cannot be made (nothing is copied then).
  bool KeepBackBuffer();
  bool RestoreBackBuffer();

  // What the device has done since it was created: passes (draw calls, clears, colour fills and
  // copies) and the pixels they filled (the area each covers). Zero when not created.
  struct Counters {
    uint64_t passes = 0;
    uint64_t pixelsFilled = 0;
  };
  Counters Count() const;

  // Timing of the graphics implementation's own work between BeginTiming and EndTiming (timer
  // queries), read a frame or more later so that nothing stalls. Timed() is false when the
  // device's OpenGL has no timer queries (or the context is not created); the others then do
  // nothing. Measurements do not overlap: BeginTiming returns a ticket, or -1 while one runs.
  // ReadTiming gives an ended measurement's nanoseconds: with `wait` it waits for them, without
  // it is false while they are not available yet; a ticket reads once, then is reused.
  bool Timed() const { return timer != nullptr; }
  int BeginTiming();
  void EndTiming();
  bool ReadTiming(int ticket, uint64_t& nanoseconds, bool wait);

  // Translates every shader the effect files at `paths` compile into the process's shader
  // caches, in the compiler pool, so that loading them later does not wait for the compiler.
  // Files that do not parse as effects are passed over (their loads report them).
  static void PrecompileEffectFiles(const std::vector<std::string>& paths);
  // The largest side of a picture a device of this machine draws (a headless context is made to
  // ask); 0 when none can be made.
  static int ProbeMaxPictureSide();
  // Sets what a window a device will present to needs (its OpenGL pixel format): call after
  // the video system started and before the window is created.
  static void PrepareWindowAttributes();
  // The OpenGL objects every device of the process holds now, as one line ("12 textures,
  // 2 renderbuffers, ..."), for leak checks over long runs.
  static std::string DescribeLiveObjects();

  // Ring positions, for tests and benchmarks.
  struct RingState {
    int capacity = 0;
    int writePosition = 0;
    int lastLockStart = 0;
  };
  RingState VertexRing(VertexFormat format) const;
  RingState IndexRing() const;
  static uint32_t FvfCode(VertexFormat format);
  static int Stride(VertexFormat format);

 private:
  struct VertexRingBuffer {
    std::unique_ptr<gfx::VertexBuffer> buffer;
    uint32_t fvf = 0;
    int stride = 0;
    int capacity = 0;
    int writePosition = 0;
    int lastLockStart = 0;
  };

  bool ApplyDisplayMode(const DisplayMode& mode);
  bool CreateSurfaces();
  void ReleaseSurfaces();
  void RecordDefaultStates();

  bool created = false;
  SDL_Window* window = nullptr;
  std::unique_ptr<gfx::Device> device;
  DisplayMode displayMode;
  bool inScene = false;
  int viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
  float viewportMinZ = 0.0f, viewportMaxZ = 0.0f;
  RenderTarget currentTarget = kBackBuffer;
  gfx::Surface* backBuffer = nullptr;       // owned by the device
  gfx::Surface* backBufferDepth = nullptr;  // owned by the device
  std::unique_ptr<gfx::Surface> targetDepth;
  int targetDepthSize = 0;
  std::unique_ptr<ResourceManager> resources;
  ShaderConstants constants;
  PostPasses posts;
  std::unique_ptr<gfx::StateBlock> defaultStates;
  std::unique_ptr<gfx::GpuTimer> timer;
  std::unique_ptr<gfx::Texture> keptBackBuffer;
  VertexRingBuffer vertexRings[VERTEX_FORMAT_COUNT];
  std::unique_ptr<gfx::IndexBuffer> indexBuffer;
  int indexWritePosition = 0;
  int indexLastLockStart = 0;
};

// The statistics overlay's font. Drawing with a font that was not created does nothing.
class OverlayFont {
 public:
  OverlayFont();
  ~OverlayFont();
  // Makes the font on `device`, `height` pixels of the 640 x 480 screen high (scaled by the
  // device's PixelScale()). Logs "ERR: Can't create font %s\n" on failure.
  bool Create(RenderContext& device, const char* face, int height, bool bold, bool italic);
  void Release();
  bool IsCreated() const { return created; }
  // Draws `text` in the rectangle from (x, y), truncated to whole pixels, to (640, 480), in
  // pixels of the 640 x 480 screen: on a larger picture the rectangle is scaled by the device's
  // PixelScale() (as the font's height is). format 0 is left- and top-aligned.
  void DrawText(RenderContext& device, const char* text, float x, float y, uint32_t color,
                uint32_t format);

 private:
  bool created = false;
  std::unique_ptr<gfx::Font> font;
};
