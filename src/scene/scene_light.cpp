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
  positionTrack.Init(TrackKind::kVector3, static_cast<int>(record.position.times.size()));
  for (size_t k = 0; k < record.position.times.size(); ++k) {
    const auto& v = record.position.values[k];
    float value[3] = {v[0], v[1], v[2]};
    positionTrack.AddKey(static_cast<float>(record.position.times[k]), value);
  }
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
