// Variable tables, stored values and the parameter arithmetic of the built-in filter classes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/random.h"
#include "filters/filter_blur.h"
#include "filters/filter_glow.h"
#include "filters/filter_pixelate.h"
#include "filters/filter_rgb.h"
#include "filters/filter_scanner.h"
#include "support/random_sequence.h"

namespace {

// One expected table row: the variable kind, its name and its option strings in order.
struct Row {
  int32_t kind;
  const char* name;
  std::vector<std::string> options;
};

// Walks rows in order, checking that each row's Index equals its position and its Flag is 1. The
// row just past the last one must be VAR_END, so an empty rows list checks that table[0] is the
// end row.
void ExpectTable(const VariableInfo* table, const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    // Puts the row's name into any failure message raised inside this iteration.
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(table[i].Kind, rows[i].kind);
    EXPECT_EQ(table[i].Index, static_cast<int32_t>(i));
    EXPECT_STREQ(table[i].Name, rows[i].name);
    EXPECT_EQ(table[i].Flag, 1);
    // ASSERT rather than EXPECT, so a short option list stops the loop before it reads past
    // Options.
    ASSERT_EQ(table[i].OptionCount, static_cast<int32_t>(rows[i].options.size()));
    for (size_t o = 0; o < rows[i].options.size(); ++o) {
      EXPECT_STREQ(table[i].Options[o], rows[i].options[o].c_str());
    }
  }
  EXPECT_EQ(table[rows.size()].Kind, VAR_END);
}

TEST(FilterVariableTables, ListEachClassesVariablesInOrder) {
  FilterGlow glow;
  ExpectTable(glow.GetVariableTable(), {{COMBO_BOX, "GlowType", {"MipMap", "Pixel (PS2.0)"}},
                                        {SLIDER, "GlowIntensity", {}}});
  FilterBlur blur;
  ExpectTable(blur.GetVariableTable(), {{COMBO_BOX, "BlurType", {"Radial2", "RadialSteps", "Box"}},
                                        {CHECK_BOX, "Highlights", {}},
                                        {SLIDER, "Radio", {}},
                                        {CHECK_BOX, "Anim", {}},
                                        {SLIDER, "AnimHRange", {}},
                                        {SLIDER, "AnimVRange", {}},
                                        {SLIDER, "AnimSpeed", {}},
                                        {SLIDER, "FXFadeSpeed", {}},
                                        {SLIDER, "Intensity", {}}});
  FilterPixelate pixelate;
  ExpectTable(pixelate.GetVariableTable(), {{CHECK_BOX, "Wireframe", {}}, {SLIDER, "Intens", {}}});
  FilterRGB rgb;
  ExpectTable(rgb.GetVariableTable(),
              {{SLIDER, "IntensX", {}}, {SLIDER, "IntensY", {}}, {SLIDER, "Random", {}}});
  FilterScanner scanner;
  // The scanner has no variables: its table is only the end row, and GetVariable(0) returns null.
  ExpectTable(scanner.GetVariableTable(), {});
  EXPECT_EQ(scanner.GetVariable(0), nullptr);
}

