// Scene files from memory: the checked read, the writer on what was read, and the scene built
// from it evaluated at its start, middle and end with every camera.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "scene/scene3d.h"
#include "scene/scene_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scene::SceneFile file;
  const scene::SceneReadStatus status = scene::ReadSceneFile(data, size, &file);
  // A name field filled to its 16 bytes, without a terminator, reads as 16 characters, which
  // the writer refuses (it keeps room for the terminator): such a scene is not written back.
  bool fullName = false;
  for (const std::string& name : file.materials) fullName |= name.size() >= scene::kSceneNameSize;
  for (const scene::SceneFileObject& object : file.objects) {
    fullName |= object.name.size() >= scene::kSceneNameSize;
  }
  if (status.ok && !fullName) {
    std::vector<uint8_t> written;
    std::string error;
    if (!scene::WriteSceneFile(file, &written, &error)) {
      std::fprintf(stderr, "a scene that was read cannot be written: %s\n", error.c_str());
      std::abort();
    }
    scene::SceneFile again;
    if (!scene::ReadSceneFile(written.data(), written.size(), &again).ok) std::abort();
  }
  scene::Scene3D scene;
  if (!scene.LoadFromMemory(data, size, "fuzz.e3d")) return 0;
  const float times[] = {0.0f, scene.StartTime(), (scene.StartTime() + scene.EndTime()) / 2,
                         scene.EndTime(), scene.EndTime() + 1.0f};
  for (float t : times) scene.SetTime(t);
  for (size_t i = 0; i < scene.Cameras().size(); ++i) scene.NextCamera();
  return 0;
}
