/*
 * Converts between the JSON scene description and SceneFile records. Reading goes through
 * DescriptionReader, whose checks give each problem a path such as objects[2].faces[5][1] and keep
 * only the first failure in error. Every check returns false, so the caller can stop at once. A
 * description that reads cleanly is then written to bytes with WriteSceneFile, so anything the
 * binary format cannot hold is also rejected. Writing builds only members the reader accepts, so a
 * scene written out can be read back.
 */
#include "scene/scene_description.h"

#include <cmath>
#include <initializer_list>

#include "common/json.h"

namespace scene {

namespace {

// Converts JSON to the scene records, remembering the first problem with its place.
class DescriptionReader {
 public:
  std::string error;

  // Only the first message is kept, so the caller sees the earliest problem. Returning false lets
  // callers write return Fail(...).
  bool Fail(const std::string& where, const std::string& what) {
    if (error.empty()) error = where + ": " + what;
    return false;
  }

  // Every member of the object must be one of names, and the first unknown one fails. Missing
  // members are not checked here.
  bool OnlyMembers(const JsonValue& object, const std::string& where,
                   std::initializer_list<const char*> names) {
    if (!object.IsObject()) return Fail(where, "expected an object");
    for (const auto& member : object.Members()) {
      bool known = false;
      for (const char* name : names) known = known || member.first == name;
      if (!known) return Fail(where, "unknown member \"" + member.first + "\"");
    }
    return true;
  }

  // Any JSON number is accepted and narrowed to float.
  bool Float(const JsonValue& value, const std::string& where, float* out) {
    if (!value.IsNumber()) return Fail(where, "expected a number");
    *out = static_cast<float>(value.AsNumber());
    return true;
  }

  // Accepts only whole numbers in [0, limit]. For example, 3 passes, while 2.5, -1 and, with a
  // limit of 65535, 65536 all fail with the range in the message.
  bool Unsigned(const JsonValue& value, const std::string& where, double limit, uint32_t* out) {
    double n = value.AsNumber();
    if (!value.IsNumber() || n < 0 || n > limit || n != std::floor(n)) {
      return Fail(where, "expected a whole number from 0 to " +
                             std::to_string(static_cast<uint64_t>(limit)));
    }
    *out = static_cast<uint32_t>(n);
    return true;
  }

  bool U16(const JsonValue& value, const std::string& where, uint16_t* out) {
    uint32_t n;
    if (!Unsigned(value, where, 65535, &n)) return false;
    *out = static_cast<uint16_t>(n);
    return true;
  }

  template <size_t N>
  bool Floats(const JsonValue& value, const std::string& where, std::array<float, N>* out) {
    // The array must hold exactly N items, each a number. A failing item is named by its index, as
    // in where[1].
    if (!value.IsArray() || value.Items().size() != N) {
      return Fail(where, "expected " + std::to_string(N) + " numbers");
    }
    for (size_t c = 0; c < N; ++c) {
      if (!Float(value.Items()[c], where + "[" + std::to_string(c) + "]", &(*out)[c])) return false;
    }
    return true;
  }

  // Three outcomes: a missing member returns null and records no error, a member that is not an
  // array returns null and records an error, and an array is returned. Callers tell the two nulls
  // apart by error.empty().
  const JsonValue* Array(const JsonValue& parent, const char* name, const std::string& where) {
    const JsonValue* value = parent.Find(name);
    if (!value) return nullptr;
    if (!value->IsArray()) {
      Fail(where + "." + name, "expected an array");
      return nullptr;
    }
    return value;
  }

  template <int N>
  bool Keys(const JsonValue& parent, const char* name, const std::string& base, KeyList<N>* out) {
    std::string where = base + "." + name;
    const JsonValue* list = Array(parent, name, base);
    // An absent key list is allowed and leaves out empty. A list that is not an array has already
    // set error, so false is returned.
    if (!list) return error.empty();
    for (size_t k = 0; k < list->Items().size(); ++k) {
      const JsonValue& key = list->Items()[k];
      std::string at = where + "[" + std::to_string(k) + "]";
      if (!OnlyMembers(key, at, {"time", "value"})) return false;
      const JsonValue* time = key.Find("time");
      const JsonValue* value = key.Find("value");
      if (!time || !value) return Fail(at, "a key needs \"time\" and \"value\"");
      uint32_t t;
      // Times are whole numbers up to 4294967295 so they fit uint32_t. A value is one number for N
      // = 1 and an array of N numbers otherwise.
      if (!Unsigned(*time, at + ".time", 4294967295.0, &t)) return false;
      std::array<float, N> v{};
      if constexpr (N == 1) {
        if (!Float(*value, at + ".value", &v[0])) return false;
      } else {
        if (!Floats<N>(*value, at + ".value", &v)) return false;
      }
      // times and values grow together, so index k of each belongs to the same key.
      out->times.push_back(t);
      out->values.push_back(v);
    }
    return true;
  }

