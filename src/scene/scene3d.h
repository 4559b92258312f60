#pragma once
// A loaded 3D scene: its mesh objects, cameras and point lights, the scene clock and the
// selected camera.
//
// Loading reads the whole file and checks it before anything is kept: a file shorter than its
// counts say, or one whose faces name vertices that do not exist, is rejected with one log line
// naming the file and the offset, and the scene stays unloaded. Loading never changes the
// working directory and needs no device: materials are a separate step (ResolveMaterials),
// until which every material group has no material id.

#include <cstdint>
#include <string>
#include <vector>

#include "common/asset_resolver.h"
#include "common/math.h"
#include "scene/scene_camera.h"
#include "scene/scene_file.h"
#include "scene/scene_light.h"
#include "scene/scene_object.h"

class RenderContext;
class ResourceManager;

namespace scene {

class Scene3D {
 public:
  Scene3D() = default;
  ~Scene3D() { Unload(); }
  Scene3D(const Scene3D&) = delete;
  Scene3D& operator=(const Scene3D&) = delete;

  // Reads the scene file at `path` (unloading any earlier content first). A file that cannot
  // be opened returns false without a log line; a damaged one logs
  // "ERR: Scene file %s is damaged at offset %zu: %s\n". On success the scene is at time 0 with
  // camera 0.
  bool Load(const std::string& path);
  // The same from bytes in memory; `name` stands for the file in messages. Safe on any input.
  bool LoadFromMemory(const uint8_t* data, size_t size, const std::string& name);

  // Gets a material id for every slot from `manager`, naming each file as resolved in `folder`
  // (the folder the scene file's names are relative to); scene materials then get their
  // textures and shaders from the same folder. A slot whose material cannot be loaded logs
  // "ERR: Can't load material %s\n" and keeps -1; its faces are not drawn. Also finds whether
  // some material has a sphere-mapped (envmap) or flat-mapped (envmapflat) texture: every object
  // then computes those coordinates. The ids are released at Unload (or by a later
  // ResolveMaterials). `manager` must outlive the scene's materials.
  void ResolveMaterials(ResourceManager& manager, const AssetFolder& folder);
  // Sets those two needs directly (scenes whose materials are not scene materials).
  void SetEnvironmentNeeds(bool sphere, bool flat);

  // Draws the scene into the current render target with the current camera: view and
  // projection (left-handed, 4:3, near 10, far 1e4) as device transforms and as the VIEW,
  // PROJECTION, VIEWPROJECTION constants; WORLD and WORLDVIEWPROJECTION per object; the point
  // lights (lighting off without lights); objects back to front; per material group one draw
  // per pass: point sprites, textured triangles or untextured triangles. A scene without
  // cameras draws nothing. Leaves lighting off and the point-sprite states as the last object
  // set them. Allocates nothing.
  void Render(RenderContext& device, ResourceManager& resources);
  // Object indexes in the order the last Render drew them (farthest first).
  const std::vector<int32_t>& DrawOrder() const { return drawOrder_; }
  const math::Matrix& View() const { return view_; }
  const math::Matrix& Projection() const { return projection_; }

  // Releases everything (and the material ids); nothing on an unloaded scene.
  void Unload();
  bool IsLoaded() const { return loaded_; }

  // Scene time in seconds; every object and camera is evaluated at key time = key rate x time.
  // SetTime is MoveTo followed by Pose.
  void SetTime(float seconds);
  void AddTime(float seconds) { SetTime(time_ + seconds); }
  // Sets the scene time and keeps the music levels in force, without evaluating anything: the
  // objects and cameras take the pose of the last MoveTo at the next Pose (Render poses first).
  // A performance that advances many steps between two drawn frames evaluates the scene once.
  void MoveTo(float seconds);
  // Evaluates every object and camera at the time and levels of the last MoveTo, unless that
  // was done already. Call it before changing an object's variables, so that what an update
  // left (a deformed shape an object keeps once its deformation is switched off) is the same as
  // when every step is evaluated.
  void Pose();
  float GetTime() const { return time_; }
  // The music levels that objects with WaveXform follow, used from the next SetTime on.
  void SetMusicLevels(const MusicLevels& levels) { levels_ = levels; }

  // Camera selection. With no camera these do nothing and the index stays 0. RandomCamera
  // draws one number from the process's shared random sequence.
  void NextCamera();
  void PrevCamera();
  void RandomCamera();
  int CurrentCameraIndex() const { return camera_; }
  // The camera at `index`, or null when there is none.
  SceneCamera* GetCamera(int index);

  float StartTime() const { return startTime_; }
  float EndTime() const { return endTime_; }
  float KeyRate() const { return keyRate_; }
  const std::vector<std::string>& MaterialNames() const { return materialNames_; }
  const std::vector<MaterialId>& MaterialIds() const { return materialIds_; }
  std::vector<SceneObject>& Objects() { return objects_; }
  std::vector<SceneCamera>& Cameras() { return cameras_; }
  std::vector<SceneLight>& Lights() { return lights_; }
  // Object names, in file order, followed by one empty entry.
  const std::vector<std::string>& ObjectNames() const { return objectNames_; }
  // "1", "2", ... one per light.
  const std::vector<std::string>& LightNames() const { return lightNames_; }
  bool NeedsSphereMap() const { return needsSphereMap_; }
  bool NeedsFlatMap() const { return needsFlatMap_; }

 private:
  void ReleaseMaterials();
  void DrawObject(RenderContext& device, ResourceManager& resources, SceneObject& object);

  bool loaded_ = false;
  float startTime_ = 0, endTime_ = 0, keyRate_ = 1;
  float time_ = 0;
  int camera_ = 0;
  MusicLevels levels_;
  MusicLevels poseLevels_;  // the levels of the last MoveTo
  bool posePending_ = false;
  std::vector<std::string> materialNames_;
  std::vector<MaterialId> materialIds_;
  ResourceManager* materialOwner_ = nullptr;
  std::vector<SceneObject> objects_;
  std::vector<SceneCamera> cameras_;
  std::vector<SceneLight> lights_;
  std::vector<int32_t> drawOrder_;
  std::vector<std::string> objectNames_;
  std::vector<std::string> lightNames_;
  bool needsSphereMap_ = false;
  bool needsFlatMap_ = false;
  math::Matrix view_ = math::Matrix::Identity();
  math::Matrix projection_ = math::Matrix::Identity();
  math::Matrix viewProjection_ = math::Matrix::Identity();
};

}  // namespace scene
