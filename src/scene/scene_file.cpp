/*
 * Turns the binary scene layout into SceneFile records and back. Reading goes through a Cursor
 * that checks each part's length before taking it and records the failure in a SceneReadStatus.
 * ReadSceneFile then walks the header, material names, objects, cameras and lights in that fixed
 * order, and each record helper consumes exactly its own bytes. Writing first validates the whole
 * scene with CheckScene, so nothing is emitted for a scene that cannot be stored. A Writer then
 * appends the fields in the same order and pads unused header bytes with zeros, so the reader's
 * fixed offsets line up.
 */
#include "scene/scene_file.h"

#include <cstdio>
#include <cstring>

#include "common/binary_file.h"

namespace scene {

namespace {

// A bounded little-endian cursor. Every read first checks that the bytes are there; the first
// shortfall is recorded and every later read fails, so a caller may read on and test once.
class Cursor {
 public:
  // The cursor keeps only a pointer to `data`, so the buffer must outlive it.
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Offset() const { return offset_; }
  size_t Left() const { return size_ - offset_; }

  // Checks that `count` items of `itemSize` bytes remain, naming the part for the message.
  bool Need(size_t count, size_t itemSize, const std::string& what) {
    size_t bytes = count * itemSize;  // counts are 16-bit: no overflow
    // Need only checks and never moves the cursor; the caller then takes exactly the bytes it
    // asked for.
    if (bytes <= Left()) return true;
    char text[160];
    // For 100 frame points of 12 bytes with 300 bytes left, the message ends ": 1200 bytes needed,
    // 300 left".
    std::snprintf(text, sizeof text, ": %zu bytes needed, %zu left", bytes, Left());
    Fail(what + text);
    return false;
  }
  // Fail overwrites any earlier status and records the current offset, which is where the unread
  // part begins. A caller that wants another position sets status_.offset afterwards, as the face
  // check does.
  void Fail(const std::string& what) {
    status_.ok = false;
    status_.offset = offset_;
    status_.what = what;
  }

  // These absolute reads at `at` have no bounds check of their own and rely on an earlier Need
  // covering that range. Bytes combine low first, so 0x34 0x12 reads as 0x1234.
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8); }
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
           static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  }
  float F32(size_t at) const {
    uint32_t bits = U32(at);
    float value;
    // memcpy moves the stored bit pattern into the float unchanged, without breaking aliasing
    // rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::string Name(size_t at) const {
    const char* text = reinterpret_cast<const char*>(data_ + at);
    // strnlen stops at the first NUL or after 16 bytes, so a name that fills all 16 bytes is still
    // read, as 16 characters.
    return std::string(text, strnlen(text, kSceneNameSize));
  }

  // Consumers of checked bytes: each returns the value at the cursor and moves past it.
  uint16_t TakeU16() { return U16((offset_ += 2) - 2); }
  // Each Take advances offset_ first and reads at the old value, so the expression yields the
  // position before the move.
  uint32_t TakeU32() { return U32((offset_ += 4) - 4); }
  float TakeF32() { return F32((offset_ += 4) - 4); }
  std::string TakeName() { return Name((offset_ += kSceneNameSize) - kSceneNameSize); }
  // Skip moves past a header whose fields were already read by absolute offsets.
  void Skip(size_t bytes) { offset_ += bytes; }

  // It is public so the record readers can move the failure offset and ReadSceneFile can return
  // the status.
  SceneReadStatus status_;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// Reads a key list as all times followed by all values of N floats each, the order WriteKeys uses.
// Two Needs are used, so a shortfall message says whether the times or the values ran out; with
// count 0 both pass and the lists end empty.
template <int N>
bool ReadKeys(Cursor& in, size_t count, const std::string& what, KeyList<N>* keys) {
  if (!in.Need(count, 4, what + " key times")) return false;
  keys->times.resize(count);
  for (auto& time : keys->times) time = in.TakeU32();
  if (!in.Need(count, 4 * N, what + " key values")) return false;
  keys->values.resize(count);
  for (auto& value : keys->values) {
    for (float& component : value) component = in.TakeF32();
  }
  return true;
}