  bool Object(const JsonValue& json, const std::string& where, SceneFileObject* o) {
    if (!OnlyMembers(json, where,
                     {"name", "colour", "vertexCount", "faces", "uvs", "frames", "position",
                      "rotation", "scale"})) {
      return false;
    }
    // name is optional; when present it must be a string.
    if (const JsonValue* name = json.Find("name")) {
      if (!name->IsString()) return Fail(where + ".name", "expected a string");
      o->name = name->AsString();
    }
    if (const JsonValue* colour = json.Find("colour")) {
      if (!Unsigned(*colour, where + ".colour", 4294967295.0, &o->colour)) return false;
    }
    // Without vertexCount, the count comes from the first frame and every later frame must match
    // it. Frames are read before faces so that face corners are checked against a known count,
    // wherever the members appear in the JSON.
    bool countGiven = false;
    if (const JsonValue* count = json.Find("vertexCount")) {
      if (!U16(*count, where + ".vertexCount", &o->vertexCount)) return false;
      countGiven = true;
    }
    if (const JsonValue* frames = Array(json, "frames", where)) {
      for (size_t k = 0; k < frames->Items().size(); ++k) {
        const JsonValue& frame = frames->Items()[k];
        std::string at = where + ".frames[" + std::to_string(k) + "]";
        if (!OnlyMembers(frame, at, {"time", "vertices"})) return false;
        const JsonValue* time = frame.Find("time");
        const JsonValue* vertices = frame.Find("vertices");
        if (!time || !vertices || !vertices->IsArray()) {
          return Fail(at, "a frame needs \"time\" and an array \"vertices\"");
        }
        uint32_t t;
        if (!Unsigned(*time, at + ".time", 4294967295.0, &t)) return false;
        size_t n = vertices->Items().size();
        if (!countGiven && k == 0) {
          if (n > 0xFFFF) return Fail(at, "more than 65535 vertices");
          o->vertexCount = static_cast<uint16_t>(n);
        }
        // Example: with no vertexCount, a first frame of 8 vertices sets the count to 8, and a
        // second frame of 7 fails with "7 vertices, the object has 8".
        if (n != o->vertexCount) {
          return Fail(at, std::to_string(n) + " vertices, the object has " +
                              std::to_string(o->vertexCount));
        }
        for (size_t v = 0; v < n; ++v) {
          std::array<float, 3> p;
          if (!Floats<3>(vertices->Items()[v], at + ".vertices[" + std::to_string(v) + "]", &p)) {
            return false;
          }
          // framePoints is flat: vertex v of frame k sits at k x vertexCount + v.
          o->framePoints.push_back({p[0], p[1], p[2]});
        }
        o->frameTimes.push_back(t);
      }
    } else if (!error.empty()) {
      return false;
    }
    if (const JsonValue* faces = Array(json, "faces", where)) {
      for (size_t f = 0; f < faces->Items().size(); ++f) {
        const JsonValue& face = faces->Items()[f];
        std::string at = where + ".faces[" + std::to_string(f) + "]";
        if (!face.IsArray() || face.Items().size() != 4) {
          return Fail(at, "expected [a, b, c, material slot]");
        }
        SceneFileFace record;
        for (int c = 0; c < 3; ++c) {
          if (!U16(face.Items()[c], at + "[" + std::to_string(c) + "]", &record.corner[c])) {
            return false;
          }
          // A corner must name an existing vertex: with 8 vertices, corner 8 fails.
          if (record.corner[c] >= o->vertexCount) {
            return Fail(at, "vertex " + std::to_string(record.corner[c]) + ", the object has " +
                                std::to_string(o->vertexCount));
          }
        }
        // The material slot may be any 16-bit whole number; it is not compared with the materials
        // list here.
        if (!U16(face.Items()[3], at + "[3]", &record.material)) return false;
        o->faces.push_back(record);
      }
    } else if (!error.empty()) {
      return false;
    }
    if (const JsonValue* uvs = Array(json, "uvs", where)) {
      for (size_t i = 0; i < uvs->Items().size(); ++i) {
        std::array<float, 2> uv;
        if (!Floats<2>(uvs->Items()[i], where + ".uvs[" + std::to_string(i) + "]", &uv)) {
          return false;
        }
        o->uvs.push_back(uv);
      }
    } else if (!error.empty()) {
      return false;
    }
    // The three key lists are read in order, and the first failure stops the chain.
    return Keys(json, "position", where, &o->position) &&
           Keys(json, "rotation", where, &o->rotation) && Keys(json, "scale", where, &o->scale);
  }

