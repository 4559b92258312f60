/*
 * Owns a graphics device and everything made on it, and is the point through which the renderer
 * draws. Create makes the device, back-buffer surfaces, a depth surface shared by texture targets,
 * a ring vertex buffer per vertex format, an index buffer and recorded default states. It then
 * makes the GPU timer, resource manager, shader constants and post-pass pool, and Destroy keeps
 * the manager alive while the pool returns its ids. Each frame, BeginFrame rewinds the rings and
 * selects the back buffer, and draws use the vertices from the last lock. SelectTarget and
 * SetViewport cache what was last sent, so repeated calls reach the device only on change.
 */
#include "render/render_context.h"

#include <algorithm>
#include <cmath>

#include "common/log.h"
#include "gfx/context.h"
#include "gfx/effect/effect.h"
#include "gfx/font.h"
#include "gfx/gpu_timer.h"
#include "gfx/live_objects.h"
#include "render/resource_manager.h"

namespace {

// Describes one vertex format: the FVF code handed to the device, the size of one vertex in bytes
// and the ring's starting capacity in vertices.
struct VertexFormatInfo {
  uint32_t fvf;
  int stride;
  int initialCapacity;
};

// The table is indexed by VertexFormat, so its entries must keep that enum's order and count.
const VertexFormatInfo kVertexFormats[VERTEX_FORMAT_COUNT] = {
    {0x002, 12, 100},  {0x042, 16, 1000}, {0x102, 20, 1000}, {0x142, 24, 1000},
    {0x242, 32, 100},  {0x044, 20, 100},  {0x104, 24, 100},  {0x144, 28, 100},
    {0x244, 36, 100},  {0x052, 28, 1000}, {0x112, 32, 1000}, {0x152, 36, 1000},
    {0x252, 44, 1000}, {0x452, 60, 40000},
};

// A grown ring holds the request plus this many vertices, so a slightly larger request later does
// not regrow it.
constexpr int kGrowthMargin = 500;

}  // namespace

RenderContext::RenderContext() = default;

RenderContext::~RenderContext() { Destroy(); }

uint32_t RenderContext::FvfCode(VertexFormat format) { return kVertexFormats[format].fvf; }

int RenderContext::Stride(VertexFormat format) { return kVertexFormats[format].stride; }

bool RenderContext::Create(const DisplayMode& mode, SDL_Window* deviceWindow,
                          const AssetFolder& postPassEffects, MaterialMaker materials) {
  // Calling Destroy first means a second Create replaces everything rather than keeping the
  // previous device.
  Destroy();
  window = deviceWindow;
  if (!ApplyDisplayMode(mode)) {
    // The device logged its own reason.
    LogMessage("ERR: Can't initialize Direct3D9");
    return false;
  }
  // The context is marked created before the surfaces, so a failure below can call Destroy and
  // release what was already made.
  created = true;
  // Zeroing the viewport cache makes the first SetViewport with a non-zero area reach the new
  // device.
  viewportX = viewportY = viewportWidth = viewportHeight = 0;
  viewportMinZ = viewportMaxZ = 0.0f;
  if (!CreateSurfaces()) {
    Destroy();
    return false;
  }
  // Shaders and effects make their programs and state blocks on this device and read these
  // constants (filled in just below).
  timer = gfx::GpuTimer::Create(device.get());
  // The pool is created last because PostPasses::Create makes its textures and loads its effects
  // through the initialised manager.
  resources = std::make_unique<ResourceManager>(device.get(), &constants, materials);
  resources->Init();
  constants.Init();
  posts.Create(*resources, postPassEffects, mode.PixelScale(), device->MaxSurfaceSide());
  return true;
}

bool RenderContext::ApplyDisplayMode(const DisplayMode& mode) {
  displayMode = mode;
  gfx::DeviceDesc desc;
  desc.width = mode.width;
  desc.height = mode.height;
  desc.fullScreen = mode.fullScreen;
  desc.window = window;
  desc.pixelScale = mode.PixelScale();
  device = gfx::Device::Create(desc);
  return device != nullptr;
}

