// Device creation, state setters and state blocks.

#include "gfx/device.h"

#include <algorithm>
#include <cstring>

#include "gfx/device_impl.h"
#include "gfx/live_objects.h"
#include "gfx/gl_formats.h"
#include "common/log.h"

namespace gfx {

Device::Device() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<Device> Device::Create(const DeviceDesc& desc) {
  std::unique_ptr<Device> device(new Device());
  if (!device->Initialise(desc)) return nullptr;
  return device;
}

bool Device::Initialise(const DeviceDesc& desc) {
  desc_ = desc;
  Impl& d = *impl_;
  d.context = desc.window ? Context::CreateForWindow(desc.window, desc.fullScreen)
                          : Context::CreateHeadless();
  if (!d.context) return false;
  if (desc.width <= 0 || desc.height <= 0) {
    LogMessage("ERR: Invalid back buffer size %dx%d\n", desc.width, desc.height);
    return false;
  }

  // Every target is rendered with its top row first and depth 0..1; only Present flips. The
  // vertex stages negate clip-space y themselves (so that the top row lands first) rather
  // than asking for the upper-left origin: with the lower-left one the rasteriser breaks ties
  // on horizontal edges towards the first rows, which is the top-left fill rule.
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  // Flat shading takes the colour of a primitive's first vertex.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows are top first, so the sprite coordinate's origin is at the lowest window row.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  d.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  GLint binaryFormats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  d.programBinaries = binaryFormats > 0;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
    const GLubyte* text = glGetString(name);
    d.driverName += text ? reinterpret_cast<const char*>(text) : "";
    d.driverName += '\n';
  }
  if (d.programBinaries) d.binaryCache.Open(DefaultShaderCacheDirectory(), d.driverName);
  if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &d.maxAnisotropy);

  glGenVertexArrays(1, &d.vao);
  glBindVertexArray(d.vao);
  glGenFramebuffers(1, &d.drawFbo);
  glGenFramebuffers(1, &d.readFbo);
  glGenFramebuffers(1, &d.fillFbo);
  CountLive(LiveKind::kFramebuffer, 3);
  glGenSamplers(kMaxSamplers, d.samplers.data());
  for (int i = 0; i < kMaxSamplers; ++i) glBindSampler(i, d.samplers[i]);
  glGenBuffers(1, &d.fixedBuffer);
  CountLive(LiveKind::kBuffer, 1);
  glBindBuffer(GL_UNIFORM_BUFFER, d.fixedBuffer);
  glBufferData(GL_UNIFORM_BUFFER, kFixedBufferSize, nullptr, GL_STREAM_DRAW);
  GLint alignment = 16;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  alignment = std::max(alignment, 16);
  d.fixedSlotSize = (static_cast<uint32_t>(sizeof(FixedFunctionUniforms)) + alignment - 1) /
                    alignment * alignment;

  // The back buffer: X8R8G8B8 (stored without alpha) unless full screen.
  Format backFormat = desc.fullScreen ? Format::kA8R8G8B8 : Format::kX8R8G8B8;
  GlFormat gf;
  LookupGlFormat(backFormat, &gf);
  glGenTextures(1, &d.backBufferTexture);
  CountLive(LiveKind::kTexture, 1);
  BindScratchTexture(d.backBufferTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, gf.internalFormat, desc.width, desc.height, 0, gf.format,
               gf.type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  d.backBuffer.reset(new Surface(this, desc.width, desc.height, backFormat));
  d.backBuffer->glTexture_ = d.backBufferTexture;
  d.backBuffer->isBackBuffer_ = true;
  d.backBufferDepth = CreateDepthSurface(desc.width, desc.height);
  if (!d.backBufferDepth) return false;

  ResetStates();
  // The back buffer starts black, as a freshly shown window is.
  Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  LogMessage("INF: OpenGL %s\n", d.context->Description().c_str());
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    LogMessage("ERR: OpenGL error 0x%x while setting up the device\n", error);
    return false;
  }
  return true;
}

