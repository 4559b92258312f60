// Drawing: bringing OpenGL up to date with the recorded state, choosing or generating the
// programs, and issuing draw calls.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "gfx/device_impl.h"
#include "gfx/live_objects.h"
#include "common/log.h"

namespace gfx {

namespace {

// Reads one render state from the recorded state, not from OpenGL.
uint32_t R(const DeviceState& s, RenderState state) { return s.render[static_cast<int>(state)]; }

// Maps a blend state to its OpenGL factor; any value not listed, kBlendOne included, becomes
// GL_ONE. The two "both" modes map here only to their source factor; BlendFactors supplies their
// destination.
GLenum BlendFactor(uint32_t blend) {
  switch (blend) {
    case kBlendZero:
      return GL_ZERO;
    case kBlendSrcColor:
      return GL_SRC_COLOR;
    case kBlendInvSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case kBlendSrcAlpha:
      return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendDestAlpha:
      return GL_DST_ALPHA;
    case kBlendInvDestAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case kBlendDestColor:
      return GL_DST_COLOR;
    case kBlendInvDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat:
      return GL_SRC_ALPHA_SATURATE;
    case kBlendBothSrcAlpha:
      return GL_SRC_ALPHA;
    case kBlendBothInvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendBlendFactor:
      return GL_CONSTANT_COLOR;
    case kBlendInvBlendFactor:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}

// The source and destination factors of a pair of blend states; the "both" modes set the
// destination factor themselves.
void BlendFactors(uint32_t src, uint32_t dst, GLenum* glSrc, GLenum* glDst) {
  // The "both" modes ignore dst entirely, so a kDestBlend set alongside them has no effect.
  if (src == kBlendBothSrcAlpha) {
    *glSrc = GL_SRC_ALPHA;
    *glDst = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == kBlendBothInvSrcAlpha) {
    *glSrc = GL_ONE_MINUS_SRC_ALPHA;
    *glDst = GL_SRC_ALPHA;
  } else {
    *glSrc = BlendFactor(src);
    *glDst = BlendFactor(dst);
  }
}

// Any value not listed, kBlendOpAdd included, gives GL_FUNC_ADD.
GLenum BlendEquation(uint32_t op) {
  switch (op) {
    case kBlendOpSubtract:
      return GL_FUNC_SUBTRACT;
    case kBlendOpRevSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case kBlendOpMin:
      return GL_MIN;
    case kBlendOpMax:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

// Any other type, the triangle list included, draws as GL_TRIANGLES.
GLenum PrimitiveMode(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::kPointList:
      return GL_POINTS;
    case PrimitiveType::kLineList:
      return GL_LINES;
    case PrimitiveType::kLineStrip:
      return GL_LINE_STRIP;
    case PrimitiveType::kTriangleStrip:
      return GL_TRIANGLE_STRIP;
    case PrimitiveType::kTriangleFan:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

// The number of vertices OpenGL reads for primitiveCount primitives: for example 3 strip or fan
// triangles read 5 vertices, and 3 line-strip segments read 4.
uint32_t VertexCount(PrimitiveType type, uint32_t primitives) {
  switch (type) {
    case PrimitiveType::kPointList:
      return primitives;
    case PrimitiveType::kLineList:
      return primitives * 2;
    case PrimitiveType::kLineStrip:
      return primitives + 1;
    case PrimitiveType::kTriangleStrip:
    case PrimitiveType::kTriangleFan:
      return primitives + 2;
    default:
      return primitives * 3;
  }
}

// Splits an ARGB word into floats in the order r, g, b, a, each byte divided by 255. For example
// 0x80FF0000 gives (1, 0, 0, about 0.502).
void ColorToFloats(uint32_t argb, float out[4]) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0f;
  out[1] = ((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (argb & 0xFF) / 255.0f;
  out[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

// Any value not listed, including kAddressWrap, repeats.
GLint AddressMode(uint32_t address) {
  switch (address) {
    case kAddressMirror:
      return GL_MIRRORED_REPEAT;
    case kAddressClamp:
      return GL_CLAMP_TO_EDGE;
    case kAddressBorder:
      return GL_CLAMP_TO_BORDER;
    case kAddressMirrorOnce:
      return GL_MIRROR_CLAMP_TO_EDGE;
    default:
      return GL_REPEAT;
  }
}

// Highest TEXCOORDn index + 1 among the semantics.
int TexCoordCount(const std::vector<std::string>& varyings) {
  // The count is one past the highest index, not the number of semantics. "TEXCOORD3" alone gives
  // 4, and "TEXCOORD" with no digits parses as index 0 and gives 1. Names not starting with
  // TEXCOORD are ignored.
  int count = 0;
  for (const std::string& v : varyings)
    if (v.rfind("TEXCOORD", 0) == 0) count = std::max(count, std::atoi(v.c_str() + 8) + 1);
  return count;
}

}  // namespace

// Used for depth here, and any unknown comparison value falls back to GL_ALWAYS, so it passes
// every fragment.
GLenum GlCompare(uint32_t compare) {
  switch (compare) {
    case kCompareNever:
      return GL_NEVER;
    case kCompareLess:
      return GL_LESS;
    case kCompareEqual:
      return GL_EQUAL;
    case kCompareLessEqual:
      return GL_LEQUAL;
    case kCompareGreater:
      return GL_GREATER;
    case kCompareNotEqual:
      return GL_NOTEQUAL;
    case kCompareGreaterEqual:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

// Returns the generated program for a fixed-function key, compiling it once. Later calls with an
// equal key return the cached object without compiling again.
template <typename Key>
Program* Device::Impl::FixedProgram(Device& device,
                                    std::unordered_map<Key, std::unique_ptr<Program>, KeyHash>& cache,
                                    const Key& key) {
  // A cached entry is returned even when its shader failed to compile, so a failing key is
  // compiled only once; Link then sees glShader_ 0 and marks the pair failed.
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  // One template serves both caches; the key type alone decides whether the vertex or the pixel
  // generator runs and which shader stage is compiled.
  constexpr bool vertex = std::is_same_v<Key, VertexKey>;
  ProgramSource source;
  if constexpr (vertex)
    source = GenerateVertexProgram(key);
  else
    source = GeneratePixelProgram(key);
  GLuint shader = CompileShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source.glsl,
                                source.debugName);
  // Counted whether or not compilation succeeded.
  ++device.stats_.programsCompiled;
  // Each Program gets a fresh id from nextProgramId; Link keys its cache on these ids rather than
  // on pointers.
  std::unique_ptr<Program> program(new Program(&device, std::move(source), nextProgramId++));
  program->glShader_ = shader;
  program->generated_ = true;
  // Only a shader that compiled counts as a live generated shader.
  if (shader) CountLive(LiveKind::kGeneratedShader, 1);
  Program* raw = program.get();
  cache.emplace(key, std::move(program));
  return raw;
}

// Links a vertex/pixel pair once and caches the result by their ids, failures included, so a pair
// that failed returns its failed entry immediately on every later draw.
LinkedProgram* Device::Impl::Link(Device& device, Program* vertex, Program* pixel) {
  auto key = std::make_pair(vertex->id_, pixel->id_);
  auto it = links.find(key);
  if (it != links.end()) return &it->second;
  // The entry is created before any check, so every return below leaves a cached result behind.
  LinkedProgram& link = links[key];
  if (!vertex->glShader_ || !pixel->glShader_) {
    link.failed = true;
    return &link;
  }
  GLuint pixelShader = pixel->glShader_;
  // The pixel source may be rewritten to supply inputs the vertex program does not output; the
  // rewritten text, not the original, is what gets compiled and what keys the binary.
  std::string patched = SupplyMissingInputs(pixel->source_.glsl, pixel->source_.varyings,
                                            vertex->source_.varyings);
  // The binary of this pair from an earlier run, when the driver takes it back.
  const std::string binaryKey = vertex->source_.glsl + '\0' + patched;
  GLuint program = 0;
  uint32_t binaryFormat = 0;
  std::vector<uint8_t> binary;
  if (binaryCache.Enabled() && binaryCache.Load(binaryKey, &binaryFormat, &binary)) {
    program = glCreateProgram();
    CountLive(LiveKind::kProgram, 1);
    glProgramBinary(program, binaryFormat, binary.data(), static_cast<GLsizei>(binary.size()));
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // A binary the driver refuses is deleted here and the pair falls through to compiling and
    // linking from source.
    if (!ok) {
      glDeleteProgram(program);
      CountLive(LiveKind::kProgram, -1);
      program = 0;
    }
  }
  const bool fromBinary = program != 0;
  // A separate pixel shader is compiled per link only when patching changed the source; otherwise
  // the pixel program's own shader is shared.
  if (!fromBinary && patched != pixel->source_.glsl) {
    link.patchedPixelShader =
        CompileShader(GL_FRAGMENT_SHADER, patched, pixel->source_.debugName);
    ++device.stats_.programsCompiled;
    if (!link.patchedPixelShader) {
      link.failed = true;
      return &link;
    }
    pixelShader = link.patchedPixelShader;
  }
  if (!fromBinary) {
    program = glCreateProgram();
    CountLive(LiveKind::kProgram, 1);
    glAttachShader(program, vertex->glShader_);
    glAttachShader(program, pixelShader);
    // Attribute and fragment output locations must be bound before glLinkProgram to take effect;
    // they give every program the same attribute locations that ApplyVertexInput fills.
    for (int i = 0; i < kAttributeLocations; ++i)
      if (AttributeName(i)) glBindAttribLocation(program, i, AttributeName(i));
    glBindFragDataLocation(program, 0, kColorOutput);
    // The hint is requested before linking so that the binary can be read back below.
    if (binaryCache.Enabled()) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1);
    glLinkProgram(program);
    ++device.stats_.programsLinked;
  } else {
    ++device.stats_.programBinariesLoaded;
  }
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  // Only a program freshly linked from source is stored; one loaded from a binary is already on
  // disk.
  if (ok && !fromBinary && binaryCache.Enabled()) {
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length > 0) {
      binary.resize(static_cast<size_t>(length));
      GLenum format = 0;
      glGetProgramBinary(program, length, nullptr, &format, binary.data());
      binaryCache.Store(binaryKey, format, binary);
    }
  }
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // At least one byte so that data() is valid when the driver reports an empty log.
    std::string log(std::max(1, length), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    LogMessage("ERR: Can't link %s with %s: %s\n", vertex->source_.debugName.c_str(),
               pixel->source_.debugName.c_str(), log.c_str());
    glDeleteProgram(program);
    CountLive(LiveKind::kProgram, -1);
    link.failed = true;
    return &link;
  }
  link.program = program;
  // Only a pair of two generated programs counts as generated, for the live-object counts.
  link.generated = vertex->generated_ && pixel->generated_;
  if (link.generated) {
    CountLive(LiveKind::kGeneratedProgram, 1);
    if (link.patchedPixelShader) CountLive(LiveKind::kGeneratedShader, 1);
  }
  link.vertexRegisters = vertex->source_.constantRegisterCount;
  link.pixelRegisters = pixel->source_.constantRegisterCount;
  auto loc = [program](const char* name) { return glGetUniformLocation(program, name); };
  const std::string registers[2] = {kVertexRegisterArray, kPixelRegisterArray};
  GLint* registerLocations[2] = {&link.vc, &link.pc};
  // Drivers may report the uniform array under its bare name or as name[0]; both are tried, and -1
  // means the program has no such register file.
  for (int i = 0; i < 2; ++i) {
    *registerLocations[i] = loc(registers[i].c_str());
    if (*registerLocations[i] < 0) *registerLocations[i] = loc((registers[i] + "[0]").c_str());
  }
  link.posfixup = loc(kPositionFixup);
  link.alphaFunc = loc(kAlphaFunc);
  link.alphaRef = loc(kAlphaRef);
  // Only programs that declare the fixed-function uniform block are bound to
  // kFixedFunctionBinding; UploadUniforms checks fixedBlock before filling the buffer.
  GLuint block = glGetUniformBlockIndex(program, kFixedFunctionBlock);
  link.fixedBlock = block != GL_INVALID_INDEX;
  if (link.fixedBlock) glUniformBlockBinding(program, block, kFixedFunctionBinding);
  // glUniform1i acts on the current program, so the new program is made current and gl.program is
  // updated to keep the cached state in step with OpenGL.
  glUseProgram(program);
  gl.program = program;
  for (int i = 0; i < kMaxSamplers; ++i) {
    // Each sampler uniform named with the prefix and unit number is pointed at the texture unit of
    // that number once, at link time.
    std::string name = kSamplerPrefix + std::to_string(i);
    GLint location = loc(name.c_str());
    if (location >= 0) glUniform1i(location, i);
  }
  return &link;
}

// Brings this program's uniforms up to date. stale holds the state groups changed since this
// program last uploaded them; PrepareDraw adds to it for every linked program.
void Device::Impl::UploadUniforms(LinkedProgram& link, bool points) {
  const DeviceState& s = state;
  // The marks are copied and then cleared first, so every group is uploaded at most once per
  // change.
  const StateGroups stale = link.stale;
  link.stale.reset();
  auto has = [&stale](StateGroup group) { return stale.test(static_cast<size_t>(group)); };
  // The fixup depends on the point flag too, so switching between point lists and other primitives
  // with the same program re-uploads it even when the viewport did not change.
  if (has(StateGroup::kViewport) || link.pointFixup != points) {
    link.pointFixup = points;
    const Viewport& v = s.viewport;
    // A zero or negative viewport side is replaced by 1 to avoid dividing by zero.
    float w = v.width > 0 ? static_cast<float>(v.width) : 1.0f;
    float h = v.height > 0 ? static_cast<float>(v.height) : 1.0f;
    // Direct3D puts pixel centres at integer coordinates, OpenGL half a pixel further: move
    // every vertex half a pixel right and down in clip space (whose y the vertex stage has
    // already negated, so down is +y). z tells the fixed-function vertex stage that points
    // are drawn, so that a point of size 0 can be dropped; w scales a vertex program's PSIZE.
    if (link.posfixup >= 0)
      glUniform4f(link.posfixup, 1.0f / w, 1.0f / h, points ? 1.0f : 0.0f, pixelScale);
  }
  // The upload is capped at the register file size, however many registers the program declares. A
  // program with no register array, or with no declared registers, skips it.
  if (link.vc >= 0 && link.vertexRegisters > 0 && has(StateGroup::kVertexConstants)) {
    glUniform4fv(link.vc, std::min(link.vertexRegisters, kVertexConstantRegisters),
                 s.vertexConstants.data()->data());
  }
  if (link.pc >= 0 && link.pixelRegisters > 0 && has(StateGroup::kPixelConstants)) {
    glUniform4fv(link.pc, std::min(link.pixelRegisters, kPixelConstantRegisters),
                 s.pixelConstants.data()->data());
  }
  if (has(StateGroup::kPixelUniforms)) {
    if (link.alphaFunc >= 0) {
      // With alpha testing off the function sent is kCompareAlways, so the program's alpha
      // comparison passes every pixel without a separate enable uniform.
      uint32_t func = R(s, RenderState::kAlphaTestEnable) ? R(s, RenderState::kAlphaFunc)
                                                          : kCompareAlways;
      // Values outside the comparison range also become kCompareAlways.
      if (func < kCompareNever || func > kCompareAlways) func = kCompareAlways;
      glUniform1i(link.alphaFunc, static_cast<GLint>(func));
    }
    // Only the low byte of kAlphaRef is used, sent as 0..255 rather than normalised.
    if (link.alphaRef >= 0)
      glUniform1f(link.alphaRef, static_cast<float>(R(s, RenderState::kAlphaRef) & 0xFF));
  }
  if (link.fixedBlock) UploadFixedUniforms();
}

// Fills the CPU copy of the fixed-function uniform block from the groups marked in fixedStale,
// then writes it to a fresh slot of the uniform buffer. A slot is written whenever a group changed
// or the buffer has not yet been bound.
void Device::Impl::UploadFixedUniforms() {
  const DeviceState& s = state;
  FixedFunctionUniforms& u = fixedUniforms;
  bool changed = false;
  // Takes a group's mark off the block: true when it was out of date.
  auto take = [this](StateGroup group) {
    // Reads and clears the mark in one step, so a group is converted once per change.
    bool was = fixedStale.test(static_cast<size_t>(group));
    fixedStale.reset(static_cast<size_t>(group));
    return was;
  };
  const Matrix& view = s.transforms[static_cast<int>(TransformType::kView)];
  if (take(StateGroup::kVertexUniforms)) {
    changed = true;
    const Viewport& v = s.viewport;
    const float viewport[4] = {static_cast<float>(v.x), static_cast<float>(v.y),
                               v.width > 0 ? static_cast<float>(v.width) : 1.0f,
                               v.height > 0 ? static_cast<float>(v.height) : 1.0f};
    std::memcpy(u.viewport, viewport, sizeof viewport);
    const Matrix& world = s.transforms[static_cast<int>(TransformType::kWorld)];
    const Matrix& projection = s.transforms[static_cast<int>(TransformType::kProjection)];
    // Row-major data read as GLSL columns: the shaders compute M * v, which is v x M.
    Matrix worldView = MatrixMultiply(world, view);
    std::memcpy(u.worldView, &worldView.m[0][0], sizeof u.worldView);
    std::memcpy(u.projection, &projection.m[0][0], sizeof u.projection);
    // The point-size states are stored as float bits in 32-bit render-state words, hence
    // BitsToFloat. pixelScale rides in the fourth slot.
    const float point[4] = {BitsToFloat(R(s, RenderState::kPointSize)),
                            BitsToFloat(R(s, RenderState::kPointSizeMin)),
                            BitsToFloat(R(s, RenderState::kPointSizeMax)), pixelScale};
    std::memcpy(u.point, point, sizeof point);
    const float pointScale[4] = {BitsToFloat(R(s, RenderState::kPointScaleA)),
                                 BitsToFloat(R(s, RenderState::kPointScaleB)),
                                 BitsToFloat(R(s, RenderState::kPointScaleC)), 0.0f};
    std::memcpy(u.pointScale, pointScale, sizeof pointScale);
    const Material& mat = s.material;
    const ColorValue colors[3] = {mat.diffuse, mat.ambient, mat.emissive};
    for (int i = 0; i < 3; ++i) {
      const float color[4] = {colors[i].r, colors[i].g, colors[i].b, colors[i].a};
      std::memcpy(u.material[i], color, sizeof color);
    }
    // The fourth material row holds the global ambient render state, not a material colour.
    ColorToFloats(R(s, RenderState::kAmbient), u.material[3]);
  }
  // The normal matrix and the lights in view space only matter to a lit program.
  if (currentLit && take(StateGroup::kLights)) {
    changed = true;
    Matrix worldView;
    // The normal matrix is taken from the world-view copy already in the block, so it matches the
    // last vertex-uniform upload.
    std::memcpy(&worldView.m[0][0], u.worldView, sizeof u.worldView);
    Matrix inverse;
    MatrixInverse(worldView, &inverse);
    Matrix normal = MatrixTranspose(inverse);
    std::memcpy(u.normalMatrix, &normal.m[0][0], sizeof u.normalMatrix);
    for (int i = 0; i < kMaxLights; ++i) {
      const Light& l = s.lights[i];
      // Lights are given in world space and lit in view space.
      Vector3 p = Vec3TransformCoord(l.position, view);
      Vector3 d = Vec3Normalize(Vec3TransformNormal(l.direction, view));
      const float values[6][4] = {{p.x, p.y, p.z, 1.0f},
                                  {d.x, d.y, d.z, 0.0f},
                                  {l.diffuse.r, l.diffuse.g, l.diffuse.b, l.diffuse.a},
                                  {l.ambient.r, l.ambient.g, l.ambient.b, l.ambient.a},
                                  {l.attenuation0, l.attenuation1, l.attenuation2, l.range},
                                  {std::cos(l.theta / 2.0f), std::cos(l.phi / 2.0f), l.falloff, 0}};
      float* targets[6] = {u.lightPos[i],     u.lightDir[i],   u.lightDiffuse[i],
                           u.lightAmbient[i], u.lightAtten[i], u.lightSpot[i]};
      for (int k = 0; k < 6; ++k) std::memcpy(targets[k], values[k], sizeof values[k]);
    }
  }
  if (take(StateGroup::kPixelUniforms)) {
    changed = true;
    ColorToFloats(R(s, RenderState::kTextureFactor), u.textureFactor);
    for (int i = 0; i < kMaxStages; ++i) {
      const auto& st = s.stage[i];
      auto word = [&st](StageState state) { return BitsToFloat(st[static_cast<int>(state)]); };
      // Each stage's constant colour is an ARGB word; the bump-environment matrix and luminance
      // entries are float bits.
      ColorToFloats(st[static_cast<int>(StageState::kConstant)], u.constant[i]);
      const float bumpMat[4] = {word(StageState::kBumpEnvMat00), word(StageState::kBumpEnvMat01),
                                word(StageState::kBumpEnvMat10), word(StageState::kBumpEnvMat11)};
      const float bumpLum[4] = {word(StageState::kBumpEnvLScale),
                                word(StageState::kBumpEnvLOffset), 0.0f, 0.0f};
      std::memcpy(u.bumpMat[i], bumpMat, sizeof bumpMat);
      std::memcpy(u.bumpLum[i], bumpLum, sizeof bumpLum);
    }
  }
  // Nothing changed and a slot is already bound: the previous slot still holds the current values.
  if (!changed && fixedBufferBound) return;
  // The next slot; a full buffer is orphaned and filled again from its start.
  glBindBuffer(GL_UNIFORM_BUFFER, fixedBuffer);
  // Writing unsynchronised is possible because each upload goes to a slot not written since the
  // buffer was last invalidated, so draws still reading earlier slots are undisturbed.
  GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  // When the next slot would run past the end, writing restarts at offset 0 and the whole buffer
  // is invalidated, so the driver gives fresh storage instead of waiting on draws that still use
  // the old contents.
  if (fixedBufferOffset + fixedSlotSize > kFixedBufferSize) {
    fixedBufferOffset = 0;
    access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
  }
  void* slot = glMapBufferRange(GL_UNIFORM_BUFFER, fixedBufferOffset, sizeof u, access);
  if (slot) {
    std::memcpy(slot, &u, sizeof u);
    glUnmapBuffer(GL_UNIFORM_BUFFER);
  }
  // The range is bound even when mapping failed, and the offset still advances by fixedSlotSize,
  // which may exceed sizeof u to keep each slot's offset aligned for binding.
  glBindBufferRange(GL_UNIFORM_BUFFER, kFixedFunctionBinding, fixedBuffer, fixedBufferOffset,
                    sizeof u);
  fixedBufferOffset += fixedSlotSize;
  fixedBufferBound = true;
}

// Applies the pipeline render states to OpenGL, comparing each with the cached gl values so that
// only differences reach the driver.
void Device::Impl::ApplyFixedState() {
  const DeviceState& s = state;
  const Viewport& v = s.viewport;
  // Viewport and depth range are cached as one value and set together.
  if (!(gl.viewport == v)) {
    glViewport(v.x, v.y, v.width, v.height);
    glDepthRange(v.minZ, v.maxZ);
    gl.viewport = v;
  }
  // Culling is judged on screen with y down. OpenGL judges winding in window coordinates
  // with y up, the mirror image: a triangle clockwise on screen is counter-clockwise there.
  int cull = 0;
  switch (R(s, RenderState::kCullMode)) {
    case kCullClockwise:
      cull = GL_CW;  // what runs clockwise on screen (counter-clockwise in OpenGL) is culled
      break;
    case kCullCounterClockwise:
      cull = GL_CCW;
      break;
    default:
      cull = 0;
  }
  // GL_BACK is always culled; the front-face winding chosen above decides which triangles that
  // removes.
  if (cull != gl.cull) {
    if (cull == 0) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(static_cast<GLenum>(cull));
    }
    gl.cull = cull;
  }
  GLenum polygonMode = R(s, RenderState::kFillMode) == kFillPoint       ? GL_POINT
                       : R(s, RenderState::kFillMode) == kFillWireframe ? GL_LINE
                                                                        : GL_FILL;
  if (polygonMode != gl.polygonMode) {
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    gl.polygonMode = polygonMode;
  }
  // The scissor rectangle is only reapplied while the test is on; a rectangle changed while it is
  // off is set by the first draw after it is enabled.
  int scissor = R(s, RenderState::kScissorTestEnable) != 0;
  if (scissor != gl.scissorEnabled) {
    if (scissor)
      glEnable(GL_SCISSOR_TEST);
    else
      glDisable(GL_SCISSOR_TEST);
    gl.scissorEnabled = scissor;
  }
  if (scissor && !(gl.scissor == s.scissor)) {
    // The scissor's left and top go to OpenGL unchanged, and an inverted rectangle gives zero
    // width or height, so the test rejects every pixel.
    glScissor(s.scissor.left, s.scissor.top, std::max(0, s.scissor.Width()),
              std::max(0, s.scissor.Height()));
    gl.scissor = s.scissor;
  }
  // Depth testing also needs a depth surface, so with none bound kZEnable has no effect.
  int depthTest = R(s, RenderState::kZEnable) != kZBufferFalse && depthSurface != nullptr;
  if (depthTest != gl.depthTest) {
    if (depthTest)
      glEnable(GL_DEPTH_TEST);
    else
      glDisable(GL_DEPTH_TEST);
    gl.depthTest = depthTest;
  }
  int depthMask = R(s, RenderState::kZWriteEnable) != 0;
  if (depthMask != gl.depthMask) {
    glDepthMask(depthMask ? GL_TRUE : GL_FALSE);
    gl.depthMask = depthMask;
  }
  GLenum depthFunc = GlCompare(R(s, RenderState::kZFunc));
  if (depthFunc != gl.depthFunc) {
    glDepthFunc(depthFunc);
    gl.depthFunc = depthFunc;
  }
  int blend = R(s, RenderState::kAlphaBlendEnable) != 0;
  if (blend != gl.blend) {
    if (blend)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    gl.blend = blend;
  }
  // Factors and equations are only compared while blending is on, and the cache keeps their last
  // values while it is off, so re-enabling with the same states sets nothing.
  if (blend) {
    GLenum src, dst, srcAlpha, dstAlpha;
    BlendFactors(R(s, RenderState::kSrcBlend), R(s, RenderState::kDestBlend), &src, &dst);
    GLenum op = BlendEquation(R(s, RenderState::kBlendOp));
    GLenum opAlpha = op;
    // Without separate alpha blending the alpha channel uses the colour factors and the same
    // equation.
    if (R(s, RenderState::kSeparateAlphaBlendEnable)) {
      BlendFactors(R(s, RenderState::kSrcBlendAlpha), R(s, RenderState::kDestBlendAlpha),
                   &srcAlpha, &dstAlpha);
      opAlpha = BlendEquation(R(s, RenderState::kBlendOpAlpha));
    } else {
      srcAlpha = src;
      dstAlpha = dst;
    }
    if (src != gl.blendSrc || dst != gl.blendDst || srcAlpha != gl.blendSrcAlpha ||
        dstAlpha != gl.blendDstAlpha) {
      glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
      gl.blendSrc = src;
      gl.blendDst = dst;
      gl.blendSrcAlpha = srcAlpha;
      gl.blendDstAlpha = dstAlpha;
    }
    if (op != gl.blendOp || opAlpha != gl.blendOpAlpha) {
      glBlendEquationSeparate(op, opAlpha);
      gl.blendOp = op;
      gl.blendOpAlpha = opAlpha;
    }
    // The constant colour used by kBlendBlendFactor and kBlendInvBlendFactor, ARGB like the other
    // colours.
    uint32_t factor = R(s, RenderState::kBlendFactor);
    if (factor != gl.blendColor) {
      float c[4];
      ColorToFloats(factor, c);
      glBlendColor(c[0], c[1], c[2], c[3]);
      gl.blendColor = factor;
    }
  }
  // Bits 0 to 3 of kColorWriteEnable enable red, green, blue and alpha in that order; higher bits
  // are ignored.
  uint32_t mask = R(s, RenderState::kColorWriteEnable) & 0xF;
  if (mask != gl.colorMask) {
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    gl.colorMask = mask;
  }
}

// Binds textures and updates sampler objects for the units set in samplerMask, which comes from
// the current pixel program. Units outside the mask keep whatever binding they had.
void Device::Impl::ApplySamplers(uint32_t samplerMask) {
  for (int unit = 0; unit < kMaxSamplers; ++unit) {
    if (!(samplerMask & (1u << unit))) continue;
    Texture* texture = state.textures[unit];
    GLuint name = texture ? texture->glTexture_ : 0;
    if (gl.boundTexture[unit] != name) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, name);
      gl.boundTexture[unit] = name;
    }
    const auto& want = state.sampler[unit];
    auto& have = gl.sampler[unit];
    // A unit whose cached parameters match its states is skipped after its texture binding is
    // checked.
    if (gl.samplerValid[unit] && want == have) continue;
    auto changed = [&](SamplerState st) {
      int i = static_cast<int>(st);
      // Until a unit is valid every parameter counts as changed, so its first use sets all of
      // them.
      return !gl.samplerValid[unit] || want[i] != have[i];
    };
    auto value = [&](SamplerState st) { return want[static_cast<int>(st)]; };
    GLuint sampler = samplers[unit];
    if (changed(SamplerState::kAddressU))
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(value(SamplerState::kAddressU)));
    if (changed(SamplerState::kAddressV))
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(value(SamplerState::kAddressV)));
    if (changed(SamplerState::kAddressW))
      glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(value(SamplerState::kAddressW)));
    if (changed(SamplerState::kBorderColor)) {
      float c[4];
      ColorToFloats(value(SamplerState::kBorderColor), c);
      glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, c);
    }
    if (changed(SamplerState::kMagFilter))
      glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                          value(SamplerState::kMagFilter) >= kFilterLinear ? GL_LINEAR
                                                                           : GL_NEAREST);
    // Minification and mip filters map to one OpenGL filter, so either change sets it. For example
    // linear minification with kFilterPoint mips gives GL_LINEAR_MIPMAP_NEAREST, and kFilterNone
    // gives plain GL_LINEAR with no mipmapping.
    if (changed(SamplerState::kMinFilter) || changed(SamplerState::kMipFilter)) {
      bool linear = value(SamplerState::kMinFilter) >= kFilterLinear;
      uint32_t mip = value(SamplerState::kMipFilter);
      GLint filter;
      if (mip == kFilterNone)
        filter = linear ? GL_LINEAR : GL_NEAREST;
      else if (mip == kFilterPoint)
        filter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      else
        filter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
    }
    // Direct3D uses MaxAnisotropy only with the anisotropic minification filter; GL applies
    // it to every filter, so it is 1 otherwise.
    if (maxAnisotropy > 0.0f &&
        (changed(SamplerState::kMaxAnisotropy) || changed(SamplerState::kMinFilter))) {
      float degree = value(SamplerState::kMinFilter) == kFilterAnisotropic
                         ? static_cast<float>(value(SamplerState::kMaxAnisotropy))
                         : 1.0f;
      glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                          std::clamp(degree, 1.0f, maxAnisotropy));
    }
    if (changed(SamplerState::kMipMapLodBias))
      glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS,
                          BitsToFloat(value(SamplerState::kMipMapLodBias)));
    // kMaxMipLevel, the most detailed level to use, sets OpenGL's minimum level of detail.
    if (changed(SamplerState::kMaxMipLevel))
      glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD,
                          static_cast<float>(value(SamplerState::kMaxMipLevel)));
    have = want;
    gl.samplerValid[unit] = true;
  }
}

