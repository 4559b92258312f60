// Pixels of the built-in filters' composites, from the documented arithmetic of each class.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/random.h"
#include "filters/filter_blur.h"
#include "filters/filter_glow.h"
#include "filters/filter_pixelate.h"
#include "filters/filter_rgb.h"
#include "filters/filter_scanner.h"
#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_fixture.h"
#include "render/shader_constants.h"
#include "support/post_pass_model.h"
#include "support/random_sequence.h"

namespace {

constexpr int kScreenW = 640, kScreenH = 480;

// An FX whose render target the test paints; its Render draws nothing.
class PaintedFx : public FX {
 public:
  bool Load(const XmlElement* element) override { return FX::Load(element); }
  void Render(RenderContext&) override {}
};

class FilterDraw : public RenderTest {
 protected:
  // A loaded FX with a fresh size x size A8R8G8B8 target cleared to `background`.
  void MakeFx(int size, uint32_t background) {
    fx_.Resources = &resources();
    fx_.Load(nullptr);
    fx_.TargetWidth = fx_.TargetHeight = size;
    fx_.Prepare();
    ASSERT_TRUE(fx_.RenderTarget.Valid());
    FillTarget(fx_.RenderTarget, background);
  }
  void TearDown() override {
    fx_.Unload();
    RenderTest::TearDown();
  }

  // Paints a rectangle of the FX's target (pixels, top row first).
  void Paint(int x, int y, int w, int h, uint32_t argb) {
    device().SelectTarget(fx_.RenderTarget);
    device().SetViewport(x, y, w, h, 0.0f, 1.0f);
    device().Clear(true, false, argb, 1.0f);
    device().SelectTarget(kBackBuffer);
  }

  // Clears the back buffer, composites through `filter` and reads the screen back.
  std::vector<uint32_t> Composite(Filter& filter, float alpha = 1.0f,
                                  uint32_t clear = 0xFF000000u) {
    device().SelectTarget(kBackBuffer);
    device().Clear(true, true, clear, 1.0f);
    // As the Engine does: what the composite draws from the shared sequence is drawn first.
    filter.PrepareComposite(SharedRandomSequence());
    filter.Composite(device(), fx_, alpha);
    EXPECT_EQ(device().CurrentTarget(), kBackBuffer);
    device().EndScene();
    std::vector<uint32_t> pixels = BackBuffer();
    device().BeginScene();
    return pixels;
  }

  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y, int width = kScreenW) {
    return pixels[static_cast<size_t>(y) * width + x];
  }

  PaintedFx fx_;
};

// ---- FilterPixelate ---------------------------------------------------------------------------