Device::~Device() {
  Impl& d = *impl_;
  if (!d.context) return;
  d.context->MakeCurrent();
  d.recording.reset();
  for (auto& [key, link] : d.links) Impl::DeleteLink(link);
  d.links.clear();
  d.vertexCache.clear();
  d.pixelCache.clear();
  d.backBufferDepth.reset();
  d.backBuffer.reset();
  if (d.backBufferTexture) {
    glDeleteTextures(1, &d.backBufferTexture);
    CountLive(LiveKind::kTexture, -1);
  }
  glDeleteSamplers(kMaxSamplers, d.samplers.data());
  if (d.fixedBuffer) {
    glDeleteBuffers(1, &d.fixedBuffer);
    CountLive(LiveKind::kBuffer, -1);
  }
  glDeleteFramebuffers(1, &d.drawFbo);
  glDeleteFramebuffers(1, &d.readFbo);
  glDeleteFramebuffers(1, &d.fillFbo);
  CountLive(LiveKind::kFramebuffer, -3);
  if (d.readbackPbo) {
    glDeleteBuffers(1, &d.readbackPbo);
    CountLive(LiveKind::kBuffer, -1);
  }
  glDeleteVertexArrays(1, &d.vao);
  d.context.reset();
}

bool Device::MakeCurrent() { return impl_->context->MakeCurrent(); }

bool Device::IsHeadless() const { return impl_->context->IsHeadless(); }
bool Device::IsRecording() const { return impl_->recording != nullptr; }

bool Device::BeginScene() {
  if (inScene_) return false;
  inScene_ = true;
  return true;
}

bool Device::EndScene() {
  if (!inScene_) return false;
  inScene_ = false;
  return true;
}

void Device::ResetStates() {
  Impl& d = *impl_;
  d.recording.reset();
  d.state = DeviceState::Defaults();
  d.state.viewport = {0, 0, desc_.width, desc_.height, 0.0f, 1.0f};
  d.state.scissor = {0, 0, desc_.width, desc_.height};
  d.renderTarget = d.backBuffer.get();
  d.depthSurface = d.backBufferDepth.get();
  d.stream = nullptr;
  d.indices = nullptr;
  d.streamOffset = d.streamStride = 0;
  d.gl = GlShadow{};
  d.dirty.set();
}

// ---- Setters ----------------------------------------------------------------------------
//
// While a block is being recorded, setters write into it instead of the device. Otherwise a
// value equal to the current one returns at once; a new one marks what it affects.

namespace {

// Lights and materials compare by their bits: all their fields are 32-bit words, with no
// padding between them. (-0 against 0 counts as a change, which only costs an update.)
static_assert(sizeof(Light) == sizeof(LightType) + 3 * sizeof(ColorValue) +
                                   2 * sizeof(Vector3) + 7 * sizeof(float));
static_assert(sizeof(Material) == 4 * sizeof(ColorValue) + sizeof(float));
template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

void Device::SetRenderState(RenderState state, uint32_t value) {
  int i = static_cast<int>(state);
  if (i < 0 || i >= kRenderStateCount) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.render[i] = value;
    d.recording->contents_->mask.render.set(i);
    return;
  }
  if (d.state.render[i] == value) return;
  d.state.render[i] = value;
  d.Mark(StateGroupTable::Render(state));
}

uint32_t Device::GetRenderState(RenderState state) const {
  int i = static_cast<int>(state);
  if (i < 0 || i >= kRenderStateCount) return 0;
  return impl_->state.render[i];
}

void Device::SetSamplerState(int sampler, SamplerState state, uint32_t value) {
  int i = static_cast<int>(state);
  if (sampler < 0 || sampler >= kMaxSamplers || i < 0 || i >= kSamplerStateCount) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.sampler[sampler][i] = value;
    d.recording->contents_->mask.sampler[sampler].set(i);
    return;
  }
  if (d.state.sampler[sampler][i] == value) return;
  d.state.sampler[sampler][i] = value;
  d.Mark(StateGroupTable::kSampler);
}

uint32_t Device::GetSamplerState(int sampler, SamplerState state) const {
  int i = static_cast<int>(state);
  if (sampler < 0 || sampler >= kMaxSamplers || i < 0 || i >= kSamplerStateCount) return 0;
  return impl_->state.sampler[sampler][i];
}