bool RenderContext::CreateSurfaces() {
  backBuffer = device->BackBuffer();
  backBufferDepth = device->AutoDepthSurface();
  // The render-target depth side is the base size times the pixel scale, rounded up. It is kept no
  // smaller than the base size and no larger than the device's largest surface side.
  const int scaledDepth = static_cast<int>(
      std::ceil(static_cast<float>(kRenderTargetDepthSize) * displayMode.PixelScale()));
  targetDepthSize =
      std::min(std::max(kRenderTargetDepthSize, scaledDepth), device->MaxSurfaceSide());
  targetDepth = device->CreateDepthSurface(targetDepthSize, targetDepthSize);
  // The depth surface was already requested above. On any failure here, Create's Destroy releases
  // whatever was made.
  if (!backBuffer || !backBufferDepth) {
    LogMessage("ERR: Can't get the back buffer surfaces of the device\n");
    return false;
  }
  if (!targetDepth) {
    LogMessage("ERR: Can't create the depth surface for render targets\n");
    return false;
  }
  for (int i = 0; i < VERTEX_FORMAT_COUNT; ++i) {
    VertexRingBuffer& ring = vertexRings[i];
    ring.fvf = kVertexFormats[i].fvf;
    ring.stride = kVertexFormats[i].stride;
    ring.capacity = kVertexFormats[i].initialCapacity;
    ring.writePosition = ring.lastLockStart = 0;
    // Each ring is a buffer of stride × capacity bytes, and one that cannot be made fails the
    // whole Create.
    ring.buffer = device->CreateVertexBuffer(ring.stride * ring.capacity, ring.fvf);
    if (!ring.buffer) {
      LogMessage("ERR: Can't create the vertex buffer for vertex format %d\n", i);
      return false;
    }
  }
  // Indices are 16-bit, so the buffer takes 2 bytes per index.
  indexBuffer = device->CreateIndexBuffer(2 * kIndexCapacity);
  if (!indexBuffer) {
    LogMessage("ERR: Can't create the index buffer\n");
    return false;
  }
  indexWritePosition = indexLastLockStart = 0;
  // The state block is recorded once per set of surfaces. ReleaseSurfaces drops it, and
  // RestoreDefaultStates then does nothing until it is recorded again.
  RecordDefaultStates();
  device->SetRenderState(gfx::RenderState::kClipping, 1);
  return true;
}