// A 64 x 64 picture of 4 x 4 cells in a checkerboard. At Intens 0.5 it shrinks to 16 x 16 texels,
// one per cell, and each texel covers 640/16 x 480/16 = 40 x 30 screen pixels.
TEST_F(FilterDraw, PixelateShowsTheShrunkenPictureInBlocks) {
  MakeFx(64, 0xFF000000u);
  for (int cy = 0; cy < 16; ++cy) {
    for (int cx = (cy & 1); cx < 16; cx += 2) Paint(cx * 4, cy * 4, 4, 4, 0xFFFFFFFFu);
  }
  FilterPixelate filter;
  filter.Load(nullptr);
  const std::vector<uint32_t> pixels = Composite(filter);
  for (int by = 0; by < 16; ++by) {
    for (int bx = 0; bx < 16; ++bx) {
      const uint32_t expected = ((bx + by) & 1) ? 0x000000u : 0xFFFFFFu;
      // Every pixel of a block but its edge rows and columns, where point sampling may round
      // either way.
      for (int y = by * 30 + 1; y < by * 30 + 29; y += 4) {
        for (int x = bx * 40 + 1; x < bx * 40 + 39; x += 4) {
          ASSERT_EQ(At(pixels, x, y) & 0xFFFFFFu, expected) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(FilterDraw, PixelateAtFullIntensShowsOneColourAndSetsItsOwnAlpha) {
  MakeFx(64, 0xFF204060u);
  Paint(0, 0, 32, 64, 0xFFC0A080u);
  FilterPixelate filter;
  filter.Load(nullptr);
  const float full = 1.0f;
  filter.SetVariable(1, &full);
  filter.FadeLevel = 0.5f;
  filter.Opacity = 0.8f;
  const std::vector<uint32_t> pixels = Composite(filter, 0.25f);
  for (uint32_t pixel : pixels) ASSERT_EQ(pixel & 0xFFFFFFu, pixels[0] & 0xFFFFFFu);

  // ALPHA carries the filter's fade without the instance's crossfade.
  float constant = 0.0f;
  constants().GetConstant(CONST_ALPHA, &constant);
  EXPECT_FLOAT_EQ(constant, 0.4f);
}

// ---- FilterScanner ----------------------------------------------------------------------------

// A 512 x 512 picture in four quadrants. Outside the window the screen shows the quadrants split
// at (320, 240); the window (148, 136)-(372, 304) of the 1024 x 1024 scratch target, on screen
// (92.5, 63.75)-(232.5, 142.5), shows the picture's rectangle (0.15625, 0.2083)-(0.65625,
// 0.7083), whose quadrant corner falls at (188.75, 109.7).
TEST_F(FilterDraw, ScannerRepeatsAFixedPartOfThePictureInItsWindow) {
  const uint32_t topLeft = 0xFFFF0000u, topRight = 0xFF00FF00u, bottomLeft = 0xFF0000FFu,
                 bottomRight = 0xFFFFFF00u;
  MakeFx(512, topLeft);
  Paint(256, 0, 256, 256, topRight);
  Paint(0, 256, 256, 256, bottomLeft);
  Paint(256, 256, 256, 256, bottomRight);
  // The scanner always uses the whole target, whatever the FX's texture rectangle.
  fx_.TexRect[0] = 0.25f;
  fx_.TexRect[3] = 0.5f;

  FilterScanner filter;
  filter.Load(nullptr);
  const std::vector<uint32_t> pixels = Composite(filter);
  struct Probe {
    int x, y;
    uint32_t color;
  };
  const Probe probes[] = {
      // outside the window
      {40, 30, topLeft},
      {600, 30, topRight},
      {40, 450, bottomLeft},
      {600, 450, bottomRight},
      {260, 80, topLeft},
      {200, 200, topLeft},
      {80, 120, topLeft},
      // inside it
      {110, 80, topLeft},
      {215, 80, topRight},
      {110, 130, bottomLeft},
      {215, 130, bottomRight},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_COLOR_NEAR(At(pixels, p.x, p.y), p.color, 2);
  }
}

// ---- FilterRGB --------------------------------------------------------------------------------

class RgbDraw : public FilterDraw {
 protected:
  // Black left half, white right half: the edge of each channel's copy in the 1024-wide scratch
  // target lies at its x origin + 512.
  void SetUp() override {
    FilterDraw::SetUp();
    MakeFx(512, 0xFF000000u);
    Paint(256, 0, 256, 512, 0xFFFFFFFFu);
    filter_.Load(nullptr);
  }
  std::vector<uint32_t> Scratch() {
    device().EndScene();
    std::vector<uint32_t> pixels = Target(device().Posts().Target(0));
    device().BeginScene();
    return pixels;
  }
  FilterRGB filter_;
};

TEST_F(RgbDraw, ChannelsShiftByTheirStepsForIntensX) {
  const float one = 1.0f;
  filter_.SetVariable(0, &one);
  Composite(filter_);
  const std::vector<uint32_t> scratch = Scratch();
  // Each channel's copy covers the 1024 x 1024 target from x = 0 + k x IntensX (no jitter), so
  // the picture's edge, halfway across, lies at 512 + k: red (k = 13) at 525, green (7) at 519,
  // blue (-10) at 502. Right of its edge a channel is full. Magnified twice with linear
  // filtering, the edge's two pixels sample 0.25 and 0.75 of the way from black to white.
  const int kSteps[3] = {13, 7, -10};
  const int red = 512 + kSteps[0] * 1, green = 512 + kSteps[1] * 1, blue = 512 + kSteps[2] * 1;
  const struct {
    int edge, shift;
  } edges[3] = {{red, 16}, {green, 8}, {blue, 0}};
  for (const auto& e : edges) {
    SCOPED_TRACE(e.edge);
    EXPECT_NEAR(Channel(At(scratch, e.edge - 1, 512, 1024), e.shift), 0.25 * 255, 3);
    EXPECT_NEAR(Channel(At(scratch, e.edge, 512, 1024), e.shift), 0.75 * 255, 3);
  }
  struct Probe {
    int x;
    uint32_t color;
  };
  for (const Probe& p :
       {Probe{10, 0x000000u}, Probe{blue - 4, 0x000000u}, Probe{blue + 4, 0x0000FFu},
        Probe{green - 3, 0x0000FFu}, Probe{green + 3, 0x00FFFFu}, Probe{red + 4, 0xFFFFFFu},
        Probe{1000, 0xFFFFFFu}}) {
    for (int y : {3, 512, 1020}) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(y));
      EXPECT_COLOR_NEAR(At(scratch, p.x, y, 1024), p.color, 2);
    }
  }
  // Each copy carries alpha x 170/255; where all three overlap they add up past 1.
  EXPECT_EQ(At(scratch, 1000, 512, 1024) >> 24, 0xFFu);
}

TEST_F(RgbDraw, WithoutShiftsThePictureIsUnchanged) {
  const std::vector<uint32_t> pixels = Composite(filter_);
  for (int y : {5, 240, 470}) {
    for (int x : {5, 300, 340, 635}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_COLOR_NEAR(At(pixels, x, y), x < 320 ? 0x000000u : 0xFFFFFFu, 1);
    }
  }
}

// The jitter comes from the shared sequence: per channel an x draw then a y draw, each
// ((r mod 128) - 64) x Random x 15/64 pixels; a second composite draws a new one.
TEST_F(RgbDraw, RandomJittersEachCompositeFromTheSharedSequence) {
  const float one = 1.0f;
  filter_.SetVariable(2, &one);
  RandomSequence sequence{12345};
  auto next = [&sequence] { return sequence.Next(); };
  std::vector<uint32_t> first;
  for (int round = 0; round < 2; ++round) {
    if (round == 0) RandomReset(12345);
    int edge[3];
    for (int channel = 0; channel < 3; ++channel) {
      edge[channel] = 512 + static_cast<int>(std::floor(((next() % 128) - 64) * 0.234375f));
      next();
    }
    Composite(filter_);
    const std::vector<uint32_t> scratch = Scratch();
    for (int channel = 0; channel < 3; ++channel) {
      const int shift = 16 - 8 * channel;
      SCOPED_TRACE("channel " + std::to_string(channel) + " edge " + std::to_string(edge[channel]));
      EXPECT_LE(Channel(At(scratch, edge[channel] - 3, 512, 1024), shift), 2);
      EXPECT_GE(Channel(At(scratch, edge[channel] + 4, 512, 1024), shift), 253);
    }
    if (round == 0) {
      first = scratch;
    } else {
      EXPECT_NE(scratch, first);
    }
  }
  RandomReset();
}

// ---- FilterGlow -------------------------------------------------------------------------------

// The fixed-function glow keeps only what is brighter than 0xF5 / 2 per channel: 2 x c clamped
// to 1, less 0xF5, clamped at 0, five times over, added back onto the picture. A uniform picture
// stays uniform through the blur, so the glow adds at most 5 x 10 anywhere.
TEST_F(FilterDraw, MipMapGlowAddsOnlyTheBrightParts) {
  struct Case {
    uint32_t grey;
    int expected;
  };
  const Case cases[] = {{0x70, 0x70},
                        {0x7A, 0x7A},
                        {0x7C, 0x7C + 5 * 3},
                        {0x80, 0x80 + 5 * 10},
                        {0xC0, 0xC0 + 5 * 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grey);
    MakeFx(512, 0xFF000000u | c.grey * 0x010101u);
    FilterGlow filter;
    filter.Load(nullptr);
    const int32_t mipmap = GLOW_MIPMAP;
    filter.SetVariable(0, &mipmap);
    const std::vector<uint32_t> pixels = Composite(filter);
    const int level = c.expected * 0x010101;
    EXPECT_COLOR_NEAR(At(pixels, 320, 240), static_cast<uint32_t>(level), 3);
    EXPECT_COLOR_NEAR(At(pixels, 100, 400), static_cast<uint32_t>(level), 3);
    fx_.Unload();
  }
}

TEST_F(FilterDraw, MipMapGlowSpreadsAHaloAroundBrightParts) {
  MakeFx(512, 0xFF303030u);
  Paint(256, 0, 256, 512, 0xFFFFFFFFu);
  FilterGlow filter;
  filter.Load(nullptr);
  const int32_t mipmap = GLOW_MIPMAP;
  filter.SetVariable(0, &mipmap);
  const std::vector<uint32_t> pixels = Composite(filter);
  EXPECT_COLOR_NEAR(At(pixels, 20, 240), 0x303030u, 1);    // far from the bright half
  EXPECT_GT(Channel(At(pixels, 312, 240), 16), 0x30 + 6);  // just beside it: the halo
  EXPECT_COLOR_NEAR(At(pixels, 500, 240), 0xFFFFFFu, 0);
}

// The effect glow adds a blurred copy of the bright parts with weight GlowIntensity, and the
// composite takes its alpha from the filter alone: a picture whose own alpha is 0 still shows.
// A 64 x 64 picture: one source pixel is 10 x 7.5 screen pixels.
TEST_F(FilterDraw, EffectGlowAddsABlurredCopyWhateverThePicturesAlpha) {
  struct Case {
    float intensity;
    bool halo;
  };
  for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}}) {
    SCOPED_TRACE(c.intensity);
    MakeFx(64, 0x00000000u);
    Paint(16, 16, 32, 32, 0x00FFFFFFu);
    FilterGlow filter;
    filter.Load(nullptr);
    filter.SetVariable(1, &c.intensity);
    const std::vector<uint32_t> pixels = Composite(filter);
    EXPECT_COLOR_NEAR(At(pixels, 320, 240), 0xFFFFFFu, 1);  // inside the square
    EXPECT_COLOR_NEAR(At(pixels, 30, 240), 0x000000u, 1);   // far from it
    const int beside = Channel(At(pixels, 150, 240), 16);   // just outside, clear of the square
    if (c.halo) {
      EXPECT_GT(beside, 8);
      EXPECT_LT(beside, 250);
    } else {
      EXPECT_LE(beside, 1);
    }
    fx_.Unload();
  }
}

