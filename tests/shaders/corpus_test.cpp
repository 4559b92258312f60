// Every file of the corpus under data/corpus (effects and shader definition files of the kinds
// written for Direct3D 9 players: post-processing, textured lighting, fixed-function passes,
// multi-pass, preprocessor use, shader assembly, a shader the translator cannot handle) loads
// through ShaderResource and draws something through the same four calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// The picture every file draws from: a 64 x 64 texture of four quadrants (top left, top right,
// bottom left, bottom right), on every stage, drawn over the whole 640 x 480 screen with texture
// coordinates 0..1, point-sampled unless the file says otherwise. The screen is cleared to grey
// first, so that a file that draws nothing is seen.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kTopLeft{224, 192, 160}, kTopRight{64, 96, 128}, kBottomLeft{32, 160, 64},
    kBottomRight{200, 40, 100};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kUniform{100, 60, 200};  // the one colour of the texture for uniform cases

Rgb Scale(Rgb c, double r, double g, double b) { return {c.r * r, c.g * g, c.b * b}; }
Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Probe {
  int x, y;
  Rgb colour;  // before clamping to 0..255
};

struct CorpusCase {
  bool uniformTexture;  // the texture is kUniform everywhere
  std::vector<Probe> probes;
};

// What each file draws, from its own source, at points where the picture it makes differs from
// the plain texture. The shader constants are those of a fresh table (TIME, WAVE 0).
CorpusCase Expected(const std::string& file) {
  if (file == "asm_and_hlsl.fx")
    // The first technique's shader is assembly: the texture times Tint, set into c0 by the pass.
    return {false, {{160, 120, Scale(kTopLeft, 1, 0.8, 0.6)},
                    {480, 360, Scale(kBottomRight, 1, 0.8, 0.6)}}};
  if (file == "bloom_multipass.fx")
    // Bright pass, then the blur of the texture on stage 1 (uniform around the probe) replaces
    // it; the combine pass adds the scene sampler (its texture parameter unset: none, black) and
    // 1.5 x the texture: 2.5 x the texture in all.
    return {false, {{160, 360, Scale(kBottomLeft, 2.5, 2.5, 2.5)},
                    {480, 360, Scale(kBottomRight, 2.5, 2.5, 2.5)}}};
  if (file == "compile_arguments.fx")
    // Technique High, 8 taps 0.002 apart from u = 316.5 / 640: 3 in the left quadrant, 5 in the
    // right; lerp(texture, mean, 0.8) = 0.2 left + 0.8 (3 left + 5 right) / 8 = halfway.
    return {false, {{316, 120, Mix(kTopLeft, kTopRight, 0.5)}, {160, 120, kTopLeft}}};
  if (file == "compiler_crash.fx")  // no pixel shader: the fixed-function texture x white
    return {false, {{160, 120, kTopLeft}, {480, 120, kTopRight}}};
  if (file == "dx9_idioms.fx")
    // Both samples of Detail read the one colour: 2 c; no cube texture: the environment is
    // black, lerp(2 c, 0, 0.25) = 1.5 c; times 0.5 in the 8 x 8 screen blocks of even parity
    // (VPOS, from the top left).
    return {true, {{4, 4, Scale(kUniform, 0.75, 0.75, 0.75)},
                   {12, 4, Scale(kUniform, 1.5, 1.5, 1.5)},
                   {4, 12, Scale(kUniform, 1.5, 1.5, 1.5)}}};
  if (file == "fixed_function.fx")  // texture over grey with the factor's alpha 0x80
    return {false, {{160, 120, Mix(kGrey, kTopLeft, 128.0 / 255)},
                    {480, 360, Mix(kGrey, kBottomRight, 128.0 / 255)}}};
  if (file == "include_macros.fx")  // floor(c x 4) / 4, no outline inside a quadrant
    return {false, {{160, 120, {0.75 * 255, 0.75 * 255, 0.5 * 255}},
                    {480, 360, {0.75 * 255, 0, 0.25 * 255}}}};
  if (file == "kaleidoscope.fx")
    // Pixel (134, 202): p = uv - 0.5 = (-0.2898, -0.0781), at -164.9 degrees; folded into the
    // 60-degree segment it lies at 15 degrees, so the sample is 0.5 + |p| (cos 15, sin 15) =
    // (0.79, 0.578): the bottom-right quadrant.
    return {false, {{134, 202, kBottomRight}}};
  if (file == "kind0_swirl.xml")
    // Pixel (201, 151): p = (-0.1852, -0.1844), |p| = 0.2613, turned by 6 |p| = 1.568 rad
    // (90 degrees): (0.1838, -0.1857), sampled at (0.684, 0.314): the top-right quadrant; white
    // vertex colour, tint c8 0.
    return {false, {{201, 151, kTopRight}}};
  if (file == "multipass_passes.fx")
    // Red pass: texture x (0.5, 0, 0); blue pass added: the texture flipped upside down x
    // (0, 0, 0.5).
    return {false, {{160, 120, {kTopLeft.r * 0.5, 0, kBottomLeft.b * 0.5}},
                    {480, 360, {kBottomRight.r * 0.5, 0, kTopRight.b * 0.5}}}};
  if (file == "post_sepia.fx") {
    // grey = c . (0.299, 0.587, 0.114); times SepiaTone (1.2, 1, 0.8) and the flicker
    // 0.9 + 0.1 sin(0).
    const double grey = kTopLeft.r * 0.299 + kTopLeft.g * 0.587 + kTopLeft.b * 0.114;
    return {false, {{160, 120, {grey * 1.2 * 0.9, grey * 0.9, grey * 0.8 * 0.9}}}};
  }
  if (file == "textured_lighting.fx")
    // DiffuseMap unset: its sampler reads no texture, black, and the quad has no normals to
    // light: the specular term alone, 0 away from the highlight.
    return {false, {{160, 120, {0, 0, 0}}, {480, 360, {0, 0, 0}}}};
  ADD_FAILURE() << file << ": no expected picture";
  return {};
}

