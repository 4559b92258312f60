// Scene material files: an XML definition, or anything else taken as an image name.
#include <cstdlib>

#include "fuzz_support.h"
#include "scene/scene_material.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteTempFile("material.xml", data, size);
  scene::SceneMaterial material;
  if (!material.Load(path.c_str())) std::abort();
  const int count = material.TextureCount();
  if (count < 0 || count > scene::kMaxMaterialTextures) std::abort();
  for (int slot = 0; slot < count; ++slot) material.TextureFlagsOf(slot);
  return 0;
}
