/*
 * Turns one object's file record into drawable state and moves it through time. Build copies
 * faces, texture coordinates and vertex frames, loads the four tracks, derives rest normals from
 * frame 0, groups faces by material slot and composes the world matrix. Update evaluates each
 * track that has two or more keys, rebuilds the world matrix when a transform moved and runs the
 * selected deformation. ComputeEnvironmentCoordinates then fills the view-dependent texture sets,
 * and SetVariable and GetVariable exchange variables by index.
 */
#include "scene/scene_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace scene {

namespace {

math::Vector3 Scaled(const math::Vector3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }

// v x 1/|v|; zero (never NaN) for a vector without length.
math::Vector3 Unit(const math::Vector3& v) {
  float length = math::Vec3Length(v);
  // The negated test also catches a NaN length and the finite check an infinite one, so the result
  // is zero rather than a vector of NaNs.
  if (!(length > 0.0f) || !std::isfinite(length)) return {0, 0, 0};
  return Scaled(v, 1.0f / length);
}

}  // namespace

math::Vector3 FaceNormal(const math::Vector3& a, const math::Vector3& b, const math::Vector3& c) {
  math::Vector3 u{b.x - a.x, b.y - a.y, b.z - a.z};
  // v runs from c to b, not from b to c, which fixes the normal's side: for a (0,0,0), b (1,0,0),
  // c (0,1,0), u = (1,0,0), v = (1,-1,0) and the normal is (0,0,-1).
  math::Vector3 v{b.x - c.x, b.y - c.y, b.z - c.z};
  return Unit(math::Vec3Cross(u, v));
}

void SceneObject::Build(const SceneFileObject& record, int materialSlots, float sceneDuration,
                        bool* uvsCompleted) {
  // Every Build resets the performance variables, so rebuilding an object drops whatever was set
  // on it.
  renderMode = 0;
  waveXform = 0;
  xformChan = 0;
  morphMode = 0;
  morphScale = 1.0f;
  morphSpeed = 0.5f;
  morphX = morphY = morphZ = 0.25f;
  std::snprintf(xformChanText_, sizeof xformChanText_, "0");

  name = record.name;
  colour = 0xFFFFFFFF;  // the stored colour has no effect: vertices are opaque white
  vertexCount = record.vertexCount;
  faces = record.faces;
  duration = sceneDuration;
  keyTime = 0;
  depthKey = 0;

  size_t corners = faces.size() * 3;
  fileUvs.assign(record.uvs.begin(), record.uvs.end());
  *uvsCompleted = !fileUvs.empty() && fileUvs.size() < corners;
  // For two faces (6 corners) and 4 stored coordinates, two (0, 0) pairs are appended; zero
  // coordinates stay empty and mark the object untextured, and 6 or more are kept as read.
  if (*uvsCompleted) fileUvs.resize(corners, TexCoord{0, 0});
  baseUvs = fileUvs;
  sphereUvs.assign(fileUvs.size(), TexCoord{0, 0});
  flatUvs.assign(fileUvs.size(), TexCoord{0, 0});

  size_t frameCount = record.frameTimes.size();
  frameTrack.Init(TrackKind::kTimeOnly, static_cast<int>(frameCount));
  for (uint32_t time : record.frameTimes) frameTrack.AddKey(static_cast<float>(time));
  if (frameCount > 0) {
    frames = record.framePoints;
  } else {
    frames.assign(vertexCount, math::Vector3{});
  }
  vertices.assign(frames.begin(), frames.begin() + vertexCount);

  // The current position, rotation and scale start as the first key stores them (a rotation
  // not normalized), or as none.
  position[0] = position[1] = position[2] = 0.0f;
  BuildTrack(positionTrack, record.position);
  // Update re-evaluates a track only when it has two or more keys, so with a single key this first
  // value is what the object keeps.
  if (!record.position.values.empty()) std::copy_n(record.position.values[0].begin(), 3, position);
  rotation[0] = rotation[1] = rotation[2] = 0.0f;
  rotation[3] = 1.0f;
  BuildTrack(rotationTrack, record.rotation);
  if (!record.rotation.values.empty()) std::copy_n(record.rotation.values[0].begin(), 4, rotation);
  scale[0] = scale[1] = scale[2] = 1.0f;
  BuildTrack(scaleTrack, record.scale);
  if (!record.scale.values.empty()) std::copy_n(record.scale.values[0].begin(), 3, scale);

  // Rest normals from frame 0. A vertex no face uses, and a face without area, get zero.
  restFaceNormals.resize(faces.size());
  RecomputeFaceNormals(&restFaceNormals);
  std::vector<math::Vector3> sums(vertexCount);
  std::vector<int> uses(vertexCount, 0);
  for (size_t f = 0; f < faces.size(); ++f) {
    const uint16_t* c = faces[f].corner;
    for (int k = 0; k < 3; ++k) {
      // A face naming one vertex at two corners counts once for it.
      if ((k > 0 && c[k] == c[0]) || (k > 1 && c[k] == c[1])) continue;
      // For the face (5, 5, 7), corner 1 is skipped, so vertices 5 and 7 each gain this face's
      // normal once.
      math::Vector3& sum = sums[c[k]];
      sum = {sum.x + restFaceNormals[f].x, sum.y + restFaceNormals[f].y,
             sum.z + restFaceNormals[f].z};
      ++uses[c[k]];
    }
  }
  restVertexNormals.resize(vertexCount);
  for (int v = 0; v < vertexCount; ++v) {
    // The mean of the adjacent face normals is normalized again, since unit vectors at an angle
    // average to something shorter; opposite normals that cancel also give zero.
    restVertexNormals[v] =
        uses[v] > 0 ? Unit(Scaled(sums[v], 1.0f / static_cast<float>(uses[v]))) : math::Vector3{};
  }
  faceNormals = restFaceNormals;
  vertexNormals = restVertexNormals;

  // Faces whose slot is outside the table belong to no group and are never drawn.
  std::vector<std::pair<int32_t, int32_t>> slotFaces;  // (slot, face), sorted below
  for (size_t f = 0; f < faces.size(); ++f) {
    if (faces[f].material < materialSlots) {
      slotFaces.emplace_back(faces[f].material, static_cast<int32_t>(f));
    }
  }
  // Pairs sort by slot and then by face index, so each group's faces come out ascending: materials
  // [2, 0, 2] with three slots give slot 0 {1} and slot 2 {0, 2}.
  std::sort(slotFaces.begin(), slotFaces.end());
  groups.clear();
  for (const auto& [slot, face] : slotFaces) {
    if (groups.empty() || groups.back().slot != slot) groups.push_back(MaterialGroup{slot, -1, {}});
    groups.back().faces.push_back(face);
  }

  translationMatrix = math::MatrixTranslation(position[0], position[1], position[2]);
  rotationMatrix =
      math::MatrixRotationQuaternion({rotation[0], rotation[1], rotation[2], rotation[3]});
  scaleMatrix = math::MatrixScaling(scale[0], scale[1], scale[2]);
  ComputeWorld();
}

