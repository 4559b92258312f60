// Filter definition files, loaded by the factory without a resource manager (no device);
// FilterShader reads the shader definition it names.
#include "common/asset_resolver.h"
#include "filters/filter_factory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteTempFile("filter.xml", data, size);
  std::unique_ptr<Filter> filter =
      LoadFilterFile(AssetFolder(fuzz::TempDir()), "filter.xml", nullptr);
  return 0;
}
