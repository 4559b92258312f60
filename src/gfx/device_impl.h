#pragma once
// The device's private parts, shared by its source files. Internal to src/gfx.

#include <epoxy/gl.h>

#include <array>
#include <bitset>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gfx/context.h"
#include "gfx/device.h"
#include "gfx/device_state.h"
#include "gfx/fixed_function.h"
#include "gfx/program_binary_cache.h"

namespace gfx {

// The groups of device state the draw path brings up to date separately. A setter marks the
// groups its state belongs to (device_fields.h); a draw applies only the marked ones.
enum class StateGroup : uint8_t {
  kTargets,          // the render target and depth surface attachments
  kProgram,          // what chooses the programs: their keys and the programs set
  kPipeline,         // rasteriser, depth, blend, scissor, colour mask and point size
  kSamplers,         // textures and sampler states of the units the pixel program reads
  kVertexConstants,  // the vertex program's constant registers
  kPixelConstants,   // the pixel program's constant registers
  kViewport,         // the position fix-up each program is given
  kVertexUniforms,   // the fixed-function vertex block: transforms, material, point sizes
  kLights,           // the lights in view space and the normal matrix (lit programs only)
  kPixelUniforms,    // alpha test, texture factor and the stages' constants
  kCount
};
using StateGroups = std::bitset<static_cast<size_t>(StateGroup::kCount)>;

constexpr StateGroups Groups(std::initializer_list<StateGroup> groups) {
  unsigned long long bits = 0;
  for (StateGroup g : groups) bits |= 1ull << static_cast<unsigned>(g);
  return StateGroups(bits);
}

// The groups each linked program keeps its own copy of, as GL uniforms of that program.
inline constexpr StateGroups kLinkGroups =
    Groups({StateGroup::kVertexConstants, StateGroup::kPixelConstants, StateGroup::kViewport,
            StateGroup::kPixelUniforms});
// The groups the fixed-function uniform block is made from.
inline constexpr StateGroups kFixedBlockGroups =
    Groups({StateGroup::kVertexUniforms, StateGroup::kLights, StateGroup::kPixelUniforms});

// What drawing applies afresh once other programs are chosen.
inline constexpr StateGroups kProgramChangeGroups =
    Groups({StateGroup::kPipeline, StateGroup::kSamplers});

// A vertex program linked with a pixel program, with the locations of the uniforms the device
// sets and which of them are out of date.
struct LinkedProgram {
  GLuint program = 0;
  GLuint patchedPixelShader = 0;  // owned when the pixel side needed zero-filled inputs
  bool failed = false;
  bool generated = false;  // both sides are generated fixed-function programs
  int vertexRegisters = 0, pixelRegisters = 0;
  GLint vc = -1, pc = -1, posfixup = -1, alphaFunc = -1, alphaRef = -1;
  bool fixedBlock = false;  // a side is generated and reads the fixed-function uniform block
  bool pointFixup = false;  // the fix-up last uploaded was for a point list
  StateGroups stale = kLinkGroups;
};

struct PairHash {
  size_t operator()(const std::pair<uint64_t, uint64_t>& p) const {
    return static_cast<size_t>(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
  }
};

// What OpenGL currently has, so that only differences are sent.
struct GlShadow {
  bool valid = false;
  GLuint program = 0;
  Viewport viewport{-1, -1, -1, -1, -1, -1};
  int cull = -1;  // 0 off, else GL front face
  GLenum polygonMode = 0;
  int scissorEnabled = -1;
  Rect scissor{-1, -1, -1, -1};
  int depthTest = -1;
  int depthMask = -1;
  GLenum depthFunc = 0;
  int blend = -1;
  // Not 0: that is GL_ZERO, a factor that must still be sent the first time it is used.
  GLenum blendSrc = ~0u, blendDst = ~0u, blendSrcAlpha = ~0u, blendDstAlpha = ~0u;
  GLenum blendOp = 0, blendOpAlpha = 0;
  uint32_t blendColor = 0x12345678;
  uint32_t colorMask = 0xFF;
  int programPointSize = -1;
  float pointSize = -1;
  std::array<GLuint, kMaxSamplers> boundTexture{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kMaxSamplers> sampler{};
  std::array<bool, kMaxSamplers> samplerValid{};
  // vertex input
  bool vertexInputValid = false;
  uint32_t fvf = 0;
  GLuint vertexBuffer = 0;
  uint32_t streamOffset = 0, stride = 0;
  GLuint indexBuffer = 0;
};

struct StateBlock::Contents {
  DeviceState values;
  DeviceStateMask mask;
};

struct Device::Impl {
  std::unique_ptr<Context> context;
  DeviceState state;
  std::unique_ptr<StateBlock> recording;
  std::vector<StateBlock*> blocks;

  // targets
  std::unique_ptr<Surface> backBuffer, backBufferDepth;
  GLuint backBufferTexture = 0;
  Surface* renderTarget = nullptr;
  Surface* depthSurface = nullptr;
  GLuint drawFbo = 0, readFbo = 0, fillFbo = 0;
  GLuint readbackPbo = 0;
  bool readbackPending = false;
  bool readbackMapped = false;  // MapReadBack handed out the pixels

