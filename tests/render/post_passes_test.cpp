#include <gtest/gtest.h>

#include <ostream>

#include "render/post_passes.h"
#include "render/render_fixture.h"
#include "render/screen_quads.h"
#include "support/post_pass_model.h"

namespace {

class PostPassTest : public RenderTest {
 protected:
  // A 128 x 128 target: red left half, blue right half (top), green bottom half.
  TextureId MakeQuadrants() {
    TextureId id = MakeTarget(128, 128);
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
  TextureId source = MakeTarget(512, 512);
  FillTarget(source, 0xFF123456u);
  float u = 0, v = 0;
  EXPECT_EQ(Downscale(device(), source, 1.0f, &u, &v), device().Posts().Target(0));
  EXPECT_FLOAT_EQ(u, 0.5f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_EQ(device().CurrentTarget(), RenderTarget(device().Posts().Target(0)));
  std::vector<uint32_t> pool = Target(device().Posts().Target(0));
  EXPECT_EQ(pool[0], 0xFF123456u);
  EXPECT_EQ(pool[511 * 1024 + 511], 0xFF123456u);

  Downscale(device(), source, 0.25f, &u, &v);
  EXPECT_FLOAT_EQ(u, 0.125f);
  EXPECT_FLOAT_EQ(v, 0.125f);
}

// Expects the target to match the model within `tolerance` levels wherever the model knows it,
// and the model to know most of it.
void ExpectMatchesModel(const std::vector<uint32_t>& actual, const model::Picture& expected,
                        int tolerance) {
  int x = 0, y = 0, compared = 0;
  const int worst = model::WorstDifference(actual, expected, &x, &y, &compared);
  if (worst > tolerance) {
    ADD_FAILURE() << "off by " << worst << " at " << x << "," << y << ": 0x" << std::hex
                  << actual[static_cast<size_t>(y) * expected.width + x];
  }
  EXPECT_GT(compared, expected.width * expected.height * 9 / 10);
}

struct ZoomCase {
  const char* name;
  bool doubling;  // offsets 1, 2, 4, ... below `size`; else `steps` offsets spread up to `size`
  float size;
  int steps;
  float amount;
  float centre[2];
};

void PrintTo(const ZoomCase& c, std::ostream* os) { *os << c.name; }

class ZoomBlurTest : public PostPassTest, public ::testing::WithParamInterface<ZoomCase> {};

// Each pass copies the picture and lays it over itself, enlarged by o pixels on every side about
// (W/2 + 2 o (0.5 - cx), H/2 + 2 o (0.5 - cy)), with opacity trunc(amount x 255) / 255: the model
// draws the same passes on the CPU with linear filtering and 8-bit targets.
TEST_P(ZoomBlurTest, MatchesTheDocumentedPasses) {
  const ZoomCase& c = GetParam();
  TextureId source = MakeQuadrants();
  model::Picture expected = model::Picture::FromArgb(Target(source), 128, 128);
  const double centre[2] = {c.centre[0], c.centre[1]};
  if (c.doubling) {
    ZoomBlurDoubling(device(), source, static_cast<int>(c.size), c.amount, c.centre);
    model::ZoomBlurDoubling(expected, static_cast<int>(c.size), c.amount, centre);
  } else {
    ZoomBlurSteps(device(), source, c.size, c.amount, c.steps, c.centre);
    model::ZoomBlurSteps(expected, c.size, c.amount, c.steps, centre);
  }
  ExpectMatchesModel(Target(source), expected, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ZoomBlurTest,
    ::testing::Values(
        // Seven passes (1 .. 64) about the middle: symmetric.
        ZoomCase{"doubling_about_the_middle", true, 80, 0, 0.5f, {0.5f, 0.5f}},
        // Offsets 1, 2 and 4 about the corner at full opacity: a plain enlargement that keeps
        // the top-left corner in place.
        ZoomCase{"doubling_about_the_corner", true, 8, 0, 1.0f, {0.0f, 0.0f}},
        // Spread 1: every one of the three passes uses offset 1.
        ZoomCase{"steps_of_spread_one", false, 1, 3, 0.5f, {0.0f, 0.0f}},
        // Offsets 1, 11, 21, 31 about a point off the middle.
        ZoomCase{"steps_off_the_middle", false, 41, 4, 0.6f, {0.3f, 0.7f}}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });

TEST_F(PostPassTest, ZoomBlurDegenerateRequestsDrawNothing) {
  const float corner[2] = {0.0f, 0.0f};
  // Degenerate requests set their states up and draw nothing.
  for (int steps : {0, -3}) {
    TextureId untouched = MakeQuadrants();
    const std::vector<uint32_t> before = Target(untouched);
    ZoomBlurSteps(device(), untouched, 40.0f, 1.0f, steps, corner);
    EXPECT_EQ(Target(untouched), before);
  }
  for (int maxOffset : {0, 1}) {
    TextureId untouched = MakeQuadrants();
    const std::vector<uint32_t> before = Target(untouched);
    ZoomBlurDoubling(device(), untouched, maxOffset, 1.0f, corner);
    EXPECT_EQ(Target(untouched), before);
  }
}

TEST_F(PostPassTest, FixedGlowAddsOnlyTheBrightParts) {
  TextureId source = MakeTarget(320, 240);
  FillTarget(source, 0xFF404040u);  // dim: 2 x 0x40 < 245, nothing survives
  device().SelectTarget(source);
  device().SetViewport(150, 110, 20, 20, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
  device().SetViewport(40, 40, 10, 30, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFC0C0C0u, 1.0f);  // 2 x 0xC0 - 245 = 139: a weaker glow
  device().SetViewport(0, 0, 320, 240, 0.0f, 1.0f);
  model::Picture expected = model::Picture::FromArgb(Target(source), 320, 240);
  GlowFixed(device(), source, 0.0f);
  EXPECT_EQ(device().CurrentTarget(), RenderTarget(source));
  model::GlowFixed(expected);
  ExpectMatchesModel(Target(source), expected, 3);
}

TEST_F(PostPassTest, EffectBlurSoftensEdgesAndEffectGlowBrightensAroundLights) {
  ASSERT_TRUE(device().Posts().Effect(0).Valid()) << "installation effects did not load";
  ASSERT_TRUE(device().Posts().Effect(2).Valid());

  // Left half red, right half blue: the blur mixes the two only near the border, as the
  // separable binomial blur of the installation's effects gives.
  TextureId halves = MakeTarget(128, 128);
  device().SelectTarget(halves);
  device().SetViewport(0, 0, 64, 128, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFF0000u, 1.0f);
  device().SetViewport(64, 0, 64, 128, 0.0f, 1.0f);
  device().Clear(true, false, 0xFF0000FFu, 1.0f);
  device().SetViewport(0, 0, 128, 128, 0.0f, 1.0f);
  model::Picture blurred = model::Picture::FromArgb(Target(halves), 128, 128);
  BlurEffect(device(), halves, 0.8f);
  EXPECT_EQ(device().CurrentTarget(), RenderTarget(halves));
  model::BlurEffect(blurred, 0.8);
  ExpectMatchesModel(Target(halves), blurred, 2);

  // A white square and a grey one (0xC0: a bright part of (0.75 - 0.5) / 0.5) on black: the glow
  // adds the blurred bright parts around them, nothing far away.
  for (float amount : {1.0f, 0.5f, 0.0f}) {
    SCOPED_TRACE(amount);
    TextureId light = MakeTarget(128, 128);
    FillTarget(light, 0xFF000000u);
    device().SelectTarget(light);
    device().SetViewport(56, 56, 16, 16, 0.0f, 1.0f);
    device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
    device().SetViewport(20, 90, 8, 8, 0.0f, 1.0f);
    device().Clear(true, false, 0xFFC0C0C0u, 1.0f);
    device().SetViewport(0, 0, 128, 128, 0.0f, 1.0f);
    model::Picture glowing = model::Picture::FromArgb(Target(light), 128, 128);
    GlowEffect(device(), light, amount);
    model::GlowEffect(glowing, amount);
    ExpectMatchesModel(Target(light), glowing, 2);
  }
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
  TextureId texture = resources().CreateTexture(128, 128, gfx::Format::kA8R8G8B8, false, false, false, 0);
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

  TextureId target = MakeTarget(128, 128);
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
