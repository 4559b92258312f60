/*
 * Builds a point light from its file record and lets the scene variable Intens scale its diffuse
 * colour. Build resets Intens to 1 and places the light at the first position key only.
 * SetVariable recomputes diffuse from the kept colour, so repeated calls never compound.
 */
#include "scene/scene_light.h"

#include <cstring>

#include "scene/scene_variables.h"

namespace scene {

void SceneLight::Build(const SceneFileLight& record) {
  intens = 1.0f;
  red = record.red;
  green = record.green;
  blue = record.blue;
  range = record.range;
  BuildTrack(positionTrack, record.position);
  light = gfx::Light{};
  light.type = gfx::LightType::kPoint;
  light.diffuse = {red, green, blue, 0.0f};
  if (!record.position.values.empty()) {
    const auto& first = record.position.values[0];
    light.position = {first[0], first[1], first[2]};
  }
  light.range = range;
  light.attenuation0 = 1.0f;
}

void SceneLight::SetVariable(int index, const void* value) {
  if (index != kIntens || !value) return;
  std::memcpy(&intens, value, sizeof intens);
  light.diffuse = {intens * red, intens * green, intens * blue, 0.0f};
}

const void* SceneLight::GetVariable(int index) { return index == kIntens ? &intens : nullptr; }

}  // namespace scene
