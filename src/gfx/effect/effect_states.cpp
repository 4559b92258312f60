/*
 * Builds, once, a table of every state name an effect pass or sampler_state block may set, and
 * answers name and value-word lookups against it. The table holds the device states from
 * StateNames() first, then the effect-only targets (textures, sampler objects, programs, shader
 * constants), then names that are accepted but ignored. FindState scans it in that order with a
 * case-insensitive comparison and returns the first match, so a device state would shadow a later
 * entry of the same name. FindValueWord then resolves a value word for a found entry.
 */
#include "gfx/effect/effect_states.h"

#include <iterator>

#include "common/compare.h"

namespace gfx::effect {

namespace {

// Translates a device state group into the matching effect target; kStage, and any group value not
// listed in the switch, falls through to StateTarget::kStage.
StateTarget TargetOf(StateGroup group) {
  switch (group) {
    case StateGroup::kRender:
      return StateTarget::kRender;
    case StateGroup::kSampler:
      return StateTarget::kSampler;
    case StateGroup::kStage:
      break;
  }
  return StateTarget::kStage;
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

// The device's states, then what only the effect language names, then the states it ignores.
std::vector<StateInfo> MakeStates() {
  std::vector<StateInfo> states;
  // Each device state keeps its name, id, value kind and value words unchanged; only its group is
  // translated into a target.
  for (const StateName& state : StateNames()) {
    states.push_back({state.name, TargetOf(state.group), state.id, state.kind, state.words});
  }
  // None of these entries has value words. VertexShaderConstant and VertexShaderConstantF share
  // target and id 0, so both spellings resolve alike; the numbered variants differ only in their
  // id, 1 to 4.
  const StateInfo effectOnly[] = {
      {"Texture", StateTarget::kTexture, 0, ValueKind::kDword, {}},
      {"Sampler", StateTarget::kSamplerObject, 0, ValueKind::kDword, {}},
      {"VertexShader", StateTarget::kVertexShader, 0, ValueKind::kDword, {}},
      {"PixelShader", StateTarget::kPixelShader, 0, ValueKind::kDword, {}},
      {"VertexShaderConstant", StateTarget::kVertexConstants, 0, ValueKind::kFloat, {}},
      {"VertexShaderConstantF", StateTarget::kVertexConstants, 0, ValueKind::kFloat, {}},
      {"VertexShaderConstant1", StateTarget::kVertexConstants, 1, ValueKind::kFloat, {}},
      {"VertexShaderConstant2", StateTarget::kVertexConstants, 2, ValueKind::kFloat, {}},
      {"VertexShaderConstant3", StateTarget::kVertexConstants, 3, ValueKind::kFloat, {}},
      {"VertexShaderConstant4", StateTarget::kVertexConstants, 4, ValueKind::kFloat, {}},
      {"PixelShaderConstant", StateTarget::kPixelConstants, 0, ValueKind::kFloat, {}},
      {"PixelShaderConstantF", StateTarget::kPixelConstants, 0, ValueKind::kFloat, {}},
      {"PixelShaderConstant1", StateTarget::kPixelConstants, 1, ValueKind::kFloat, {}},
      {"PixelShaderConstant2", StateTarget::kPixelConstants, 2, ValueKind::kFloat, {}},
      {"PixelShaderConstant3", StateTarget::kPixelConstants, 3, ValueKind::kFloat, {}},
      {"PixelShaderConstant4", StateTarget::kPixelConstants, 4, ValueKind::kFloat, {}},
  };
  // Appended after the device states, so FindState's first-match scan prefers a device state over
  // an effect-only entry with the same name.
  states.insert(states.end(), std::begin(effectOnly), std::end(effectOnly));
  // Every ignored name gets id 0, kDword and no words, so FindValueWord always returns false for
  // it.
  for (const char* name : kIgnoredStates) {
    states.push_back({name, StateTarget::kIgnored, 0, ValueKind::kDword, {}});
  }
  return states;
}

const std::vector<StateInfo>& States() {
  // A function-local static: built on the first call (thread-safe since C++11) and never changed
  // afterwards, so pointers into it stay valid for the life of the program.
  static const std::vector<StateInfo> states = MakeStates();
  return states;
}

}  // namespace

// Linear scan over the whole table on every call; the returned pointer points into the static
// table and must not be freed.
const StateInfo* FindState(const std::string& name) {
  for (const StateInfo& info : States()) {
    if (EqualsNoCase(info.name, name)) return &info;
  }
  return nullptr;
}

// Returns false and leaves *value untouched when the state has no value words or the word is not
// among them; *value is written only on a hit.
bool FindValueWord(const StateInfo& info, const std::string& word, uint32_t* value) {
  if (info.words.empty()) return false;
  std::string bare = word;
  // D3DBLEND_SRCALPHA, D3DTOP_MODULATE, D3DTA_TEXTURE, ...: drop the Direct3D prefix.
  if (bare.size() > 3 && EqualsNoCase(bare.substr(0, 3), "D3D")) {
    // Only the text up to the first underscore is cut: "D3DBLEND_SRCALPHA" becomes "SRCALPHA", and
    // "D3DTA_X_Y" becomes "X_Y". A word of exactly "D3D", or a D3D word with no underscore, is
    // looked up as written.
    size_t underscore = bare.find('_');
    if (underscore != std::string::npos) bare = bare.substr(underscore + 1);
  }
  const std::optional<uint32_t> found = FindStateWord(info.words, bare);
  if (found) *value = *found;
  return found.has_value();
}

}  // namespace gfx::effect
