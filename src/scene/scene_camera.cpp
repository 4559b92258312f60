/*
 * Builds the camera's eye, target and field-of-view tracks from its file record, and evaluates all
 * three at one key time into fov, position and target.
 */
#include "scene/scene_camera.h"

namespace scene {

void SceneCamera::Build(const SceneFileCamera& record) {
  BuildTrack(positionPath, record.position);
  BuildTrack(targetPath, record.target);
  BuildTrack(fovTrack, record.fov);
}

void SceneCamera::Update(float keyTime) {
  fovTrack.SetTime(keyTime);
  fovTrack.GetValue(fov);
  positionPath.SetTime(keyTime);
  positionPath.GetValue(position);
  targetPath.SetTime(keyTime);
  targetPath.GetValue(target);
}

}  // namespace scene