// Reads one object: a fixed header by absolute offsets, then faces, texture coordinates, frame
// times, frame points and the three key lists. Once the name is known it is added to `what`, so
// later messages read "object 2 (Box) faces".
bool ReadObject(Cursor& in, int index, SceneFileObject* object) {
  std::string what = "object " + std::to_string(index);
  if (!in.Need(1, kObjectHeaderSize, what + " header")) return false;
  size_t header = in.Offset();
  object->name = in.Name(header);
  // Bytes 16 and 17, between the name and the face count, are not read.
  uint16_t faceCount = in.U16(header + 18);
  uint16_t uvCount = in.U16(header + 20);
  object->vertexCount = in.U16(header + 22);
  uint16_t frameCount = in.U16(header + 24);
  uint16_t positionCount = in.U16(header + 26);
  uint16_t rotationCount = in.U16(header + 28);
  uint16_t scaleCount = in.U16(header + 30);
  object->colour = in.U32(header + 32);
  in.Skip(kObjectHeaderSize);
  what += " (" + object->name + ")";

  // Each face takes eight bytes: three corners and a material slot, all u16.
  if (!in.Need(faceCount, 8, what + " faces")) return false;
  object->faces.resize(faceCount);
  for (size_t f = 0; f < faceCount; ++f) {
    SceneFileFace& face = object->faces[f];
    size_t at = in.Offset();
    for (uint16_t& corner : face.corner) corner = in.TakeU16();
    face.material = in.TakeU16();
    // Corners are checked only after the whole face is taken. A corner equal to or above
    // vertexCount fails, for example corner 3 when there are 3 vertices; the material slot is not
    // checked here.
    for (uint16_t corner : face.corner) {
      if (corner >= object->vertexCount) {
        in.Fail(what + " face " + std::to_string(f) + " uses vertex " + std::to_string(corner) +
                " of " + std::to_string(object->vertexCount));
        // Fail stored the offset after the face, so moving it back points the status at the face's
        // first byte.
        in.status_.offset = at;
        return false;
      }
    }
  }
  if (!in.Need(uvCount, 8, what + " texture coordinates")) return false;
  object->uvs.resize(uvCount);
  for (auto& uv : object->uvs) {
    uv[0] = in.TakeF32();
    uv[1] = in.TakeF32();
  }
  if (!in.Need(frameCount, 4, what + " vertex frame times")) return false;
  object->frameTimes.resize(frameCount);
  for (auto& time : object->frameTimes) time = in.TakeU32();
  // The product is taken in size_t, not in 16 bits. For example, 2 frames of 3 vertices give 6
  // points and 72 bytes, with frame 0's three points first.
  size_t points = static_cast<size_t>(frameCount) * object->vertexCount;
  if (!in.Need(points, 12, what + " vertex frames")) return false;
  object->framePoints.resize(points);
  for (auto& point : object->framePoints) {
    point.x = in.TakeF32();
    point.y = in.TakeF32();
    point.z = in.TakeF32();
  }
  // The && chain stops at the first failing list and leaves the later lists empty.
  return ReadKeys(in, positionCount, what + " position", &object->position) &&
         ReadKeys(in, rotationCount, what + " rotation", &object->rotation) &&
         ReadKeys(in, scaleCount, what + " scale", &object->scale);
}

// The header stores the counts as field of view, position, target, but the lists follow as
// position, target, field of view. Bytes 0-1 and 8-15 of the header are not read.
bool ReadCamera(Cursor& in, int index, SceneFileCamera* camera) {
  std::string what = "camera " + std::to_string(index);
  if (!in.Need(1, kCameraHeaderSize, what + " header")) return false;
  size_t header = in.Offset();
  uint16_t fovCount = in.U16(header + 2);
  uint16_t positionCount = in.U16(header + 4);
  uint16_t targetCount = in.U16(header + 6);
  in.Skip(kCameraHeaderSize);
  return ReadKeys(in, positionCount, what + " position", &camera->position) &&
         ReadKeys(in, targetCount, what + " target", &camera->target) &&
         ReadKeys(in, fovCount, what + " field of view", &camera->fov);
}

bool ReadLight(Cursor& in, int index, SceneFileLight* light) {
  std::string what = "light " + std::to_string(index);
  if (!in.Need(1, kLightHeaderSize, what + " header")) return false;
  size_t header = in.Offset();
  uint16_t positionCount = in.U16(header + 2);
  light->red = in.F32(header + 4);
  light->green = in.F32(header + 8);
  light->blue = in.F32(header + 12);
  // Bytes 16-19, between blue and range, are not read.
  light->range = in.F32(header + 20);
  in.Skip(kLightHeaderSize);
  return ReadKeys(in, positionCount, what + " position", &light->position);
}

}  // namespace

