// Scene object variables and deformations: each morph mode on a known vertex against its
// formula, the music-driven animation time, environment-map coordinates of a known normal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/scene3d.h"
#include "scene_fixture.h"

namespace {

using scene::SceneObject;

// One triangle with a vertex at (1, 2, 3), rest normals (0, 0, 1) after the file's winding;
// frames at 0 and 1200 (the second shifted by 10 on x); position keys put the object at
// (4, 5, 6). Key rate 1, duration 100.
const char* kMorphScene = R"({
  "startTime": 0, "endTime": 100, "keyRate": 1,
  "materials": ["m"],
  "objects": [{
    "name": "M",
    "faces": [[0, 1, 2, 0]],
    "uvs": [[0.1, 0.1], [0.2, 0.2], [0.3, 0.3]],
    "frames": [{"time": 0, "vertices": [[1, 2, 3], [1, 3, 3], [2, 2, 3]]},
               {"time": 1200, "vertices": [[11, 2, 3], [11, 3, 3], [12, 2, 3]]}],
    "position": [{"time": 0, "value": [4, 5, 6]}, {"time": 1200, "value": [4, 5, 6]}]
  }]
})";

class MorphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes = scene_test::BuildScene(kMorphScene);
    ASSERT_TRUE(scene_.LoadFromMemory(bytes.data(), bytes.size(), "morph.bin"));
  }
  SceneObject& Object() { return scene_.Objects()[0]; }
  void SetInt(int index, int32_t value) { Object().SetVariable(index, &value); }
  void SetFloat(int index, float value) { Object().SetVariable(index, &value); }

  scene::Scene3D scene_;
};

// The rest normal of vertex 0: (b - a) x (b - c) = (0,1,0) x (-1,1,0) = (0,0,1).
TEST_F(MorphTest, RestNormalIsTheFaceNormal) {
  EXPECT_FLOAT_EQ(Object().restVertexNormals[0].z, 1);
}

struct MorphCase {
  const char* name;
  int32_t mode;
  float keyTime;  // scene key time of the update (frames stay at frame 0 when it is 0 or 1200)
  float x, y, z, speed, scale;
};

void PrintTo(const MorphCase& c, std::ostream* os) { *os << c.name; }

class MorphModes : public MorphTest, public ::testing::WithParamInterface<MorphCase> {};

