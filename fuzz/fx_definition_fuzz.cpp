// FX definition files, loaded by the factory without a resource manager (no device): every class
// reads its own elements, and FXEscena3D and FXAviVideo open the files they name.
#include "common/asset_resolver.h"
#include "fuzz_support.h"
#include "fx/fx_factory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteTempFile("fx.xml", data, size);
  std::unique_ptr<FX> fx = LoadFxFile(AssetFolder(fuzz::TempDir()), "fx.xml", nullptr);
  return 0;
}