SceneReadStatus ReadSceneFile(const uint8_t* data, size_t size, SceneFile* out) {
  *out = SceneFile{};
  Cursor in(data, size);
  // Every failure path returns through done, which forces ok to false and returns what Need or
  // Fail recorded.
  auto done = [&in]() {
    in.status_.ok = false;
    return in.status_;
  };
  // A buffer shorter than 40 bytes fails here, before any header field is read.
  if (!in.Need(1, kSceneHeaderSize, "header")) return done();
  out->startTime = in.F32(0);
  out->endTime = in.F32(4);
  out->keyRate = in.F32(16);
  uint16_t materialCount = in.U16(32);
  uint16_t objectCount = in.U16(34);
  uint16_t cameraCount = in.U16(36);
  uint16_t lightCount = in.U16(38);
  in.Skip(kSceneHeaderSize);

  // All names are checked at once, M x 16 bytes.
  if (!in.Need(materialCount, kSceneNameSize, "material table")) return done();
  for (int j = 0; j < materialCount; ++j) out->materials.push_back(in.TakeName());
  for (int i = 0; i < objectCount; ++i) {
    // Each record is appended before it is read, so on failure the partly filled record stays in
    // `out`.
    out->objects.emplace_back();
    if (!ReadObject(in, i, &out->objects.back())) return done();
  }
  for (int i = 0; i < cameraCount; ++i) {
    out->cameras.emplace_back();
    if (!ReadCamera(in, i, &out->cameras.back())) return done();
  }
  for (int i = 0; i < lightCount; ++i) {
    out->lights.emplace_back();
    if (!ReadLight(in, i, &out->lights.back())) return done();
  }
  // On success, offset is the number of bytes consumed; bytes after the last light are not
  // examined.
  SceneReadStatus status;
  status.ok = true;
  status.offset = in.Offset();
  return status;
}

// ---- Writing ------------------------------------------------------------------------------

namespace {

// Appends little-endian fields to the caller's vector, mirroring the Cursor reads. It checks no
// sizes; CheckScene has already done that.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
  void U16(uint16_t v) {
    out_->push_back(static_cast<uint8_t>(v));
    out_->push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out_->push_back(static_cast<uint8_t>(v >> shift));
  }
  void F32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
  }
  // Always writes 16 bytes: the characters, then zeros. A name of at most 15 characters therefore
  // keeps a terminating NUL.
  void Name(const std::string& name) {
    for (size_t i = 0; i < kSceneNameSize; ++i) {
      out_->push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    }
  }
  void Zero(size_t bytes) { out_->insert(out_->end(), bytes, 0); }

 private:
  std::vector<uint8_t>* out_;
};

// Only the first message is kept: once `error` holds text, later failures leave it alone. `error`
// may be null.
bool Check(bool condition, const std::string& message, std::string* error) {
  if (!condition && error && error->empty()) *error = message;
  return condition;
}

bool FitsCount(size_t count, const std::string& what, std::string* error) {
  // 65535 is the largest u16, the width of every count field in the file.
  return Check(count <= 0xFFFF, what + ": " + std::to_string(count) + " entries, at most 65535",
               error);
}

bool FitsName(const std::string& name, const std::string& what, std::string* error) {
  // The test is strictly below 16, so a 16-character name is refused and the stored bytes keep
  // room for a NUL.
  return Check(name.size() < kSceneNameSize,
               what + " \"" + name + "\" is longer than 15 characters", error);
}

template <int N>
bool CheckKeys(const KeyList<N>& keys, const std::string& what, std::string* error) {
  // Only the times are counted in the file, so the values must match them in number or the reader
  // would misalign.
  return FitsCount(keys.times.size(), what, error) &&
         Check(keys.times.size() == keys.values.size(),
               what + ": key times and values differ in number", error);
}

template <int N>
void WriteKeys(Writer& out, const KeyList<N>& keys) {
  for (uint32_t time : keys.times) out.U32(time);
  for (const auto& value : keys.values) {
    for (float component : value) out.F32(component);
  }
}

// Through `ok`, each loop stops at the first failure, so only that failure's message is kept. The
// top-level list counts are checked before anything inside the lists.
bool CheckScene(const SceneFile& scene, std::string* error) {
  bool ok = FitsCount(scene.materials.size(), "materials", error) &&
            FitsCount(scene.objects.size(), "objects", error) &&
            FitsCount(scene.cameras.size(), "cameras", error) &&
            FitsCount(scene.lights.size(), "lights", error);
  for (size_t j = 0; ok && j < scene.materials.size(); ++j) {
    ok = FitsName(scene.materials[j], "material " + std::to_string(j), error);
  }
  for (size_t i = 0; ok && i < scene.objects.size(); ++i) {
    const SceneFileObject& o = scene.objects[i];
    std::string what = "object " + std::to_string(i);
    // Frame points must be exactly K x V; for example, 2 frame times with vertexCount 3 need 6
    // points.
    ok = FitsName(o.name, what + " name", error) &&
         FitsCount(o.faces.size(), what + " faces", error) &&
         FitsCount(o.uvs.size(), what + " texture coordinates", error) &&
         FitsCount(o.frameTimes.size(), what + " vertex frames", error) &&
         Check(o.framePoints.size() == o.frameTimes.size() * o.vertexCount,
               what + ": vertex frames hold " + std::to_string(o.framePoints.size()) +
                   " points, frame count x vertex count is " +
                   std::to_string(o.frameTimes.size() * o.vertexCount),
               error) &&
         CheckKeys(o.position, what + " position", error) &&
         CheckKeys(o.rotation, what + " rotation", error) &&
         CheckKeys(o.scale, what + " scale", error);
  }
  for (size_t i = 0; ok && i < scene.cameras.size(); ++i) {
    std::string what = "camera " + std::to_string(i);
    const SceneFileCamera& c = scene.cameras[i];
    ok = CheckKeys(c.position, what + " position", error) &&
         CheckKeys(c.target, what + " target", error) &&
         CheckKeys(c.fov, what + " field of view", error);
  }
  for (size_t i = 0; ok && i < scene.lights.size(); ++i) {
    ok = CheckKeys(scene.lights[i].position, "light " + std::to_string(i) + " position", error);
  }
  return ok;
}

}  // namespace

