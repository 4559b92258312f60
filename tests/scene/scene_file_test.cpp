// Scene files: the round trip description -> bytes -> loaded scene -> description, what the
// loader derives (normals, groups, world matrix, lights, names), damaged and inconsistent files,
// and materials resolved as a separate step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/log.h"
#include "common/random.h"
#include "render/resource_manager.h"
#include "scene/scene3d.h"
#include "scene_fixture.h"

namespace {

using scene::Scene3D;
using scene_test::BuildScene;
using scene_test::kFixtureScene;

std::vector<uint8_t> FixtureBytes() { return BuildScene(kFixtureScene); }

TEST(SceneFile, RoundTripsThroughTheDescriptionAndTheLoader) {
  std::vector<uint8_t> bytes = FixtureBytes();
  scene::SceneFile first;
  ASSERT_TRUE(scene::SceneFromDescription(kFixtureScene, &first, nullptr));
  scene::SceneFile read;
  scene::SceneReadStatus status = scene::ReadSceneFile(bytes.data(), bytes.size(), &read);
  ASSERT_TRUE(status.ok) << status.what;
  EXPECT_EQ(status.offset, bytes.size());
  std::string text = scene::SceneToDescription(read);
  EXPECT_EQ(text, scene::SceneToDescription(first));
  // The dumped description builds the same bytes again.
  EXPECT_EQ(BuildScene(text), bytes);

  // And the loader reads the file from disk.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("ferrowane_scene_" + std::to_string(::getpid()) + ".bin"))
                         .string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  Scene3D scene;
  ASSERT_TRUE(scene.Load(path));
  std::filesystem::remove(path);
  EXPECT_TRUE(scene.IsLoaded());
  EXPECT_FLOAT_EQ(scene.StartTime(), 10);
  EXPECT_FLOAT_EQ(scene.EndTime(), 110);
  EXPECT_FLOAT_EQ(scene.KeyRate(), 30);
  EXPECT_EQ(scene.MaterialNames(), (std::vector<std::string>{"stone.xml", "sky.png"}));
  EXPECT_EQ(scene.MaterialIds(), std::vector<MaterialId>(2, MaterialId::None()));
  EXPECT_EQ(scene.ObjectNames(), (std::vector<std::string>{"Tri", "Still", ""}));
  EXPECT_EQ(scene.LightNames(), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(scene.Objects().size(), 2u);
  EXPECT_EQ(scene.Cameras().size(), 3u);
  const scene::SceneObject& tri = scene.Objects()[0];
  EXPECT_EQ(tri.colour, 0xFFFFFFFFu);  // the stored colour has no effect
  EXPECT_FLOAT_EQ(tri.duration, 100);
}

TEST(SceneFile, LoaderDerivesNormalsGroupsAndTheWorldMatrix) {
  std::vector<uint8_t> bytes = FixtureBytes();
  Scene3D scene;
  ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "fixture.bin"));
  const scene::SceneObject& tri = scene.Objects()[0];
  // Face 0: (b - a) x (b - c) with a = 0, b = (0,1,0), c = (1,0,0) is (0,0,1).
  EXPECT_FLOAT_EQ(tri.restFaceNormals[0].z, 1);
  EXPECT_FLOAT_EQ(tri.restFaceNormals[0].x, 0);
  // The degenerate face and the vertex no face uses get zero normals, not NaN.
  for (const math::Vector3& n : {tri.restFaceNormals[2], tri.restVertexNormals[3]}) {
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 0);
  }
  // Vertex 2 belongs to faces 0 and 1, both (0,0,1); vertex 0 also to the degenerate face:
  // (0,0,2)/3, normalized.
  EXPECT_FLOAT_EQ(tri.restVertexNormals[2].z, 1);
  EXPECT_FLOAT_EQ(tri.restVertexNormals[0].z, 1);
  EXPECT_FLOAT_EQ(tri.vertexNormals[0].z, 1);
  // One group per slot; the face in slot 5 belongs to none.
  ASSERT_EQ(tri.groups.size(), 2u);
  EXPECT_EQ(tri.groups[0].slot, 0);
  EXPECT_EQ(tri.groups[0].faces, (std::vector<int32_t>{0}));
  EXPECT_EQ(tri.groups[1].slot, 1);
  EXPECT_EQ(tri.groups[1].faces, (std::vector<int32_t>{2}));
  // The rotation key is used as stored while the track has one key: (0,0,2,0) gives
  // 1 - 2 z^2 = -7 on the diagonal; the track holds it normalized.
  EXPECT_FLOAT_EQ(tri.rotation[2], 2);
  EXPECT_FLOAT_EQ(tri.world.m[0][0], -7);
  EXPECT_FLOAT_EQ(tri.world.m[2][2], 1);
  EXPECT_FLOAT_EQ(tri.world.m[3][0], 1);
  EXPECT_FLOAT_EQ(tri.world.m[3][2], 3);
  EXPECT_FLOAT_EQ(tri.rotationTrack.KeyValue(0)[2], 1);
  // Base coordinates start as the file's.
  EXPECT_FLOAT_EQ(tri.baseUvs[8][0], 1);
  // An object without frames rests at the origin; without keys it is at 0, unrotated, scale 1.
  const scene::SceneObject& still = scene.Objects()[1];
  ASSERT_EQ(still.vertices.size(), 2u);
  EXPECT_EQ(still.vertices[1].x, 0);
  EXPECT_TRUE(still.world == math::Matrix::Identity());
}

