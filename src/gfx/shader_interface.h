#pragma once
// The one description of how GLSL programs meet the device, generated or translated alike:
// register file sizes, vertex attribute locations, the names the device declares and looks up,
// and the fixed-function uniform block with the C++ struct that mirrors it.
// docs/shader-interface.md explains it for whoever writes programs. Internal to src/gfx.

#include <cstddef>
#include <string>
#include <string_view>

namespace gfx {

// ---- Register files and stages ----------------------------------------------------------

constexpr int kVertexConstantRegisters = 256;  // fw_vc[256], c0..c255
constexpr int kPixelConstantRegisters = 224;   // fw_pc[224], c0..c223
constexpr int kMaxSamplers = 16;               // fw_s0..fw_s15 on texture units 0..15
constexpr int kMaxStages = 8;                  // fixed-function texture stages
constexpr int kMaxLights = 8;

// ---- Vertex attributes ------------------------------------------------------------------

// Fixed locations by semantic; 6 and 7 are unused.
enum AttributeLocation : int {
  kAttribPosition = 0,
  kAttribBlendWeight = 1,
  kAttribNormal = 2,
  kAttribColor0 = 3,  // diffuse
  kAttribColor1 = 4,  // specular
  kAttribPointSize = 5,
  kAttribTexCoord0 = 8,  // TEXCOORD0..7 at 8..15
};
constexpr int kAttributeLocations = 16;

// "fw_a_<SEMANTIC><index>", the attribute bound at `location`; null for an unused location.
const char* AttributeName(int location);

// The location of `semantic` (upper case, without its index) number `index`; -1 when the
// device supplies no such attribute.
int AttributeLocationOf(std::string_view semantic, int index);

// ---- Names the device declares or looks up ----------------------------------------------

inline constexpr char kAttributePrefix[] = "fw_a_";
inline constexpr char kVertexRegisterArray[] = "fw_vc";
inline constexpr char kPixelRegisterArray[] = "fw_pc";
inline constexpr char kSamplerPrefix[] = "fw_s";  // + stage number
inline constexpr char kPositionFixup[] = "fw_posfixup";
inline constexpr char kAlphaFunc[] = "fw_alphafunc";
inline constexpr char kAlphaRef[] = "fw_alpharef";
inline constexpr char kColorOutput[] = "fw_o_COLOR0";

// ---- Fixed-function uniforms ------------------------------------------------------------

// The values the generated fixed-function programs read, as one std140 uniform block
// ("fw_ff_block", members "fw_ff_<name>") bound at kFixedFunctionBinding. Every member is a vec4
// or mat4 (or an array of them), so std140 packs them with no gaps, exactly as C++ lays out these
// float arrays; shader_interface.cpp checks each offset at compile time. Matrices are the
// row-vector matrices of the device, which GLSL reads as columns: the programs compute M * v.
struct FixedFunctionUniforms {
  // vertex stage
  float viewport[4];      // x, y, width, height
  float worldView[16];    // mat4
  float projection[16];   // mat4
  float normalMatrix[16]; // mat4: inverse transpose of worldView
  float point[4];         // size, min, max, the device's pixel scale
  float pointScale[4];    // A, B, C
  float material[4][4];   // diffuse, ambient, emissive, global ambient
  float lightPos[kMaxLights][4];  // view space
  float lightDir[kMaxLights][4];  // view space
  float lightDiffuse[kMaxLights][4];
  float lightAmbient[kMaxLights][4];
  float lightAtten[kMaxLights][4];  // a0, a1, a2, range
  float lightSpot[kMaxLights][4];   // cos(theta/2), cos(phi/2), falloff
  // pixel stage
  float textureFactor[4];
  float constant[kMaxStages][4];
  float bumpMat[kMaxStages][4];  // 00, 01, 10, 11
  float bumpLum[kMaxStages][4];  // scale, offset
};

inline constexpr char kFixedFunctionBlock[] = "fw_ff_block";
constexpr unsigned kFixedFunctionBinding = 0;

// The GLSL declaration of the block, the same text for both stages.
const std::string& FixedFunctionBlockGlsl();

}  // namespace gfx