void SceneObject::ComputeWorld() {
  // In the row-vector order the renderer uses (world x view x projection), a point is scaled
  // first, then rotated, then translated.
  world =
      math::MatrixMultiply(math::MatrixMultiply(scaleMatrix, rotationMatrix), translationMatrix);
}

void SceneObject::RecomputeFaceNormals(std::vector<math::Vector3>* out) const {
  for (size_t f = 0; f < faces.size(); ++f) {
    const uint16_t* c = faces[f].corner;
    (*out)[f] = FaceNormal(vertices[c[0]], vertices[c[1]], vertices[c[2]]);
  }
}

// For example XformChan 9 reads level 5 and -3 reads level 0, so any number typed in the edit box
// indexes the six levels in range.
int SceneObject::MusicChannel() const { return std::clamp(xformChan, 0, 5); }

void SceneObject::Update(float sceneKeyTime, const MusicLevels& levels) {
  float a = sceneKeyTime;
  // With WaveXform on, the music level picks the track time: level 0.5 gives 0.6 x duration, and
  // only the upper side is capped, at the full duration.
  if (waveXform) {
    float v = levels.level[MusicChannel()] * 1.2f;
    if (v > 1.0f) v = 1.0f;
    a = v * duration;
  }
  keyTime = a;

  bool fresh = false;
  // Tracks with fewer than two keys are skipped here and keep the values Build gave them; the
  // frame track writes the blended shape straight into vertices.
  if (frameTrack.GetKeyCount() >= 2) {
    frameTrack.SetTime(a);
    frameTrack.GetValues(frames.data(), vertices.data(), vertexCount);
    fresh = true;
  }
  bool changed = false;
  if (positionTrack.GetKeyCount() >= 2) {
    positionTrack.SetTime(a);
    positionTrack.GetValue(position);
    translationMatrix = math::MatrixTranslation(position[0], position[1], position[2]);
    changed = true;
  }
  if (rotationTrack.GetKeyCount() >= 2) {
    rotationTrack.SetTime(a);
    rotationTrack.GetValue(rotation);
    rotationMatrix =
        math::MatrixRotationQuaternion({rotation[0], rotation[1], rotation[2], rotation[3]});
    changed = true;
  }
  if (scaleTrack.GetKeyCount() >= 2) {
    scaleTrack.SetTime(a);
    scaleTrack.GetValue(scale);
    scaleMatrix = math::MatrixScaling(scale[0], scale[1], scale[2]);
    changed = true;
  }
  if (changed) ComputeWorld();
  // The deformation clock runs on the scene time even when WaveXform moved the tracks to a
  // music-driven time.
  if (morphMode != static_cast<int32_t>(MorphMode::kNone)) ApplyMorph(fresh, sceneKeyTime);
}

