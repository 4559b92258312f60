#pragma once
// The variables a performance changes per scene object ("3DObject") and per light ("3DLight").
// The rows are described here in the scene's own terms; the scene FX turns them into the
// variable tables the FX family exposes (kind numbers as there: 0 check box, 1 edit box,
// 2 combo box, 3 slider).

#include <cstdint>
#include <string>

namespace scene {

enum class SceneVariableKind : int32_t { kCheckBox = 0, kEditBox = 1, kComboBox = 2, kSlider = 3 };

struct SceneVariable {
  SceneVariableKind kind;
  int32_t index;
  const char* name;
  uint8_t flag;
  int32_t optionCount;
  const char* options[5];
};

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

// The rows, in index order.
const SceneVariable* ObjectVariables();  // kObjectVariableCount rows
const SceneVariable* LightVariables();   // kLightVariableCount rows

// Edit-box values arrive as the 4 bytes of a script value: the text ends at the first NUL or
// after the 4th byte, whichever comes first.
constexpr int kEditBoxValueBytes = 4;
std::string EditBoxValueText(const void* value);

}  // namespace scene