// Each variable is written in its stored form and must come back at GetVariable's address, in
// the field that the class uses; numbers past the table are ignored.
TEST(FilterVariableTables, SetVariableStoresIntoTheNamedField) {
  FilterBlur blur;
  blur.Load(nullptr);
  const int32_t box = BLUR_BOX;
  const uint8_t off = 0, on = 1;
  // Indexed by variable number, so the loop below passes values[i] for variable i. Entries 0, 1
  // and 3 are never passed because those variables are not floats.
  const float values[] = {0.0f, 0.0f, 1.5f, 0.0f, 0.25f, 0.75f, 2.0f, 0.3f, 0.9f};
  // The combo box is written as an int32_t and the check boxes as single bytes, matching how the
  // fields are read back.
  blur.SetVariable(0, &box);
  blur.SetVariable(1, &on);
  blur.SetVariable(3, &off);
  for (int i : {2, 4, 5, 6, 7, 8}) blur.SetVariable(i, &values[i]);
  // Variable 9 is one past the blur table's nine rows.
  blur.SetVariable(9, &values[2]);
  EXPECT_EQ(blur.Type, BLUR_BOX);
  EXPECT_TRUE(blur.Highlights);
  EXPECT_FALSE(blur.Anim);
  EXPECT_EQ(blur.Radio, 1.5f);
  EXPECT_EQ(blur.AnimHRange, 0.25f);
  EXPECT_EQ(blur.AnimVRange, 0.75f);
  EXPECT_EQ(blur.AnimSpeed, 2.0f);
  EXPECT_EQ(blur.FXFadeSpeed, 0.3f);
  EXPECT_EQ(blur.Intensity, 0.9f);
  EXPECT_EQ(*static_cast<const int32_t*>(blur.GetVariable(0)), BLUR_BOX);
  EXPECT_EQ(*static_cast<const float*>(blur.GetVariable(8)), 0.9f);
  EXPECT_EQ(blur.GetVariable(9), nullptr);
  // A negative number also gives null.
  EXPECT_EQ(blur.GetVariable(-1), nullptr);

  FilterGlow glow;
  glow.Load(nullptr);
  const int32_t mipmap = GLOW_MIPMAP;
  glow.SetVariable(0, &mipmap);
  glow.SetVariable(1, &values[4]);
  // Glow has two variables, so number 2 is past its table.
  glow.SetVariable(2, &values[8]);
  EXPECT_EQ(glow.Type, GLOW_MIPMAP);
  EXPECT_EQ(glow.Intensity, 0.25f);
  // GetVariable returns the address of the field itself, so the pointer compares equal to
  // &glow.Intensity.
  EXPECT_EQ(glow.GetVariable(1), &glow.Intensity);
  EXPECT_EQ(glow.GetVariable(2), nullptr);

  FilterPixelate pixelate;
  pixelate.Load(nullptr);
  pixelate.SetVariable(0, &on);
  pixelate.SetVariable(1, &values[5]);
  EXPECT_TRUE(pixelate.Wireframe);
  EXPECT_EQ(pixelate.Intens, 0.75f);
  EXPECT_EQ(pixelate.GetVariable(2), nullptr);

  FilterRGB rgb;
  rgb.Load(nullptr);
  // Variables 0, 1 and 2 receive values[4..6], that is 0.25, 0.75 and 2.0.
  for (int i = 0; i < 3; ++i) rgb.SetVariable(i, &values[4 + i]);
  rgb.SetVariable(3, &values[2]);
  EXPECT_EQ(rgb.IntensX, 0.25f);
  EXPECT_EQ(rgb.IntensY, 0.75f);
  EXPECT_EQ(rgb.Random, 2.0f);
  EXPECT_EQ(rgb.GetVariable(2), &rgb.Random);
  EXPECT_EQ(rgb.GetVariable(3), nullptr);
}

// Fields are changed before Load, so each check below shows that Load overwrites them with its
// defaults.
TEST(FilterVariableTables, LoadRestoresTheDefaults) {
  FilterBlur blur;
  const float big = 7.0f;
  for (int i = 2; i <= 8; ++i) blur.SetVariable(i, &big);
  blur.Load(nullptr);
  EXPECT_EQ(blur.Type, BLUR_RADIAL_STEPS);
  EXPECT_FALSE(blur.Highlights);
  EXPECT_TRUE(blur.Anim);
  EXPECT_EQ(blur.Steps, 12);
  // StepsSpread is Radio times 80 (see the next test), so 40 means the default Radio is 0.5.
  EXPECT_EQ(blur.StepsSpread(), 40.0f);
  EXPECT_EQ(blur.Intensity, 0.5f);
  EXPECT_EQ(blur.FXFadeSpeed, 0.1f);
  EXPECT_EQ(blur.AnimSpeed, 1.0f);
  EXPECT_EQ(blur.AnimHRange, 1.0f);
  EXPECT_EQ(blur.AnimVRange, 1.0f);

  FilterGlow glow;
  glow.Intensity = 3.0f;
  // An out-of-range type is replaced by GLOW_PIXEL_SHADER on Load.
  glow.Type = 7;
  EXPECT_TRUE(glow.Load(nullptr));
  EXPECT_EQ(glow.Type, GLOW_PIXEL_SHADER);
  EXPECT_EQ(glow.Intensity, 1.0f);

  FilterPixelate pixelate;
  pixelate.Intens = 0.0f;
  EXPECT_TRUE(pixelate.Load(nullptr));
  EXPECT_EQ(pixelate.Intens, 0.5f);
  EXPECT_FALSE(pixelate.Wireframe);

  FilterRGB rgb;
  rgb.IntensX = rgb.IntensY = rgb.Random = 1.0f;
  EXPECT_TRUE(rgb.Load(nullptr));
  EXPECT_EQ(rgb.IntensX + rgb.IntensY + rgb.Random, 0.0f);
}