TEST(SceneFile, SceneTimeDrivesObjectsAndCamerasInKeyTime) {
  std::vector<uint8_t> bytes = FixtureBytes();
  Scene3D scene;
  ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "fixture.bin"));
  // Key rate 30: 2 s is key time 60, halfway through the frames at 0 and 120.
  scene.SetTime(2.0f);
  const scene::SceneObject& tri = scene.Objects()[0];
  EXPECT_FLOAT_EQ(tri.keyTime, 60);
  EXPECT_FLOAT_EQ(tri.vertices[0].x, 1);
  EXPECT_FLOAT_EQ(tri.vertices[2].x, 2);
  // Static tracks keep the matrix computed at load.
  EXPECT_FLOAT_EQ(tri.world.m[0][0], -7);
  // Camera 0 reaches its second key at 60; its field of view too.
  scene::SceneCamera* camera = scene.GetCamera(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->position[2], -40);
  EXPECT_FLOAT_EQ(camera->fov, 1.5f);
  scene.SetTime(1.0f);  // key time 30: halfway, and the two-key spline is symmetric
  EXPECT_FLOAT_EQ(camera->position[2], -70);
  EXPECT_FLOAT_EQ(camera->fov, 1.0f);
  // AddTime twice equals one SetTime.
  scene.SetTime(0);
  scene.AddTime(0.5f);
  scene.AddTime(0.5f);
  EXPECT_FLOAT_EQ(scene.GetTime(), 1.0f);
  EXPECT_FLOAT_EQ(camera->position[2], -70);
  // Camera 1 holds its only key.
  EXPECT_FLOAT_EQ(scene.GetCamera(1)->position[0], 10);
  EXPECT_EQ(scene.GetCamera(3), nullptr);
  EXPECT_EQ(scene.GetCamera(-1), nullptr);
}

TEST(SceneFile, CameraSelectionWrapsAndDrawsFromTheSharedSequence) {
  std::vector<uint8_t> bytes = FixtureBytes();
  Scene3D scene;
  ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "fixture.bin"));
  EXPECT_EQ(scene.CurrentCameraIndex(), 0);
  scene.PrevCamera();
  EXPECT_EQ(scene.CurrentCameraIndex(), 2);
  scene.NextCamera();
  EXPECT_EQ(scene.CurrentCameraIndex(), 0);
  RandomReset();
  int first = RandomNext();
  RandomReset();
  scene.RandomCamera();
  EXPECT_EQ(scene.CurrentCameraIndex(), first % 3);

  // No cameras: the commands do nothing and draw nothing from the sequence.
  std::vector<uint8_t> empty = BuildScene("{}");
  ASSERT_EQ(empty.size(), scene::kSceneHeaderSize);
  ASSERT_TRUE(scene.LoadFromMemory(empty.data(), empty.size(), "empty.bin"));
  RandomReset();
  scene.NextCamera();
  scene.PrevCamera();
  scene.RandomCamera();
  EXPECT_EQ(scene.CurrentCameraIndex(), 0);
  EXPECT_EQ(RandomNext(), first);
  EXPECT_EQ(scene.ObjectNames(), (std::vector<std::string>{""}));
}

