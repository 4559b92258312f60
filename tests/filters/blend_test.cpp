#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "filters/filter.h"
#include "fx/fx.h"
#include "render/render_fixture.h"
#include "support/device_model.h"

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

// Each mode's blend, in the device's blend factors and operations, of a source whose colour is
// the texel's (or its complement) and whose alpha is the texel's alpha (1 without an alpha
// channel) times A / 255, or (255 - A) / 255 where the level is inverted, A = trunc(a x 255).
struct ModeBlend {
  bool complement;
  bool inverseLevel;
  uint32_t src, dst, op;
};
constexpr ModeBlend kModeBlends[] = {
    {false, false, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha, gfx::kBlendOpAdd},
    {false, false, gfx::kBlendSrcAlpha, gfx::kBlendOne, gfx::kBlendOpAdd},
    {false, false, gfx::kBlendSrcAlpha, gfx::kBlendOne, gfx::kBlendOpRevSubtract},
    {true, false, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha, gfx::kBlendOpAdd},
    {false, false, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha, gfx::kBlendOpSubtract},
    {false, true, gfx::kBlendInvSrcAlpha, gfx::kBlendSrcAlpha, gfx::kBlendOpAdd},
    {true, false, gfx::kBlendSrcAlpha, gfx::kBlendOne, gfx::kBlendOpRevSubtract},
};
// Any other mode does not blend: the quad replaces the background.
constexpr ModeBlend kNoBlend = {false, false, gfx::kBlendOne, gfx::kBlendZero, gfx::kBlendOpAdd};

// The composite, from the device's blend model with each mode's factors.
uint32_t Expected(const BlendCase& c) {
  using namespace gfx::testing;
  const ModeBlend& blend = c.mode >= 0 && c.mode <= 6 ? kModeBlends[c.mode] : kNoBlend;
  const uint32_t level = static_cast<uint32_t>(std::clamp(c.opacity, 0.0f, 1.0f) * 255.0f);
  const Rgba texel = FromArgb(c.source);
  const float texAlpha = c.format == gfx::Format::kA8R8G8B8 ? texel.a : 1.0f;
  Rgba source = texel;
  if (blend.complement) source = {1 - texel.r, 1 - texel.g, 1 - texel.b, texel.a};
  source.a = texAlpha * static_cast<float>(blend.inverseLevel ? 255 - level : level) / 255.0f;
  const Rgba out =
      BlendModel(blend.src, blend.dst, blend.op, source, FromArgb(c.background), Rgba{});
  return static_cast<uint32_t>(Byte(out.r)) << 16 | static_cast<uint32_t>(Byte(out.g)) << 8 |
         static_cast<uint32_t>(Byte(out.b));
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
  ASSERT_TRUE(fx.RenderTarget.Valid());
  FillTarget(fx.RenderTarget, c.source);

  Filter filter;
  filter.Load(nullptr);
  filter.SetParam(0, &c.opacity);
  device().SelectTarget(kBackBuffer);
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
