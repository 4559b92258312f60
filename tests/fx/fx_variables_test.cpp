// Variables are stored per object: answers of one object never change another's.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/variable_table.h"
#include "fx/fx_avi_video.h"
#include "fx/fx_image.h"

namespace {

// Script values are 4 bytes: an EDIT_BOX number arrives as up to 4 characters.
void SetText(FX& fx, int index, int variable, const char (&text)[5]) {
  // The char(&)[5] parameter only takes literals of exactly four characters plus the terminator,
  // so every value is passed as 4 bytes padded with zeros.
  fx.SetVariable(0, index, variable, text);
}

// A null answer becomes (null) so a failed lookup fails the comparison instead of building a
// string from null.
std::string Text(const void* answer) {
  return answer ? std::string(static_cast<const char*>(answer)) : std::string("(null)");
}

// Text answers are the stored number printed with six decimals, and each object returns its own
// buffer.
TEST(FxVariables, TwoImagesKeepTheirOwnTextAnswers) {
  FXImage a, b;
  a.Images.assign(1, ImageRecord());
  b.Images.assign(1, ImageRecord());
  SetText(a, 0, 1, "12\0\0");
  SetText(b, 0, 1, "7.5\0");
  SetText(a, 0, 3, "-3\0\0");

  const void* first = a.GetVariable(0, 0, 1);
  const void* second = b.GetVariable(0, 0, 1);
  const void* speed = a.GetVariable(0, 0, 3);
  EXPECT_NE(first, second);
  EXPECT_EQ(Text(first), "12.000000");
  EXPECT_EQ(Text(second), "7.500000");
  EXPECT_EQ(Text(speed), "-3.000000");
  // The text is also parsed into the bound record's field.
  EXPECT_EQ(a.Images[0].PosIniX, 12.0f);
  EXPECT_EQ(b.Images[0].PosIniX, 7.5f);

  // Records that move (the list is public) are bound again, not written through stale addresses.
  a.Images.push_back(ImageRecord());
  SetText(a, 1, 2, "99\0\0");
  EXPECT_EQ(a.Images[1].PosIniY, 99.0f);
  // Record 0 still answers 12 after the list grew and its records moved.
  EXPECT_EQ(Text(a.GetVariable(0, 0, 1)), "12.000000");
  // Variable 0 answers with the address of StretchMode itself rather than with text.
  EXPECT_EQ(a.GetVariable(0, 1, 0), &a.Images[1].StretchMode);
  // A record index past the end, or a first argument other than 0, has no answer and no table.
  EXPECT_EQ(a.GetVariable(0, 2, 0), nullptr);
  EXPECT_EQ(a.GetVariable(1, 0, 0), nullptr);
  EXPECT_NE(a.GetVariableTable(0), nullptr);
  EXPECT_EQ(a.GetVariableTable(1), nullptr);
}

// Channel values are floats in 0..1 stored as bytes of Colour, red in bits 16-23 and green in bits
// 8-15; 0.5 becomes 0x7F, so green answers 127/255, not the 0.5 given.
TEST(FxVariables, TwoVideosKeepTheirOwnChannelAnswers) {
  FXAviVideo a, b;
  const float full = 1.0f, none = 0.0f, half = 0.5f;
  a.SetVariable(-1, 0, 1, &full);
  b.SetVariable(-1, 0, 1, &none);
  a.SetVariable(-1, 0, 2, &half);

  const auto* red = static_cast<const float*>(a.GetVariable(-1, 0, 1));
  const auto* otherRed = static_cast<const float*>(b.GetVariable(-1, 0, 1));
  const auto* green = static_cast<const float*>(a.GetVariable(-1, 0, 2));
  ASSERT_NE(red, nullptr);
  ASSERT_NE(otherRed, nullptr);
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(*red, 1.0f);
  EXPECT_EQ(*otherRed, 0.0f);
  EXPECT_NEAR(*green, 127.0f / 255.0f, 1e-6f);
  EXPECT_EQ(a.Colour, 0xFFFF7FFFu);
  EXPECT_EQ(b.Colour, 0xFF00FFFFu);
}

// Rows end at VAR_END; Bind gives a row number its storage, and Set writes there in the form the
// row and binding need.
TEST(VariableTableStorage, EachStoredFormReadsWhatTheScriptHandsOver) {
  static const VariableInfo rows[] = {
      {CHECK_BOX, 0, "Flag", 0, 0, {}},   {CHECK_BOX, 1, "Byte", 0, 0, {}},
      {COMBO_BOX, 2, "Option", 0, 0, {}}, {SLIDER, 3, "Level", 0, 0, {}},
      {VAR_END, 0, "", 0, 0, {}},
  };
  bool flag = false;
  uint8_t byte = 0;
  int32_t option = 0;
  float level = 0.0f;
  VariableTable table(rows);
  table.Bind(0, &flag);
  table.Bind(1, &byte);
  table.Bind(2, &option);
  table.Bind(3, &level);

  const uint8_t two[4] = {2, 0, 0, 0};
  // The same bytes {2,0,0,0} give true in the bool and 2 in the byte.
  table.Set(0, two);
  table.Set(1, two);
  const int32_t third = 2;
  table.Set(2, &third);
  const float quarter = 0.25f;
  table.Set(3, &quarter);
  EXPECT_TRUE(flag);
  EXPECT_EQ(byte, 2);
  EXPECT_EQ(option, 2);
  EXPECT_EQ(level, 0.25f);

  // A null value and numbers without a binding are ignored.
  table.Set(3, nullptr);
  // Row 4 is the VAR_END row, so like -1 it has no binding.
  table.Set(4, &quarter);
  table.Set(-1, &quarter);
  EXPECT_EQ(level, 0.25f);
  EXPECT_EQ(table.Get(0), &flag);
  EXPECT_EQ(table.Get(3), &level);
  EXPECT_EQ(table.Get(4), nullptr);
  EXPECT_EQ(table.Get(-1), nullptr);
  EXPECT_EQ(table.Rows(), rows);
}

TEST(FxVariables, TypedParametersMatchTheScriptForms) {
  FXImage fx;
  fx.SetBlendMode(BlendMode::kInverseAlpha);
  EXPECT_EQ(fx.BlendMode, 5);
  // The script may store a number that names no mode; it is kept as it is.
  const int32_t unnamed = 9;
  // Index 4 sets the blend mode, and index 3 below sets the speed.
  fx.SetParam(4, &unnamed);
  EXPECT_EQ(fx.BlendMode, 9);
  fx.SetSpeed(2.5f);
  EXPECT_EQ(fx.Speed, 2.5f);
  const float speed = -1.0f;
  fx.SetParam(3, &speed);
  EXPECT_EQ(fx.Speed, -1.0f);
}

}  // namespace
