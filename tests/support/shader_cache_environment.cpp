// Every test program keeps translated shaders and linked program binaries in a directory of
// its own, removed when it ends, so that tests neither read nor fill the user's cache and one
// run never finds what an earlier run compiled. Programs the tests start inherit it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path CacheDirectory() {
  return std::filesystem::temp_directory_path() /
         ("fw_test_shader_cache_" + std::to_string(::getpid()));
}

// Set before main, ahead of any device or compiler that reads it.
const bool kSet = [] {
  setenv("FERROWANE_SHADER_CACHE", CacheDirectory().c_str(), 1);
  return true;
}();

class RemoveCacheDirectory : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(CacheDirectory(), ignored);
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RemoveCacheDirectory);

}  // namespace