// DoublingMaxOffset uses only the whole part of Radio: 0.99 gives 0, 1.9 gives 1 × 80 = 80, and
// 2.5 gives 2 × 80 = 160. StepsSpread uses the full value, so 2.5 gives 200.
TEST(FilterBlurArithmetic, DoublingOffsetTakesTheIntegerPartOfRadioFirst) {
  struct Case {
    float radio;
    int maxOffset;
  };
  const Case cases[] = {{0.0f, 0}, {0.5f, 0}, {0.99f, 0}, {1.0f, 80}, {1.9f, 80}, {2.5f, 160}};
  FilterBlur blur;
  blur.Load(nullptr);
  for (const Case& c : cases) {
    blur.Radio = c.radio;
    EXPECT_EQ(blur.DoublingMaxOffset(), c.maxOffset) << c.radio;
    EXPECT_FLOAT_EQ(blur.StepsSpread(), c.radio * 80.0f);
  }
}

TEST(FilterBlurArithmetic, CentreWandersWithTheClockWhileAnimIsOn) {
  FilterBlur blur;
  blur.Load(nullptr);
  // At time 0 the x sum is sin 0 × 0.28 + cos 0 × 0.2 = 0.2, plus 0.5 gives 0.7. The y sum is cos
  // 0 × 0.17 = 0.17, giving 0.67.
  blur.Update(StepOf(0.0f));
  EXPECT_NEAR(blur.Center[0], 0.7f, 1e-6f);
  EXPECT_NEAR(blur.Center[1], 0.67f, 1e-6f);

  // Ranges and speed scale the path about the rest centre.
  const float speed = 2.0f, h = 0.5f, v = 0.25f;
  // Variable 6 is AnimSpeed, 4 is AnimHRange and 5 is AnimVRange. The clock is multiplied by the
  // speed before entering the sines, so a time of 0.3 becomes t = 0.6.
  blur.SetVariable(6, &speed);
  blur.SetVariable(4, &h);
  blur.SetVariable(5, &v);
  blur.Update(StepOf(0.3f));
  const double t = 2.0 * 0.3;
  EXPECT_NEAR(blur.Center[0], (std::sin(6.2 * t) * 0.28 + std::cos(5.4 * t) * 0.2) * 0.5 + 0.5,
              1e-5);
  EXPECT_NEAR(blur.Center[1], (std::cos(4.7 * t) * 0.17 + std::sin(6.7 * t) * 0.26) * 0.25 + 0.5,
              1e-5);

  // A long run stays inside the documented bounds for the default ranges.
  blur.Load(nullptr);
  // With both ranges at 1, x strays at most 0.28 + 0.2 = 0.48 from 0.5, and y at most 0.17 + 0.26
  // = 0.43. That gives the bounds [0.02, 0.98] and [0.07, 0.93].
  for (int frame = 0; frame < 4000; ++frame) {
    blur.Update(StepOf(0.01f));
    ASSERT_GE(blur.Center[0], 0.02f);
    ASSERT_LE(blur.Center[0], 0.98f);
    ASSERT_GE(blur.Center[1], 0.07f);
    ASSERT_LE(blur.Center[1], 0.93f);
  }

  // A Reset command restarts the path from the clock's start.
  blur.ExecuteCommand(Command::BuiltIn("Reset", "Reset"));
  blur.Update(StepOf(0.0f));
  EXPECT_NEAR(blur.Center[0], 0.7f, 1e-6f);

  const uint8_t off = 0;
  // With Anim (variable 3) off, the centre is pinned at (0.5, 0.5) whatever the clock reads.
  blur.SetVariable(3, &off);
  blur.Update(StepOf(1.234f));
  EXPECT_EQ(blur.Center[0], 0.5f);
  EXPECT_EQ(blur.Center[1], 0.5f);
}