// The source of a deformation is the shape the tracks gave this update (when the frames moved)
// or frame 0, so every update deforms the undeformed shape afresh.
void SceneObject::ApplyMorph(bool fresh, float sceneKeyTime) {
  // When fresh, source and destination are the same buffer, so the deformers transform the
  // vertices in place.
  const math::Vector3* source = fresh ? vertices.data() : frames.data();
  MorphParameters p;
  p.clock = MorphClock(sceneKeyTime, morphSpeed);
  p.scale = morphScale;
  p.x = morphX;
  p.y = morphY;
  p.z = morphZ;
  switch (static_cast<MorphMode>(morphMode)) {
    case MorphMode::kMorphA:
      // MorphA is given no normals and returns before the face normals are recomputed, so
      // faceNormals and vertexNormals keep their last values.
      DeformBreathe(source, vertices.data(), vertexCount, p);
      return;
    case MorphMode::kMorphG:
      // MorphG first regenerates baseUvs from the source shape and MorphX, when the object has
      // coordinates, and then also twists like MorphY.
      if (!baseUvs.empty()) {
        GradientCoordinates(source, faces.data(), static_cast<int>(faces.size()), baseUvs.data(),
                            morphX);
      }
      [[fallthrough]];
    case MorphMode::kMorphY:
      DeformTwist(source, vertices.data(), restVertexNormals.data(), vertexNormals.data(),
                  vertexCount, p);
      break;
    case MorphMode::kMorphT: {
      math::Vector3 centre{position[0], position[1], position[2]};
      DeformWave(source, vertices.data(), restVertexNormals.data(), vertexNormals.data(),
                 vertexCount, p, centre);
      break;
    }
    default:
      return;
  }
  // Each vertex turns by its own angle, so no single turn fits a face: face normals (used by
  // flat environment mapping) follow the deformed shape instead.
  RecomputeFaceNormals(&faceNormals);
}

void SceneObject::ComputeEnvironmentCoordinates(const math::Matrix& view, bool sphere, bool flat) {
  if (fileUvs.empty()) return;
  // Only the rotation is combined with the view: normals are directions, so a translation would
  // shift them and a scale would stretch them.
  math::Matrix m = math::MatrixMultiply(rotationMatrix, view);
  // e maps the first two view-space components from [-1, 1] to [0, 1]; with m the identity, n =
  // (0, 0, 1) gives (0.5, 0.5) and n = (1, 0, 0) gives (1, 0.5).
  auto e = [&m](const math::Vector3& n) {
    return TexCoord{(n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0] + 1.0f) * 0.5f,
                    (n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1] + 1.0f) * 0.5f};
  };
  if (sphere || renderMode == static_cast<int32_t>(RenderMode::kEnvMap)) {
    for (size_t f = 0; f < faces.size(); ++f) {
      for (int k = 0; k < 3; ++k) sphereUvs[3 * f + k] = e(vertexNormals[faces[f].corner[k]]);
    }
  }
  if (flat || renderMode == static_cast<int32_t>(RenderMode::kEnvMapFlat)) {
    for (size_t f = 0; f < faces.size(); ++f) {
      TexCoord uv = e(faceNormals[f]);
      flatUvs[3 * f] = flatUvs[3 * f + 1] = flatUvs[3 * f + 2] = uv;
    }
  }
}

void SceneObject::SetVariable(int index, const void* value) {
  if (!value) return;
  switch (index) {
    case kRenderMode:
      std::memcpy(&renderMode, value, sizeof renderMode);
      break;
    case kWaveXform:
      std::memcpy(&waveXform, value, sizeof waveXform);
      break;
    case kXformChan:
      xformChan = std::atoi(EditBoxText(value).c_str());
      break;
    case kMorphMode:
      std::memcpy(&morphMode, value, sizeof morphMode);
      if (morphMode == static_cast<int32_t>(MorphMode::kNone)) {
        // Back to the undeformed shape and the file's coordinates; turned normals stay turned.
        std::copy(frames.begin(), frames.begin() + vertexCount, vertices.begin());
        baseUvs = fileUvs;
      }
      break;
    case kMorphScale:
      std::memcpy(&morphScale, value, sizeof(float));
      break;
    case kMorphSpeed:
      std::memcpy(&morphSpeed, value, sizeof(float));
      break;
    case kMorphX:
      std::memcpy(&morphX, value, sizeof(float));
      break;
    case kMorphY:
      std::memcpy(&morphY, value, sizeof(float));
      break;
    case kMorphZ:
      std::memcpy(&morphZ, value, sizeof(float));
      break;
    default:
      break;
  }
}

const void* SceneObject::GetVariable(int index) {
  switch (index) {
    case kRenderMode:
      return &renderMode;
    case kWaveXform:
      return &waveXform;
    case kXformChan:
      std::snprintf(xformChanText_, sizeof xformChanText_, "%d", xformChan);
      return xformChanText_;
    case kMorphMode:
      return &morphMode;
    case kMorphScale:
      return &morphScale;
    case kMorphSpeed:
      return &morphSpeed;
    case kMorphX:
      return &morphX;
    case kMorphY:
      return &morphY;
    case kMorphZ:
      return &morphZ;
    default:
      return nullptr;
  }
}

}  // namespace scene
