// Rivet.xml: whatever the file holds, the settings that come back are ones a performance can use.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "player/configuration.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteTempFile("Rivet.xml", data, size);
  Configuration config;
  std::string reason;
  ReadConfiguration(path.c_str(), config, &reason);
  if (config.avifps != 0 &&
      (config.avifps < kMinConfiguredFps || config.avifps > kMaxConfiguredFps)) {
    std::abort();
  }
  if (!std::isfinite(config.start) || std::fabs(config.start) > kLongestShowSeconds) std::abort();
  return 0;
}