TEST_P(MorphModes, DeformVertexZeroAsTheFormulaSays) {
  const MorphCase& p = GetParam();
  SetFloat(scene::kMorphX, p.x);
  SetFloat(scene::kMorphY, p.y);
  SetFloat(scene::kMorphZ, p.z);
  SetFloat(scene::kMorphSpeed, p.speed);
  SetFloat(scene::kMorphScale, p.scale);
  SetInt(scene::kMorphMode, p.mode);
  scene_.SetTime(p.keyTime);  // key rate 1

  // The source: frame 0 or the interpolated frames at this key time (key time mod 1200).
  double t = std::fmod(p.keyTime, 1200.0);
  if (p.keyTime > 0 && t == 0) t = 1200;
  double x = 1 + 10 * t / 1200, y = 2, z = 3;
  double c = double(float(p.keyTime * p.speed * 0.008333334f));
  double S = p.scale, X = p.x, Y = p.y, Z = p.z;
  double ex = x, ey = y, ez = z, nx = 0, ny = 0, nz = 1;
  switch (p.mode) {
    case 1:
      ex = x * (1 + 0.5 * X * std::sin(0.35 * c + 0.174 * S * z));
      ey = y * (1 + 0.5 * Y * std::cos(0.46 * c + 0.13 * S * z));
      ez = z * (1 + Z * (0.3 * std::sin(0.57 * c + 0.192 * S * y) +
                         0.2 * std::cos(0.25 * c + 0.154 * S * x)));
      break;
    case 2:
    case 3: {
      double a =
          4 * (Z * std::cos(0.1 * c + 0.014 * S * y) + Y * std::sin(0.12 * c + 0.01 * S * y));
      double f =
          1 + 0.25 * (std::sin(0.37 * c + 0.0826 * S * y) + std::cos(0.43 * c + 0.0756 * S * y));
      ex = f * (x * std::cos(a) - z * std::sin(a));
      ez = f * (z * std::cos(a) + x * std::sin(a));
      nx = -std::sin(a);
      nz = std::cos(a);
      break;
    }
    case 4: {
      double d = std::sqrt((x - 4) * (x - 4) + (y - 5) * (y - 5) + (z - 6) * (z - 6));
      double m = c - 0.05 * S * d;
      double qx = std::sin(0.52 * m) * X * 0.57, qy = std::cos(1.44 * m) * Y * 0.34,
             qz = std::sin(0.94 * m) * Z * 0.78, qw = 1;
      double r[3][3] = {
          {1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)},
          {2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)},
          {2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
      ex = x * r[0][0] + y * r[1][0] + z * r[2][0];
      ey = x * r[0][1] + y * r[1][1] + z * r[2][1];
      ez = x * r[0][2] + y * r[1][2] + z * r[2][2];
      nx = r[2][0];
      ny = r[2][1];
      nz = r[2][2];
      break;
    }
    default:
      break;
  }
  const math::Vector3& v = Object().vertices[0];
  EXPECT_NEAR(v.x, ex, 2e-5 * std::max(1.0, std::fabs(ex)));
  EXPECT_NEAR(v.y, ey, 2e-5 * std::max(1.0, std::fabs(ey)));
  EXPECT_NEAR(v.z, ez, 2e-5 * std::max(1.0, std::fabs(ez)));
  const math::Vector3& n = Object().vertexNormals[0];
  EXPECT_NEAR(n.x, nx, 2e-5);
  EXPECT_NEAR(n.y, ny, 2e-5);
  EXPECT_NEAR(n.z, nz, 2e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MorphModes,
    ::testing::Values(MorphCase{"None", 0, 300, 0.25f, 0.25f, 0.25f, 0.5f, 1},
                      MorphCase{"MorphA", 1, 300, 0.25f, 0.5f, 0.75f, 0.5f, 2},
                      MorphCase{"MorphAFrozen", 1, 300, 0.25f, 0.25f, 0.25f, 0.0f, 1},
                      MorphCase{"MorphAStillFrame", 1, 1200, 0.3f, 0.2f, 0.1f, 0.7f, 1.5f},
                      MorphCase{"MorphY", 2, 700, 0.25f, 0.5f, 0.75f, 0.5f, 3},
                      MorphCase{"MorphG", 3, 450, 0.25f, 0.5f, 0.75f, 1.5f, 1},
                      MorphCase{"MorphT", 4, 500, 0.6f, 0.7f, 0.8f, 0.5f, 2},
                      MorphCase{"MorphTFlat", 4, 500, 0, 0, 0, 0.5f, 2},
                      MorphCase{"MorphAFlat", 1, 500, 0, 0, 0, 0.5f, 2}),
    [](const ::testing::TestParamInfo<MorphCase>& info) { return info.param.name; });

TEST_F(MorphTest, EffectsNeverAccumulate) {
  SetInt(scene::kMorphMode, 1);
  scene_.SetTime(0);  // frame 0 (the frames stay there: no fresh shape), c = 0
  math::Vector3 first = Object().vertices[0];
  scene_.SetTime(0);
  EXPECT_FLOAT_EQ(Object().vertices[0].x, first.x);
  EXPECT_FLOAT_EQ(Object().vertices[0].z, first.z);
}

TEST_F(MorphTest, GradientCoordinatesStayUntilNoneRestoresTheFile) {
  SetFloat(scene::kMorphX, 2.0f / 255.0f);  // H = 2: heights 2 and 3 give 0, ...
  SetInt(scene::kMorphMode, 3);
  scene_.SetTime(0);
  EXPECT_FLOAT_EQ(Object().baseUvs[0][0], 0);  // y = 2 >= H
  EXPECT_FLOAT_EQ(Object().baseUvs[1][1], 0);  // y = 3
  SetFloat(scene::kMorphX, 4.0f / 255.0f);     // H = 4: y = 2 -> 0.5, y = 3 -> 0.25
  scene_.SetTime(0);
  EXPECT_NEAR(Object().baseUvs[0][0], 0.5f, 1e-6);
  EXPECT_NEAR(Object().baseUvs[1][1], 0.25f, 1e-6);
  SetFloat(scene::kMorphX, 0.0f);  // H = 0: (0, 0) instead of dividing by zero
  scene_.SetTime(0);
  EXPECT_EQ(Object().baseUvs[2][0], 0);
  SetFloat(scene::kMorphX, 100.0f);  // H = 25500: far above every vertex, close to (1, 1)
  scene_.SetTime(0);
  EXPECT_NEAR(Object().baseUvs[0][0], (25500.0f - 2.0f) / 25500.0f, 1e-6);
  // Switching to MorphA keeps the gradient; None restores the file's coordinates and shape.
  SetInt(scene::kMorphMode, 1);
  scene_.SetTime(0);
  EXPECT_NEAR(Object().baseUvs[0][0], (25500.0f - 2.0f) / 25500.0f, 1e-6);
  SetInt(scene::kMorphMode, 0);
  EXPECT_FLOAT_EQ(Object().baseUvs[0][0], 0.1f);
  EXPECT_FLOAT_EQ(Object().vertices[0].x, 1);
  EXPECT_FLOAT_EQ(Object().vertices[0].z, 3);
}

TEST_F(MorphTest, WaveXformFollowsTheClampedMusicChannel) {
  scene::MusicLevels levels;
  for (int i = 0; i < 6; ++i) levels.level[i] = 0.1f * static_cast<float>(i);  // WAVE 0 ... 0.5
  levels.level[0] = 0.5f;
  scene_.SetMusicLevels(levels);
  uint8_t on = 1;
  Object().SetVariable(scene::kWaveXform, &on);
  struct Case {
    const char* text;
    float expected;  // animation time = min(level x 1.2, 1) x duration 100
  };
  for (const Case& c : {Case{"0", 60}, Case{"3", 36}, Case{"5", 60}, Case{"9", 60}, Case{"-3", 60},
                        Case{"x", 60}}) {
    char value[4] = {};
    std::memcpy(value, c.text, std::min<size_t>(4, std::strlen(c.text)));
    Object().SetVariable(scene::kXformChan, value);
    scene_.SetTime(7);
    EXPECT_NEAR(Object().keyTime, c.expected, 1e-4) << c.text;
  }
  levels.level[5] = 0.9f;  // at or above 1/1.2 the whole duration
  scene_.SetMusicLevels(levels);
  Object().SetVariable(scene::kXformChan, "5\0\0");
  scene_.SetTime(7);
  EXPECT_FLOAT_EQ(Object().keyTime, 100);
  // The vertex frames follow the mapped time: 100 / 1200 of the way.
  EXPECT_NEAR(Object().vertices[0].x, 1 + 10 * 100.0 / 1200.0, 1e-5);
}

TEST_F(MorphTest, VariablesReadBackInTheirStoredForm) {
  Object().SetVariable(scene::kXformChan, "7\0\0");
  EXPECT_STREQ(static_cast<const char*>(Object().GetVariable(scene::kXformChan)), "7");
  // Only the 4 bytes of the value count, with or without a NUL.
  Object().SetVariable(scene::kXformChan, "12345");
  EXPECT_STREQ(static_cast<const char*>(Object().GetVariable(scene::kXformChan)), "1234");
  EXPECT_EQ(Object().MusicChannel(), 5);
  EXPECT_FLOAT_EQ(*static_cast<const float*>(Object().GetVariable(scene::kMorphSpeed)), 0.5f);
  EXPECT_FLOAT_EQ(*static_cast<const float*>(Object().GetVariable(scene::kMorphX)), 0.25f);
  EXPECT_EQ(*static_cast<const int32_t*>(Object().GetVariable(scene::kRenderMode)), 0);
  EXPECT_EQ(Object().GetVariable(9), nullptr);
  Object().SetVariable(9, "abcd");  // ignored
  const VariableInfo* rows = scene::ObjectVariableTable();
  EXPECT_STREQ(rows[scene::kMorphMode].Options[4], "MorphT");
  EXPECT_EQ(rows[scene::kXformChan].Kind, EDIT_BOX);
  EXPECT_EQ(rows[scene::kObjectVariableCount].Kind, VAR_END);
  EXPECT_STREQ(scene::LightVariableTable()[0].Name, "Intens");
  EXPECT_EQ(scene::LightVariableTable()[0].Flag, 1);
  EXPECT_EQ(scene::LightVariableTable()[1].Kind, VAR_END);
}

TEST_F(MorphTest, SphereAndFlatMapCoordinatesOfAKnownNormal) {
  SceneObject& object = Object();
  // The rest normal (0, 0, 1) under the identity rotation and a view that turns z onto x:
  // rows of the view matrix give column 1 = (0, 0, 1), column 2 = (0, 1, 0).
  math::Matrix view = math::Matrix::Identity();
  view.m[0][0] = 0;
  view.m[0][2] = -1;
  view.m[2][0] = 1;
  view.m[2][2] = 0;
  object.ComputeEnvironmentCoordinates(view, false, false);
  EXPECT_EQ(object.sphereUvs[0][0], 0);  // nothing asked for: untouched
  object.ComputeEnvironmentCoordinates(view, true, false);
  // u = (nz * m31 + 1) / 2 = 1, v = (nz * m32 + 1) / 2 = 0.5, at every corner of vertex 0.
  EXPECT_FLOAT_EQ(object.sphereUvs[0][0], 1.0f);
  EXPECT_FLOAT_EQ(object.sphereUvs[0][1], 0.5f);
  EXPECT_EQ(object.flatUvs[0][0], 0);
  int32_t flat = static_cast<int32_t>(scene::RenderMode::kEnvMapFlat);
  object.SetVariable(scene::kRenderMode, &flat);
  object.ComputeEnvironmentCoordinates(math::Matrix::Identity(), false, false);
  // Identity: u = (nx + 1) / 2 = 0.5, v = (ny + 1) / 2 = 0.5 for the face normal (0, 0, 1).
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(object.flatUvs[k][0], 0.5f);
    EXPECT_FLOAT_EQ(object.flatUvs[k][1], 0.5f);
  }
}

}  // namespace
