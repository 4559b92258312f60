/*
 * Matrix and vector helpers in the row-vector convention: Vec4Transform multiplies a row vector on
 * the left, so translation sits in row 3, and MatrixMultiply(a, b) applies a first, then b.
 * Left-handed look-at and perspective builders make view and projection matrices, and quaternion
 * helpers rotate and interpolate.
 */
#include "common/math.h"

#include <cmath>

namespace math {

Matrix Matrix::Identity() {
  Matrix r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
  return r;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
  // Left uninitialised because the loop writes all sixteen entries.
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

Matrix MatrixTranslation(float x, float y, float z) {
  Matrix r = Matrix::Identity();
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

Matrix MatrixScaling(float x, float y, float z) {
  Matrix r{};
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  r.m[3][3] = 1.0f;
  return r;
}

// Expects a unit quaternion. For q = (0, 0, sin 45°, cos 45°), a quarter turn about z, row 0
// becomes (0, 1, 0), so the x axis maps to y.
Matrix MatrixRotationQuaternion(const Quaternion& q) {
  Matrix r = Matrix::Identity();
  r.m[0][0] = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
  r.m[0][1] = 2.0f * (q.x * q.y + q.z * q.w);
  r.m[0][2] = 2.0f * (q.x * q.z - q.y * q.w);
  r.m[1][0] = 2.0f * (q.x * q.y - q.z * q.w);
  r.m[1][1] = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  r.m[1][2] = 2.0f * (q.y * q.z + q.x * q.w);
  r.m[2][0] = 2.0f * (q.x * q.z + q.y * q.w);
  r.m[2][1] = 2.0f * (q.y * q.z - q.x * q.w);
  r.m[2][2] = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  return r;
}

// z points from eye to at, x = up × z and y = z × x. The axes fill the first three columns, and
// row 3 holds the eye's negated projections on them, so the eye maps to the origin. When up is
// parallel to the view direction, the cross product is zero and Vec3Normalize gives a zero axis.
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
  Vector3 z = Vec3Normalize({at.x - eye.x, at.y - eye.y, at.z - eye.z});
  Vector3 x = Vec3Normalize(Vec3Cross(up, z));
  Vector3 y = Vec3Cross(z, x);
  Matrix r = Matrix::Identity();
  r.m[0][0] = x.x;
  r.m[1][0] = x.y;
  r.m[2][0] = x.z;
  r.m[0][1] = y.x;
  r.m[1][1] = y.y;
  r.m[2][1] = y.z;
  r.m[0][2] = z.x;
  r.m[1][2] = z.y;
  r.m[2][2] = z.z;
  r.m[3][0] = -Vec3Dot(x, eye);
  r.m[3][1] = -Vec3Dot(y, eye);
  r.m[3][2] = -Vec3Dot(z, eye);
  return r;
}

// m[2][3] copies view depth into w, so after the divide, depth zNear maps to 0 and zFar to 1. With
// fovY = π/2 and aspect 4/3, yScale is 1 and xScale is 0.75.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
  Matrix r{};
  float yScale = 1.0f / std::tan(fovY / 2.0f);
  float xScale = yScale / aspect;
  r.m[0][0] = xScale;
  r.m[1][1] = yScale;
  r.m[2][2] = zFar / (zFar - zNear);
  r.m[2][3] = 1.0f;
  r.m[3][2] = -zNear * zFar / (zFar - zNear);
  return r;
}

Matrix MatrixTranspose(const Matrix& m) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
  return r;
}

// Reduces the augmented matrix [m | I] one column at a time, moving the row with the largest entry
// up as pivot. When the right half has become the inverse, it is narrowed to float.
bool MatrixInverse(const Matrix& m, Matrix* out) {
  // Gauss-Jordan elimination with partial pivoting, in double for a stable result.
  double a[4][8];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m.m[i][j];
      a[i][j + 4] = i == j ? 1.0 : 0.0;
    }
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int row = col + 1; row < 4; ++row)
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
    // A pivot below 1e-30 counts as singular: out becomes the identity and the call returns false.
    if (std::fabs(a[pivot][col]) < 1e-30) {
      *out = Matrix::Identity();
      return false;
    }
    if (pivot != col)
      for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
    double inv = 1.0 / a[col][col];
    for (int j = 0; j < 8; ++j) a[col][j] *= inv;
    for (int row = 0; row < 4; ++row) {
      if (row == col) continue;
      double f = a[row][col];
      if (f == 0.0) continue;
      for (int j = 0; j < 8; ++j) a[row][j] -= f * a[col][j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = static_cast<float>(a[i][j + 4]);
  return true;
}

Quaternion QuaternionNormalize(const Quaternion& q) {
  float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A zero quaternion returns zeros rather than dividing by zero.
  if (length == 0.0f) return {0, 0, 0, 0};
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

// d is the cosine of the angle between the inputs. A negative d flips b, so the path takes the
// shorter arc. Within float epsilon of ±1, sinTheta is near zero and plain linear weights are
// used. t = 0 gives a, and the result is not renormalised.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t) {
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  float sign = d >= 0.0f ? 1.0f : -1.0f;
  float absD = std::fabs(d);
  float ka, kb;
  if (1.0f - absD > 1.1920929e-7f) {
    float theta = std::atan2(std::sqrt(1.0f - d * d), absD);
    float sinTheta = std::sin(theta);
    ka = std::sin((1.0f - t) * theta) / sinTheta;
    kb = std::sin(t * theta) / sinTheta;
  } else {
    ka = 1.0f - t;
    kb = t;
  }
  kb *= sign;
  return {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
}

Vector4 Vec4Transform(const Vector4& v, const Matrix& m) {
  return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0],
          v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1],
          v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2],
          v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3]};
}

Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m) {
  Vector4 r = Vec4Transform({v.x, v.y, v.z, 1.0f}, m);
  // A w of zero returns x, y and z undivided rather than dividing by zero.
  if (r.w == 0.0f) return {r.x, r.y, r.z};
  return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m) {
  // w is 0, so the matrix's translation row has no effect on the direction.
  Vector4 r = Vec4Transform({v.x, v.y, v.z, 0.0f}, m);
  return {r.x, r.y, r.z};
}

float Vec3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 Vec3Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Vec3Length(const Vector3& v) { return std::sqrt(Vec3Dot(v, v)); }

Vector3 Vec3Normalize(const Vector3& v) {
  float length = Vec3Length(v);
  if (length == 0.0f) return {0, 0, 0};
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace math