void RenderContext::RecordDefaultStates() {
  using gfx::RenderState;
  using gfx::StageState;
  device->BeginStateBlock();
  device->SetRenderState(RenderState::kFillMode, gfx::kFillSolid);
  device->SetRenderState(RenderState::kCullMode, gfx::kCullNone);
  device->SetRenderState(RenderState::kClipping, 1);
  device->SetRenderState(RenderState::kZEnable, gfx::kZBufferTrue);
  device->SetRenderState(RenderState::kZWriteEnable, 1);
  device->SetRenderState(RenderState::kZFunc, gfx::kCompareLessEqual);
  device->SetRenderState(RenderState::kAlphaBlendEnable, 0);
  device->SetRenderState(RenderState::kAlphaTestEnable, 0);
  device->SetSamplerState(0, gfx::SamplerState::kMagFilter, gfx::kFilterLinear);
  device->SetSamplerState(0, gfx::SamplerState::kMinFilter, gfx::kFilterLinear);
  device->SetTextureStageState(0, StageState::kColorOp, gfx::kOpSelectArg1);
  device->SetTextureStageState(0, StageState::kColorArg1, gfx::kArgTexture);
  device->SetTextureStageState(0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  device->SetTextureStageState(0, StageState::kAlphaArg1, gfx::kArgTexture);
  device->SetTextureStageState(1, StageState::kColorOp, gfx::kOpDisable);
  device->SetTextureStageState(1, StageState::kAlphaOp, gfx::kOpDisable);
  device->SetRenderState(RenderState::kPointSpriteEnable, 0);
  device->SetRenderState(RenderState::kPointScaleEnable, 0);
  device->SetVertexProgram(nullptr);
  device->SetPixelProgram(nullptr);
  defaultStates = device->EndStateBlock();
}

void RenderContext::ReleaseSurfaces() {
  // The manager is told of the loss before the state block, surfaces, kept texture and buffers
  // below are dropped.
  if (resources) resources->OnDeviceLost();
  defaultStates.reset();
  backBuffer = nullptr;
  backBufferDepth = nullptr;
  targetDepth.reset();
  targetDepthSize = 0;
  keptBackBuffer.reset();
  for (VertexRingBuffer& ring : vertexRings) ring.buffer.reset();
  indexBuffer.reset();
}

void RenderContext::Destroy() {
  // Only a created context has anything to release, so a second Destroy, or the destructor after
  // Destroy, does nothing.
  if (!created) return;
  // What is released below belongs to this device's GL context, which another device of the
  // program may have replaced as the current one.
  if (device) device->MakeCurrent();
  ReleaseSurfaces();
  constants.Release();
  // posts.Release hands its ids back to the manager, so it must run before the manager is shut
  // down and reset below.
  posts.Release();
  if (resources) {
    resources->Shutdown();
    resources.reset();
  }
  timer.reset();
  device.reset();
  inScene = false;
  currentTarget = kBackBuffer;
  created = false;
}

void RenderContext::SetViewport(int x, int y, int width, int height, float minZ, float maxZ) {
  // The call is skipped when every value matches the cache, so the cache update in SelectTarget
  // decides whether the call below reaches the device.
  if (x == viewportX && y == viewportY && width == viewportWidth && height == viewportHeight &&
      minZ == viewportMinZ && maxZ == viewportMaxZ) {
    return;
  }
  viewportX = x;
  viewportY = y;
  viewportWidth = width;
  viewportHeight = height;
  viewportMinZ = minZ;
  viewportMaxZ = maxZ;
  gfx::Viewport viewport;
  viewport.x = x;
  viewport.y = y;
  viewport.width = width;
  viewport.height = height;
  viewport.minZ = minZ;
  viewport.maxZ = maxZ;
  device->SetViewport(viewport);
}

void RenderContext::SelectTarget(RenderTarget target) {
  // Selecting the target already cached as current does nothing.
  if (target == currentTarget || !device) return;
  const bool reopen = inScene;
  // The scene is closed while the target changes and reopened afterwards, so callers may switch
  // targets in the middle of a scene.
  if (reopen) device->EndScene();

  // Messages name the back buffer as texture -1.
  const int shownId = target.Texture().value;
  gfx::Surface* surface = nullptr;
  int width = displayMode.width;
  int height = displayMode.height;
  if (!target.IsBackBuffer()) {
    // All texture targets share the single targetDepth surface, while the back buffer uses its own
    // depth surface.
    if (!device->SetDepthStencilSurface(targetDepth.get())) {
      LogMessage("ERR:: Can't set stencil target for texture %d\n", shownId);
    }
    TextureResource* texture = resources ? resources->FindTexture(target.Texture()) : nullptr;
    // For a texture that is not found or has no device texture, surface stays null and the error
    // below is logged. The size then stays at the display mode's.
    if (texture && texture->DeviceTexture()) {
      surface = texture->DeviceTexture()->Level0();
      width = texture->width;
      height = texture->height;
    }
  } else {
    if (!device->SetDepthStencilSurface(backBufferDepth)) {
      LogMessage("ERR:: Can't set stencil target for texture %d\n", shownId);
    }
    surface = backBuffer;
  }
  currentTarget = target;
  if (!surface || !device->SetRenderTarget(surface)) {
    LogMessage("ERR: Can't set render target for texture %d\n", shownId);
  } else {
    // Setting a target resets the device viewport to the whole surface; the cache must follow.
    viewportX = viewportY = 0;
    viewportWidth = surface->Width();
    viewportHeight = surface->Height();
    viewportMinZ = 0.0f;
    viewportMaxZ = 1.0f;
    // With the cache already set to the whole surface, this call reaches the device only when the
    // wanted size differs from the surface's. The wanted size is the texture's recorded size, or
    // the display mode's for the back buffer.
    SetViewport(0, 0, width, height, 0.0f, 1.0f);
  }
  if (reopen) device->BeginScene();
}

void RenderContext::SetTextureFiltering(int stage, bool linear) {
  // Sets the stage's magnification and minification filters together, to linear or point sampling.
  const uint32_t filter = linear ? gfx::kFilterLinear : gfx::kFilterPoint;
  device->SetSamplerState(stage, gfx::SamplerState::kMagFilter, filter);
  device->SetSamplerState(stage, gfx::SamplerState::kMinFilter, filter);
}

void RenderContext::DisableTextureStage(int stage) {
  device->SetTextureStageState(stage, gfx::StageState::kAlphaOp, gfx::kOpDisable);
  device->SetTextureStageState(stage, gfx::StageState::kColorOp, gfx::kOpDisable);
  device->SetTexture(stage, nullptr);
}

void RenderContext::Clear(bool clearColor, bool clearDepth, uint32_t color, float depth) {
  uint32_t flags = (clearColor ? gfx::kClearTarget : 0u) | (clearDepth ? gfx::kClearZBuffer : 0u);
  device->Clear(flags, color, depth, 0);
}

void RenderContext::BeginFrame() {
  // Rewinding every ring and the index buffer makes the first lock of a frame write from position
  // 0.
  for (VertexRingBuffer& ring : vertexRings) ring.writePosition = ring.lastLockStart = 0;
  indexWritePosition = indexLastLockStart = 0;
  SelectTarget(kBackBuffer);
}

void RenderContext::BeginScene() {
  if (device && device->BeginScene()) inScene = true;
}

void RenderContext::EndScene() {
  if (device && device->EndScene()) inScene = false;
}

void RenderContext::Present() {
  if (device) device->Present();
}

void* RenderContext::LockVertices(VertexFormat format, int count) {
  if (format < 0 || format >= VERTEX_FORMAT_COUNT || count <= 0 || !device) return nullptr;
  VertexRingBuffer& ring = vertexRings[format];
  // A request as large as the ring or larger replaces the buffer. For example, capacity 100 and a
  // request of 150 give a new buffer of 650 vertices. The write position is kept, so with 80
  // already written the lock below starts at 80 in the new buffer.
  if (count >= ring.capacity) {
    LogMessage("INF: uNumVertex(%d) > LockVertexBuffer(%d), growing buffer\n", count,
               ring.capacity);
    ring.capacity = count + kGrowthMargin;
    ring.buffer = device->CreateVertexBuffer(ring.stride * ring.capacity, ring.fvf);
    if (!ring.buffer) return nullptr;
  }
  uint32_t flags = gfx::kLockNoOverwrite;
  // Data that would reach the end wraps to the start with a discard lock; otherwise a no-overwrite
  // lock appends after earlier data. For example, with capacity 1000, position 990 and count 20,
  // 1010 ≥ 1000, so the lock starts at 0.
  if (ring.writePosition + count >= ring.capacity) {
    flags = gfx::kLockDiscard;
    ring.writePosition = 0;
  }
  void* data = ring.buffer ? ring.buffer->Lock(ring.writePosition * ring.stride,
                                               count * ring.stride, flags)
                           : nullptr;
  // DrawVertices and DrawIndexedVertices use lastLockStart as their first vertex, so a draw must
  // follow its own lock before the next lock of that format.
  ring.lastLockStart = ring.writePosition;
  ring.writePosition += count;
  return data;
}

void RenderContext::UnlockVertices(VertexFormat format) {
  if (format < 0 || format >= VERTEX_FORMAT_COUNT) return;
  if (vertexRings[format].buffer) vertexRings[format].buffer->Unlock();
}

uint16_t* RenderContext::LockIndices(int count) {
  // The index buffer never grows: requests of its whole size or more cannot be served.
  if (count <= 0 || count >= kIndexCapacity || !indexBuffer) return nullptr;
  uint32_t flags = gfx::kLockNoOverwrite;
  if (indexWritePosition + count >= kIndexCapacity) {
    flags = gfx::kLockDiscard;
    indexWritePosition = 0;
  }
  // Offsets and sizes are in bytes, at 2 bytes per index.
  void* data = indexBuffer->Lock(indexWritePosition * 2, count * 2, flags);
  indexLastLockStart = indexWritePosition;
  indexWritePosition += count;
  return static_cast<uint16_t*>(data);
}

void RenderContext::UnlockIndices() {
  if (indexBuffer) indexBuffer->Unlock();
}

void RenderContext::DrawVertices(VertexFormat format, gfx::PrimitiveType type,
                                int primitiveCount) {
  if (format < 0 || format >= VERTEX_FORMAT_COUNT || !device) return;
  VertexRingBuffer& ring = vertexRings[format];
  device->SetFvf(ring.fvf);
  device->SetStreamSource(ring.buffer.get(), 0, ring.stride);
  // Draws primitiveCount primitives starting at the first vertex of this format's last lock.
  device->DrawPrimitive(type, ring.lastLockStart, primitiveCount);
}

void RenderContext::DrawIndexedVertices(VertexFormat format, gfx::PrimitiveType type,
                                       int primitiveCount) {
  if (format < 0 || format >= VERTEX_FORMAT_COUNT || !device) return;
  VertexRingBuffer& ring = vertexRings[format];
  device->SetFvf(ring.fvf);
  device->SetIndices(indexBuffer.get());
  device->SetStreamSource(ring.buffer.get(), 0, ring.stride);
  // The last vertex lock's start is the base vertex, so index values are relative to that lock.
  // The vertices written since it, writePosition − lastLockStart, are the range the indices may
  // address. The indices start where the last index lock began.
  device->DrawIndexedPrimitive(type, ring.lastLockStart, 0,
                               ring.writePosition - ring.lastLockStart, indexLastLockStart,
                               primitiveCount);
}

void RenderContext::RestoreDefaultStates() {
  // This is a no-op when the block is absent, as between ReleaseSurfaces and the next
  // CreateSurfaces.
  if (defaultStates) defaultStates->Apply();
}

bool RenderContext::MakeCurrent() { return device && device->MakeCurrent(); }

void RenderContext::SetScaleFilter(gfx::ScaleFilter filter) {
  if (device) device->SetScaleFilter(filter);
}

bool RenderContext::ReadBackBuffer(void* bgra, int pitch) {
  return device && device->ReadBackBuffer(bgra, pitch);
}

bool RenderContext::KeepBackBuffer() {
  if (!device) return false;
  // The keep texture is made at the display mode's size on first use and reused afterwards;
  // ReleaseSurfaces drops it.
  if (!keptBackBuffer) {
    keptBackBuffer = device->CreateTexture(displayMode.width, displayMode.height, 1,
                                           gfx::kUsageRenderTarget, gfx::Format::kA8R8G8B8);
    if (!keptBackBuffer) return false;
  }
  // Copies the whole back buffer with point filtering. RestoreBackBuffer copies it back, and fails
  // when nothing was ever kept.
  return device->StretchRect(backBuffer, nullptr, keptBackBuffer->Level0(), nullptr,
                             gfx::kFilterPoint);
}

bool RenderContext::RestoreBackBuffer() {
  if (!device || !keptBackBuffer) return false;
  return device->StretchRect(keptBackBuffer->Level0(), nullptr, backBuffer, nullptr,
                             gfx::kFilterPoint);
}

RenderContext::Counters RenderContext::Count() const {
  // Without a device both counters come back zero-initialised.
  if (!device) return {};
  return {device->Stats().passes, device->Stats().pixelsFilled};
}

// Returns -1 as the ticket when no timer was made; ReadTiming then returns false.
int RenderContext::BeginTiming() { return timer ? timer->Begin() : -1; }

void RenderContext::EndTiming() {
  if (timer) timer->End();
}

bool RenderContext::ReadTiming(int ticket, uint64_t& nanoseconds, bool wait) {
  return timer && timer->Read(ticket, nanoseconds, wait);
}

void RenderContext::PrecompileEffectFiles(const std::vector<std::string>& paths) {
  if (!paths.empty()) gfx::effect::PrecompileEffectFiles(paths);
}

int RenderContext::ProbeMaxPictureSide() { return gfx::Device::ProbeMaxSurfaceSide(); }

void RenderContext::PrepareWindowAttributes() { gfx::Context::PrepareWindowAttributes(); }

std::string RenderContext::DescribeLiveObjects() {
  return gfx::DescribeLiveObjects(gfx::CountLiveObjects());
}

RenderContext::RingState RenderContext::VertexRing(VertexFormat format) const {
  const VertexRingBuffer& ring = vertexRings[format];
  return {ring.capacity, ring.writePosition, ring.lastLockStart};
}

RenderContext::RingState RenderContext::IndexRing() const {
  return {kIndexCapacity, indexWritePosition, indexLastLockStart};
}

// ---------------------------------------------------------------------------------------------
// OverlayFont

OverlayFont::OverlayFont() = default;

OverlayFont::~OverlayFont() { Release(); }

bool OverlayFont::Create(RenderContext& target, const char* face, int height, bool bold,
                         bool italic) {
  // `created` is set before the attempt and cleared on failure, so it matches the returned result.
  created = true;
  gfx::Device* device = target.Device();
  // Heights are given for the 640 x 480 screen; for example, 12 at pixel scale 2 becomes 24.
  const int scaledHeight = static_cast<int>(
      std::lround(static_cast<float>(height) * target.PixelScale()));
  font = device && face ? gfx::Font::Create(*device, face, scaledHeight, bold, italic) : nullptr;
  if (!font) {
    LogMessage("ERR: Can't create font %s\n", face ? face : "");
    created = false;
  }
  return created;
}

void OverlayFont::Release() {
  if (!created) return;
  font.reset();
  created = false;
}

void OverlayFont::DrawText(RenderContext& device, const char* text, float x, float y,
                           uint32_t color, uint32_t format) {
  if (!created || !font || !text) return;
  const float scale = device.PixelScale();
  gfx::Rect area;
  // x and y are 640 x 480 coordinates scaled to the picture and truncated. The area reaches to the
  // bottom-right corner of the scaled 640 x 480 screen.
  area.left = static_cast<int32_t>(x * scale);
  area.top = static_cast<int32_t>(y * scale);
  area.right = static_cast<int32_t>(std::lround(640.0f * scale));
  area.bottom = static_cast<int32_t>(std::lround(480.0f * scale));
  font->DrawText(text, area, color, format);
}
