// The three effects installed under data/resources blur as the post passes expect: nine taps
// one 128-pixel target texel apart with binomial weights, the glow pass keeping only what lies
// above half brightness.

#include <gtest/gtest.h>

#include "gfx/effect/effect.h"
#include "gfx/gfx_fixture.h"
#include "install_paths.h"

namespace {

using gfx::testing::Channel;

const double kWeights[5] = {70.0 / 256, 56.0 / 256, 28.0 / 256, 8.0 / 256, 1.0 / 256};

double Weight(int distance) {
  distance = std::abs(distance);
  return distance < 5 ? kWeights[distance] : 0.0;
}

class InstallationEffects : public gfx::testing::DeviceTest {
 protected:
  // Draws `file` over 128 x 128 pixels from a 128 x 128 source bound on stage 0.
  std::vector<uint32_t> Run(const char* file, const std::vector<uint32_t>& source) {
    std::string error;
    auto effect = gfx::effect::Effect::Load(
        &device(), std::string(FERROWANE_DATA_DIR) + "/resources/" + file, &error);
    EXPECT_NE(effect, nullptr) << error;
    if (!effect) return {};
    auto texture = MakeTexture(128, 128, source);
    device().SetTexture(0, texture.get());
    unsigned passes = effect->Begin(0);
    EXPECT_EQ(passes, 1u);
    for (unsigned pass = 0; pass < passes; ++pass) {
      effect->BeginPass(pass);
      DrawQuad(0, 0, 128, 128);
      effect->EndPass();
    }
    effect->End();
    device().SetTexture(0, nullptr);
    return ReadBack();
  }
};

std::vector<uint32_t> Line(bool vertical, int at, uint32_t color,
                           uint32_t background = 0xFF000000) {
  std::vector<uint32_t> texels(128 * 128, background);
  for (int i = 0; i < 128; ++i) texels[vertical ? i * 128 + at : at * 128 + i] = color;
  return texels;
}

TEST_F(InstallationEffects, BlurXSpreadsAVerticalLineSideways) {
  auto pixels = Run("blurx.fx", Line(true, 64, 0xFFFFFFFF));
  for (int x = 56; x <= 72; ++x) {
    EXPECT_NEAR(Channel(At(pixels, x, 40), 16), 255 * Weight(x - 64), 1.5) << "x " << x;
    EXPECT_NEAR(Channel(At(pixels, x, 40), 0), 255 * Weight(x - 64), 1.5) << "x " << x;
  }
}

TEST_F(InstallationEffects, BlurYSpreadsAHorizontalLineUpAndDown) {
  auto pixels = Run("blury.fx", Line(false, 64, 0xFF00FF00));
  for (int y = 56; y <= 72; ++y) {
    EXPECT_NEAR(Channel(At(pixels, 30, y), 8), 255 * Weight(y - 64), 1.5) << "y " << y;
    EXPECT_EQ(Channel(At(pixels, 30, y), 16), 0);
  }
  // A vertical line is left as it is by the vertical pass.
  pixels = Run("blury.fx", Line(true, 20, 0xFFFFFFFF));
  EXPECT_EQ(Channel(At(pixels, 20, 64), 16), 255);
  EXPECT_EQ(Channel(At(pixels, 21, 64), 16), 0);
}

TEST_F(InstallationEffects, GlowKeepsOnlyTheBrightParts) {
  std::vector<uint32_t> source = Line(true, 40, 0xFFBFBFBF);        // 0.75: kept as 0.5
  for (int y = 0; y < 128; ++y) source[y * 128 + 90] = 0xFF666666;  // 0.4: dropped
  auto pixels = Run("blurxglow.fx", source);
  const double kept = (0xBF / 255.0 - 0.5) / 0.5;
  for (int x = 34; x <= 46; ++x)
    EXPECT_NEAR(Channel(At(pixels, x, 64), 8), 255 * kept * Weight(x - 40), 1.5) << "x " << x;
  for (int x = 84; x <= 96; ++x) EXPECT_EQ(At(pixels, x, 64) & 0xFFFFFF, 0u) << "x " << x;
}

}  // namespace
