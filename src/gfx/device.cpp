// Device creation, state setters and state blocks.

#include "gfx/device.h"

#include <algorithm>
#include <cstring>

#include "gfx/device_fields.h"
#include "gfx/device_impl.h"
#include "gfx/live_objects.h"
#include "gfx/gl_formats.h"
#include "common/log.h"

namespace gfx {

namespace {

// The least of the limits a drawn surface meets, on the current context.
int CurrentMaxSurfaceSide() {
  // A surface must fit as a texture, as a renderbuffer and within the viewport, so the smallest of
  // the four limits wins. Example: 16384, 16384, 32768, 32768 gives 16384.
  GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  return std::min({texture, renderbuffer, viewport[0], viewport[1]});
}

}  // namespace

// Needs no device: it opens a throwaway headless context, reads the limit, and the context is
// destroyed on return; 0 when no context can be made.
int Device::ProbeMaxSurfaceSide() {
  const std::unique_ptr<Context> context = Context::CreateHeadless();
  return context ? CurrentMaxSurfaceSide() : 0;
}

int Device::MaxSurfaceSide() const { return impl_->maxSurfaceSide; }

Device::Device() : impl_(std::make_unique<Impl>()) {}

// Null when Initialise fails; the half-built device is then destroyed, and its destructor does
// nothing when no context was made.
std::unique_ptr<Device> Device::Create(const DeviceDesc& desc) {
  std::unique_ptr<Device> device(new Device());
  if (!device->Initialise(desc)) return nullptr;
  return device;
}

bool Device::Initialise(const DeviceDesc& desc) {
  desc_ = desc;
  Impl& d = *impl_;
  // A window gets an on-screen context, where full screen turns on vsync; without a window the
  // device is headless.
  d.context = desc.window ? Context::CreateForWindow(desc.window, desc.fullScreen)
                          : Context::CreateHeadless();
  if (!d.context) return false;
  if (desc.width <= 0 || desc.height <= 0) {
    LogMessage("ERR: Invalid back buffer size %dx%d\n", desc.width, desc.height);
    return false;
  }
  // A scale of zero or less falls back to 1.
  d.pixelScale = desc.pixelScale > 0.0f ? desc.pixelScale : 1.0f;
  if (d.pixelScale != 1.0f) {
    // Lines have no width state in the drawing model: they are one pixel of the 640 x 480
    // screen wide.
    GLfloat widths[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, widths);
    // The width is the pixel scale clamped to the driver's aliased range; the max keeps the upper
    // bound from falling below the lower one. Example: scale 2 with a range of 1 to 10 gives width
    // 2.
    glLineWidth(std::clamp(d.pixelScale, widths[0], std::max(widths[0], widths[1])));
  }
  d.maxSurfaceSide = CurrentMaxSurfaceSide();
  // Checked against the limit of the context just made, so an oversized back buffer fails here,
  // before any texture is created.
  if (desc.width > d.maxSurfaceSide || desc.height > d.maxSurfaceSide) {
    LogMessage("ERR: A %dx%d back buffer is larger than OpenGL draws (%d pixels a side)\n",
               desc.width, desc.height, d.maxSurfaceSide);
    return false;
  }

  // Every target is rendered with its top row first and depth 0..1; only Present flips. The
  // vertex stages negate clip-space y themselves (so that the top row lands first) rather
  // than asking for the upper-left origin: with the lower-left one the rasteriser breaks ties
  // on horizontal edges towards the first rows, which is the top-left fill rule.
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  // Flat shading takes the colour of a primitive's first vertex.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // An alignment of 1 lets rows of any width be packed and unpacked tightly, with no padding at
  // row ends.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows are top first, so the sprite coordinate's origin is at the lowest window row.
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
  d.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  GLint binaryFormats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  // Program binaries can be cached only when the driver offers at least one binary format.
  d.programBinaries = binaryFormats > 0;
  // driverName joins vendor, renderer, version and shading-language version, one per line, and is
  // handed to binaryCache.Open with the directory.
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
    const GLubyte* text = glGetString(name);
    d.driverName += text ? reinterpret_cast<const char*>(text) : "";
    d.driverName += '\n';
  }
  if (d.programBinaries) d.binaryCache.Open(DefaultShaderCacheDirectory(), d.driverName);
  // Anisotropy is core from 4.6, otherwise it needs either extension; maxAnisotropy keeps its
  // prior value when none of them is present.
  if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &d.maxAnisotropy);

  // One vertex array object stays bound for the device's whole life, since a core profile needs
  // one bound to draw.
  glGenVertexArrays(1, &d.vao);
  glBindVertexArray(d.vao);
  glGenFramebuffers(1, &d.drawFbo);
  glGenFramebuffers(1, &d.readFbo);
  // The three framebuffers are counted together as 3 live objects, and the destructor subtracts 3.
  glGenFramebuffers(1, &d.fillFbo);
  CountLive(LiveKind::kFramebuffer, 3);
  glGenSamplers(kMaxSamplers, d.samplers.data());
  // Every sampler unit gets its own sampler object, bound once here.
  for (int i = 0; i < kMaxSamplers; ++i) glBindSampler(i, d.samplers[i]);
  glGenBuffers(1, &d.fixedBuffer);
  CountLive(LiveKind::kBuffer, 1);
  glBindBuffer(GL_UNIFORM_BUFFER, d.fixedBuffer);
  // A uniform buffer of kFixedBufferSize bytes with no contents yet.
  glBufferData(GL_UNIFORM_BUFFER, kFixedBufferSize, nullptr, GL_STREAM_DRAW);
  GLint alignment = 16;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  alignment = std::max(alignment, 16);
  // The slot size rounds sizeof(FixedFunctionUniforms) up to the alignment, which is at least 16.
  // Example: 300 bytes with alignment 256 gives (300 + 255) / 256 * 256 = 512.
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
  // Max level 0 declares level 0 as the only level, so the texture is complete without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // The Surface wraps the texture, but the device keeps backBufferTexture and deletes it itself in
  // the destructor.
  d.backBuffer.reset(new Surface(this, desc.width, desc.height, backFormat));
  d.backBuffer->glTexture_ = d.backBufferTexture;
  d.backBuffer->isBackBuffer_ = true;
  d.backBufferDepth = CreateDepthSurface(desc.width, desc.height);
  // Without a depth surface for the back buffer, initialisation fails.
  if (!d.backBufferDepth) return false;

  // ResetStates runs first so that the back buffer and its depth surface are the targets that
  // Clear acts on.
  ResetStates();
  // The back buffer starts black, as a freshly shown window is.
  Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
  LogMessage("INF: OpenGL %s\n", d.context->Description().c_str());
  // Any GL error left pending by set-up fails initialisation.
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    LogMessage("ERR: OpenGL error 0x%x while setting up the device\n", error);
    return false;
  }
  return true;
}

