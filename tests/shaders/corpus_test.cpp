// Every file of the corpus under data/corpus (effects and shader definition files of the kinds
// written for Direct3D 9 players: post-processing, textured lighting, fixed-function passes,
// multi-pass, preprocessor use, shader assembly, a shader the translator cannot handle) loads
// through ShaderResource and draws something through the same four calls.

#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/gfx_fixture.h"
#include "render/shader_constants.h"
#include "render/shader_resource.h"
#include "common/log.h"
#include "install_paths.h"

namespace {

// Next to this test's sources.
std::string CorpusDirectory() {
  return std::string(FERROWANE_DATA_DIR) + "/../tests/shaders/data/corpus";
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDirectory())) {
    std::string ext = entry.path().extension().string();
    if (ext == ".fx" || ext == ".xml") files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Corpus : public gfx::testing::DeviceTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    constants_.Init();
    // Pixel positions to clip space, for the vertex programs that read the 3D matrices.
    const float toClip[16] = {1.0f / 320, 0, 0, 0, 0, -1.0f / 240, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    constants_.SetConstant(CONST_WORLDVIEWPROJECTION, toClip);
    constants_.SetConstant(CONST_WORLD, identity);
    constants_.SetConstant(CONST_PROJECTION, identity);
  }
  void TearDown() override {
    constants_.Release();
    device().SetVertexProgram(nullptr);
    device().SetPixelProgram(nullptr);
    for (int s = 0; s < 4; ++s) device().SetTexture(s, nullptr);
  }
  ShaderConstants constants_;
};

TEST_P(Corpus, LoadsAndDraws) {
  ShaderResource shader(&device(), &constants_);
  shader.directory = CorpusDirectory();
  shader.name = GetParam();
  LogCaptureBegin();
  shader.loaded = shader.Load();
  std::string log = LogCaptureEnd();
  ASSERT_TRUE(shader.loaded) << log;
  EXPECT_EQ(log.find("ERR: "), std::string::npos) << log;

  std::vector<uint32_t> texels(64 * 64);
  for (int i = 0; i < 64 * 64; ++i)
    texels[i] = (i / 64 + i % 64) % 16 < 8 ? 0xFFE0C0A0 : 0xFF406080;
  auto texture = MakeTexture(64, 64, texels);
  for (int s = 0; s < 4; ++s) device().SetTexture(s, texture.get());
  device().SetRenderState(gfx::RenderState::kLighting, 0);
  device().SetRenderState(gfx::RenderState::kCullMode, gfx::kCullNone);
  device().Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF010203, 1.0f);
  unsigned passes = shader.Begin();
  ASSERT_GE(passes, 1u);
  for (unsigned pass = 0; pass < passes; ++pass) {
    shader.BeginPass(pass);
    DrawQuad(0, 0, 640, 480);
    shader.EndPass();
  }
  shader.End();
  auto pixels = ReadBack();
  int changed = 0;
  for (uint32_t p : pixels) changed += (p & 0xFFFFFF) != 0x010203;
  EXPECT_GT(changed, 640 * 480 / 4) << "little or nothing drawn";
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