// Describes the vertex layout of the current FVF to OpenGL, reading from the stream buffer. It is
// skipped entirely when FVF, buffers, offset and stride all match what was last set.
bool Device::Impl::ApplyVertexInput() {
  const uint32_t fvf = state.fvf;
  // A stream stride of 0 falls back to the FVF's own vertex size.
  const uint32_t stride = streamStride ? streamStride : FvfStride(fvf);
  GLuint vertexBuffer = stream ? stream->glBuffer_ : 0;
  GLuint indexBuffer = indices ? indices->glBuffer_ : 0;
  if (gl.vertexInputValid && gl.fvf == fvf && gl.vertexBuffer == vertexBuffer &&
      gl.streamOffset == streamOffset && gl.stride == stride && gl.indexBuffer == indexBuffer)
    return true;
  // An FVF with no vertex size cannot be drawn; the draw is then refused, and the cached layout is
  // left unchanged.
  if (FvfStride(fvf) == 0 || stride == 0) return false;
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
  bool enabled[kAttributeLocations] = {};
  // Attributes are placed one after another from streamOffset in a fixed order: position, normal,
  // point size, diffuse, specular, then texture coordinates. For example XYZ, diffuse and one
  // texture set put colour at byte 12 and coordinates at byte 16.
  uintptr_t offset = streamOffset;
  auto attribute = [&](int location, GLint size, GLenum type, GLboolean normalised,
                       uint32_t bytes) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, size, type, normalised, stride,
                          reinterpret_cast<const void*>(offset));
    enabled[location] = true;
    offset += bytes;
  };
  // Pre-transformed positions carry four floats (x, y, z, rhw), untransformed ones three.
  if ((fvf & kFvfPositionMask) == kFvfXyzRhw)
    attribute(kAttribPosition, 4, GL_FLOAT, GL_FALSE, 16);
  else
    attribute(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 12);
  if (fvf & kFvfNormal) attribute(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 12);
  if (fvf & kFvfPointSize) attribute(kAttribPointSize, 1, GL_FLOAT, GL_FALSE, 4);
  // Colours are stored as the bytes B, G, R, A.
  if (fvf & kFvfDiffuse) attribute(kAttribColor0, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  if (fvf & kFvfSpecular) attribute(kAttribColor1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
  uint32_t texCount = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  // Each texture coordinate set is read as two floats.
  for (uint32_t i = 0; i < texCount; ++i)
    attribute(kAttribTexCoord0 + static_cast<int>(i), 2, GL_FLOAT, GL_FALSE, 8);
  // Every location the layout does not supply is disabled and given a constant value, so
  // attributes from a previous layout are not read.
  for (int location = 0; location < kAttributeLocations; ++location) {
    if (enabled[location]) continue;
    glDisableVertexAttribArray(location);
    // Attributes the layout does not supply: colours read as opaque white, the rest as
    // (0, 0, 0, 1).
    if (location == kAttribColor0 || location == kAttribColor1)
      glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
    else
      glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
  }
  gl.fvf = fvf;
  gl.vertexBuffer = vertexBuffer;
  gl.streamOffset = streamOffset;
  gl.stride = stride;
  gl.indexBuffer = indexBuffer;
  gl.vertexInputValid = true;
  return true;
}

// Gets OpenGL ready for a draw, in order: targets, program choice and link, pipeline and sampler
// states, uniforms, then vertex input. False means the draw must be skipped.
bool Device::Impl::PrepareDraw(Device& device, PrimitiveType type) {
  if (!stream || stream->locked_) return false;
  if (!FlushTargets()) return false;
  // Programs are chosen again when the program group is marked or no link exists yet.
  if (Dirty(StateGroup::kProgram) || !currentLink) {
    Program* vertex = state.vertexProgram;
    Program* pixel = state.pixelProgram;
    // The pixel side is chosen first because the generated vertex program's outputs depend on the
    // texture coordinates the pixel program reads.
    if (!pixel) pixel = FixedProgram(device, pixelCache, MakePixelKey(state));
    if (!vertex) {
      int texOutputs = TexCoordCount(pixel->source_.varyings);
      uint32_t texCount = (state.fvf & kFvfTexCountMask) >> kFvfTexCountShift;
      // With a created pixel program, the generated vertex program outputs at least as many
      // coordinate sets as the FVF supplies, in case the pixel program's varyings list fewer.
      texOutputs = std::max<int>(texOutputs, state.pixelProgram ? static_cast<int>(texCount) : 0);
      const VertexKey key = MakeVertexKey(state, state.fvf, texOutputs);
      // currentLit tells UploadFixedUniforms whether the lights are needed; a created vertex
      // program is never treated as lit.
      currentLit = key.lighting != 0;
      vertex = FixedProgram(device, vertexCache, key);
    } else {
      currentLit = false;
    }
    currentVertex = vertex;
    currentPixel = pixel;
    currentLink = Link(device, vertex, pixel);
    Clean(StateGroup::kProgram);
    // Marking the groups a program change affects makes the block below re-apply them for the new
    // program.
    Mark(kProgramChangeGroups);
  }
  if (currentLink->failed) return false;
  if (gl.program != currentLink->program) {
    glUseProgram(currentLink->program);
    gl.program = currentLink->program;
  }
  // Each marked group is applied once here, then the marks are moved to every link's stale set and
  // to fixedStale and cleared.
  if (dirty.any()) {
    ++device.stats_.stateUpdates;
    if (Dirty(StateGroup::kPipeline)) {
      ApplyFixedState();
      // A vertex program that writes PSIZE sets the size itself; otherwise the clamped kPointSize
      // is used.
      int programPointSize = currentVertex->source_.writesPointSize ? 1 : 0;
      if (programPointSize != gl.programPointSize) {
        if (programPointSize)
          glEnable(GL_PROGRAM_POINT_SIZE);
        else
          glDisable(GL_PROGRAM_POINT_SIZE);
        gl.programPointSize = programPointSize;
      }
      if (!programPointSize) {
        float size = std::clamp(BitsToFloat(R(state, RenderState::kPointSize)),
                                BitsToFloat(R(state, RenderState::kPointSizeMin)),
                                BitsToFloat(R(state, RenderState::kPointSizeMax)));
        if (size != gl.pointSize) {
          // The cache holds the unscaled size; OpenGL gets it multiplied by pixelScale and never
          // below 1, so a size of 0 still sets 1 here, while PointsHaveNoSize keeps such points
          // from being drawn.
          glPointSize(std::max(1.0f, size * pixelScale));
          gl.pointSize = size;
        }
      }
    }
    if (Dirty(StateGroup::kSamplers)) ApplySamplers(currentPixel->source_.samplerMask);
    // Each linked program holds its own uniforms: all of them learn what changed.
    const StateGroups forLinks = dirty & kLinkGroups;
    if (forLinks.any())
      for (auto& entry : links) entry.second.stale |= forLinks;
    fixedStale |= dirty & kFixedBlockGroups;
    dirty.reset();
  }
  // Called on every draw; it uploads only what its stale set and the point flag require.
  UploadUniforms(*currentLink, type == PrimitiveType::kPointList);
  return ApplyVertexInput();
}

// True when a point list with no program-written size would draw points of size 0, and then the
// draw is skipped. The negated comparison also treats a NaN size as no size.
bool Device::Impl::PointsHaveNoSize(PrimitiveType type) const {
  // A program that writes PSIZE decides its own size, so its points are always drawn.
  if (type != PrimitiveType::kPointList || currentVertex->source_.writesPointSize) return false;
  float size = std::clamp(BitsToFloat(R(state, RenderState::kPointSize)),
                          BitsToFloat(R(state, RenderState::kPointSizeMin)),
                          BitsToFloat(R(state, RenderState::kPointSizeMax)));
  return !(size > 0.0f);
}

void Device::CountDraw() {
  // A draw counts as filling its whole viewport, whatever its primitives cover.
  const Viewport& v = impl_->state.viewport;
  ++stats_.draws;
  CountFill(v.width, v.height);
}

void Device::CountFill(int width, int height) {
  ++stats_.passes;
  // Negative sizes count as 0, so they add no pixels.
  stats_.pixelsFilled +=
      static_cast<uint64_t>(std::max(0, width)) * static_cast<uint64_t>(std::max(0, height));
}

bool Device::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
  // An empty draw succeeds without touching any state.
  if (primitiveCount == 0) return true;
  Impl& d = *impl_;
  // Draws are refused while a state block is being recorded.
  if (d.recording) return false;
  if (!d.PrepareDraw(*this, type)) return false;
  // Counts as success without a draw call or any stats, though state has already been applied.
  if (d.PointsHaveNoSize(type)) return true;
  // startVertex indexes vertices from the stream offset, since the attribute pointers already
  // start there.
  glDrawArrays(PrimitiveMode(type), static_cast<GLint>(startVertex),
               static_cast<GLsizei>(VertexCount(type, primitiveCount)));
  CountDraw();
  return true;
}

bool Device::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t vertexCount, uint32_t startIndex,
                                  uint32_t primitiveCount) {
  (void)minIndex;
  (void)vertexCount;
  if (primitiveCount == 0) return true;
  Impl& d = *impl_;
  // An indexed draw also needs an index buffer that is not locked.
  if (d.recording || !d.indices || d.indices->locked_) return false;
  if (!d.PrepareDraw(*this, type)) return false;
  if (d.PointsHaveNoSize(type)) return true;
  // Indices are 16-bit, so the byte offset is startIndex times 2: startIndex 6 starts at byte 12.
  // baseVertex is added to each index by OpenGL.
  glDrawElementsBaseVertex(PrimitiveMode(type),
                           static_cast<GLsizei>(VertexCount(type, primitiveCount)),
                           GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * 2),
                           baseVertex);
  CountDraw();
  return true;
}

}  // namespace gfx