bool WriteSceneFile(const SceneFile& scene, std::vector<uint8_t>* bytes, std::string* error) {
  // The error is cleared so that Check can tell no message is set yet. `bytes` is left untouched
  // when the scene is refused.
  if (error) error->clear();
  if (!CheckScene(scene, error)) return false;
  bytes->clear();
  Writer out(bytes);
  out.F32(scene.startTime);
  out.F32(scene.endTime);
  // Start and end time fill bytes 0-7, and 8 zero bytes place the key rate at 16. Then 12 more
  // zero bytes bring the counts to 32, ending the header at 40.
  out.Zero(8);
  out.F32(scene.keyRate);
  out.Zero(12);
  // These casts cannot drop entries, because CheckScene limited each count to 65535.
  out.U16(static_cast<uint16_t>(scene.materials.size()));
  out.U16(static_cast<uint16_t>(scene.objects.size()));
  out.U16(static_cast<uint16_t>(scene.cameras.size()));
  out.U16(static_cast<uint16_t>(scene.lights.size()));
  for (const std::string& name : scene.materials) out.Name(name);
  for (const SceneFileObject& o : scene.objects) {
    out.Name(o.name);
    // Bytes 16-17 of the object header are padding. The seven counts then fill bytes 18-31 and the
    // colour bytes 32-35, 36 bytes in all.
    out.Zero(2);
    out.U16(static_cast<uint16_t>(o.faces.size()));
    out.U16(static_cast<uint16_t>(o.uvs.size()));
    out.U16(o.vertexCount);
    out.U16(static_cast<uint16_t>(o.frameTimes.size()));
    out.U16(static_cast<uint16_t>(o.position.times.size()));
    out.U16(static_cast<uint16_t>(o.rotation.times.size()));
    out.U16(static_cast<uint16_t>(o.scale.times.size()));
    out.U32(o.colour);
    for (const SceneFileFace& face : o.faces) {
      for (uint16_t corner : face.corner) out.U16(corner);
      out.U16(face.material);
    }
    for (const auto& uv : o.uvs) {
      out.F32(uv[0]);
      out.F32(uv[1]);
    }
    for (uint32_t time : o.frameTimes) out.U32(time);
    for (const math::Vector3& p : o.framePoints) {
      out.F32(p.x);
      out.F32(p.y);
      out.F32(p.z);
    }
    WriteKeys(out, o.position);
    WriteKeys(out, o.rotation);
    WriteKeys(out, o.scale);
  }
  for (const SceneFileCamera& c : scene.cameras) {
    // The camera header is 2 zero bytes, three counts in the order field of view, position,
    // target, and 8 zero bytes, 16 in all.
    out.Zero(2);
    out.U16(static_cast<uint16_t>(c.fov.times.size()));
    out.U16(static_cast<uint16_t>(c.position.times.size()));
    out.U16(static_cast<uint16_t>(c.target.times.size()));
    out.Zero(8);
    WriteKeys(out, c.position);
    WriteKeys(out, c.target);
    WriteKeys(out, c.fov);
  }
  for (const SceneFileLight& l : scene.lights) {
    // The light header is 2 zero bytes, the position count, three colour floats up to byte 16, 4
    // zero bytes and the range at 20, 24 in all.
    out.Zero(2);
    out.U16(static_cast<uint16_t>(l.position.times.size()));
    out.F32(l.red);
    out.F32(l.green);
    out.F32(l.blue);
    out.Zero(4);
    out.F32(l.range);
    WriteKeys(out, l.position);
  }
  return true;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  BinaryFile file;
  if (!file.Open(path.c_str())) return false;
  out->resize(static_cast<size_t>(file.Length()));
  // An empty file succeeds without any Read call; otherwise Read must return the full size.
  if (out->empty()) return true;
  return file.Read(out->data(), 1, out->size()) == static_cast<long>(out->size());
}

}  // namespace scene
