#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "filters/filter.h"
#include "fx/fx.h"
#include "render/render_fixture.h"

namespace {

// An FX whose render target holds one colour (alpha included), filled by the test.
class SolidFx : public FX {
 public:
  bool Load(const XmlElement* element) override { return FX::Load(element); }
  void Render(RenderContext&) override {}
};

struct BlendCase {
  int mode;
  float opacity;
  uint32_t source;      // ARGB in the FX's render target
  uint32_t background;  // RGB on the back buffer
  gfx::Format format;
};

float Unit(uint32_t argb, int shift) { return Channel(argb, shift) / 255.0f; }

// The composite of one channel, from the blend formula of each mode with A = trunc(a x 255).
uint32_t Expected(const BlendCase& c) {
  const float a = std::clamp(c.opacity, 0.0f, 1.0f);
  const uint32_t level = static_cast<uint32_t>(a * 255.0f);
  const bool textureAlpha = c.format == gfx::Format::kA8R8G8B8;
  const float texAlpha = textureAlpha ? Unit(c.source, 24) : 1.0f;
  uint32_t result = 0;
  for (int shift : {16, 8, 0}) {
    const float s = Unit(c.source, shift);
    const float b = Unit(c.background, shift);
    const float as = texAlpha * level / 255.0f;
    float out = 0.0f;
    switch (c.mode) {
      case 0: out = s * as + b * (1 - as); break;
      case 1: out = s * as + b; break;
      case 2: out = b - s * as; break;
      case 3: out = (1 - s) * as + b * (1 - as); break;
      case 4: out = s * as - b * (1 - as); break;
      case 5: {
        const float inv = texAlpha * (255 - level) / 255.0f;
        out = s * (1 - inv) + b * inv;
        break;
      }
      case 6: out = b - (1 - s) * as; break;
      default: out = s; break;  // no blending: the quad replaces the background
    }
    const int byte = static_cast<int>(std::lround(std::clamp(out, 0.0f, 1.0f) * 255.0f));
    result |= static_cast<uint32_t>(byte) << shift;
  }
  return result;
}

class BlendModes : public RenderTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(BlendModes, CompositeFollowsTheBlendFormula) {
  const BlendCase& c = GetParam();
  SolidFx fx;
  fx.Resources = &resources();
  fx.Load(nullptr);
  fx.TargetWidth = fx.TargetHeight = 64;
  fx.TargetFormat = c.format;
  fx.BlendMode = c.mode;
  fx.Prepare();
  ASSERT_GE(fx.RenderTarget, 0);
  FillTarget(fx.RenderTarget, c.source);

  Filter filter;
  filter.Load(nullptr);
  filter.SetParam(0, &c.opacity);
  device().SelectTarget(BACK_BUFFER);
  device().Clear(true, false, 0xFF000000u | c.background, 1.0f);
  filter.Composite(device(), fx, 1.0f);
  device().EndScene();

  const uint32_t expected = Expected(c);
  for (auto [x, y] : {std::pair{0, 0}, {320, 240}, {639, 479}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " at " + std::to_string(x) + "," +
                 std::to_string(y));
    EXPECT_COLOR_NEAR(BackPixel(x, y), expected, 2);
  }
  // The texture factor the composite left on the device: white, with A = trunc(a x 255) as
  // its alpha (255 - A in mode 5), whatever the mode.
  if (c.mode >= 0 && c.mode <= 6) {
    const uint32_t level = static_cast<uint32_t>(std::clamp(c.opacity, 0.0f, 1.0f) * 255.0f);
    const uint32_t alpha = c.mode == 5 ? 255u - level : level;
    EXPECT_EQ(device().Device()->GetRenderState(gfx::RenderState::kTextureFactor),
              alpha << 24 | 0xFFFFFFu);
  }
  fx.ReleaseRenderTarget();
}

constexpr uint32_t kSource = 0xC0D08040u;
constexpr uint32_t kBackground = 0x6090E0u;

INSTANTIATE_TEST_SUITE_P(
    AllModes, BlendModes,
    ::testing::Values(BlendCase{0, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{1, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{2, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{3, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{4, 0.5f, 0xFFF0F0F0u, 0x202020u, gfx::Format::kA8R8G8B8},
                      BlendCase{5, 200.0f / 255.0f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{6, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{0, 2.0f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{7, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      BlendCase{-1, 0.5f, kSource, kBackground, gfx::Format::kA8R8G8B8},
                      // Without an alpha channel the texture factor alone sets the opacity.
                      BlendCase{0, 0.5f, 0xFFFF0000u, 0x0000FFu, gfx::Format::kR5G6B5}));

}  // namespace