// With no context no GL object exists, so there is nothing to free. Otherwise the context is made
// current first, because every glDelete below acts on the current context.
Device::~Device() {
  Impl& d = *impl_;
  if (!d.context) return;
  d.context->MakeCurrent();
  d.recording.reset();
  // Each link's program and patched shader are deleted and counted down before the map is cleared.
  for (auto& [key, link] : d.links) Impl::DeleteLink(link);
  d.links.clear();
  d.vertexCache.clear();
  d.pixelCache.clear();
  // The surfaces are released before the texture the back buffer wraps is deleted.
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
  // The context goes last, so it is still current for every delete above.
  d.context.reset();
}

bool Device::MakeCurrent() { return impl_->context->MakeCurrent(); }

bool Device::IsHeadless() const { return impl_->context->IsHeadless(); }
bool Device::IsRecording() const { return impl_->recording != nullptr; }

// BeginScene and EndScene only toggle a flag; a second Begin without an End, or an End without a
// Begin, returns false.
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

// Drops any block being recorded and restores the defaults, with viewport and scissor covering the
// whole back buffer and the back buffer and its depth surface as targets.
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
  // With the GL shadow cleared and every group dirty, the next draw sends all state again instead
  // of skipping values it thinks are already set.
  d.gl = GlShadow{};
  d.dirty.set();
}

// ---- Setters ----------------------------------------------------------------------------
//
// Every setter checks its arguments and stores through the field list (device_fields.h): while a
// block is being recorded the value goes into it instead of the device; otherwise a value equal
// to the current one returns at once, and a new one marks what it affects.

void Device::SetRenderState(RenderState state, uint32_t value) {
  int i = static_cast<int>(state);
  // An out-of-range state is ignored here, and the getter returns 0 for it.
  if (i < 0 || i >= kRenderStateCount) return;
  impl_->Store<field::RenderStates>(i, value);
}

uint32_t Device::GetRenderState(RenderState state) const {
  int i = static_cast<int>(state);
  if (i < 0 || i >= kRenderStateCount) return 0;
  return impl_->state.render[i];
}

