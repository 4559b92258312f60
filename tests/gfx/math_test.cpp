// Matrix and quaternion helpers against hand-computed values.

#include <gtest/gtest.h>

#include <cmath>

#include "common/math.h"

namespace math {
namespace {

void ExpectMatrix(const Matrix& m, std::initializer_list<float> rowsFirst) {
  const float* want = rowsFirst.begin();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], want[i], 1e-5f) << "element " << i;
}

TEST(MathTest, LookAtFromBehindTheOriginIsATranslation) {
  ExpectMatrix(MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 0}),
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
  // Looking down +x from (5, 0, 0): view x is world -z, view z is world +x.
  Matrix m = MatrixLookAtLH({5, 0, 0}, {6, 0, 0}, {0, 1, 0});
  Vector3 p = Vec3TransformCoord({5, 0, 3}, m);  // 3 to the left of the eye
  EXPECT_NEAR(p.x, -3, 1e-5f);
  EXPECT_NEAR(p.z, 0, 1e-5f);
  p = Vec3TransformCoord({9, 0, 0}, m);  // 4 ahead
  EXPECT_NEAR(p.z, 4, 1e-5f);
}

TEST(MathTest, PerspectiveMapsNearToZeroAndFarToOne) {
  Matrix m = MatrixPerspectiveFovLH(3.14159265f / 2, 1.0f, 1.0f, 101.0f);
  ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0});
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 1}, m).z, 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 101}, m).z, 1.0f, 1e-6f);
  // Aspect 4/3 and 60 degrees: yScale = cot(30 deg) = sqrt(3), xScale = yScale * 3/4.
  Matrix scene = MatrixPerspectiveFovLH(3.14159265f / 3, 1.3333334f, 10.0f, 10000.0f);
  EXPECT_NEAR(scene.m[1][1], std::sqrt(3.0f), 1e-5f);
  EXPECT_NEAR(scene.m[0][0], std::sqrt(3.0f) * 0.75f, 1e-5f);
}

TEST(MathTest, ProductAppliesTheLeftMatrixFirst) {
  Matrix m = MatrixMultiply(MatrixTranslation(1, 0, 0), MatrixScaling(2, 3, 4));
  Vector3 p = Vec3TransformCoord({0, 1, 1}, m);
  EXPECT_FLOAT_EQ(p.x, 2);
  EXPECT_FLOAT_EQ(p.y, 3);
  EXPECT_FLOAT_EQ(p.z, 4);
}

TEST(MathTest, RotationFromQuaternionUsesTheInputAsGiven) {
  const float h = std::sqrt(0.5f);
  // 90 degrees about z: x goes to y.
  Vector3 p = Vec3TransformCoord({1, 0, 0}, MatrixRotationQuaternion({0, 0, h, h}));
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, 1, 1e-6f);
  // Not normalised: (0, 0, 2, 0) gives 1 - 2(z²) = -7 on the x and y diagonal.
  ExpectMatrix(MatrixRotationQuaternion({0, 0, 2, 0}),
               {-7, 0, 0, 0, 0, -7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

TEST(MathTest, TransformCoordDividesByW) {
  Matrix m = Matrix::Identity();
  m.m[0][3] = 1;  // w = x + 1
  Vector3 p = Vec3TransformCoord({2, 6, 9}, m);
  EXPECT_FLOAT_EQ(p.x, 2.0f / 3);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  EXPECT_FLOAT_EQ(p.z, 3.0f);
}

TEST(MathTest, QuaternionNormalizeAndSlerp) {
  Quaternion n = QuaternionNormalize({0, 3, 0, 4});
  EXPECT_FLOAT_EQ(n.y, 0.6f);
  EXPECT_FLOAT_EQ(n.w, 0.8f);
  Quaternion zero = QuaternionNormalize({0, 0, 0, 0});
  EXPECT_EQ(zero.w, 0.0f);

  const float h = std::sqrt(0.5f);
  // Halfway between identity and 180 degrees about z: 90 degrees about z.
  Quaternion q = QuaternionSlerp({0, 0, 0, 1}, {0, 0, 1, 0}, 0.5f);
  EXPECT_NEAR(q.z, h, 1e-6f);
  EXPECT_NEAR(q.w, h, 1e-6f);
  // Opposite signs take the shorter arc: q and -q are the same rotation.
  q = QuaternionSlerp({0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f);
  EXPECT_NEAR(q.z, std::sin(3.14159265f / 8), 1e-6f);
  EXPECT_NEAR(q.w, std::cos(3.14159265f / 8), 1e-6f);
  // Within 1.1920929e-7 of parallel the blend is linear: (1 - t) a + s t b, not renormalised.
  q = QuaternionSlerp({0, 0, 0, 1}, {0, 0, 0, -1}, 0.25f);
  EXPECT_FLOAT_EQ(q.w, 1.0f);
  q = QuaternionSlerp({0, 0, 0, 1}, {0, 0, 0, 2}, 0.5f);  // d = 2, |d| > 1: linear
  EXPECT_FLOAT_EQ(q.w, 1.5f);
}

TEST(MathTest, InverseUndoesTheMatrix) {
  Matrix m = MatrixMultiply(MatrixScaling(2, 4, 8), MatrixTranslation(1, 2, 3));
  Matrix inverse;
  ASSERT_TRUE(MatrixInverse(m, &inverse));
  Vector3 p = Vec3TransformCoord(Vec3TransformCoord({5, 6, 7}, m), inverse);
  EXPECT_NEAR(p.x, 5, 1e-5f);
  EXPECT_NEAR(p.y, 6, 1e-5f);
  EXPECT_NEAR(p.z, 7, 1e-5f);
  EXPECT_FALSE(MatrixInverse(MatrixScaling(0, 1, 1), &inverse));
}

}  // namespace
}  // namespace math