void Device::SetTextureStageState(int stage, StageState state, uint32_t value) {
  int i = static_cast<int>(state);
  if (stage < 0 || stage >= kMaxStages || i < 0 || i >= kStageStateCount) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.stage[stage][i] = value;
    d.recording->contents_->mask.stage[stage].set(i);
    return;
  }
  if (d.state.stage[stage][i] == value) return;
  d.state.stage[stage][i] = value;
  d.Mark(StateGroupTable::kStage);
}

uint32_t Device::GetTextureStageState(int stage, StageState state) const {
  int i = static_cast<int>(state);
  if (stage < 0 || stage >= kMaxStages || i < 0 || i >= kStageStateCount) return 0;
  return impl_->state.stage[stage][i];
}

void Device::SetTexture(int stage, Texture* texture) {
  if (stage < 0 || stage >= kMaxSamplers) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.textures[stage] = texture;
    d.recording->contents_->mask.textures.set(stage);
    return;
  }
  if (d.state.textures[stage] == texture) return;
  if ((d.state.textures[stage] == nullptr) != (texture == nullptr)) d.Mark(StateGroup::kProgram);
  d.state.textures[stage] = texture;
  d.Mark(StateGroupTable::kTexture);
}

Texture* Device::GetTexture(int stage) const {
  if (stage < 0 || stage >= kMaxSamplers) return nullptr;
  return impl_->state.textures[stage];
}

void Device::SetTransform(TransformType type, const Matrix& matrix) {
  int i = static_cast<int>(type);
  if (i < 0 || i >= kTransformCount) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.transforms[i] = matrix;
    d.recording->contents_->mask.transforms.set(i);
    return;
  }
  if (d.state.transforms[i] == matrix) return;
  d.state.transforms[i] = matrix;
  d.Mark(StateGroupTable::kTransform);
}

const Matrix& Device::GetTransform(TransformType type) const {
  int i = static_cast<int>(type);
  if (i < 0 || i >= kTransformCount) i = 0;
  return impl_->state.transforms[i];
}

void Device::SetLight(int index, const Light& light) {
  if (index < 0 || index >= kMaxLights) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.lights[index] = light;
    d.recording->contents_->mask.lights.set(index);
    return;
  }
  if (SameBits(d.state.lights[index], light)) return;
  if (d.state.lights[index].type != light.type) d.Mark(StateGroup::kProgram);
  d.state.lights[index] = light;
  d.Mark(StateGroupTable::kLight);
}

void Device::LightEnable(int index, bool enable) {
  if (index < 0 || index >= kMaxLights) return;
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.lightEnabled[index] = enable;
    d.recording->contents_->mask.lightEnabled.set(index);
    return;
  }
  if (d.state.lightEnabled[index] == enable) return;
  d.state.lightEnabled[index] = enable;
  d.Mark(StateGroupTable::kLightEnable);
}

void Device::SetMaterial(const Material& material) {
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.material = material;
    d.recording->contents_->mask.material = true;
    return;
  }
  if (SameBits(d.state.material, material)) return;
  d.state.material = material;
  d.Mark(StateGroupTable::kMaterial);
}

void Device::SetVertexProgram(Program* program) {
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.vertexProgram = program;
    d.recording->contents_->mask.vertexProgram = true;
    return;
  }
  if (d.state.vertexProgram == program) return;
  d.state.vertexProgram = program;
  d.Mark(StateGroupTable::kProgramSet);
}

void Device::SetPixelProgram(Program* program) {
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.pixelProgram = program;
    d.recording->contents_->mask.pixelProgram = true;
    return;
  }
  if (d.state.pixelProgram == program) return;
  d.state.pixelProgram = program;
  d.Mark(StateGroupTable::kProgramSet);
}

Program* Device::VertexProgram() const { return impl_->state.vertexProgram; }
Program* Device::PixelProgram() const { return impl_->state.pixelProgram; }

