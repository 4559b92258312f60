// The cube grid's heights, variables and geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/random.h"
#include "fx/fx_cube_grid.h"

namespace {

struct Geometry {
  std::vector<CubeGridVertex> vertices;
  std::vector<uint16_t> indices;
};

Geometry Build(const FXCubeGrid& grid) {
  Geometry g;
  g.vertices.resize(static_cast<size_t>(grid.BoxCount()) * kCubeGridVerticesPerBox);
  g.indices.resize(static_cast<size_t>(grid.BoxCount()) * kCubeGridIndicesPerBox);
  grid.BuildGeometry(g.vertices.data(), g.indices.data());
  return g;
}

TEST(CubeGrid, LoadDrawsOneHeightPerBoxFromTheSharedSequence) {
  RandomReset();
  RandomNext();  // something else drew first: the heights follow on from it
  FXCubeGrid grid;
  ASSERT_TRUE(grid.Load(nullptr));
  EXPECT_EQ(grid.Length, 9999.0f);
  ASSERT_EQ(grid.Heights.size(), 900u);

  RandomReset();
  RandomNext();
  for (float height : grid.Heights) ASSERT_EQ(height, static_cast<float>((RandomNext() & 31) + 50));
  EXPECT_NE(*std::min_element(grid.Heights.begin(), grid.Heights.end()),
            *std::max_element(grid.Heights.begin(), grid.Heights.end()));

  // Reset and Update leave the field alone.
  const std::vector<float> heights = grid.Heights;
  grid.Reset();
  grid.Update(StepOf(1.0f));
  EXPECT_EQ(grid.Heights, heights);
  RandomReset();
}

TEST(CubeGrid, VariablesMoveTheCamera) {
  FXCubeGrid grid;
  grid.Load(nullptr);
  EXPECT_FLOAT_EQ(grid.Fov, 60.0f / 255.0f);
  float eye[3];
  grid.Eye(eye);
  EXPECT_EQ(eye[0], 512.0f);
  EXPECT_EQ(eye[1], 512.0f);
  EXPECT_EQ(eye[2], 512.0f);
  // The projection is built with Fov x 180 / 3.14 passed as radians (about 13.49 for the
  // default), aspect 4 / 3: y scale cot(angle / 2), x scale that / (4 / 3).
  const double angle = (60.0 / 255.0) * (180.0 / 3.14);
  const double yScale = 1.0 / std::tan(angle / 2);
  const math::Matrix projection = grid.ProjectionMatrix();
  EXPECT_NEAR(projection.m[1][1], yScale, 1e-4 * std::fabs(yScale));
  EXPECT_NEAR(projection.m[0][0], yScale * 0.75, 1e-4 * std::fabs(yScale));

  const float half = 0.5f, fov = 0.1f, z = 0.0f;
  grid.SetVariable(-1, 0, 1, &half);
  grid.SetVariable(3, 7, 0, &fov);  // class and index numbers do not matter
  grid.SetVariable(-1, 0, 3, &z);
  grid.SetVariable(-1, 0, 4, &half);
  grid.Eye(eye);
  EXPECT_EQ(eye[0], 0.0f);
  EXPECT_EQ(eye[1], 512.0f);
  EXPECT_EQ(eye[2], -512.0f);
  EXPECT_EQ(grid.Fov, 0.1f);
  EXPECT_EQ(grid.GetVariable(-1, 0, 1), &grid.X);
  EXPECT_EQ(grid.GetVariable(-1, 0, 4), nullptr);

  const VariableInfo* table = grid.GetVariableTable(5);
  const char* names[] = {"Fov", "X", "Y", "Z"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(table[i].Kind, SLIDER);
    EXPECT_EQ(table[i].Index, i);
    EXPECT_STREQ(table[i].Name, names[i]);
    EXPECT_EQ(table[i].Flag, 1);
  }
  EXPECT_EQ(table[4].Kind, VAR_END);
  EXPECT_EQ(grid.GetVariableTable(-1), table);
}

TEST(CubeGrid, TopColourGoesFromWhiteToRedWithHeight) {
  EXPECT_EQ(FXCubeGrid::TopColor(50.0f), 0x80FFFFFFu);
  EXPECT_EQ(FXCubeGrid::TopColor(51.0f), 0x80FFF7F7u);
  EXPECT_EQ(FXCubeGrid::TopColor(81.0f), 0x80FF0707u);
  EXPECT_EQ(FXCubeGrid::TopColor(66.9f), 0x80FF7F7Fu);  // 16.9 truncates to 16: A = 128
}

TEST(CubeGrid, GeometryHoldsEightCornersAndTwelveTrianglesPerBox) {
  FXCubeGrid grid;
  grid.Load(nullptr);
  grid.Heights.front() = 81.0f;
  grid.Heights.back() = 50.0f;
  const Geometry g = Build(grid);
  EXPECT_EQ(g.vertices.size(), 7200u);
  EXPECT_EQ(g.indices.size(), 32400u);
  EXPECT_EQ(grid.BoxCount() * kCubeGridTrianglesPerBox, 10800);

  // Box (row i, column j): footprint from ((j - 15) x 12.5, (i - 15) x 12.5), 10 on a side
  // (10 + a gap of 2.5 apart), corners 0-3 on the floor in black, 4-7 at its height in the top
  // colour; the indices of each box follow the same pattern 8 vertices further on. Row 0,
  // column 0 thus spans -187.5..-177.5, and row 29, column 29 175..185.
  const uint16_t pattern[36] = {0, 2, 1, 2, 3, 1, 4, 5, 7, 4, 7, 6, 6, 7, 3, 6, 3, 2,
                                7, 5, 1, 7, 1, 3, 5, 4, 0, 5, 0, 1, 4, 6, 2, 4, 2, 0};
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) {
      const int box = i * 30 + j;
      SCOPED_TRACE("row " + std::to_string(i) + ", column " + std::to_string(j));
      const float x0 = (j - 15) * 12.5f, y0 = (i - 15) * 12.5f;
      const float height = grid.Heights[box];
      const uint32_t fade =
          255u - ((static_cast<uint32_t>(static_cast<int>(height - 50)) << 3) % 256);
      const uint32_t top = 0x80FF0000u | fade << 8 | fade;
      const CubeGridVertex* v = &g.vertices[box * 8];
      for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(v[k].x, x0 + (k & 1 ? 10.0f : 0.0f)) << k;
        ASSERT_EQ(v[k].y, y0 + (k & 2 ? 10.0f : 0.0f)) << k;
        ASSERT_EQ(v[k].z, k < 4 ? 0.0f : height) << k;
        ASSERT_EQ(v[k].diffuse, k < 4 ? 0xFF000000u : top) << k;
      }
      for (int k = 0; k < 36; ++k) ASSERT_EQ(g.indices[box * 36 + k], pattern[k] + 8 * box) << k;
    }
  }
  // The two boxes given the extreme heights: red and white tops.
  EXPECT_EQ(g.vertices[7].diffuse, 0x80FF0707u);
  EXPECT_EQ(g.vertices[7192 + 7].diffuse, 0x80FFFFFFu);
}

// Every box is a closed solid: each edge of its twelve triangles is shared by exactly two of them,
// running once in each direction.
TEST(CubeGrid, EachBoxIsClosedAndConsistentlyWound) {
  FXCubeGrid grid;
  grid.Load(nullptr);
  const Geometry g = Build(grid);
  for (int box : {0, 457, 899}) {
    int directed[8][8] = {};
    for (int t = 0; t < 12; ++t) {
      const uint16_t* tri = &g.indices[box * 36 + t * 3];
      for (int e = 0; e < 3; ++e) {
        const int a = tri[e] - box * 8, b = tri[(e + 1) % 3] - box * 8;
        ASSERT_GE(a, 0);
        ASSERT_LT(a, 8);
        ++directed[a][b];
      }
    }
    for (int a = 0; a < 8; ++a) {
      for (int b = 0; b < 8; ++b) EXPECT_EQ(directed[a][b], directed[b][a] ? 1 : 0);
    }
  }
}

}  // namespace
