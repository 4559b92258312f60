#pragma once
// One mesh object of a loaded scene: its vertex-frame, position, rotation and scale tracks, the
// buffers drawing reads (current vertices, normals, texture-coordinate sets, world matrix), the
// per-material face groups, and the variables a performance changes. Every buffer is sized when
// the object is built; Update and the coordinate computations write in place and never
// allocate.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/math.h"
#include "render/resource_id.h"
#include "scene/deformation.h"
#include "scene/scene_file.h"
#include "scene/scene_variables.h"
#include "scene/track.h"

namespace scene {

// The six music levels (WAVE, WAVEFREQ1-5) that WaveXform reads.
struct MusicLevels {
  float level[6] = {0, 0, 0, 0, 0, 0};
};

// The faces of one material slot, in ascending order. materialId is the resource manager's id
// for the slot (none when it has none). Only slots that some face uses have a group, so a large
// material table costs nothing per object; groups come in slot order, which is the drawing
// order.
struct MaterialGroup {
  int32_t slot = 0;
  MaterialId materialId;
  std::vector<int32_t> faces;
};

using TexCoord = std::array<float, 2>;

class SceneObject {
 public:
  // Builds the object from its file record for a scene with `materialSlots` material slots and
  // the given duration (end - start time). Variables take their defaults. An object without
  // vertex frames rests with all its vertices at the origin; a track without keys leaves
  // position 0, rotation identity or scale 1. Texture coordinates fewer than the face corners
  // (0 < U < 3F) are completed with (0, 0); `uvsCompleted` tells the caller so.
  void Build(const SceneFileObject& record, int materialSlots, float duration, bool* uvsCompleted);

  // One time step at scene key time k: tracks (at the WaveXform time when it is on), world
  // matrix, then the MorphMode deformation at k.
  void Update(float keyTime, const MusicLevels& levels);

  // Sphere-map and flat-map coordinates for the view matrix: with M3 = rotation x view,
  // e(n) = ((n . column 1 of M3 + 1) / 2, (n . column 2 of M3 + 1) / 2). The sphere set (per
  // vertex normal, spread to face corners) is computed when `sphere` is set or RenderMode is
  // EnvMap; the flat set (per face normal) when `flat` is set or RenderMode is EnvMapFlat.
  // Nothing for an object without texture coordinates.
  void ComputeEnvironmentCoordinates(const math::Matrix& view, bool sphere, bool flat);

  // `value` points to the variable's stored form: int32 (combo), one byte (check box), the 4
  // bytes of an edit-box text, float (slider). Unknown indexes are ignored.
  void SetVariable(int index, const void* value);
  // The address of the stored value, the decimal text of XformChan for index 2 (a buffer of
  // this object, rewritten by each call), or null for an unknown index.
  const void* GetVariable(int index);

  // The music level WaveXform follows: XformChan clamped to the six levels.
  int MusicChannel() const;

  // ---- Read by drawing and tests ----
  std::string name;
  uint32_t colour = 0xFFFFFFFF;
  int vertexCount = 0;
  std::vector<SceneFileFace> faces;
  std::vector<TexCoord> fileUvs;  // as read (completed to 3F), empty when U = 0
  std::vector<TexCoord> baseUvs, sphereUvs, flatUvs;
  std::vector<math::Vector3> frames;  // K x V (frame 0 only, all zero, when K = 0)
  std::vector<math::Vector3> vertices;
  std::vector<math::Vector3> restFaceNormals, restVertexNormals;
  std::vector<math::Vector3> faceNormals, vertexNormals;
  std::vector<MaterialGroup> groups;  // one per material slot that has faces, in slot order

  LinearTrack frameTrack, positionTrack, rotationTrack, scaleTrack;
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
  float scale[3] = {1, 1, 1};
  math::Matrix translationMatrix = math::Matrix::Identity();
  math::Matrix rotationMatrix = math::Matrix::Identity();
  math::Matrix scaleMatrix = math::Matrix::Identity();
  math::Matrix world = math::Matrix::Identity();
  float duration = 0;
  float keyTime = 0;   // the time the tracks were last evaluated at
  float depthKey = 0;  // clip-space depth of the origin, for back-to-front drawing

  // Variables.
  int32_t renderMode = 0;
  uint8_t waveXform = 0;
  int32_t xformChan = 0;
  int32_t morphMode = 0;
  float morphScale = 1.0f, morphSpeed = 0.5f;
  float morphX = 0.25f, morphY = 0.25f, morphZ = 0.25f;

 private:
  void ComputeWorld();
  void ApplyMorph(bool fresh, float keyTime);
  void RecomputeFaceNormals(std::vector<math::Vector3>* out) const;

  char xformChanText_[16] = "0";
};

// Face normal of (a, b, c): (b - a) x (b - c), normalized; a degenerate face gives zero.
math::Vector3 FaceNormal(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c);

}  // namespace scene
