#pragma once
// A camera of a loaded scene.

#include <cstdint>

#include "common/math.h"
#include "scene/scene_file.h"
#include "scene/track.h"

namespace scene {

// A camera travelling along spline paths: the eye, the point looked at, and a keyed vertical
// field of view (radians).
class SceneCamera {
 public:
  void Build(const SceneFileCamera& record);
  // Evaluates the three tracks at key time k.
  void Update(float keyTime);

  PathSpline positionPath, targetPath;
  LinearTrack fovTrack;
  float fov = 0;
  float position[3] = {0, 0, 0};
  float target[3] = {0, 0, 0};
};

}  // namespace scene
