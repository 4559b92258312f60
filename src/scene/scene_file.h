#pragma once
// The binary scene file, as plain records: read from bytes in one pass with every count and
// length checked against what is left, and written back. Nothing here touches the device or
// the resource manager; Scene3D builds its runtime objects from a SceneFile.
//
// Layout (little-endian, no padding; counts u16, key times u32, every other number float32):
//   header, 40 bytes: start time @0, end time @4, key rate @16, material count M @32,
//     object count N @34, camera count C @36, light count L @38 (bytes 8-15, 20-31 unused)
//   M material names, 16 bytes each, NUL-terminated within the 16
//   N objects: header 36 bytes (name[16] @0, faces F @18, texture coordinates U @20, vertices V
//     @22, vertex frames K @24, position keys P @26, rotation keys R @28, scale keys S @30,
//     colour u32 @32); F faces (u16 a, b, c, material slot); U (u, v); K frame times; K x V
//     points; P times then P points; R times then R quaternions (x, y, z, w); S times then S
//     scales
//   C cameras: header 16 bytes (field-of-view keys Fk @2, position keys Pk @4, target keys Tk
//     @6); Pk times then points; Tk times then points; Fk times then floats (radians)
//   L lights: header 24 bytes (position keys Lk @2, red @4, green @8, blue @12, range @20);
//     Lk times then points

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/math.h"

namespace scene {

constexpr size_t kSceneHeaderSize = 40;
constexpr size_t kSceneNameSize = 16;
constexpr size_t kObjectHeaderSize = 36;
constexpr size_t kCameraHeaderSize = 16;
constexpr size_t kLightHeaderSize = 24;

template <int N>
struct KeyList {
  std::vector<uint32_t> times;
  std::vector<std::array<float, N>> values;
};
using Key1List = KeyList<1>;
using Key3List = KeyList<3>;
using Key4List = KeyList<4>;

struct SceneFileFace {
  uint16_t corner[3] = {0, 0, 0};
  uint16_t material = 0;
};

struct SceneFileObject {
  std::string name;  // at most 15 characters are stored
  uint32_t colour = 0xFFFFFFFF;
  std::vector<SceneFileFace> faces;
  std::vector<std::array<float, 2>> uvs;  // one per face corner, entry 3f + k
  uint16_t vertexCount = 0;
  std::vector<uint32_t> frameTimes;        // K
  std::vector<math::Vector3> framePoints;  // K x V, frame after frame
  Key3List position;
  Key4List rotation;
  Key3List scale;
};

struct SceneFileCamera {
  Key3List position;  // the eye
  Key3List target;    // the point looked at
  Key1List fov;       // vertical field of view, radians
};

struct SceneFileLight {
  float red = 1, green = 1, blue = 1;
  float range = 0;
  Key3List position;
};

struct SceneFile {
  float startTime = 0;
  float endTime = 0;
  float keyRate = 1;
  std::vector<std::string> materials;  // at most 15 characters each are stored
  std::vector<SceneFileObject> objects;
  std::vector<SceneFileCamera> cameras;
  std::vector<SceneFileLight> lights;
};

// How a read ended. On failure `offset` is where the part that could not be read begins and
// `what` names it ("object 2 (Box) vertex frames: 1200 bytes needed, 300 left").
struct SceneReadStatus {
  bool ok = false;
  size_t offset = 0;
  std::string what;
};

// Reads a whole scene from `size` bytes. On failure `out` holds everything read before the
// failing part (the part itself may be partly filled): callers that load must discard it.
// Inconsistent content is rejected too: a face corner naming a vertex the object does not have.
// Everything else is kept as stored (U need not be 3F). Safe on any input.
SceneReadStatus ReadSceneFile(const uint8_t* data, size_t size, SceneFile* out);

// Serialises `scene`. False, with a reason in `error`, when something does not fit the format:
// more than 65535 entries in a list, a key list whose times and values differ in number, vertex
// frames that are not frame count x vertex count points, a name longer than 15 characters.
bool WriteSceneFile(const SceneFile& scene, std::vector<uint8_t>* out, std::string* error);

// Reads a whole file into memory; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out);

}  // namespace scene
