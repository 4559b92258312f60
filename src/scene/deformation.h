#pragma once
// The vertex deformations a scene object's MorphMode selects. Each reads an undeformed source
// (so effects never accumulate) and writes the deformed points, and for the turning effects the
// turned vertex normals. Pure maths on arrays: no allocation, no device.

#include <array>
#include <cstdint>
#include <vector>

#include "common/math.h"
#include "scene/scene_file.h"

namespace scene {

enum class MorphMode : int32_t { kNone = 0, kMorphA = 1, kMorphY = 2, kMorphG = 3, kMorphT = 4 };

struct MorphParameters {
  float clock = 0;                        // c = key time x MorphSpeed x 1/120 (see MorphClock)
  float scale = 1;                        // MorphScale
  float x = 0.25f, y = 0.25f, z = 0.25f;  // MorphX, MorphY, MorphZ
};

// key time x speed x 1/120, with 1/120 as the single-precision 0.008333334.
float MorphClock(float keyTime, float speed);

// "MorphA", a breathing of the three axes; normals are left alone.
void DeformBreathe(const math::Vector3* source, math::Vector3* out, int count,
                   const MorphParameters& p);

// "MorphY", a twist about the Y axis that varies with height. The normals are the rest normals
// turned by each vertex's angle (without the radial factor).
void DeformTwist(const math::Vector3* source, math::Vector3* out, const math::Vector3* restNormals,
                 math::Vector3* normals, int count, const MorphParameters& p);

// The "MorphG" height gradient: for every face corner, with y the source height of its vertex
// and H = 255 x MorphX, g = min(max(H - y, 0), H) / H, written as (g, g) to coordinate 3f + k.
// H = 0 gives (0, 0). `uvs` holds at least 3 x faceCount entries.
void GradientCoordinates(const math::Vector3* source, const SceneFileFace* faces, int faceCount,
                         std::array<float, 2>* uvs, float morphX);

// "MorphT", a wave travelling outward from `centre`: each point is turned by a rotation built
// from an unnormalized quaternion that depends on its distance; its normal is the rest normal
// turned by the same matrix, not renormalized.
void DeformWave(const math::Vector3* source, math::Vector3* out, const math::Vector3* restNormals,
                math::Vector3* normals, int count, const MorphParameters& p,
                const math::Vector3& centre);

}  // namespace scene