namespace {

template <size_t N, size_t M>
bool SetConstants(std::array<float, N>& file, std::bitset<M>* mask, int start, const float* values,
                  int count) {
  if (start < 0 || count < 0 || static_cast<size_t>(start + count) > M) return false;
  std::copy(values, values + count * 4, file.begin() + start * 4);
  if (mask)
    for (int i = start; i < start + count; ++i) mask->set(i);
  return true;
}

}  // namespace

bool Device::SetVertexShaderConstantF(int start, const float* values, int count) {
  Impl& d = *impl_;
  if (d.recording)
    return SetConstants(d.recording->contents_->values.vertexConstants,
                        &d.recording->contents_->mask.vertexConstants, start, values, count);
  if (!SetConstants<kVertexConstantRegisters * 4, kVertexConstantRegisters>(
          d.state.vertexConstants, nullptr, start, values, count))
    return false;
  d.Mark(StateGroupTable::kVertexConstants);
  return true;
}

bool Device::SetPixelShaderConstantF(int start, const float* values, int count) {
  Impl& d = *impl_;
  if (d.recording)
    return SetConstants(d.recording->contents_->values.pixelConstants,
                        &d.recording->contents_->mask.pixelConstants, start, values, count);
  if (!SetConstants<kPixelConstantRegisters * 4, kPixelConstantRegisters>(
          d.state.pixelConstants, nullptr, start, values, count))
    return false;
  d.Mark(StateGroupTable::kPixelConstants);
  return true;
}

bool Device::GetVertexShaderConstantF(int start, float* values, int count) const {
  if (start < 0 || count < 0 || start + count > kVertexConstantRegisters) return false;
  const float* from = impl_->state.vertexConstants.data() + start * 4;
  std::copy(from, from + count * 4, values);
  return true;
}

bool Device::GetPixelShaderConstantF(int start, float* values, int count) const {
  if (start < 0 || count < 0 || start + count > kPixelConstantRegisters) return false;
  const float* from = impl_->state.pixelConstants.data() + start * 4;
  std::copy(from, from + count * 4, values);
  return true;
}

void Device::SetViewport(const Viewport& viewport) {
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.viewport = viewport;
    d.recording->contents_->mask.viewport = true;
    return;
  }
  if (d.state.viewport == viewport) return;
  d.state.viewport = viewport;
  d.Mark(StateGroupTable::kViewport);
}

const Viewport& Device::GetViewport() const { return impl_->state.viewport; }

void Device::SetScissorRect(const Rect& rect) {
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.scissor = rect;
    d.recording->contents_->mask.scissor = true;
    return;
  }
  if (d.state.scissor == rect) return;
  d.state.scissor = rect;
  d.Mark(StateGroupTable::kScissor);
}

void Device::SetFvf(uint32_t fvf) {
  Impl& d = *impl_;
  if (d.recording) {
    d.recording->contents_->values.fvf = fvf;
    d.recording->contents_->mask.fvf = true;
    return;
  }
  if (d.state.fvf == fvf) return;
  d.state.fvf = fvf;
  d.Mark(StateGroupTable::kFvf);
}

void Device::SetStreamSource(VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
  Impl& d = *impl_;
  d.stream = buffer;
  d.streamOffset = offset;
  d.streamStride = stride;
}

void Device::SetIndices(IndexBuffer* buffer) { impl_->indices = buffer; }

VertexBuffer* Device::StreamSource(uint32_t* offset, uint32_t* stride) const {
  if (offset) *offset = impl_->streamOffset;
  if (stride) *stride = impl_->streamStride;
  return impl_->stream;
}

IndexBuffer* Device::Indices() const { return impl_->indices; }

// ---- State blocks -----------------------------------------------------------------------

StateBlock::StateBlock(Device* device)
    : device_(device), contents_(std::make_unique<Contents>()) {
  device_->impl_->blocks.push_back(this);
}

StateBlock::~StateBlock() {
  auto& blocks = device_->impl_->blocks;
  blocks.erase(std::remove(blocks.begin(), blocks.end(), this), blocks.end());
}

bool Device::BeginStateBlock() {
  Impl& d = *impl_;
  if (d.recording) return false;
  d.recording.reset(new StateBlock(this));
  return true;
}

