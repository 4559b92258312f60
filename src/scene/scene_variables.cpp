#include "scene/scene_variables.h"

#include <cstring>

namespace scene {

namespace {

constexpr SceneVariable kObjectRows[kObjectVariableCount] = {
    {SceneVariableKind::kComboBox, kRenderMode, "RenderMode", 0, 4,
     {"Normal", "EnvMap", "EnvMapFlat", "PointSprite", nullptr}},
    {SceneVariableKind::kCheckBox, kWaveXform, "WaveXform", 0, 0, {}},
    {SceneVariableKind::kEditBox, kXformChan, "XformChan", 0, 0, {}},
    {SceneVariableKind::kComboBox, kMorphMode, "MorphMode", 0, 5,
     {"None", "MorphA", "MorphY", "MorphG", "MorphT"}},
    {SceneVariableKind::kSlider, kMorphScale, "MorphScale", 0, 0, {}},
    {SceneVariableKind::kSlider, kMorphSpeed, "MorphSpeed", 0, 0, {}},
    {SceneVariableKind::kSlider, kMorphX, "MorphX", 0, 0, {}},
    {SceneVariableKind::kSlider, kMorphY, "MorphY", 0, 0, {}},
    {SceneVariableKind::kSlider, kMorphZ, "MorphZ", 0, 0, {}},
};

constexpr SceneVariable kLightRows[kLightVariableCount] = {
    {SceneVariableKind::kSlider, kIntens, "Intens", 1, 0, {}},
};

}  // namespace

const SceneVariable* ObjectVariables() { return kObjectRows; }
const SceneVariable* LightVariables() { return kLightRows; }

std::string EditBoxValueText(const void* value) {
  const char* text = static_cast<const char*>(value);
  return std::string(text, strnlen(text, kEditBoxValueBytes));
}

}  // namespace scene
