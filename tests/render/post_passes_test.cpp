#include <gtest/gtest.h>

#include "render/post_passes.h"
#include "render/render_fixture.h"
#include "render/screen_quads.h"

namespace {

class PostPassTest : public RenderTest {
 protected:
  // A 128 x 128 target: red left half, blue right half (top), green bottom half.
  int MakeQuadrants() {
    int id = MakeTarget(128, 128);
    device().SelectTarget(id);
    device().SetViewport(0, 0, 64, 64, 0.0f, 1.0f);
    device().Clear(true, false, 0xFFFF0000u, 1.0f);
    device().SetViewport(64, 0, 64, 64, 0.0f, 1.0f);
    device().Clear(true, false, 0xFF0000FFu, 1.0f);
    device().SetViewport(0, 64, 128, 64, 0.0f, 1.0f);
    device().Clear(true, false, 0xFF00FF00u, 1.0f);
    device().SetViewport(0, 0, 128, 128, 0.0f, 1.0f);
    return id;
  }
};

TEST_F(PostPassTest, DownscaleCopiesIntoTheCornerOfPoolTargetZero) {
  int source = MakeTarget(512, 512);
  FillTarget(source, 0xFF123456u);
  float u = 0, v = 0;
  EXPECT_EQ(Downscale(device(), source, 1.0f, &u, &v), device().Posts().Target(0));
  EXPECT_FLOAT_EQ(u, 0.5f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_EQ(device().CurrentTarget(), device().Posts().Target(0));
  std::vector<uint32_t> pool = Target(device().Posts().Target(0));
  EXPECT_EQ(pool[0], 0xFF123456u);
  EXPECT_EQ(pool[511 * 1024 + 511], 0xFF123456u);

  Downscale(device(), source, 0.25f, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.125f);
  EXPECT_FLOAT_EQ(v, 0.125f);
}

TEST_F(PostPassTest, ZoomBlurAroundTheMiddleKeepsTheQuadrants) {
  int source = MakeQuadrants();
  const std::vector<uint32_t> before = Target(source);
  const float middle[2] = {0.5f, 0.5f};
  // Seven passes enlarge the picture about 4.6 times around the middle: points more than a few
  // pixels from the quadrant borders keep their colour.
  ZoomBlurDoubling(device(), source, 80, 1.0f, middle);
  std::vector<uint32_t> after = Target(source);
  for (auto [x, y] : {std::pair{10, 10}, {40, 40}, {90, 30}, {120, 10}, {64, 100}, {10, 120}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_COLOR_NEAR(after[y * 128 + x], before[y * 128 + x], 2);
  }
}

TEST_F(PostPassTest, ZoomBlurAroundTheCornerPushesThePictureAway) {
  const float corner[2] = {0.0f, 0.0f};
  // maxOffset 8: passes with offsets 1, 2 and 4, each enlarging around the fixed corner.
  int source = MakeQuadrants();
  ZoomBlurDoubling(device(), source, 8, 1.0f, corner);
  std::vector<uint32_t> after = Target(source);
  EXPECT_COLOR_NEAR(after[3 * 128 + 3], 0xFF0000u, 2);  // the corner stays
  EXPECT_COLOR_NEAR(after[10 * 128 + 69], 0xFF0000u, 40);  // red spreads right of x = 64
  EXPECT_COLOR_NEAR(after[10 * 128 + 76], 0x0000FFu, 2);
  EXPECT_COLOR_NEAR(after[69 * 128 + 10], 0xFF0000u, 40);  // and below y = 64

  // Degenerate requests set their states up and draw nothing.
  for (int steps : {0, -3}) {
    int untouched = MakeQuadrants();
    const std::vector<uint32_t> before = Target(untouched);
    ZoomBlurSteps(device(), untouched, 40.0f, 1.0f, steps, corner);
    EXPECT_EQ(Target(untouched), before);
  }
  for (int maxOffset : {0, 1}) {
    int untouched = MakeQuadrants();
    const std::vector<uint32_t> before = Target(untouched);
    ZoomBlurDoubling(device(), untouched, maxOffset, 1.0f, corner);
    EXPECT_EQ(Target(untouched), before);
  }
}

TEST_F(PostPassTest, ZoomBlurStepsWithSpreadOneRepeatsOffsetOne) {
  const float corner[2] = {0.0f, 0.0f};
  int once = MakeQuadrants();
  ZoomBlurDoubling(device(), once, 2, 1.0f, corner);  // one pass, offset 1
  int stepped = MakeQuadrants();
  ZoomBlurSteps(device(), stepped, 1.0f, 1.0f, 1, corner);  // one pass, offset 1
  std::vector<uint32_t> a = Target(once), b = Target(stepped);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST_F(PostPassTest, FixedGlowAddsOnlyTheBrightParts) {
  int source = MakeTarget(320, 240);
  FillTarget(source, 0xFF404040u);  // dim: 2 x 0.25 - 0.96 < 0, nothing survives
  device().SelectTarget(source);
  device().SetViewport(150, 110, 20, 20, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
  device().SetViewport(0, 0, 320, 240, 0.0f, 1.0f);
  GlowFixed(device(), source, 0.0f);
  EXPECT_EQ(device().CurrentTarget(), source);
  std::vector<uint32_t> after = Target(source);
  auto red = [&](int x, int y) { return Channel(after[y * 320 + x], 16); };
  EXPECT_EQ(red(160, 120), 255);
  EXPECT_EQ(red(10, 10), 0x40);        // far away: unchanged
  EXPECT_GT(red(146, 120), 0x40 + 2);  // next to the bright square: it glows
}

TEST_F(PostPassTest, EffectBlurSoftensEdgesAndEffectGlowBrightensAroundLights) {
  ASSERT_GE(device().Posts().Effect(0), 0) << "installation effects did not load";
  ASSERT_GE(device().Posts().Effect(2), 0);

  // Left half red, right half blue: the blur mixes the two only near the border.
  int halves = MakeTarget(128, 128);
  device().SelectTarget(halves);
  device().SetViewport(0, 0, 64, 128, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFF0000u, 1.0f);
  device().SetViewport(64, 0, 64, 128, 0.0f, 1.0f);
  device().Clear(true, false, 0xFF0000FFu, 1.0f);
  device().SetViewport(0, 0, 128, 128, 0.0f, 1.0f);
  BlurEffect(device(), halves, 1.0f);
  EXPECT_EQ(device().CurrentTarget(), halves);
  std::vector<uint32_t> blurred = Target(halves);
  EXPECT_COLOR_NEAR(blurred[60 * 128 + 10], 0xFF0000u, 2);
  EXPECT_COLOR_NEAR(blurred[60 * 128 + 118], 0x0000FFu, 2);
  const uint32_t border = blurred[60 * 128 + 63];
  EXPECT_GT(Channel(border, 0), 30);   // blue has crossed to the left
  EXPECT_GT(Channel(border, 16), 30);  // and red is still there

  // A white square on black: the glow adds light around it, nothing far away.
  int light = MakeTarget(128, 128);
  FillTarget(light, 0xFF000000u);
  device().SelectTarget(light);
  device().SetViewport(56, 56, 16, 16, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
  device().SetViewport(0, 0, 128, 128, 0.0f, 1.0f);
  GlowEffect(device(), light, 1.0f);
  std::vector<uint32_t> glowing = Target(light);
  EXPECT_COLOR_NEAR(glowing[64 * 128 + 64], 0xFFFFFFu, 1);
  EXPECT_GT(Channel(glowing[64 * 128 + 53], 16), 8);  // three pixels left of the square
  EXPECT_EQ(glowing[5 * 128 + 5] & 0xFFFFFF, 0u);

  // With amount 0 the glow adds nothing.
  int dark = MakeTarget(128, 128);
  FillTarget(dark, 0xFF000000u);
  device().SelectTarget(dark);
  device().SetViewport(56, 56, 16, 16, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
  device().SetViewport(0, 0, 128, 128, 0.0f, 1.0f);
  GlowEffect(device(), dark, 0.0f);
  EXPECT_EQ(Target(dark)[64 * 128 + 53] & 0xFFFFFF, 0u);
}

TEST(ScreenQuadVertices, FillQuadListShiftsByHalfAPixel) {
  ScreenVertex vertices[6];
  const float c0[2] = {0.0f, 0.0f}, c1[2] = {4.0f, 2.0f};
  FillQuadList(vertices, c0, c1, 0x80FF0000u);
  const float expected[6][4] = {{-0.5f, -0.5f, 0, 0}, {3.5f, -0.5f, 1, 0}, {3.5f, 1.5f, 1, 1},
                                {-0.5f, -0.5f, 0, 0}, {3.5f, 1.5f, 1, 1},  {-0.5f, 1.5f, 0, 1}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(vertices[i].x, expected[i][0]);
    EXPECT_EQ(vertices[i].y, expected[i][1]);
    EXPECT_EQ(vertices[i].u, expected[i][2]);
    EXPECT_EQ(vertices[i].v, expected[i][3]);
    EXPECT_EQ(vertices[i].z, 0.0f);
    EXPECT_EQ(vertices[i].rhw, 1.0f);
    EXPECT_EQ(vertices[i].diffuse, 0x80FF0000u);
  }
}

using QuadTest = RenderTest;

TEST_F(QuadTest, QuadsMapTexelsToPixelsAndViewportQuadsOrientTheTexture) {
  // A 128 x 128 texture with a different colour in every texel.
  int texture = resources().CreateTexture(128, 128, gfx::Format::kA8R8G8B8, false, false, false, 0);
  created_.push_back(texture);
  TextureResource* resource = resources().FindTexture(texture);
  gfx::LockedRect area;
  ASSERT_TRUE(resource->Lock(&area));
  for (int y = 0; y < 128; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(area.bits + y * area.pitch);
    for (int x = 0; x < 128; ++x) row[x] = 0xFF000000u | (x * 2) << 16 | (y * 2) << 8 | 0x55;
  }
  ASSERT_TRUE(resource->Unlock());
  auto texel = [](int x, int y) { return 0xFF000000u | (x * 2) << 16 | (y * 2) << 8 | 0x55; };

  int target = MakeTarget(128, 128);
  device().SelectTarget(target);
  device().RestoreDefaultStates();
  device().SetTextureFiltering(0, true);  // exact even with linear filtering
  resources().BindTexture(texture, 0);
  const float c0[2] = {0, 0}, c1[2] = {128, 128};
  DrawQuad(device(), c0, c1);
  std::vector<uint32_t> pixels = Target(target);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) ASSERT_EQ(pixels[y * 128 + x], texel(x, y)) << x << "," << y;
  }

  const struct {
    bool flip;
    bool viaUV;
    uint32_t topLeft, bottomLeft;
  } cases[] = {
      {false, false, texel(0, 0), texel(0, 127)},
      {true, false, texel(0, 127), texel(0, 0)},
      {false, true, texel(0, 0), texel(0, 127)},  // (0, 1) to (1, 0): upright
  };
  for (const auto& c : cases) {
    device().Clear(true, false, 0, 1.0f);
    if (c.viaUV) {
      const float uv0[2] = {0, 1}, uv1[2] = {1, 0};
      DrawViewportQuadUV(device(), uv0, uv1);
    } else {
      DrawViewportQuad(device(), c.flip);
    }
    pixels = Target(target);
    EXPECT_EQ(pixels[0], c.topLeft);
    EXPECT_EQ(pixels[127 * 128], c.bottomLeft);
    EXPECT_EQ(pixels[127 * 128 + 127], c.bottomLeft == texel(0, 0) ? texel(127, 0) : texel(127, 127));
  }
}

}  // namespace