std::unique_ptr<StateBlock> Device::EndStateBlock() { return std::move(impl_->recording); }

std::unique_ptr<StateBlock> Device::CaptureState() {
  if (impl_->recording) return nullptr;
  std::unique_ptr<StateBlock> block(new StateBlock(this));
  block->contents_->mask.SetAll();
  block->Capture();
  return block;
}

void StateBlock::Capture() {
  Device::Impl& d = *device_->impl_;
  if (d.recording.get() == this) return;
  const DeviceState& from = d.state;
  DeviceState& to = contents_->values;
  const DeviceStateMask& mask = contents_->mask;
  for (int i = 0; i < kRenderStateCount; ++i)
    if (mask.render[i]) to.render[i] = from.render[i];
  for (int s = 0; s < kMaxSamplers; ++s)
    for (int i = 0; i < kSamplerStateCount; ++i)
      if (mask.sampler[s][i]) to.sampler[s][i] = from.sampler[s][i];
  for (int s = 0; s < kMaxStages; ++s)
    for (int i = 0; i < kStageStateCount; ++i)
      if (mask.stage[s][i]) to.stage[s][i] = from.stage[s][i];
  for (int s = 0; s < kMaxSamplers; ++s)
    if (mask.textures[s]) to.textures[s] = from.textures[s];
  for (int i = 0; i < kTransformCount; ++i)
    if (mask.transforms[i]) to.transforms[i] = from.transforms[i];
  for (int i = 0; i < kMaxLights; ++i) {
    if (mask.lights[i]) to.lights[i] = from.lights[i];
    if (mask.lightEnabled[i]) to.lightEnabled[i] = from.lightEnabled[i];
  }
  if (mask.material) to.material = from.material;
  if (mask.vertexProgram) to.vertexProgram = from.vertexProgram;
  if (mask.pixelProgram) to.pixelProgram = from.pixelProgram;
  if (mask.viewport) to.viewport = from.viewport;
  if (mask.scissor) to.scissor = from.scissor;
  if (mask.fvf) to.fvf = from.fvf;
  for (int i = 0; i < kVertexConstantRegisters; ++i)
    if (mask.vertexConstants[i])
      std::copy_n(from.vertexConstants.begin() + i * 4, 4, to.vertexConstants.begin() + i * 4);
  for (int i = 0; i < kPixelConstantRegisters; ++i)
    if (mask.pixelConstants[i])
      std::copy_n(from.pixelConstants.begin() + i * 4, 4, to.pixelConstants.begin() + i * 4);
}

void StateBlock::Apply() {
  Device& device = *device_;
  if (device.impl_->recording.get() == this) return;
  const DeviceState& v = contents_->values;
  const DeviceStateMask& mask = contents_->mask;
  for (int i = 0; i < kRenderStateCount; ++i)
    if (mask.render[i]) device.SetRenderState(static_cast<RenderState>(i), v.render[i]);
  for (int s = 0; s < kMaxSamplers; ++s)
    for (int i = 0; i < kSamplerStateCount; ++i)
      if (mask.sampler[s][i])
        device.SetSamplerState(s, static_cast<SamplerState>(i), v.sampler[s][i]);
  for (int s = 0; s < kMaxStages; ++s)
    for (int i = 0; i < kStageStateCount; ++i)
      if (mask.stage[s][i])
        device.SetTextureStageState(s, static_cast<StageState>(i), v.stage[s][i]);
  for (int s = 0; s < kMaxSamplers; ++s)
    if (mask.textures[s]) device.SetTexture(s, v.textures[s]);
  for (int i = 0; i < kTransformCount; ++i)
    if (mask.transforms[i]) device.SetTransform(static_cast<TransformType>(i), v.transforms[i]);
  for (int i = 0; i < kMaxLights; ++i) {
    if (mask.lights[i]) device.SetLight(i, v.lights[i]);
    if (mask.lightEnabled[i]) device.LightEnable(i, v.lightEnabled[i]);
  }
  if (mask.material) device.SetMaterial(v.material);
  if (mask.vertexProgram) device.SetVertexProgram(v.vertexProgram);
  if (mask.pixelProgram) device.SetPixelProgram(v.pixelProgram);
  if (mask.viewport) device.SetViewport(v.viewport);
  if (mask.scissor) device.SetScissorRect(v.scissor);
  if (mask.fvf) device.SetFvf(v.fvf);
  // Constants go in runs of consecutive recorded registers.
  auto applyRuns = [](const auto& bits, int count, auto&& set) {
    int i = 0;
    while (i < count) {
      if (!bits[i]) {
        ++i;
        continue;
      }
      int start = i;
      while (i < count && bits[i]) ++i;
      set(start, i - start);
    }
  };
  applyRuns(mask.vertexConstants, kVertexConstantRegisters, [&](int start, int n) {
    device.SetVertexShaderConstantF(start, v.vertexConstants.data() + start * 4, n);
  });
  applyRuns(mask.pixelConstants, kPixelConstantRegisters, [&](int start, int n) {
    device.SetPixelShaderConstantF(start, v.pixelConstants.data() + start * 4, n);
  });
}