// ScaleFactor is (1 − Intens)²: the default 0.5 gives 0.25, and 0.9 gives 0.1² = 0.01.
TEST(FilterPixelateArithmetic, ScaleIsTheSquareOfOneLessIntens) {
  FilterPixelate pixelate;
  pixelate.Load(nullptr);
  EXPECT_EQ(pixelate.ScaleFactor(), 0.25f);
  pixelate.Intens = 0.0f;
  EXPECT_EQ(pixelate.ScaleFactor(), 1.0f);
  pixelate.Intens = 1.0f;
  EXPECT_EQ(pixelate.ScaleFactor(), 0.0f);
  pixelate.Intens = 0.9f;
  EXPECT_NEAR(pixelate.ScaleFactor(), 0.01f, 1e-6f);
}

TEST(FilterRgbArithmetic, OriginsStepByChannelAndJitterFromTheSharedSequence) {
  FilterRGB rgb;
  rgb.Load(nullptr);
  float origins[3][2];

  // No jitter: red 13 right, green 7 right, blue 10 left, and the sequence still advances by six.
  rgb.IntensX = 1.0f;
  // Restarts the shared sequence so PrepareComposite draws from a known start. Random is 0 after
  // Load, so the jitter is zero and only the base offsets remain, scaled by IntensX = 1.
  RandomReset();
  rgb.PrepareComposite(SharedRandomSequence());
  rgb.ChannelOrigins(0.0f, 0.0f, origins);
  const float expectedX[3] = {13.0f, 7.0f, -10.0f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(origins[c][0], expectedX[c]);
    EXPECT_EQ(origins[c][1], 0.0f);
  }
  // A fresh sequence skips six values and must then agree with the shared one. This shows
  // PrepareComposite used exactly six draws, two per channel, even with no jitter.
  RandomSequence sequence;
  for (int i = 0; i < 6; ++i) sequence.Next();
  EXPECT_EQ(RandomNext(), sequence.Next());

  // Jitter: per channel an x draw then a y draw, ((r mod 128) - 64) * Random * 15/64.
  rgb.IntensX = 0.5f;
  // IntensY scales the same per-channel base offsets on y, so each expected y adds expectedX[c] ×
  // 2.
  rgb.IntensY = 2.0f;
  rgb.Random = 1.0f;
  RandomReset();
  rgb.PrepareComposite(SharedRandomSequence());
  rgb.ChannelOrigins(10.0f, 20.0f, origins);
  // Replays the draws in the order they were taken: x then y for each channel.
  RandomSequence replay;
  for (int c = 0; c < 3; ++c) {
    const int rx = replay.Next(), ry = replay.Next();
    // The factor 0.234375 is 15/64. A draw with r mod 128 = 0 shifts by −64 × 0.234375 = −15, and
    // 127 shifts by 63 × 0.234375 = 14.765625, hence the bounds below.
    EXPECT_FLOAT_EQ(origins[c][0], 10.0f + ((rx % 128) - 64) * 0.234375f + expectedX[c] * 0.5f);
    EXPECT_FLOAT_EQ(origins[c][1], 20.0f + ((ry % 128) - 64) * 0.234375f + expectedX[c] * 2.0f);
    EXPECT_GE(origins[c][0] - 10.0f - expectedX[c] * 0.5f, -15.0f);
    EXPECT_LE(origins[c][0] - 10.0f - expectedX[c] * 0.5f, 14.77f);
  }
  // Leaves the shared sequence back at its start for any test that follows.
  RandomReset();
}

}  // namespace