TEST(SceneFile, LightsArePointLightsWithTheirIntensity) {
  std::vector<uint8_t> bytes = FixtureBytes();
  Scene3D scene;
  ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "fixture.bin"));
  scene::SceneLight& light = scene.Lights()[0];
  EXPECT_EQ(light.light.type, gfx::LightType::kPoint);
  EXPECT_FLOAT_EQ(light.light.diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(light.light.diffuse.a, 0);
  EXPECT_FLOAT_EQ(light.light.position.y, 50);
  EXPECT_FLOAT_EQ(light.light.range, 100);
  EXPECT_FLOAT_EQ(light.light.attenuation0, 1);
  EXPECT_FLOAT_EQ(light.light.attenuation1, 0);
  EXPECT_FLOAT_EQ(light.light.specular.r, 0);
  EXPECT_FLOAT_EQ(*static_cast<const float*>(light.GetVariable(0)), 1);
  float two = 2;
  light.SetVariable(0, &two);
  EXPECT_FLOAT_EQ(light.light.diffuse.r, 2);
  EXPECT_FLOAT_EQ(light.light.diffuse.b, 0.5f);
  float zero = 0;
  light.SetVariable(0, &zero);
  EXPECT_FLOAT_EQ(light.light.diffuse.g, 0);
  EXPECT_EQ(light.GetVariable(1), nullptr);
  // A light without position keys sits at the origin.
  EXPECT_FLOAT_EQ(scene.Lights()[1].light.position.y, 0);
}

struct DamageCase {
  size_t keep;          // bytes of the fixture kept (0: patch instead)
  const char* message;  // the log line
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.keep << " bytes"; }

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, IsRejectedWithItsOffsetAndNothingKept) {
  std::vector<uint8_t> bytes = FixtureBytes();
  bytes.resize(GetParam().keep);
  Scene3D scene;
  LogCaptureBegin();
  EXPECT_FALSE(scene.LoadFromMemory(bytes.data(), bytes.size(), "cut.bin"));
  EXPECT_EQ(LogCaptureEnd(), GetParam().message);
  EXPECT_FALSE(scene.IsLoaded());
  EXPECT_TRUE(scene.Objects().empty());
  EXPECT_TRUE(scene.ObjectNames().empty());
}

// Layout of the fixture: header 40, materials 32 (to 72), object 0 header 36 (to 108), faces
// 24 (to 132), coordinates 72 (to 204), frame times 8 (to 212), frames 96 (to 308).
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFile,
    ::testing::Values(
        DamageCase{0,
                   "ERR: Scene file cut.bin is damaged at offset 0: header: 40 bytes needed, "
                   "0 left\n"},
        DamageCase{39,
                   "ERR: Scene file cut.bin is damaged at offset 0: header: 40 bytes "
                   "needed, 39 left\n"},
        DamageCase{60,
                   "ERR: Scene file cut.bin is damaged at offset 40: material table: 32 "
                   "bytes needed, 20 left\n"},
        DamageCase{100,
                   "ERR: Scene file cut.bin is damaged at offset 72: object 0 header: 36 "
                   "bytes needed, 28 left\n"},
        DamageCase{250,
                   "ERR: Scene file cut.bin is damaged at offset 212: object 0 (Tri) "
                   "vertex frames: 96 bytes needed, 38 left\n"}));