TEST_F(FilterDraw, GlowOfAnUnknownTypeDrawsNothing) {
  MakeFx(64, 0xFFFFFFFFu);
  FilterGlow filter;
  filter.Load(nullptr);
  const int32_t unknown = 2;
  filter.SetVariable(0, &unknown);
  for (uint32_t pixel : Composite(filter, 1.0f, 0xFF123456u))
    ASSERT_EQ(pixel & 0xFFFFFFu, 0x123456u);
}

// ---- FilterBlur -------------------------------------------------------------------------------

// A white square at (100, 100)-(140, 140) of a black 512 x 512 picture, and a red dot at its
// centre. A zoom blur around the centre smears the square outwards (towards the top-left corner,
// each pass enlarging the result of the one before) and leaves the centre in place; on screen the
// picture is scaled by 1.25 x 0.9375.
class BlurDraw : public FilterDraw {
 protected:
  void SetUp() override {
    FilterDraw::SetUp();
    MakeFx(512, 0xFF000000u);
    Paint(100, 100, 40, 40, 0xFFFFFFFFu);
    Paint(250, 250, 12, 12, 0xFFFF0000u);
    filter_.Load(nullptr);
    const uint8_t off = 0;
    filter_.SetVariable(3, &off);  // centre fixed at (0.5, 0.5)
    filter_.Update(StepOf(0.0f));
  }
  struct Result {
    int outside;  // red at source (40, 40), outwards of the square
    int inside;   // red at source (150, 150), between the square and the centre
    uint32_t centre;
  };
  Result Run(int32_t type, float radio) {
    filter_.SetVariable(0, &type);
    filter_.SetVariable(2, &radio);
    const std::vector<uint32_t> pixels = Composite(filter_);
    auto screen = [&](int x, int y) {
      return At(pixels, static_cast<int>(x * 1.25f), static_cast<int>(y * 0.9375f));
    };
    return {Channel(screen(40, 40), 16), Channel(screen(150, 150), 16), screen(256, 256)};
  }
  FilterBlur filter_;
};

