/*
 * Holds a loaded scene and its clock. Loading parses and checks the bytes, builds every object,
 * camera and light from the records, and poses them at time 0. ResolveMaterials later takes ids
 * from a resource manager, remembers that manager so ReleaseMaterials can return the ids, and
 * copies the ids into every object's material groups by slot. Time changes go through MoveTo,
 * which records the time and the music levels and marks a pose as pending. Pose then evaluates
 * objects and cameras once for each pending change.
 */
#include "scene/scene3d.h"

#include "common/log.h"
#include "common/random.h"
#include "render/resource_manager.h"
#include "scene/scene_material.h"

namespace scene {

bool Scene3D::Load(const std::string& path) {
  Unload();
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) return false;
  return LoadFromMemory(bytes.data(), bytes.size(), path);
}

bool Scene3D::LoadFromMemory(const uint8_t* data, size_t size, const std::string& name) {
  Unload();
  SceneFile file;
  SceneReadStatus status = ReadSceneFile(data, size, &file);
  // Unload has already run and loaded_ is set only at the end, so a rejected file leaves the scene
  // unloaded.
  if (!status.ok) {
    LogMessage("ERR: Scene file %s is damaged at offset %zu: %s\n", name.c_str(), status.offset,
               status.what.c_str());
    return false;
  }
  startTime_ = file.startTime;
  endTime_ = file.endTime;
  keyRate_ = file.keyRate;
  materialNames_ = file.materials;
  materialIds_.assign(materialNames_.size(), MaterialId::None());
  needsSphereMap_ = needsFlatMap_ = false;

  float duration = endTime_ - startTime_;
  objects_.resize(file.objects.size());
  for (size_t i = 0; i < objects_.size(); ++i) {
    bool completed = false;
    objects_[i].Build(file.objects[i], static_cast<int>(materialNames_.size()), duration,
                      &completed);
    // Build reports through completed that the object had fewer texture coordinates than face
    // corners.
    if (completed) {
      LogMessage(
          "WAR: Scene file %s: object %s has %zu texture coordinates for %zu face "
          "corners; the others are (0, 0)\n",
          name.c_str(), objects_[i].name.c_str(), file.objects[i].uvs.size(),
          file.objects[i].faces.size() * 3);
    }
    objectNames_.push_back(objects_[i].name);
  }
  objectNames_.emplace_back();
  cameras_.resize(file.cameras.size());
  for (size_t i = 0; i < cameras_.size(); ++i) cameras_[i].Build(file.cameras[i]);
  lights_.resize(file.lights.size());
  for (size_t i = 0; i < lights_.size(); ++i) {
    lights_[i].Build(file.lights[i]);
    lightNames_.push_back(std::to_string(i + 1));
  }
  drawOrder_.assign(objects_.size(), 0);

  camera_ = 0;
  // Poses at once with the current music levels, so objects and cameras hold their time-0 state
  // before the first Render.
  SetTime(0.0f);
  loaded_ = true;
  return true;
}

void Scene3D::ResolveMaterials(ResourceManager& manager, const AssetFolder& folder) {
  // Returns the ids of an earlier resolution to their manager before new ones are taken.
  ReleaseMaterials();
  materialOwner_ = &manager;
  needsSphereMap_ = needsFlatMap_ = false;
  for (size_t j = 0; j < materialNames_.size(); ++j) {
    std::string path = folder.Resolve(materialNames_[j]);
    MaterialId id = manager.LoadMaterial(path.c_str(), materialNames_[j].c_str());
    // The cast gives null for materials that are not scene materials. Those keep their id but add
    // no environment needs.
    auto* material = dynamic_cast<SceneMaterial*>(manager.FindMaterial(id));
    // An image material whose image does not load is no material.
    if (material && !material->Acquire(manager, folder)) {
      manager.ReleaseMaterial(id);
      id = MaterialId::None();
    }
    materialIds_[j] = id;
    if (!id.Valid()) {
      LogMessage("ERR: Can't load material %s\n", materialNames_[j].c_str());
      continue;
    }
    if (material) {
      for (int k = 0; k < material->TextureCount(); ++k) {
        int32_t flags = material->TextureFlagsOf(k);
        // The needs accumulate over every texture of every loaded scene material. One envmap
        // texture anywhere makes every object compute sphere coordinates.
        needsSphereMap_ = needsSphereMap_ || (flags & kTextureEnvMap);
        needsFlatMap_ = needsFlatMap_ || (flags & kTextureEnvMapFlat);
      }
    }
  }
  for (SceneObject& object : objects_) {
    // Each group's slot indexes materialIds_, so the groups of a failed slot get the None id.
    for (MaterialGroup& group : object.groups) group.materialId = materialIds_[group.slot];
  }
}

void Scene3D::ReleaseMaterials() {
  if (materialOwner_) {
    for (MaterialId& id : materialIds_) {
      materialOwner_->ReleaseMaterial(id);
      id = MaterialId::None();
    }
  }
  materialOwner_ = nullptr;
  for (SceneObject& object : objects_) {
    for (MaterialGroup& group : object.groups) group.materialId = MaterialId::None();
  }
}

void Scene3D::SetEnvironmentNeeds(bool sphere, bool flat) {
  needsSphereMap_ = sphere;
  needsFlatMap_ = flat;
}

void Scene3D::Unload() {
  ReleaseMaterials();
  loaded_ = false;
  startTime_ = endTime_ = 0;
  keyRate_ = 1;
  time_ = 0;
  camera_ = 0;
  materialNames_.clear();
  materialIds_.clear();
  objects_.clear();
  cameras_.clear();
  lights_.clear();
  drawOrder_.clear();
  objectNames_.clear();
  lightNames_.clear();
  needsSphereMap_ = needsFlatMap_ = false;
}

void Scene3D::SetTime(float seconds) {
  MoveTo(seconds);
  Pose();
}

void Scene3D::MoveTo(float seconds) {
  time_ = seconds;
  // The levels are copied now, so a SetMusicLevels call between MoveTo and Pose does not change
  // this pose.
  poseLevels_ = levels_;
  posePending_ = true;
}

void Scene3D::Pose() {
  if (!posePending_) return;
  posePending_ = false;
  // Example: a key rate of 30 and a time of 2 s evaluate every track at key time 60.
  float keyTime = keyRate_ * time_;
  for (SceneObject& object : objects_) object.Update(keyTime, poseLevels_);
  for (SceneCamera& camera : cameras_) camera.Update(keyTime);
}

void Scene3D::NextCamera() {
  if (cameras_.empty()) return;
  // Wraps forward: with three cameras, index 2 goes to 0.
  camera_ = camera_ + 1 >= static_cast<int>(cameras_.size()) ? 0 : camera_ + 1;
}

void Scene3D::PrevCamera() {
  if (cameras_.empty()) return;
  // Wraps backward: with three cameras, index 0 goes to 2.
  camera_ = camera_ - 1 < 0 ? static_cast<int>(cameras_.size()) - 1 : camera_ - 1;
}

void Scene3D::RandomCamera() {
  if (cameras_.empty()) return;
  camera_ = RandomNext() % static_cast<int>(cameras_.size());
}

SceneCamera* Scene3D::GetCamera(int index) {
  if (index < 0 || index >= static_cast<int>(cameras_.size())) return nullptr;
  return &cameras_[index];
}

}  // namespace scene
