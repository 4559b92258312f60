/*
 * Deforms vertex arrays for the morph modes and computes gradient texture coordinates.
 * DeformBreathe scales each axis by its own factor, DeformTwist turns points about the Y axis, and
 * DeformWave turns each point by a rotation whose phase depends on its distance from a centre.
 * Every function reads from one set of arrays and writes to another. The clock sets every phase,
 * and the scale multiplies coordinates inside the phases, so a larger scale packs more ripples
 * into the same extent.
 */
#include "scene/deformation.h"

#include <algorithm>
#include <cmath>

#include "common/math.h"

namespace scene {

float MorphClock(float keyTime, float speed) { return keyTime * speed * 0.008333334f; }

void DeformBreathe(const math::Vector3* source, math::Vector3* out, int count,
                   const MorphParameters& p) {
  const float c = p.clock, s = p.scale;
  for (int i = 0; i < count; ++i) {
    const float x = source[i].x, y = source[i].y, z = source[i].z;
    // With the default MorphX of 0.25 the factor stays within 1 ± 0.125, so x ends between 0.875
    // and 1.125 of its source value.
    out[i].x = x * (1.0f + 0.5f * p.x * std::sin(0.35f * c + 0.174f * s * z));
    out[i].y = y * (1.0f + 0.5f * p.y * std::cos(0.46f * c + 0.13f * s * z));
    out[i].z = z * (1.0f + p.z * (0.3f * std::sin(0.57f * c + 0.192f * s * y) +
                                  0.2f * std::cos(0.25f * c + 0.154f * s * x)));
  }
}

void DeformTwist(const math::Vector3* source, math::Vector3* out, const math::Vector3* restNormals,
                 math::Vector3* normals, int count, const MorphParameters& p) {
  const float c = p.clock, s = p.scale;
  for (int i = 0; i < count; ++i) {
    const float x = source[i].x, y = source[i].y, z = source[i].z;
    // With the default MorphY and MorphZ of 0.25 the angle a lies within ±2 radians, and the
    // radial factor f below lies between 0.5 and 1.5.
    float a = 4.0f * (p.z * std::cos(0.1f * c + 0.014f * s * y) +
                      p.y * std::sin(0.12f * c + 0.01f * s * y));
    float f = 1.0f + 0.25f * (std::sin(0.37f * c + 0.0826f * s * y) +
                              std::cos(0.43f * c + 0.0756f * s * y));
    float ca = std::cos(a), sa = std::sin(a);
    out[i] = {f * (x * ca - z * sa), y, f * (z * ca + x * sa)};
    const math::Vector3& n = restNormals[i];
    normals[i] = {n.x * ca - n.z * sa, n.y, n.z * ca + n.x * sa};
  }
}

void GradientCoordinates(const math::Vector3* source, const SceneFileFace* faces, int faceCount,
                         std::array<float, 2>* uvs, float morphX) {
  const float h = 255.0f * morphX;
  for (int f = 0; f < faceCount; ++f) {
    for (int k = 0; k < 3; ++k) {
      float g = 0.0f;
      // Example: MorphX 0.5 gives H = 127.5, and y = 27.5 gives g = 100 / 127.5 ≈ 0.78. A y at or
      // above H gives 0, and a y at or below 0 gives 1. The test on h avoids dividing by zero.
      if (h != 0.0f) g = std::min(std::max(h - source[faces[f].corner[k]].y, 0.0f), h) / h;
      uvs[3 * f + k] = {g, g};
    }
  }
}

void DeformWave(const math::Vector3* source, math::Vector3* out, const math::Vector3* restNormals,
                math::Vector3* normals, int count, const MorphParameters& p,
                const math::Vector3& centre) {
  for (int i = 0; i < count; ++i) {
    const math::Vector3 point = source[i];
    math::Vector3 offset{point.x - centre.x, point.y - centre.y, point.z - centre.z};
    float d = math::Vec3Length(offset);
    // The phase lags with distance: at scale 1, a point 100 units from the centre follows what a
    // point at the centre does, 5 clock units later.
    float m = p.clock - 0.05f * p.scale * d;
    math::Quaternion q{std::sin(0.52f * m) * p.x * 0.57f, std::cos(1.44f * m) * p.y * 0.34f,
                       std::sin(0.94f * m) * p.z * 0.78f, 1.0f};
    math::Matrix r = math::MatrixRotationQuaternion(q);
    out[i] = math::Vec3TransformCoord(point, r);
    normals[i] = math::Vec3TransformNormal(restNormals[i], r);
  }
}

}  // namespace scene