// ---- Forgetting destroyed objects ---------------------------------------------------------

void Device::Impl::ForgetTexture(Texture* texture) {
  for (auto& t : state.textures)
    if (t == texture) t = nullptr;
  for (StateBlock* block : blocks)
    for (auto& t : block->contents_->values.textures)
      if (t == texture) t = nullptr;
  if (renderTarget == texture->Level0()) {
    renderTarget = backBuffer.get();
    Mark(StateGroup::kTargets);
  }
  for (auto& bound : gl.boundTexture)
    if (bound == texture->glTexture_) bound = 0;
  Mark(Groups({StateGroup::kProgram, StateGroup::kPipeline, StateGroup::kSamplers}));
}

void Device::Impl::ForgetSurface(Surface* surface) {
  if (depthSurface == surface) {
    depthSurface = nullptr;
    Mark(StateGroup::kTargets);
  }
  if (renderTarget == surface) {
    renderTarget = backBuffer.get();
    Mark(StateGroup::kTargets);
  }
  Mark(StateGroup::kPipeline);
}

bool Device::SetProgramBinaryCache(const std::string& directory) {
  impl_->binaryCache.Open(impl_->programBinaries ? directory : std::string(), impl_->driverName);
  return impl_->binaryCache.Enabled();
}

void Device::Impl::DeleteLink(LinkedProgram& link) {
  if (link.program) {
    glDeleteProgram(link.program);
    CountLive(LiveKind::kProgram, -1);
    if (link.generated) CountLive(LiveKind::kGeneratedProgram, -1);
    link.program = 0;
  }
  if (link.patchedPixelShader) {
    glDeleteShader(link.patchedPixelShader);
    CountLive(LiveKind::kShader, -1);
    if (link.generated) CountLive(LiveKind::kGeneratedShader, -1);
    link.patchedPixelShader = 0;
  }
}

void Device::Impl::ForgetProgram(Program* program) {
  auto forget = [program](DeviceState& s) {
    if (s.vertexProgram == program) s.vertexProgram = nullptr;
    if (s.pixelProgram == program) s.pixelProgram = nullptr;
  };
  forget(state);
  for (StateBlock* block : blocks) forget(block->contents_->values);
  for (auto it = links.begin(); it != links.end();) {
    if (it->first.first == program->id_ || it->first.second == program->id_) {
      if (it->second.program && gl.program == it->second.program) {
        glUseProgram(0);
        gl.program = 0;
      }
      DeleteLink(it->second);
      it = links.erase(it);
    } else {
      ++it;
    }
  }
  currentLink = nullptr;
  currentVertex = currentPixel = nullptr;
  Mark(Groups({StateGroup::kProgram, StateGroup::kPipeline, StateGroup::kSamplers}));
}

void Device::Impl::ForgetVertexBuffer(VertexBuffer* buffer) {
  if (stream == buffer) stream = nullptr;
  gl.vertexInputValid = false;
}

void Device::Impl::ForgetIndexBuffer(IndexBuffer* buffer) {
  if (indices == buffer) indices = nullptr;
  gl.vertexInputValid = false;
}

}  // namespace gfx
