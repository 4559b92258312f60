#include "scene/scene_camera.h"

namespace scene {

namespace {

template <int N>
void BuildPath(Track* track, TrackKind kind, const KeyList<N>& keys) {
  track->Init(kind, static_cast<int>(keys.times.size()));
  for (size_t k = 0; k < keys.times.size(); ++k) {
    float value[N];
    for (int c = 0; c < N; ++c) value[c] = keys.values[k][c];
    if constexpr (N == 1) {
      track->AddKey(static_cast<float>(keys.times[k]), value[0]);
    } else {
      track->AddKey(static_cast<float>(keys.times[k]), value);
    }
  }
  track->Prepare();
}

}  // namespace

void SceneCamera::Build(const SceneFileCamera& record) {
  BuildPath(&positionPath, TrackKind::kVector3, record.position);
  BuildPath(&targetPath, TrackKind::kVector3, record.target);
  BuildPath(&fovTrack, TrackKind::kVector1, record.fov);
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