TEST_F(BlurDraw, ZoomBlursSmearOutwardsAndKeepTheCentre) {
  for (int32_t type : {BLUR_RADIAL_DOUBLING, BLUR_RADIAL_STEPS}) {
    SCOPED_TRACE(type);
    Paint(0, 0, 512, 512, 0xFF000000u);
    Paint(100, 100, 40, 40, 0xFFFFFFFFu);
    Paint(250, 250, 12, 12, 0xFFFF0000u);
    device().EndScene();
    model::Picture expected = model::Picture::FromArgb(Target(fx_.RenderTarget), 512, 512);
    device().BeginScene();
    const Result result = Run(type, 1.0f);
    // Radio 1 at the default Intensity 0.5 about the fixed centre: offsets 1, 2, ..., 64 below
    // maxOffset 1 x 80, or 12 steps spread up to 80 pixels.
    const double centre[2] = {0.5, 0.5};
    if (type == BLUR_RADIAL_DOUBLING) {
      model::ZoomBlurDoubling(expected, 80, 0.5, centre);
    } else {
      model::ZoomBlurSteps(expected, 80.0, 0.5, 12, centre);
    }
    device().EndScene();
    const std::vector<uint32_t> blurred = Target(fx_.RenderTarget);
    device().BeginScene();
    int x = 0, y = 0, compared = 0;
    EXPECT_LE(model::WorstDifference(blurred, expected, &x, &y, &compared), 3)
        << "at " << x << "," << y;
    EXPECT_GT(compared, 512 * 512 * 9 / 10);
    // Seen on screen: nothing between the square and the centre, and the centre in place.
    EXPECT_LE(result.inside, 2);
    EXPECT_COLOR_NEAR(result.centre, 0xFF0000u, 2);
  }
}

TEST_F(BlurDraw, NoBlurForRadioBelowOneOrAnUnknownTypeStillComposites) {
  for (auto [type, radio] : {std::pair<int32_t, float>{BLUR_RADIAL_DOUBLING, 0.5f}, {3, 1.0f}}) {
    SCOPED_TRACE(type);
    const Result result = Run(type, radio);
    EXPECT_LE(result.outside, 2);
    EXPECT_LE(result.inside, 2);
    EXPECT_COLOR_NEAR(result.centre, 0xFF0000u, 2);
  }
}

}  // namespace
