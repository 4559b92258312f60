// The shader tests keep their translated programs in a directory of their own, removed at the
// end, so that they neither read nor fill the user's cache. The effect files the tests write go
// the same way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "gfx/hlsl/hlsl_compiler.h"
#include "support/temp_directory.h"

namespace {

class ShaderCacheEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    directory_ =
        std::filesystem::temp_directory_path() / ("fw_shader_cache_" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory_);
    gfx::hlsl::SetShaderDiskCache(directory_.string());
  }
  void TearDown() override {
    gfx::hlsl::SetShaderDiskCache("");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
    std::filesystem::remove_all(ScratchFolder(), ignored);
  }

 private:
  std::filesystem::path directory_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ShaderCacheEnvironment);

}  // namespace