void Device::SetSamplerState(int sampler, SamplerState state, uint32_t value) {
  int i = static_cast<int>(state);
  if (sampler < 0 || sampler >= kMaxSamplers || i < 0 || i >= kSamplerStateCount) return;
  // Index folds the sampler and the state into one position within the field.
  impl_->Store<field::SamplerStates>(field::SamplerStates::Index(sampler, i), value);
}

uint32_t Device::GetSamplerState(int sampler, SamplerState state) const {
  int i = static_cast<int>(state);
  if (sampler < 0 || sampler >= kMaxSamplers || i < 0 || i >= kSamplerStateCount) return 0;
  return impl_->state.sampler[sampler][i];
}

void Device::SetTextureStageState(int stage, StageState state, uint32_t value) {
  int i = static_cast<int>(state);
  if (stage < 0 || stage >= kMaxStages || i < 0 || i >= kStageStateCount) return;
  impl_->Store<field::StageStates>(field::StageStates::Index(stage, i), value);
}

uint32_t Device::GetTextureStageState(int stage, StageState state) const {
  int i = static_cast<int>(state);
  if (stage < 0 || stage >= kMaxStages || i < 0 || i >= kStageStateCount) return 0;
  return impl_->state.stage[stage][i];
}

void Device::SetTexture(int stage, Texture* texture) {
  if (stage < 0 || stage >= kMaxSamplers) return;
  impl_->Store<field::Textures>(stage, texture);
}

Texture* Device::GetTexture(int stage) const {
  if (stage < 0 || stage >= kMaxSamplers) return nullptr;
  return impl_->state.textures[stage];
}

void Device::SetTransform(TransformType type, const Matrix& matrix) {
  int i = static_cast<int>(type);
  if (i < 0 || i >= kTransformCount) return;
  impl_->Store<field::Transforms>(i, matrix);
}

const Matrix& Device::GetTransform(TransformType type) const {
  int i = static_cast<int>(type);
  // An out-of-range transform type reads transform 0 instead of failing.
  if (i < 0 || i >= kTransformCount) i = 0;
  return impl_->state.transforms[i];
}

void Device::SetLight(int index, const Light& light) {
  if (index < 0 || index >= kMaxLights) return;
  impl_->Store<field::Lights>(index, light);
}

void Device::LightEnable(int index, bool enable) {
  if (index < 0 || index >= kMaxLights) return;
  impl_->Store<field::LightEnables>(index, enable);
}

const Light& Device::GetLight(int index) const {
  // An out-of-range index reads light 0, as GetTransform does.
  return impl_->state.lights[index >= 0 && index < kMaxLights ? index : 0];
}

bool Device::GetLightEnable(int index) const {
  return index >= 0 && index < kMaxLights && impl_->state.lightEnabled[index];
}

void Device::SetMaterial(const Material& material) {
  impl_->Store<field::MaterialField>(0, material);
}

const Material& Device::GetMaterial() const { return impl_->state.material; }

void Device::SetVertexProgram(Program* program) {
  impl_->Store<field::VertexProgram>(0, program);
}

void Device::SetPixelProgram(Program* program) { impl_->Store<field::PixelProgram>(0, program); }

Program* Device::VertexProgram() const { return impl_->state.vertexProgram; }
Program* Device::PixelProgram() const { return impl_->state.pixelProgram; }

bool Device::SetVertexShaderConstantF(int start, const float* values, int count) {
  // Each register holds four floats, so values must hold count * 4 of them; a range running past
  // the last register stores nothing and returns false.
  if (start < 0 || count < 0 || start + count > kVertexConstantRegisters) return false;
  for (int i = 0; i < count; ++i) {
    ConstantRegister r;
    std::copy_n(values + i * 4, 4, r.begin());
    // Registers are stored one by one, so each unchanged register returns at once inside Store and
    // marks nothing.
    impl_->Store<field::VertexConstants>(start + i, r);
  }
  return true;
}

bool Device::SetPixelShaderConstantF(int start, const float* values, int count) {
  if (start < 0 || count < 0 || start + count > kPixelConstantRegisters) return false;
  for (int i = 0; i < count; ++i) {
    ConstantRegister r;
    std::copy_n(values + i * 4, 4, r.begin());
    impl_->Store<field::PixelConstants>(start + i, r);
  }
  return true;
}

bool Device::GetVertexShaderConstantF(int start, float* values, int count) const {
  if (start < 0 || count < 0 || start + count > kVertexConstantRegisters) return false;
  for (int i = 0; i < count; ++i)
    std::copy_n(impl_->state.vertexConstants[start + i].begin(), 4, values + i * 4);
  return true;
}