TEST_P(Corpus, LoadsAndDrawsWhatItsSourceSays) {
  ShaderResource shader(&device(), &constants_);
  shader.directory = CorpusDirectory();
  shader.name = GetParam();
  LogCaptureBegin();
  shader.loaded = shader.Load();
  std::string log = LogCaptureEnd();
  ASSERT_TRUE(shader.loaded) << log;
  EXPECT_EQ(log.find("ERR: "), std::string::npos) << log;

  const CorpusCase expected = Expected(GetParam());
  auto argb = [](Rgb c) {
    return 0xFF000000u | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
           static_cast<uint32_t>(c.b);
  };
  std::vector<uint32_t> texels(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgb quadrant = y < 32 ? (x < 32 ? kTopLeft : kTopRight)
                                  : (x < 32 ? kBottomLeft : kBottomRight);
      texels[y * 64 + x] = argb(expected.uniformTexture ? kUniform : quadrant);
    }
  }
  auto texture = MakeTexture(64, 64, texels);
  for (int s = 0; s < 4; ++s) device().SetTexture(s, texture.get());
  device().SetRenderState(gfx::RenderState::kLighting, 0);
  device().SetRenderState(gfx::RenderState::kCullMode, gfx::kCullNone);
  device().Clear(gfx::kClearTarget | gfx::kClearZBuffer, argb(kGrey), 1.0f);
  unsigned passes = shader.Begin();
  ASSERT_GE(passes, 1u);
  for (unsigned pass = 0; pass < passes; ++pass) {
    shader.BeginPass(pass);
    DrawQuad(0, 0, 640, 480);
    shader.EndPass();
  }
  shader.End();
  auto pixels = ReadBack();
  for (const Probe& probe : expected.probes) {
    SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
    const uint32_t pixel = At(pixels, probe.x, probe.y);
    const double want[3] = {probe.colour.r, probe.colour.g, probe.colour.b};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(gfx::testing::Channel(pixel, 16 - 8 * c), std::clamp(want[c], 0.0, 255.0), 2.0)
          << std::hex << "0x" << pixel;
    }
  }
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