  // geometry
  GLuint vao = 0;
  VertexBuffer* stream = nullptr;
  uint32_t streamOffset = 0, streamStride = 0;
  IndexBuffer* indices = nullptr;

  // samplers: one GL sampler object per stage
  std::array<GLuint, kMaxSamplers> samplers{};

  // programs
  std::unordered_map<VertexKey, std::unique_ptr<Program>, KeyHash> vertexCache;
  std::unordered_map<PixelKey, std::unique_ptr<Program>, KeyHash> pixelCache;
  std::unordered_map<std::pair<uint64_t, uint64_t>, LinkedProgram, PairHash> links;
  uint64_t nextProgramId = 1;
  Program* currentVertex = nullptr;  // resolved for the last draw (generated or created)
  Program* currentPixel = nullptr;
  LinkedProgram* currentLink = nullptr;

  // Stores `value` as entry `index` of a field of device_fields.h: into the state block being
  // recorded, if one is; otherwise Keep.
  template <typename Field>
  void Store(int index, const typename Field::Entry& value);
  // Makes `value` the device's entry and marks the groups the field names, unless it is equal.
  template <typename Field>
  void Keep(int index, const typename Field::Entry& value);

  // The groups changed since the last draw took them, marked by the setters.
  StateGroups dirty = StateGroups().set();
  void Mark(StateGroups groups) { dirty |= groups; }
  void Mark(StateGroup group) { dirty.set(static_cast<size_t>(group)); }
  bool Dirty(StateGroup group) const { return dirty.test(static_cast<size_t>(group)); }
  void Clean(StateGroup group) { dirty.reset(static_cast<size_t>(group)); }

  // The fixed-function uniform block (shader_interface.h): the values as last uploaded, which
  // of their groups are out of date, and the buffer they stream through. Each upload takes the
  // next slot of the buffer, so a draw still being rasterised keeps the values it was given;
  // a full buffer starts over on fresh storage.
  FixedFunctionUniforms fixedUniforms{};
  StateGroups fixedStale = kFixedBlockGroups;
  bool currentLit = false;  // the current vertex program is generated and lights its vertices
  GLuint fixedBuffer = 0;
  uint32_t fixedBufferOffset = 0, fixedSlotSize = 0;
  bool fixedBufferBound = false;

  GlShadow gl;
  bool s3tc = false;
  int maxSurfaceSide = 0;
  float pixelScale = 1.0f;  // DeviceDesc::pixelScale, at least a tiny positive value
  float maxAnisotropy = 0.0f;  // 0 when the driver offers no anisotropic filtering
  // Linked programs on disk, when the driver offers binary formats.
  bool programBinaries = false;
  std::string driverName;  // vendor, renderer and version: the binaries' key
  ProgramBinaryCache binaryCache;

  // Called by objects being destroyed: drop every reference the device and the state blocks
  // hold, so nothing dangles.
  void ForgetTexture(Texture* texture);
  void ForgetSurface(Surface* surface);
  void ForgetProgram(Program* program);
  // Deletes the GL objects of one link and uncounts them.
  static void DeleteLink(LinkedProgram& link);
  void ForgetVertexBuffer(VertexBuffer* buffer);
  void ForgetIndexBuffer(IndexBuffer* buffer);

  // Drawing (device_draw.cpp).
  bool PrepareDraw(Device& device, PrimitiveType type);
  // Points of size 0 are not drawn; true when a point list drawn with a vertex program that
  // does not write the size has a render-state size of 0. (The fixed-function vertex stage
  // drops such points itself, per vertex.)
  bool PointsHaveNoSize(PrimitiveType type) const;
  // The generated program of `key` (a VertexKey or PixelKey) from `cache`, compiled on first
  // use.
  template <typename Key>
  Program* FixedProgram(Device& device,
                        std::unordered_map<Key, std::unique_ptr<Program>, KeyHash>& cache,
                        const Key& key);
  LinkedProgram* Link(Device& device, Program* vertex, Program* pixel);
  void UploadUniforms(LinkedProgram& link, bool points);
  // Refreshes the parts of fixedUniforms whose state changed and streams them to the block.
  void UploadFixedUniforms();
  void ApplyFixedState();
  void ApplySamplers(uint32_t samplerMask);
  bool ApplyVertexInput();
  // Targets (device_targets.cpp): attaches the render target and depth surface to the draw
  // framebuffer and binds it.
  bool FlushTargets();
};

// The size of the buffer the fixed-function uniform block streams through.
constexpr uint32_t kFixedBufferSize = 1u << 20;

// Texture uploads and downloads bind on a unit of their own so that the units drawing uses
// keep what the device believes they hold.
constexpr int kScratchTextureUnit = 31;
inline void BindScratchTexture(GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

// Compiles one shader object; 0 after logging the compiler's message.
GLuint CompileShader(GLenum type, const std::string& source, const std::string& debugName);

GLenum GlCompare(uint32_t compare);

}  // namespace gfx
