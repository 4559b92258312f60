/*
 * Defines the two static variable tables, the object rows RenderMode through MorphZ and a single
 * light row, Intens, each closed by a VAR_END row; the accessors hand out the arrays themselves,
 * which live for the whole program.
 */
#include "scene/scene_variables.h"

namespace scene {

namespace {

// In each combo row the number after the name equals its count of option labels.
const VariableInfo kObjectRows[kObjectVariableCount + 1] = {
    {COMBO_BOX, kRenderMode, "RenderMode", 0, 4, {"Normal", "EnvMap", "EnvMapFlat", "PointSprite"}},
    {CHECK_BOX, kWaveXform, "WaveXform", 0, 0, {}},
    {EDIT_BOX, kXformChan, "XformChan", 0, 0, {}},
    {COMBO_BOX, kMorphMode, "MorphMode", 0, 5, {"None", "MorphA", "MorphY", "MorphG", "MorphT"}},
    {SLIDER, kMorphScale, "MorphScale", 0, 0, {}},
    {SLIDER, kMorphSpeed, "MorphSpeed", 0, 0, {}},
    {SLIDER, kMorphX, "MorphX", 0, 0, {}},
    {SLIDER, kMorphY, "MorphY", 0, 0, {}},
    {SLIDER, kMorphZ, "MorphZ", 0, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

const VariableInfo kLightRows[kLightVariableCount + 1] = {
    {SLIDER, kIntens, "Intens", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

const VariableInfo* ObjectVariableTable() { return kObjectRows; }
const VariableInfo* LightVariableTable() { return kLightRows; }

}  // namespace scene