bool Device::GetPixelShaderConstantF(int start, float* values, int count) const {
  if (start < 0 || count < 0 || start + count > kPixelConstantRegisters) return false;
  for (int i = 0; i < count; ++i)
    std::copy_n(impl_->state.pixelConstants[start + i].begin(), 4, values + i * 4);
  return true;
}

void Device::SetViewport(const Viewport& viewport) {
  impl_->Store<field::ViewportField>(0, viewport);
}

const Viewport& Device::GetViewport() const { return impl_->state.viewport; }

void Device::SetScissorRect(const Rect& rect) { impl_->Store<field::Scissor>(0, rect); }
const Rect& Device::GetScissorRect() const { return impl_->state.scissor; }

void Device::SetFvf(uint32_t fvf) { impl_->Store<field::Fvf>(0, fvf); }
uint32_t Device::GetFvf() const { return impl_->state.fvf; }

// Stream and index bindings bypass the field list: a recording block never captures them and
// setting them marks nothing.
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
  // Each block registers with the device so that ForgetTexture and ForgetProgram can clear
  // pointers inside it; the destructor removes it again.
  device_->impl_->blocks.push_back(this);
}

StateBlock::~StateBlock() {
  auto& blocks = device_->impl_->blocks;
  blocks.erase(std::remove(blocks.begin(), blocks.end(), this), blocks.end());
}

bool Device::BeginStateBlock() {
  Impl& d = *impl_;
  // Only one block records at a time; a second Begin returns false.
  if (d.recording) return false;
  d.recording.reset(new StateBlock(this));
  return true;
}

// Hands over the recorded block and ends recording; null when no block was being recorded.
std::unique_ptr<StateBlock> Device::EndStateBlock() { return std::move(impl_->recording); }

std::unique_ptr<StateBlock> Device::CaptureState() {
  // Returns null while a block is being recorded.
  if (impl_->recording) return nullptr;
  std::unique_ptr<StateBlock> block(new StateBlock(this));
  // With every bit of the mask set, Capture copies every field.
  block->contents_->mask.SetAll();
  block->Capture();
  return block;
}

void StateBlock::Capture() {
  Device::Impl& d = *device_->impl_;
  // The block being recorded is skipped, since the setters are writing into it.
  if (d.recording.get() == this) return;
  DeviceState& to = contents_->values;
  const DeviceStateMask& mask = contents_->mask;
  ForEachField([&](auto field) {
    using Field = decltype(field);
    for (int i = 0; i < Field::kCount; ++i)
      if (Field::Held(mask, i)) Field::At(to, i) = Field::At(d.state, i);
  });
}

void StateBlock::Apply() {
  Device::Impl& d = *device_->impl_;
  if (d.recording.get() == this) return;
  DeviceState& from = contents_->values;
  const DeviceStateMask& mask = contents_->mask;
  ForEachField([&](auto field) {
    using Field = decltype(field);
    for (int i = 0; i < Field::kCount; ++i)
      if (Field::Held(mask, i)) d.Store<Field>(i, Field::At(from, i));
  });
}

// ---- Forgetting destroyed objects ---------------------------------------------------------

void Device::Impl::ForgetTexture(Texture* texture) {
  // Clears the texture from the current state and from every block, so none of them keeps its
  // address after it is destroyed.
  for (auto& t : state.textures)
    if (t == texture) t = nullptr;
  for (StateBlock* block : blocks)
    for (auto& t : block->contents_->values.textures)
      if (t == texture) t = nullptr;
  // A render target on the texture's level 0 falls back to the back buffer.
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
  // When the driver has no binary formats, an empty directory is passed; the result says whether
  // the cache ended up enabled.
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
    // Links are keyed by a pair of program ids, and every link that uses this program in either
    // position is deleted.
    if (it->first.first == program->id_ || it->first.second == program->id_) {
      // A link that is in use is unbound first, and the shadow follows, so gl.program never names
      // a deleted program.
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
  // The cached link and program pointers are cleared, so none of them refers to a removed link.
  currentLink = nullptr;
  currentVertex = currentPixel = nullptr;
  Mark(Groups({StateGroup::kProgram, StateGroup::kPipeline, StateGroup::kSamplers}));
}

void Device::Impl::ForgetVertexBuffer(VertexBuffer* buffer) {
  if (stream == buffer) stream = nullptr;
  // The vertex input must be set up again, since it may refer to this buffer.
  gl.vertexInputValid = false;
}

void Device::Impl::ForgetIndexBuffer(IndexBuffer* buffer) {
  if (indices == buffer) indices = nullptr;
  gl.vertexInputValid = false;
}

}  // namespace gfx
