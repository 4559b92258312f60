#pragma once
// A point light of a loaded scene.

#include "gfx/types.h"
#include "scene/scene_file.h"
#include "scene/track.h"

namespace scene {

// A point light. Its position track is kept as read but never evaluated: the light stays at its
// first position key.
class SceneLight {
 public:
  void Build(const SceneFileLight& record);

  // Index 0 ("Intens", a float): the light's diffuse colour becomes Intens x its stored colour.
  // Other indexes are ignored.
  void SetVariable(int index, const void* value);
  const void* GetVariable(int index);

  float red = 0, green = 0, blue = 0, range = 0;
  LinearTrack positionTrack;
  // Point light, diffuse = colour x Intens (alpha 0), range, constant attenuation 1; no
  // specular or ambient part.
  gfx::Light light;
  float intens = 1.0f;
};

}  // namespace scene