TEST(SceneFile, EveryShortenedFileIsRejected) {
  std::vector<uint8_t> bytes = FixtureBytes();
  Scene3D scene;
  for (size_t keep = 0; keep < bytes.size(); ++keep) {
    LogCaptureBegin();
    EXPECT_FALSE(scene.LoadFromMemory(bytes.data(), keep, "cut.bin")) << keep;
    std::string log = LogCaptureEnd();
    EXPECT_EQ(log.rfind("ERR: Scene file cut.bin is damaged at offset ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

TEST(SceneFile, InconsistentFilesAreRejected) {
  // A face naming a vertex the object does not have.
  scene::SceneFile file;
  ASSERT_TRUE(scene::SceneFromDescription(kFixtureScene, &file, nullptr));
  file.objects[0].faces[1].corner[2] = 4;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(scene::WriteSceneFile(file, &bytes, nullptr));
  Scene3D scene;
  LogCaptureBegin();
  EXPECT_FALSE(scene.LoadFromMemory(bytes.data(), bytes.size(), "bad.bin"));
  EXPECT_EQ(LogCaptureEnd(),
            "ERR: Scene file bad.bin is damaged at offset 116: object 0 (Tri) face 1 uses vertex "
            "4 of 4\n");

  // Counts far beyond the file: refused before anything is allocated for them.
  std::vector<uint8_t> header = BuildScene("{}");
  header[34] = header[35] = 0xFF;  // 65535 objects
  LogCaptureBegin();
  EXPECT_FALSE(scene.LoadFromMemory(header.data(), header.size(), "big.bin"));
  EXPECT_EQ(LogCaptureEnd(),
            "ERR: Scene file big.bin is damaged at offset 40: object 0 header: 36 bytes needed, 0 "
            "left\n");

  // A file that cannot be opened fails without a line (the caller reports it).
  LogCaptureBegin();
  EXPECT_FALSE(scene.Load("/nonexistent/scene.bin"));
  EXPECT_EQ(LogCaptureEnd(), "");
}

TEST(SceneFile, FewerCoordinatesThanCornersAreCompletedWithZero) {
  std::vector<uint8_t> bytes = BuildScene(R"({"objects": [{"name": "Short",
      "faces": [[0, 1, 2, 0]], "uvs": [[0.5, 0.25]],
      "frames": [{"time": 0, "vertices": [[0, 0, 0], [0, 1, 0], [1, 0, 0]]}]}]})");
  Scene3D scene;
  LogCaptureBegin();
  ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "short.bin"));
  EXPECT_EQ(LogCaptureEnd(),
            "WAR: Scene file short.bin: object Short has 1 texture coordinates for 3 face "
            "corners; the others are (0, 0)\n");
  const scene::SceneObject& object = scene.Objects()[0];
  ASSERT_EQ(object.baseUvs.size(), 3u);
  EXPECT_FLOAT_EQ(object.baseUvs[0][1], 0.25f);
  EXPECT_FLOAT_EQ(object.baseUvs[2][0], 0);
  EXPECT_EQ(object.groups.size(), 0u);  // no material table: no groups
}

// A material that loads unless its name says "missing".
class FakeMaterial : public MaterialResource {
 public:
  bool Load(const char* name) override {
    return std::string(name).find("missing") == std::string::npos;
  }
};

TEST(SceneFile, MaterialsAreResolvedAndReleasedOncePerSlot) {
  {
    ResourceManager manager(nullptr, nullptr, []() -> std::unique_ptr<MaterialResource> {
      return std::make_unique<FakeMaterial>();
    });
    std::vector<uint8_t> bytes =
        BuildScene(R"({"materials": ["Stone.xml", "missing.xml", "stone.XML"],
        "objects": [{"name": "A", "faces": [[0, 0, 0, 0], [0, 0, 0, 1]], "vertexCount": 1}]})");
    Scene3D scene;
    ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "m.bin"));
    LogCaptureBegin();
    scene.ResolveMaterials(manager, AssetFolder());
    EXPECT_EQ(LogCaptureEnd(), "ERR: Can't load material missing.xml\n");
    // Two slots naming one file (any case) share it.
    ASSERT_EQ(scene.MaterialIds().size(), 3u);
    EXPECT_TRUE(scene.MaterialIds()[0].Valid());
    EXPECT_FALSE(scene.MaterialIds()[1].Valid());
    EXPECT_EQ(scene.MaterialIds()[2], scene.MaterialIds()[0]);
    EXPECT_EQ(manager.MaterialCount(), 1);
    EXPECT_EQ(manager.MaterialUsers(scene.MaterialIds()[0]), 2);
    const scene::SceneObject& object = scene.Objects()[0];
    ASSERT_EQ(object.groups.size(), 2u);  // slot 2 has no faces: no group
    EXPECT_EQ(object.groups[0].materialId, scene.MaterialIds()[0]);
    EXPECT_FALSE(object.groups[1].materialId.Valid());  // failed material: the group keeps none
    // Loading another file releases the first file's materials.
    std::vector<uint8_t> empty = BuildScene("{}");
    ASSERT_TRUE(scene.LoadFromMemory(empty.data(), empty.size(), "empty.bin"));
    EXPECT_EQ(manager.MaterialCount(), 0);
  }
}

