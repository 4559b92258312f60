#pragma once
// The variables a performance changes per scene object ("3DObject") and per light ("3DLight"),
// as the variable tables the scene FX exposes for its two sub-object classes.

#include <cstdint>

#include "common/variable_info.h"

namespace scene {

// Object variable indexes.
enum ObjectVariable : int32_t {
  kRenderMode = 0,  // combo: "Normal", "EnvMap", "EnvMapFlat", "PointSprite" (int32)
  kWaveXform = 1,   // check box (one byte)
  kXformChan = 2,   // edit box (decimal text)
  kMorphMode = 3,   // combo: "None", "MorphA", "MorphY", "MorphG", "MorphT" (int32)
  kMorphScale = 4,  // slider (float)
  kMorphSpeed = 5,
  kMorphX = 6,
  kMorphY = 7,
  kMorphZ = 8,
  kObjectVariableCount = 9
};

enum class RenderMode : int32_t { kNormal = 0, kEnvMap = 1, kEnvMapFlat = 2, kPointSprite = 3 };

// Light variable indexes.
enum LightVariable : int32_t { kIntens = 0, kLightVariableCount = 1 };

// The tables, rows in index order, each ended by a row of kind VAR_END.
const VariableInfo* ObjectVariableTable();
const VariableInfo* LightVariableTable();

}  // namespace scene
