#include "gfx/effect/effect_states.h"

#include "common/compare.h"

namespace gfx::effect {

namespace {

using W = std::vector<ValueWord>;

const W kBoolWords = {{"TRUE", 1}, {"FALSE", 0}};
const W kZWords = {{"TRUE", kZBufferTrue}, {"FALSE", kZBufferFalse}, {"USEW", kZBufferUseW}};
const W kFillWords = {{"POINT", kFillPoint}, {"WIREFRAME", kFillWireframe}, {"SOLID", kFillSolid}};
const W kShadeWords = {{"FLAT", kShadeFlat}, {"GOURAUD", kShadeGouraud}, {"PHONG", 3}};
const W kCullWords = {{"NONE", kCullNone}, {"CW", kCullClockwise}, {"CCW", kCullCounterClockwise}};
const W kCompareWords = {{"NEVER", 1},   {"LESS", 2},     {"EQUAL", 3},        {"LESSEQUAL", 4},
                         {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
const W kBlendWords = {{"ZERO", 1},
                       {"ONE", 2},
                       {"SRCCOLOR", 3},
                       {"INVSRCCOLOR", 4},
                       {"SRCALPHA", 5},
                       {"INVSRCALPHA", 6},
                       {"DESTALPHA", 7},
                       {"INVDESTALPHA", 8},
                       {"DESTCOLOR", 9},
                       {"INVDESTCOLOR", 10},
                       {"SRCALPHASAT", 11},
                       {"BOTHSRCALPHA", 12},
                       {"BOTHINVSRCALPHA", 13},
                       {"BLENDFACTOR", 14},
                       {"INVBLENDFACTOR", 15}};
const W kBlendOpWords = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
const W kMaterialWords = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
const W kColorWriteWords = {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}};
const W kAddressWords = {
    {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
const W kFilterWords = {{"NONE", 0},        {"POINT", 1},         {"LINEAR", 2},
                        {"ANISOTROPIC", 3}, {"PYRAMIDALQUAD", 2}, {"GAUSSIANQUAD", 2}};
const W kOpWords = {{"DISABLE", 1},
                    {"SELECTARG1", 2},
                    {"SELECTARG2", 3},
                    {"MODULATE", 4},
                    {"MODULATE2X", 5},
                    {"MODULATE4X", 6},
                    {"ADD", 7},
                    {"ADDSIGNED", 8},
                    {"ADDSIGNED2X", 9},
                    {"SUBTRACT", 10},
                    {"ADDSMOOTH", 11},
                    {"BLENDDIFFUSEALPHA", 12},
                    {"BLENDTEXTUREALPHA", 13},
                    {"BLENDFACTORALPHA", 14},
                    {"BLENDTEXTUREALPHAPM", 15},
                    {"BLENDCURRENTALPHA", 16},
                    {"PREMODULATE", 17},
                    {"MODULATEALPHA_ADDCOLOR", 18},
                    {"MODULATECOLOR_ADDALPHA", 19},
                    {"MODULATEINVALPHA_ADDCOLOR", 20},
                    {"MODULATEINVCOLOR_ADDALPHA", 21},
                    {"BUMPENVMAP", 22},
                    {"BUMPENVMAPLUMINANCE", 23},
                    {"DOTPRODUCT3", 24},
                    {"MULTIPLYADD", 25},
                    {"LERP", 26}};
const W kArgWords = {{"DIFFUSE", 0},          {"CURRENT", 1},     {"TEXTURE", 2},
                     {"TFACTOR", 3},          {"SPECULAR", 4},    {"TEMP", 5},
                     {"CONSTANT", 6},         {"SELECTMASK", 15}, {"COMPLEMENT", 0x10},
                     {"ALPHAREPLICATE", 0x20}};
const W kTexCoordWords = {{"PASSTHRU", 0},
                          {"CAMERASPACENORMAL", 0x10000},
                          {"CAMERASPACEPOSITION", 0x20000},
                          {"CAMERASPACEREFLECTIONVECTOR", 0x30000},
                          {"SPHEREMAP", 0x40000}};

uint32_t R(RenderState s) { return static_cast<uint32_t>(s); }
uint32_t S(SamplerState s) { return static_cast<uint32_t>(s); }
uint32_t T(StageState s) { return static_cast<uint32_t>(s); }

const std::vector<StateInfo>& States() {
  static const std::vector<StateInfo> states = {
      {"ZEnable", StateTarget::kRender, R(RenderState::kZEnable), ValueKind::kEnum, &kZWords},
      {"FillMode", StateTarget::kRender, R(RenderState::kFillMode), ValueKind::kEnum, &kFillWords},
      {"ShadeMode", StateTarget::kRender, R(RenderState::kShadeMode), ValueKind::kEnum,
       &kShadeWords},
      {"ZWriteEnable", StateTarget::kRender, R(RenderState::kZWriteEnable), ValueKind::kBool,
       &kBoolWords},
      {"AlphaTestEnable", StateTarget::kRender, R(RenderState::kAlphaTestEnable), ValueKind::kBool,
       &kBoolWords},
      {"SrcBlend", StateTarget::kRender, R(RenderState::kSrcBlend), ValueKind::kEnum, &kBlendWords},
      {"DestBlend", StateTarget::kRender, R(RenderState::kDestBlend), ValueKind::kEnum,
       &kBlendWords},
      {"CullMode", StateTarget::kRender, R(RenderState::kCullMode), ValueKind::kEnum, &kCullWords},
      {"ZFunc", StateTarget::kRender, R(RenderState::kZFunc), ValueKind::kEnum, &kCompareWords},
      {"AlphaRef", StateTarget::kRender, R(RenderState::kAlphaRef), ValueKind::kDword, nullptr},
      {"AlphaFunc", StateTarget::kRender, R(RenderState::kAlphaFunc), ValueKind::kEnum,
       &kCompareWords},
      {"AlphaBlendEnable", StateTarget::kRender, R(RenderState::kAlphaBlendEnable),
       ValueKind::kBool, &kBoolWords},
      {"TextureFactor", StateTarget::kRender, R(RenderState::kTextureFactor), ValueKind::kDword,
       nullptr},
      {"Clipping", StateTarget::kRender, R(RenderState::kClipping), ValueKind::kBool, &kBoolWords},
      {"Lighting", StateTarget::kRender, R(RenderState::kLighting), ValueKind::kBool, &kBoolWords},
      {"Ambient", StateTarget::kRender, R(RenderState::kAmbient), ValueKind::kDword, nullptr},
      {"ColorVertex", StateTarget::kRender, R(RenderState::kColorVertex), ValueKind::kBool,
       &kBoolWords},
      {"NormalizeNormals", StateTarget::kRender, R(RenderState::kNormalizeNormals),
       ValueKind::kBool, &kBoolWords},
      {"DiffuseMaterialSource", StateTarget::kRender, R(RenderState::kDiffuseMaterialSource),
       ValueKind::kEnum, &kMaterialWords},
      {"SpecularMaterialSource", StateTarget::kRender, R(RenderState::kSpecularMaterialSource),
       ValueKind::kEnum, &kMaterialWords},
      {"AmbientMaterialSource", StateTarget::kRender, R(RenderState::kAmbientMaterialSource),
       ValueKind::kEnum, &kMaterialWords},
      {"EmissiveMaterialSource", StateTarget::kRender, R(RenderState::kEmissiveMaterialSource),
       ValueKind::kEnum, &kMaterialWords},
      {"PointSize", StateTarget::kRender, R(RenderState::kPointSize), ValueKind::kFloat, nullptr},
      {"PointSize_Min", StateTarget::kRender, R(RenderState::kPointSizeMin), ValueKind::kFloat,
       nullptr},
      {"PointSize_Max", StateTarget::kRender, R(RenderState::kPointSizeMax), ValueKind::kFloat,
       nullptr},
      {"PointSpriteEnable", StateTarget::kRender, R(RenderState::kPointSpriteEnable),
       ValueKind::kBool, &kBoolWords},
      {"PointScaleEnable", StateTarget::kRender, R(RenderState::kPointScaleEnable),
       ValueKind::kBool, &kBoolWords},
      {"PointScale_A", StateTarget::kRender, R(RenderState::kPointScaleA), ValueKind::kFloat,
       nullptr},
      {"PointScale_B", StateTarget::kRender, R(RenderState::kPointScaleB), ValueKind::kFloat,
       nullptr},
      {"PointScale_C", StateTarget::kRender, R(RenderState::kPointScaleC), ValueKind::kFloat,
       nullptr},
      {"ColorWriteEnable", StateTarget::kRender, R(RenderState::kColorWriteEnable),
       ValueKind::kDword, &kColorWriteWords},
      {"BlendOp", StateTarget::kRender, R(RenderState::kBlendOp), ValueKind::kEnum, &kBlendOpWords},
      {"ScissorTestEnable", StateTarget::kRender, R(RenderState::kScissorTestEnable),
       ValueKind::kBool, &kBoolWords},
      {"BlendFactor", StateTarget::kRender, R(RenderState::kBlendFactor), ValueKind::kDword,
       nullptr},
      {"SeparateAlphaBlendEnable", StateTarget::kRender, R(RenderState::kSeparateAlphaBlendEnable),
       ValueKind::kBool, &kBoolWords},
      {"SrcBlendAlpha", StateTarget::kRender, R(RenderState::kSrcBlendAlpha), ValueKind::kEnum,
       &kBlendWords},
      {"DestBlendAlpha", StateTarget::kRender, R(RenderState::kDestBlendAlpha), ValueKind::kEnum,
       &kBlendWords},
      {"BlendOpAlpha", StateTarget::kRender, R(RenderState::kBlendOpAlpha), ValueKind::kEnum,
       &kBlendOpWords},
      {"SpecularEnable", StateTarget::kRender, R(RenderState::kSpecularEnable), ValueKind::kBool,
       &kBoolWords},
      {"FogEnable", StateTarget::kRender, R(RenderState::kFogEnable), ValueKind::kBool,
       &kBoolWords},
      {"StencilEnable", StateTarget::kRender, R(RenderState::kStencilEnable), ValueKind::kBool,
       &kBoolWords},
      {"DitherEnable", StateTarget::kRender, R(RenderState::kDitherEnable), ValueKind::kBool,
       &kBoolWords},

      {"AddressU", StateTarget::kSampler, S(SamplerState::kAddressU), ValueKind::kEnum,
       &kAddressWords},
      {"AddressV", StateTarget::kSampler, S(SamplerState::kAddressV), ValueKind::kEnum,
       &kAddressWords},
      {"AddressW", StateTarget::kSampler, S(SamplerState::kAddressW), ValueKind::kEnum,
       &kAddressWords},
      {"BorderColor", StateTarget::kSampler, S(SamplerState::kBorderColor), ValueKind::kDword,
       nullptr},
      {"MagFilter", StateTarget::kSampler, S(SamplerState::kMagFilter), ValueKind::kEnum,
       &kFilterWords},
      {"MinFilter", StateTarget::kSampler, S(SamplerState::kMinFilter), ValueKind::kEnum,
       &kFilterWords},
      {"MipFilter", StateTarget::kSampler, S(SamplerState::kMipFilter), ValueKind::kEnum,
       &kFilterWords},
      {"MipMapLodBias", StateTarget::kSampler, S(SamplerState::kMipMapLodBias), ValueKind::kFloat,
       nullptr},
      {"MaxMipLevel", StateTarget::kSampler, S(SamplerState::kMaxMipLevel), ValueKind::kDword,
       nullptr},
      {"MaxAnisotropy", StateTarget::kSampler, S(SamplerState::kMaxAnisotropy), ValueKind::kDword,
       nullptr},

      {"ColorOp", StateTarget::kStage, T(StageState::kColorOp), ValueKind::kEnum, &kOpWords},
      {"ColorArg0", StateTarget::kStage, T(StageState::kColorArg0), ValueKind::kDword, &kArgWords},
      {"ColorArg1", StateTarget::kStage, T(StageState::kColorArg1), ValueKind::kDword, &kArgWords},
      {"ColorArg2", StateTarget::kStage, T(StageState::kColorArg2), ValueKind::kDword, &kArgWords},
      {"AlphaOp", StateTarget::kStage, T(StageState::kAlphaOp), ValueKind::kEnum, &kOpWords},
      {"AlphaArg0", StateTarget::kStage, T(StageState::kAlphaArg0), ValueKind::kDword, &kArgWords},
      {"AlphaArg1", StateTarget::kStage, T(StageState::kAlphaArg1), ValueKind::kDword, &kArgWords},
      {"AlphaArg2", StateTarget::kStage, T(StageState::kAlphaArg2), ValueKind::kDword, &kArgWords},
      {"ResultArg", StateTarget::kStage, T(StageState::kResultArg), ValueKind::kDword, &kArgWords},
      {"Constant", StateTarget::kStage, T(StageState::kConstant), ValueKind::kDword, nullptr},
      {"TexCoordIndex", StateTarget::kStage, T(StageState::kTexCoordIndex), ValueKind::kDword,
       &kTexCoordWords},
      {"BumpEnvMat00", StateTarget::kStage, T(StageState::kBumpEnvMat00), ValueKind::kFloat,
       nullptr},
      {"BumpEnvMat01", StateTarget::kStage, T(StageState::kBumpEnvMat01), ValueKind::kFloat,
       nullptr},
      {"BumpEnvMat10", StateTarget::kStage, T(StageState::kBumpEnvMat10), ValueKind::kFloat,
       nullptr},
      {"BumpEnvMat11", StateTarget::kStage, T(StageState::kBumpEnvMat11), ValueKind::kFloat,
       nullptr},
      {"BumpEnvLScale", StateTarget::kStage, T(StageState::kBumpEnvLScale), ValueKind::kFloat,
       nullptr},
      {"BumpEnvLOffset", StateTarget::kStage, T(StageState::kBumpEnvLOffset), ValueKind::kFloat,
       nullptr},

      {"Texture", StateTarget::kTexture, 0, ValueKind::kDword, nullptr},
      {"Sampler", StateTarget::kSamplerObject, 0, ValueKind::kDword, nullptr},
      {"VertexShader", StateTarget::kVertexShader, 0, ValueKind::kDword, nullptr},
      {"PixelShader", StateTarget::kPixelShader, 0, ValueKind::kDword, nullptr},
      {"VertexShaderConstant", StateTarget::kVertexConstants, 0, ValueKind::kFloat, nullptr},
      {"VertexShaderConstantF", StateTarget::kVertexConstants, 0, ValueKind::kFloat, nullptr},
      {"VertexShaderConstant1", StateTarget::kVertexConstants, 1, ValueKind::kFloat, nullptr},
      {"VertexShaderConstant2", StateTarget::kVertexConstants, 2, ValueKind::kFloat, nullptr},
      {"VertexShaderConstant3", StateTarget::kVertexConstants, 3, ValueKind::kFloat, nullptr},
      {"VertexShaderConstant4", StateTarget::kVertexConstants, 4, ValueKind::kFloat, nullptr},
      {"PixelShaderConstant", StateTarget::kPixelConstants, 0, ValueKind::kFloat, nullptr},
      {"PixelShaderConstantF", StateTarget::kPixelConstants, 0, ValueKind::kFloat, nullptr},
      {"PixelShaderConstant1", StateTarget::kPixelConstants, 1, ValueKind::kFloat, nullptr},
      {"PixelShaderConstant2", StateTarget::kPixelConstants, 2, ValueKind::kFloat, nullptr},
      {"PixelShaderConstant3", StateTarget::kPixelConstants, 3, ValueKind::kFloat, nullptr},
      {"PixelShaderConstant4", StateTarget::kPixelConstants, 4, ValueKind::kFloat, nullptr},
  };
  return states;
}

// States of the language that this device does not model; passes that set them still load.
const char* const kIgnoredStates[] = {"FogColor",
                                      "FogTableMode",
                                      "FogStart",
                                      "FogEnd",
                                      "FogDensity",
                                      "FogVertexMode",
                                      "RangeFogEnable",
                                      "StencilFail",
                                      "StencilZFail",
                                      "StencilPass",
                                      "StencilFunc",
                                      "StencilRef",
                                      "StencilMask",
                                      "StencilWriteMask",
                                      "TwoSidedStencilMode",
                                      "CCW_StencilFail",
                                      "CCW_StencilZFail",
                                      "CCW_StencilPass",
                                      "CCW_StencilFunc",
                                      "LastPixel",
                                      "LocalViewer",
                                      "VertexBlend",
                                      "IndexedVertexBlendEnable",
                                      "TweenFactor",
                                      "ClipPlaneEnable",
                                      "MultiSampleAntialias",
                                      "MultiSampleMask",
                                      "PatchEdgeStyle",
                                      "DepthBias",
                                      "SlopeScaleDepthBias",
                                      "SRGBWriteEnable",
                                      "SRGBTexture",
                                      "AntialiasedLineEnable",
                                      "ColorWriteEnable1",
                                      "ColorWriteEnable2",
                                      "ColorWriteEnable3",
                                      "Wrap0",
                                      "Wrap1",
                                      "Wrap2",
                                      "Wrap3",
                                      "Wrap4",
                                      "Wrap5",
                                      "Wrap6",
                                      "Wrap7",
                                      "Wrap8",
                                      "Wrap9",
                                      "Wrap10",
                                      "Wrap11",
                                      "Wrap12",
                                      "Wrap13",
                                      "Wrap14",
                                      "Wrap15",
                                      "TextureTransformFlags",
                                      "WorldTransform",
                                      "ViewTransform",
                                      "ProjectionTransform",
                                      "TextureTransform",
                                      "LightEnable",
                                      "LightType",
                                      "LightDiffuse",
                                      "LightSpecular",
                                      "LightAmbient",
                                      "LightPosition",
                                      "LightDirection",
                                      "LightRange",
                                      "LightFalloff",
                                      "LightAttenuation0",
                                      "LightAttenuation1",
                                      "LightAttenuation2",
                                      "LightTheta",
                                      "LightPhi",
                                      "MaterialDiffuse",
                                      "MaterialAmbient",
                                      "MaterialSpecular",
                                      "MaterialEmissive",
                                      "MaterialPower",
                                      "ElementIndex",
                                      "DMapOffset",
                                      "PositionDegree",
                                      "NormalDegree",
                                      "MinTessellationLevel",
                                      "MaxTessellationLevel",
                                      "AdaptiveTess_X",
                                      "AdaptiveTess_Y",
                                      "AdaptiveTess_Z",
                                      "AdaptiveTess_W",
                                      "EnableAdaptiveTessellation",
                                      "PointSize_Max_Ignored",
                                      "ClipPlane",
                                      "VertexShaderConstantB",
                                      "VertexShaderConstantI",
                                      "PixelShaderConstantB",
                                      "PixelShaderConstantI",
                                      "FVF",
                                      "TexCoordIndexFlags"};

}  // namespace

const StateInfo* FindState(const std::string& name) {
  for (const StateInfo& info : States()) {
    if (EqualsNoCase(info.name, name)) return &info;
  }
  static std::vector<StateInfo> ignored;
  if (ignored.empty()) {
    for (const char* n : kIgnoredStates)
      ignored.push_back({n, StateTarget::kIgnored, 0, ValueKind::kDword, nullptr});
  }
  for (const StateInfo& info : ignored) {
    if (EqualsNoCase(info.name, name)) return &info;
  }
  return nullptr;
}

bool FindValueWord(const StateInfo& info, const std::string& word, uint32_t* value) {
  if (!info.words) return false;
  std::string bare = word;
  // D3DBLEND_SRCALPHA, D3DTOP_MODULATE, D3DTA_TEXTURE, ...: drop the Direct3D prefix.
  if (bare.size() > 3 && EqualsNoCase(bare.substr(0, 3), "D3D")) {
    size_t underscore = bare.find('_');
    if (underscore != std::string::npos) bare = bare.substr(underscore + 1);
  }
  for (const ValueWord& w : *info.words) {
    if (EqualsNoCase(w.word, bare)) {
      *value = w.value;
      return true;
    }
  }
  return false;
}

}  // namespace gfx::effect