  bool Scene(const JsonValue& json, SceneFile* out) {
    if (!OnlyMembers(
            json, "scene",
            {"startTime", "endTime", "keyRate", "materials", "objects", "cameras", "lights"})) {
      return false;
    }
    // Each of these is optional, and an absent one keeps the SceneFile default. Errors name the
    // member without a path prefix.
    const std::pair<const char*, float*> times[] = {
        {"startTime", &out->startTime}, {"endTime", &out->endTime}, {"keyRate", &out->keyRate}};
    for (const auto& [name, field] : times) {
      if (const JsonValue* value = json.Find(name)) {
        if (!Float(*value, name, field)) return false;
      }
    }
    if (const JsonValue* materials = Array(json, "materials", "scene")) {
      for (size_t j = 0; j < materials->Items().size(); ++j) {
        const JsonValue& name = materials->Items()[j];
        if (!name.IsString())
          return Fail("materials[" + std::to_string(j) + "]", "expected a string");
        out->materials.push_back(name.AsString());
      }
    }
    if (const JsonValue* objects = Array(json, "objects", "scene")) {
      for (size_t i = 0; i < objects->Items().size(); ++i) {
        // The record is appended before it is filled, so a failure leaves a partial record in out,
        // and SceneFromDescription then returns false.
        out->objects.emplace_back();
        if (!Object(objects->Items()[i], "objects[" + std::to_string(i) + "]",
                    &out->objects.back())) {
          return false;
        }
      }
    }
    if (const JsonValue* cameras = Array(json, "cameras", "scene")) {
      for (size_t i = 0; i < cameras->Items().size(); ++i) {
        std::string where = "cameras[" + std::to_string(i) + "]";
        const JsonValue& camera = cameras->Items()[i];
        out->cameras.emplace_back();
        SceneFileCamera& c = out->cameras.back();
        // Members are checked before any key list is read, and evaluation stops at the first
        // failing step.
        if (!OnlyMembers(camera, where, {"position", "target", "fov"}) ||
            !Keys(camera, "position", where, &c.position) ||
            !Keys(camera, "target", where, &c.target) || !Keys(camera, "fov", where, &c.fov)) {
          return false;
        }
      }
    }
    if (const JsonValue* lights = Array(json, "lights", "scene")) {
      for (size_t i = 0; i < lights->Items().size(); ++i) {
        std::string where = "lights[" + std::to_string(i) + "]";
        const JsonValue& light = lights->Items()[i];
        out->lights.emplace_back();
        SceneFileLight& l = out->lights.back();
        if (!OnlyMembers(light, where, {"colour", "range", "position"})) return false;
        // colour and range are optional; absent ones keep the SceneFileLight defaults.
        if (const JsonValue* colour = light.Find("colour")) {
          std::array<float, 3> rgb;
          if (!Floats<3>(*colour, where + ".colour", &rgb)) return false;
          l.red = rgb[0];
          l.green = rgb[1];
          l.blue = rgb[2];
        }
        if (const JsonValue* range = light.Find("range")) {
          if (!Float(*range, where + ".range", &l.range)) return false;
        }
        if (!Keys(light, "position", where, &l.position)) return false;
      }
    }
    // For materials, objects, cameras or lights, an Array failure only sets error and yields null,
    // which skips the loop. This final check is what turns those failures into false.
    return error.empty();
  }
};

JsonValue Numbers(std::initializer_list<float> values) {
  JsonValue array = JsonValue::Array();
  for (float v : values) array.Append(JsonValue::Number(v));
  return array;
}

// Keys are written in pairs up to the shorter of times and values, as the time and value members
// the reader expects.
template <int N>
JsonValue KeysJson(const KeyList<N>& keys) {
  JsonValue list = JsonValue::Array();
  for (size_t k = 0; k < keys.times.size() && k < keys.values.size(); ++k) {
    JsonValue key = JsonValue::Object();
    key.Set("time", JsonValue::Number(keys.times[k]));
    const auto& v = keys.values[k];
    if constexpr (N == 1) {
      key.Set("value", JsonValue::Number(v[0]));
    } else {
      JsonValue value = JsonValue::Array();
      for (float c : v) value.Append(JsonValue::Number(c));
      key.Set("value", std::move(value));
    }
    list.Append(std::move(key));
  }
  return list;
}

JsonValue ObjectJson(const SceneFileObject& o) {
  JsonValue json = JsonValue::Object();
  json.Set("name", JsonValue::String(o.name));
  // The colour is left out when all its bits are set. vertexCount is always written, so reading
  // back never has to take it from a frame.
  if (o.colour != 0xFFFFFFFF) json.Set("colour", JsonValue::Number(o.colour));
  json.Set("vertexCount", JsonValue::Number(o.vertexCount));
  JsonValue faces = JsonValue::Array();
  for (const SceneFileFace& f : o.faces) {
    // Corner indexes and slots pass through float, which holds every 16-bit value exactly.
    faces.Append(Numbers({static_cast<float>(f.corner[0]), static_cast<float>(f.corner[1]),
                          static_cast<float>(f.corner[2]), static_cast<float>(f.material)}));
  }
  json.Set("faces", std::move(faces));
  JsonValue uvs = JsonValue::Array();
  for (const auto& uv : o.uvs) uvs.Append(Numbers({uv[0], uv[1]}));
  json.Set("uvs", std::move(uvs));
  JsonValue frames = JsonValue::Array();
  for (size_t k = 0; k < o.frameTimes.size(); ++k) {
    JsonValue frame = JsonValue::Object();
    frame.Set("time", JsonValue::Number(o.frameTimes[k]));
    JsonValue vertices = JsonValue::Array();
    for (size_t v = 0; v < o.vertexCount; ++v) {
      size_t at = k * o.vertexCount + v;
      if (at >= o.framePoints.size()) break;  // a partly read frame
      const math::Vector3& p = o.framePoints[at];
      vertices.Append(Numbers({p.x, p.y, p.z}));
    }
    frame.Set("vertices", std::move(vertices));
    frames.Append(std::move(frame));
  }
  json.Set("frames", std::move(frames));
  json.Set("position", KeysJson(o.position));
  json.Set("rotation", KeysJson(o.rotation));
  json.Set("scale", KeysJson(o.scale));
  return json;
}

}  // namespace

// Resets out, then parses, converts and finally trial-writes. error gets the message of the first
// stage that fails, and after a failed conversion out may hold a partial scene.
bool SceneFromDescription(const std::string& text, SceneFile* out, std::string* error) {
  *out = SceneFile{};
  JsonValue json;
  std::string parseError;
  if (!ParseJson(text, &json, &parseError)) {
    if (error) *error = parseError;
    return false;
  }
  DescriptionReader reader;
  if (!reader.Scene(json, out)) {
    if (error) *error = reader.error;
    return false;
  }
  // What JSON cannot say wrongly but the format cannot hold (lengths, names, list sizes).
  std::vector<uint8_t> bytes;
  std::string writeError;
  // The bytes are discarded; only whether the write succeeds matters.
  if (!WriteSceneFile(*out, &bytes, &writeError)) {
    if (error) *error = writeError;
    return false;
  }
  return true;
}

// Writes every list, empty ones included, using only member names the reader accepts, so
// SceneFromDescription can read the text back.
std::string SceneToDescription(const SceneFile& scene) {
  JsonValue json = JsonValue::Object();
  json.Set("startTime", JsonValue::Number(scene.startTime));
  json.Set("endTime", JsonValue::Number(scene.endTime));
  json.Set("keyRate", JsonValue::Number(scene.keyRate));
  JsonValue materials = JsonValue::Array();
  for (const std::string& name : scene.materials) materials.Append(JsonValue::String(name));
  json.Set("materials", std::move(materials));
  JsonValue objects = JsonValue::Array();
  for (const SceneFileObject& o : scene.objects) objects.Append(ObjectJson(o));
  json.Set("objects", std::move(objects));
  JsonValue cameras = JsonValue::Array();
  for (const SceneFileCamera& c : scene.cameras) {
    JsonValue camera = JsonValue::Object();
    camera.Set("position", KeysJson(c.position));
    camera.Set("target", KeysJson(c.target));
    camera.Set("fov", KeysJson(c.fov));
    cameras.Append(std::move(camera));
  }
  json.Set("cameras", std::move(cameras));
  JsonValue lights = JsonValue::Array();
  for (const SceneFileLight& l : scene.lights) {
    JsonValue light = JsonValue::Object();
    light.Set("colour", Numbers({l.red, l.green, l.blue}));
    light.Set("range", JsonValue::Number(l.range));
    light.Set("position", KeysJson(l.position));
    lights.Append(std::move(light));
  }
  json.Set("lights", std::move(lights));
  return WriteJson(json);
}

}  // namespace scene
