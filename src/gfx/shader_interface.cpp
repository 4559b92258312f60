#include "gfx/shader_interface.h"

#include <sstream>

namespace gfx {

namespace {

const char* const kAttributeNames[kAttributeLocations] = {
    "fw_a_POSITION0", "fw_a_BLENDWEIGHT0", "fw_a_NORMAL0",   "fw_a_COLOR0",
    "fw_a_COLOR1",    "fw_a_PSIZE0",       nullptr,          nullptr,
    "fw_a_TEXCOORD0", "fw_a_TEXCOORD1",    "fw_a_TEXCOORD2", "fw_a_TEXCOORD3",
    "fw_a_TEXCOORD4", "fw_a_TEXCOORD5",    "fw_a_TEXCOORD6", "fw_a_TEXCOORD7"};

// One member of the fixed-function block: its GLSL type and name, its element count (0: not
// an array) and where the C++ struct keeps it.
struct BlockMember {
  bool matrix;  // mat4, else vec4
  const char* name;
  int count;
  size_t offset;
  size_t size;
};

#define FW_MEMBER(matrix, glslName, member, count)                                      \
  BlockMember {                                                                          \
    matrix, glslName, count, offsetof(FixedFunctionUniforms, member),                    \
        sizeof(FixedFunctionUniforms::member)                                            \
  }

constexpr BlockMember kBlockMembers[] = {
    FW_MEMBER(false, "fw_ff_viewport", viewport, 0),
    FW_MEMBER(true, "fw_ff_worldview", worldView, 0),
    FW_MEMBER(true, "fw_ff_projection", projection, 0),
    FW_MEMBER(true, "fw_ff_normalmatrix", normalMatrix, 0),
    FW_MEMBER(false, "fw_ff_point", point, 0),
    FW_MEMBER(false, "fw_ff_pointscale", pointScale, 0),
    FW_MEMBER(false, "fw_ff_material", material, 4),
    FW_MEMBER(false, "fw_ff_lightpos", lightPos, kMaxLights),
    FW_MEMBER(false, "fw_ff_lightdir", lightDir, kMaxLights),
    FW_MEMBER(false, "fw_ff_lightdiffuse", lightDiffuse, kMaxLights),
    FW_MEMBER(false, "fw_ff_lightambient", lightAmbient, kMaxLights),
    FW_MEMBER(false, "fw_ff_lightatten", lightAtten, kMaxLights),
    FW_MEMBER(false, "fw_ff_lightspot", lightSpot, kMaxLights),
    FW_MEMBER(false, "fw_ff_tfactor", textureFactor, 0),
    FW_MEMBER(false, "fw_ff_constant", constant, kMaxStages),
    FW_MEMBER(false, "fw_ff_bumpmat", bumpMat, kMaxStages),
    FW_MEMBER(false, "fw_ff_bumplum", bumpLum, kMaxStages),
};

#undef FW_MEMBER

// std140 puts a vec4 on 16 bytes and a mat4 on 64, arrays at the same stride, each member at
// the next multiple of 16: with only these types the members follow one another with no gap.
// True when the struct has each member at the offset and size std140 gives it, in table order,
// and nothing else.
constexpr bool MatchesStd140() {
  size_t at = 0;
  for (const BlockMember& m : kBlockMembers) {
    size_t size = (m.matrix ? 64u : 16u) * static_cast<size_t>(m.count > 0 ? m.count : 1);
    if (m.offset != at || m.size != size) return false;
    at += size;
  }
  return at == sizeof(FixedFunctionUniforms);
}
static_assert(MatchesStd140(), "FixedFunctionUniforms must have the std140 layout of fw_ff_block");
static_assert(offsetof(FixedFunctionUniforms, textureFactor) == 1072);
static_assert(sizeof(FixedFunctionUniforms) == 1472);

}  // namespace

const char* AttributeName(int location) {
  return location >= 0 && location < kAttributeLocations ? kAttributeNames[location] : nullptr;
}

int AttributeLocationOf(std::string_view semantic, int index) {
  if (semantic == "POSITION" && index == 0) return kAttribPosition;
  if (semantic == "BLENDWEIGHT" && index == 0) return kAttribBlendWeight;
  if (semantic == "NORMAL" && index == 0) return kAttribNormal;
  if (semantic == "COLOR" && index >= 0 && index <= 1) return kAttribColor0 + index;
  if (semantic == "PSIZE" && index == 0) return kAttribPointSize;
  if (semantic == "TEXCOORD" && index >= 0 && index < kMaxStages) return kAttribTexCoord0 + index;
  return -1;
}

const std::string& FixedFunctionBlockGlsl() {
  static const std::string text = [] {
    std::ostringstream g;
    g << "layout(std140) uniform " << kFixedFunctionBlock << " {\n";
    for (const BlockMember& m : kBlockMembers) {
      g << "  " << (m.matrix ? "mat4 " : "vec4 ") << m.name;
      if (m.count > 0) g << "[" << m.count << "]";
      g << ";\n";
    }
    g << "};\n";
    return g.str();
  }();
  return text;
}

}  // namespace gfx