TEST(SceneDescription, RefusesWhatTheFormatCannotHoldNamingThePlace) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"{\"objects\": [{\"vertexCount\": 3, \"faces\": [[0, 1, 7, 0]]}]}",
       "objects[0].faces[0]: vertex 7, the object has 3"},
      {"{\"objects\": [{\"nmae\": \"x\"}]}", "objects[0]: unknown member \"nmae\""},
      {"{\"materials\": [\"a_name_of_sixteen\"]}",
       "material 0 \"a_name_of_sixteen\" is longer than 15 characters"},
      {"{\"objects\": [{\"frames\": [{\"time\": 0, \"vertices\": [[0, 0, 0]]},\n"
       " {\"time\": 5, \"vertices\": []}]}]}",
       "objects[0].frames[1]: 0 vertices, the object has 1"},
      {"{\"cameras\": [{\"fov\": [{\"time\": -1, \"value\": 1}]}]}",
       "cameras[0].fov[0].time: expected a whole number from 0 to 4294967295"},
      {"{\"lights\": [{\"colour\": [1, 1]}]}", "lights[0].colour: expected 3 numbers"},
      {"{\"keyRate\": 30,\n \"objects\": [}", "line 2, column 14: expected a value"},
  };
  for (const Case& c : cases) {
    scene::SceneFile file;
    std::string error;
    EXPECT_FALSE(scene::SceneFromDescription(c.json, &file, &error)) << c.json;
    EXPECT_EQ(error, c.error);
  }
}

TEST(SceneDescription, ShowsWhatADamagedFileHeldBeforeItStopped) {
  std::vector<uint8_t> bytes = FixtureBytes();
  scene::SceneFile file;
  scene::SceneReadStatus status = scene::ReadSceneFile(bytes.data(), 250, &file);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.offset, 212u);
  std::string text = scene::SceneToDescription(file);
  EXPECT_NE(text.find("\"stone.xml\""), std::string::npos);
  EXPECT_NE(text.find("\"name\": \"Tri\""), std::string::npos);
  EXPECT_NE(text.find("[0.5, 0.5]"), std::string::npos);
}

}  // namespace

namespace {

// Damaged bytes anywhere: every load ends, with the scene loaded or with one line and nothing
// kept. (A deterministic stand-in until the fuzz target runs this entry at length.)
TEST(SceneFile, MutatedFilesLoadOrFailCleanly) {
  std::vector<uint8_t> original = scene_test::BuildScene(scene_test::kFixtureScene);
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  scene::Scene3D scene;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = original;
    int changes = 1 + static_cast<int>(next() % 4);
    for (int c = 0; c < changes; ++c) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
    bytes.resize(next() % (bytes.size() + 1));
    LogCaptureBegin();
    bool loaded = scene.LoadFromMemory(bytes.data(), bytes.size(), "mutated.bin");
    std::string log = LogCaptureEnd();
    if (!loaded) {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      EXPECT_TRUE(scene.Objects().empty());
    } else {
      scene.SetTime(static_cast<float>(next() % 1000) * 0.37f);
    }
  }
}

}  // namespace

namespace {

// A full material table with many objects: groups exist only for the slots faces use.
TEST(SceneFile, LargeMaterialTablesCostNothingPerObject) {
  scene::SceneFile file;
  file.materials.assign(65535, "m");
  for (int i = 0; i < 300; ++i) {
    scene::SceneFileObject& object = file.objects.emplace_back();
    object.name = "O" + std::to_string(i);
    object.vertexCount = 1;
    object.frameTimes = {0};
    object.framePoints = {{0, 0, 0}};
    object.faces = {{{0, 0, 0}, 65534}, {{0, 0, 0}, 7}};
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(scene::WriteSceneFile(file, &bytes, nullptr));
  scene::Scene3D scene;
  ASSERT_TRUE(scene.LoadFromMemory(bytes.data(), bytes.size(), "wide.bin"));
  const scene::SceneObject& object = scene.Objects()[299];
  ASSERT_EQ(object.groups.size(), 2u);
  EXPECT_EQ(object.groups[0].slot, 7);
  EXPECT_EQ(object.groups[0].faces, (std::vector<int32_t>{1}));
  EXPECT_EQ(object.groups[1].slot, 65534);
}

}  // namespace
