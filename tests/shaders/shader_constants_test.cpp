/*
 * Checks the shader constant table: a fixed index-to-name layout over one float block, lookup by
 * name, reads and writes that return byte counts, and the Init/Release life cycle. Each
 * ShaderConstants object owns its own block, so tests build one per fixture or locally and call
 * Init before any access. Out-of-range indexes and access after Release are expected to fail with
 * a zero or null result and an "ERR: " log line, leaving caller memory untouched.
 */
#include "render/shader_constants.h"

#include <gtest/gtest.h>

#include <string>

#include "common/log.h"

namespace {

class ShaderConstantsTest : public ::testing::Test {
 protected:
  // Init and Release bracket every fixture test, so each test starts from a freshly zeroed block.
  void SetUp() override { constants_.Init(); }
  void TearDown() override { constants_.Release(); }
  ShaderConstants constants_;
};

TEST_F(ShaderConstantsTest, FreshTableHoldsScreenMetricsAndZeros) {
  float out[16];
  // A scalar read reports 4 bytes; the two expected values are the reciprocals of 640 and 480.
  EXPECT_EQ(constants_.GetConstant(CONST_INVSCREENW, out), 4);
  EXPECT_FLOAT_EQ(out[0], 0.0015625f);
  EXPECT_EQ(constants_.GetConstant(CONST_INVSCREENH, out), 4);
  EXPECT_FLOAT_EQ(out[0], 0.0020833334f);
  const float* block = constants_.ConstantData(0);
  // Only the first two floats hold the screen values; everything from float 2 on must start at
  // zero.
  for (int i = 2; i < kConstantBlockFloats; ++i) ASSERT_EQ(block[i], 0.0f) << "float " << i;
}

TEST_F(ShaderConstantsTest, LayoutFollowsTheTable) {
  struct Row {
    int index;
    const char* name;
    int first;
    int count;
  };
  // Scalars and four-float vectors pack back to back: VIEWPOSITION at float 12 pushes
  // VIEWDIRECTION to 16, and each 16-float matrix after it starts 16 later, so WORLDVIEWPROJECTION
  // ends at float 99 and RAND1 starts at 100.
  const Row rows[] = {{0, "INVSCREENW", 0, 1},
                      {5, "WAVE", 5, 1},
                      {10, "WAVEFREQ5", 10, 1},
                      {11, "FOV", 11, 1},
                      {12, "VIEWPOSITION", 12, 4},
                      {13, "VIEWDIRECTION", 16, 4},
                      {14, "VIEW", 20, 16},
                      {15, "PROJECTION", 36, 16},
                      {16, "VIEWPROJECTION", 52, 16},
                      {17, "WORLD", 68, 16},
                      {18, "WORLDVIEWPROJECTION", 84, 16},
                      {19, "RAND1", 100, 1},
                      {22, "RAND4", 103, 1},
                      {23, "VAR1", 104, 1},
                      {38, "VAR16", 119, 1}};
  for (const Row& row : rows) {
    EXPECT_STREQ(ConstantName(row.index), row.name);
    EXPECT_EQ(ConstantFirstFloat(row.index), row.first) << row.name;
    EXPECT_EQ(ConstantFloatCount(row.index), row.count) << row.name;
    // ConstantData must point into the one block at the row's first float, so the pointer is
    // compared, not the contents.
    EXPECT_EQ(constants_.ConstantData(row.index), constants_.ConstantData(0) + row.first) << row.name;
    EXPECT_EQ(FindConstant(row.name), row.index);
  }
  for (int n = 1; n <= 16; ++n) {
    // VARn sits at index 22 + n and float 103 + n, e.g. VAR16 at index 38 and float 119.
    EXPECT_EQ(FindConstant(("VAR" + std::to_string(n)).c_str()), 22 + n);
    EXPECT_EQ(ConstantFirstFloat(22 + n), 103 + n);
  }
}

TEST_F(ShaderConstantsTest, FindConstantMatchesWholeNamesWithoutCase) {
  EXPECT_EQ(FindConstant("worldviewprojection"), 18);
  EXPECT_EQ(FindConstant("SinTime"), 4);
  // Matching ignores case but needs the whole name: WAVEFREQ6 lies past the table, VAR lacks its
  // number, V_Var1 has extra text, and empty or null names give -1.
  EXPECT_EQ(FindConstant("WAVEFREQ6"), -1);
  EXPECT_EQ(FindConstant(""), -1);
  EXPECT_EQ(FindConstant("V_Var1"), -1);
  EXPECT_EQ(FindConstant("VAR"), -1);
  EXPECT_EQ(FindConstant(nullptr), -1);
}

TEST_F(ShaderConstantsTest, MatrixRoundTripsAndScalarTouchesOneFloat) {
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = 1.5f + i;
  // SetConstant and GetConstant return the bytes moved, 16 floats times 4 for a matrix.
  EXPECT_EQ(constants_.SetConstant(CONST_VIEW, m), 64);
  float out[16] = {};
  EXPECT_EQ(constants_.GetConstant(CONST_VIEW, out), 64);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], m[i]);

  const float t = 7.25f;
  EXPECT_EQ(constants_.SetConstant(CONST_TIME, &t), 4);
  const float* block = constants_.ConstantData(0);
  // TIME lives at float 3; its neighbours at 2 and 4 stay zero, so a scalar write touches one
  // float only.
  EXPECT_EQ(block[3], 7.25f);
  EXPECT_EQ(block[2], 0.0f);
  EXPECT_EQ(block[4], 0.0f);
  // For the last VAR at float 119 the test expects 480 - 119 = 361 floats left to the end.
  EXPECT_EQ(constants_.ConstantFloatsAvailable(CONST_VAR1 + 15), 480 - 119);
}

