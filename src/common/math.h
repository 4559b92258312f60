#pragma once
// Matrix, vector and quaternion helpers with the conventions the rest of the system uses:
// row vectors (a point p becomes p x M; A x B applies A first), left-handed coordinates,
// clip-space depth 0..1. Each function follows the published definition of its namesake in the
// common Direct3D math library, so scene files and effects computed against those formulas give
// the same numbers. All functions are pure; output may alias input unless stated.

namespace math {

struct Vector3 {
  float x = 0, y = 0, z = 0;
};


struct Matrix {
  float m[4][4];  // m[row][column]
  static Matrix Identity();
  bool operator==(const Matrix&) const = default;
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
};

Matrix MatrixMultiply(const Matrix& a, const Matrix& b);  // a x b
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixScaling(float x, float y, float z);
// Rotation from q used as given (not normalised): rows
// (1-2(y²+z²), 2(xy+zw), 2(xz-yw)), (2(xy-zw), 1-2(x²+z²), 2(yz+xw)), (2(xz+yw), 2(yz-xw), 1-2(x²+y²)).
Matrix MatrixRotationQuaternion(const Quaternion& q);
// View matrix looking from eye at target: z = normalize(at - eye), x = normalize(up x z),
// y = z x x; rows x, y, z as columns and the translation -(x·eye, y·eye, z·eye).
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
// Projection with vertical field of view fovY (radians): yScale = cot(fovY/2),
// xScale = yScale/aspect, z mapped to 0..1 between zNear and zFar, w = view z.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
// Inverse; false (and identity in *out) when the matrix is singular.
bool MatrixInverse(const Matrix& m, Matrix* out);
Matrix MatrixTranspose(const Matrix& m);

// q / |q|; a zero quaternion stays zero.
Quaternion QuaternionNormalize(const Quaternion& q);
// Spherical interpolation along the shorter arc: d = a·b, s = sign(d) (+1 when d >= 0); if
// 1 - |d| > 1.1920929e-7 then theta = atan2(sqrt(1 - d²), |d|), ka = sin((1-t)theta)/sin theta,
// kb = sin(t theta)/sin theta, else ka = 1 - t, kb = t; result ka·a + s·kb·b (not renormalised).
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

// (x, y, z, 1) x m, divided by the resulting w (w = 0 leaves the vector undivided).
Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m);
// (x, y, z, 0) x m: directions, no translation.
Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m);
Vector4 Vec4Transform(const Vector4& v, const Matrix& m);

float Vec3Dot(const Vector3& a, const Vector3& b);
Vector3 Vec3Cross(const Vector3& a, const Vector3& b);
Vector3 Vec3Normalize(const Vector3& v);  // zero stays zero
float Vec3Length(const Vector3& v);

}  // namespace math