TEST(ShaderConstantsContexts, TwoBlocksAreIndependent) {
  ShaderConstants first, second;
  first.Init();
  second.Init();
  const float a = 0.25f, b = 0.75f;
  first.SetConstant(CONST_TIME, &a);
  second.SetConstant(CONST_TIME, &b);
  float out = 0.0f;
  first.GetConstant(CONST_TIME, &out);
  EXPECT_EQ(out, 0.25f);
  second.GetConstant(CONST_TIME, &out);
  EXPECT_EQ(out, 0.75f);
  second.Release();
  // Releasing one table must leave another's block and initialised state as they were.
  EXPECT_TRUE(first.IsInitialised());
  EXPECT_EQ(first.GetConstant(CONST_TIME, &out), 4);
}

TEST_F(ShaderConstantsTest, OutOfRangeIndexesAreRejectedAndLogged) {
  float sentinel[16];
  for (float& f : sentinel) f = 99.0f;
  // -1, one past the last index (39) and a far value must each be refused by all three accessors
  // and logged.
  for (int index : {-1, 39, 1000}) {
    LogCaptureBegin();
    EXPECT_EQ(constants_.SetConstant(index, sentinel), 0);
    EXPECT_EQ(constants_.GetConstant(index, sentinel), 0);
    EXPECT_EQ(constants_.ConstantData(index), nullptr);
    EXPECT_NE(LogCaptureEnd().find("ERR: "), std::string::npos);
  }
  // Refused reads must not write into the caller's buffer.
  for (float f : sentinel) EXPECT_EQ(f, 99.0f);
  const float* block = constants_.ConstantData(0);
  for (int i = 2; i < kConstantBlockFloats; ++i) ASSERT_EQ(block[i], 0.0f);
}

TEST(ShaderConstantsLifecycle, ReleasedTableRejectsAccessAndReinitZeroes) {
  ShaderConstants constants_;
  constants_.Init();
  const float v = 3.0f;
  constants_.SetConstant(CONST_ALPHA, &v);
  constants_.Release();
  constants_.Release();  // a second release does nothing
  LogCaptureBegin();
  EXPECT_EQ(constants_.SetConstant(CONST_ALPHA, &v), 0);
  EXPECT_EQ(constants_.ConstantData(CONST_ALPHA), nullptr);
  // The log from post-release access is captured only to keep it quiet; the results are what is
  // checked.
  LogCaptureEnd();
  constants_.Init();
  float out = -1.0f;
  constants_.GetConstant(CONST_ALPHA, &out);
  // Init after Release zeroes the block again, so the earlier ALPHA value is gone.
  EXPECT_EQ(out, 0.0f);
  constants_.Release();
}

}  // namespace
