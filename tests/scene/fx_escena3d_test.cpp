// The 3D scene FX: loading through the FX factory, its clock (SetTime, Speed), camera commands,
// accumulation with Clear off, and the sub-object variables reaching the scene; checked by the
// pixels of its render target.
#include "fx/fx_escena3d.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "common/log.h"
#include "fx/fx_factory.h"
#include "gfx/image.h"
#include "render/render_fixture.h"
#include "render/shader_constants.h"
#include "scene_fixture.h"

namespace {

namespace fs = std::filesystem;

// A quad of +-50 in the plane z = 0 with the picture of quadrants.png (red top left, green top
// right, blue bottom left, white bottom right), moving from the origin to (100, 0, 100) over
// the scene's 10 s (key rate 1). Camera 0 sits at (0, 0, -100) looking at the origin with a
// 90 degree field of view; camera 1 at (0, 0, -200).
//
// In the 512 x 512 target (aspect 4:3 in the projection) the quad at time t sits at
// (10t, 0, 10t): centre x 256 + 256 * 0.75 * 10t / (100 + 10t), half width
// 256 * 0.75 * 50 / (100 + 10t), half height 256 * 50 / (100 + 10t). At t = 0 it covers
// x 160..352, y 128..384; at t = 4, x 242..379, y 165..347; at t = 6 (from camera 0),
// x 268..388.
const char* kScene = R"({
  "startTime": 1, "endTime": 11, "keyRate": 1,
  "materials": ["quadrants.png"],
  "objects": [{
    "name": "Quad",
    "faces": [[0, 2, 1, 0], [1, 2, 3, 0]],
    "uvs": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],
    "frames": [{"time": 0, "vertices": [[-50, 50, 0], [50, 50, 0], [-50, -50, 0], [50, -50, 0]]}],
    "position": [{"time": 0, "value": [0, 0, 0]}, {"time": 10, "value": [100, 0, 100]}]
  }, {"name": "Spare", "vertexCount": 1}],
  "cameras": [
    {"position": [{"time": 0, "value": [0, 0, -100]}], "target": [{"time": 0, "value": [0, 0, 0]}],
     "fov": [{"time": 0, "value": 1.5707964}]},
    {"position": [{"time": 0, "value": [0, 0, -200]}], "target": [{"time": 0, "value": [0, 0, 0]}],
     "fov": [{"time": 0, "value": 1.5707964}]}
  ],
  "lights": []
})";

constexpr uint32_t kRed = 0xFF0000u, kGreen = 0x00FF00u, kBlue = 0x0000FFu, kNone = 0u;

class FxEscena3DTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char pattern[] = "/tmp/ferrowane_fx3d_XXXXXX";
    dir_ = fs::path(mkdtemp(pattern));
    std::vector<uint32_t> quadrants(64 * 64);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        quadrants[y * 64 + x] =
            y < 32 ? (x < 32 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 32 ? 0xFF0000FFu : 0xFFFFFFFFu);
      }
    }
    ASSERT_TRUE(gfx::WritePng((dir_ / "quadrants.png").string(), quadrants.data(), 64, 64, 64 * 4));
  }
  void TearDown() override {
    fx_.reset();
    fs::remove_all(dir_);
    RenderTest::TearDown();
  }

  void WriteScene(const std::string& json) {
    std::vector<uint8_t> bytes = scene_test::BuildScene(json);
    std::ofstream(dir_ / "show.scn", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Loads the FX from a definition naming `fxfile` (none when null), with `commands` inside, and
  // gives it its render target as the engine does when placing it.
  FXEscena3D* Load(const char* fxfile, const std::string& commands = "") {
    std::ofstream definition(dir_ / "scene.xml");
    definition << "<layer><effect fxclass=\"FXEscena3D\">";
    if (fxfile) definition << "<fxfile>" << fxfile << "</fxfile>";
    definition << "<commands>" << commands << "</commands></effect></layer>";
    definition.close();
    fx_ = LoadFxFile(AssetFolder(dir_.string()), "scene.xml", &resources());
    if (!fx_) return nullptr;
    fx_->Prepare();
    fx_->Reset();
    return dynamic_cast<FXEscena3D*>(fx_.get());
  }
  std::vector<uint32_t> Draw() {
    fx_->Render(device());
    device().SelectTarget(kBackBuffer);
    return Target(fx_->RenderTarget);
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[y * 512 + x];
  }
  // Expected colours at (x, y) of rows of the target, each channel within 2.
  static void ExpectPixels(const std::vector<uint32_t>& pixels,
                           std::initializer_list<std::tuple<int, int, uint32_t>> expected,
                           const char* what) {
    for (auto [x, y, colour] : expected) {
      SCOPED_TRACE(std::string(what) + " at " + std::to_string(x) + ", " + std::to_string(y));
      EXPECT_COLOR_NEAR(At(pixels, x, y), colour, 2);
    }
  }

  fs::path dir_;
  std::unique_ptr<FX> fx_;
};

TEST_F(FxEscena3DTest, LoadsThroughTheFactoryWithItsSubObjects) {
  WriteScene(kScene);
  FXEscena3D* fx = Load("show.scn");
  ASSERT_NE(fx, nullptr);
  EXPECT_FLOAT_EQ(fx->Length, 10.0f);  // end 11 - start 1
  ASSERT_NE(fx->Scene(), nullptr);
  // The resource manager made a scene material for the slot, from the FX's folder.
  ASSERT_TRUE(fx->Scene()->MaterialIds()[0].Valid());

  EXPECT_STREQ(fx->GetObjectClassName(0), "3DObject");
  EXPECT_STREQ(fx->GetObjectClassName(1), "3DLight");
  EXPECT_EQ(fx->GetObjectClassName(2), nullptr);
  EXPECT_EQ(fx->GetObjectClassName(-1), nullptr);
  EXPECT_STREQ(fx->GetObjectName(0, 0), "Quad");
  EXPECT_STREQ(fx->GetObjectName(0, 1), "Spare");
  EXPECT_EQ(fx->GetObjectName(0, 2), nullptr);  // the object count
  EXPECT_EQ(fx->GetObjectName(0, -1), nullptr);
  EXPECT_EQ(fx->GetObjectName(1, 0), nullptr);  // no lights

  EXPECT_STREQ(fx->GetVariableTable(-1)[0].Name, "Clear");
  EXPECT_EQ(fx->GetVariableTable(-1)[0].Kind, CHECK_BOX);
  EXPECT_EQ(fx->GetVariableTable(-1)[1].Kind, VAR_END);
  EXPECT_EQ(fx->GetVariableTable(0), scene::ObjectVariableTable());
  EXPECT_EQ(fx->GetVariableTable(1), scene::LightVariableTable());
  EXPECT_EQ(fx->GetVariableTable(2), nullptr);

  uint8_t off = 0;
  fx->SetVariable(-1, 0, 0, &off);
  EXPECT_FALSE(fx->ClearEachFrame);
  EXPECT_EQ(*static_cast<const bool*>(fx->GetVariable(-1, 0, 0)), false);
  EXPECT_EQ(fx->GetVariable(-1, 0, 1), nullptr);
}

TEST_F(FxEscena3DTest, FailuresAreLoggedAndLoadNothing) {
  LogCaptureBegin();
  EXPECT_EQ(Load(nullptr), nullptr);
  EXPECT_EQ(LogCaptureEnd(),
            "ERR: FXFile not specified for a 3DScene\nERR: Can't load FXClass FXEscena3D\n");
  LogCaptureBegin();
  EXPECT_EQ(Load("missing.scn"), nullptr);
  EXPECT_EQ(LogCaptureEnd(),
            "ERR: Can't load 3DScene from FXFile missing.scn\n"
            "ERR: Can't load FXClass FXEscena3D\n");
  // A damaged file: the loader's own message comes first.
  std::ofstream(dir_ / "broken.scn") << "not a scene";
  LogCaptureBegin();
  EXPECT_EQ(Load("broken.scn"), nullptr);
  const std::string text = LogCaptureEnd();
  EXPECT_NE(text.find("is damaged"), std::string::npos) << text;
  EXPECT_NE(text.find("ERR: Can't load 3DScene from FXFile broken.scn\n"), std::string::npos);
}

TEST_F(FxEscena3DTest, SetTimeAndSpeedDriveTheSceneClock) {
  WriteScene(kScene);
  FXEscena3D* fx = Load("show.scn",
                        "<command><name>Four</name><command>SetTime</command>"
                        "<arg>4</arg></command>"
                        "<command><name>Bare</name><command>settime</command>"
                        "</command>");
  ASSERT_NE(fx, nullptr);
  ExpectPixels(Draw(),
               {{200, 170, kRed},
                {300, 170, kGreen},
                {200, 300, kBlue},
                {150, 240, kNone},
                {370, 240, kNone}},
               "time 0");

  fx->ExecuteCommand(*fx->FindCommand("Four"));
  EXPECT_FLOAT_EQ(fx->Time, 4.0f);
  EXPECT_FLOAT_EQ(fx->Scene()->GetTime(), 4.0f);
  // A SetTime without an argument leaves both clocks alone.
  fx->ExecuteCommand(*fx->FindCommand("Bare"));
  EXPECT_FLOAT_EQ(fx->Time, 4.0f);
  EXPECT_FLOAT_EQ(fx->Scene()->GetTime(), 4.0f);
  ExpectPixels(Draw(), {{300, 200, kRed}, {350, 200, kGreen}, {230, 200, kNone}, {300, 160, kNone}},
               "time 4");

  // At half speed a step of 1 s advances both by 0.5 s; two steps bring the quad to time 5
  // and then 6.
  fx->SetSpeed(0.5f);
  fx->Update(StepOf(1.0f));
  EXPECT_FLOAT_EQ(fx->Time, 4.5f);
  EXPECT_FLOAT_EQ(fx->Scene()->GetTime(), 4.5f);
  fx->Update(StepOf(3.0f));
  EXPECT_FLOAT_EQ(fx->Time, 6.0f);
  EXPECT_FLOAT_EQ(fx->Scene()->GetTime(), 6.0f);
  ExpectPixels(Draw(), {{300, 200, kRed}, {350, 200, kGreen}, {260, 200, kNone}, {395, 200, kNone}},
               "time 6");

  fx->Reset();
  EXPECT_FLOAT_EQ(fx->Time, 0.0f);
  EXPECT_FLOAT_EQ(fx->Scene()->GetTime(), 0.0f);
}

TEST_F(FxEscena3DTest, CameraCommandsSwitchTheView) {
  WriteScene(kScene);
  FXEscena3D* fx = Load("show.scn",
                        "<command><name>Next</name><command>SetNextCamera</command>"
                        "</command><command><name>Prev</name><command>setprevcamera"
                        "</command></command><command><name>Rand</name><command>"
                        "SetRandCamera</command></command>");
  ASSERT_NE(fx, nullptr);
  // From camera 1, twice as far, the quad covers x 208..304, y 192..320.
  fx->ExecuteCommand(*fx->FindCommand("Next"));
  EXPECT_EQ(fx->Scene()->CurrentCameraIndex(), 1);
  ExpectPixels(Draw(), {{230, 210, kRed}, {280, 210, kGreen}, {180, 210, kNone}, {230, 180, kNone}},
               "camera 1");
  fx->ExecuteCommand(*fx->FindCommand("Next"));  // wraps around
  EXPECT_EQ(fx->Scene()->CurrentCameraIndex(), 0);
  fx->ExecuteCommand(*fx->FindCommand("Prev"));
  EXPECT_EQ(fx->Scene()->CurrentCameraIndex(), 1);
  fx->ExecuteCommand(*fx->FindCommand("Prev"));
  EXPECT_EQ(fx->Scene()->CurrentCameraIndex(), 0);
  ExpectPixels(Draw(), {{180, 150, kRed}, {230, 180, kRed}}, "camera 0");
  std::set<int> seen;
  for (int i = 0; i < 40; ++i) {
    fx->ExecuteCommand(*fx->FindCommand("Rand"));
    seen.insert(fx->Scene()->CurrentCameraIndex());
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1}));
}

TEST_F(FxEscena3DTest, WithClearOffPicturesAccumulateOverAFreshDepth) {
  WriteScene(kScene);
  FXEscena3D* fx = Load("show.scn");
  ASSERT_NE(fx, nullptr);
  uint8_t off = 0;
  fx->SetVariable(-1, 0, 0, &off);
  // The first picture after placing is drawn on a cleared target all the same.
  FillTarget(fx->RenderTarget, 0xFF808080u);
  Draw();
  fx->Update(StepOf(4.0f));
  std::vector<uint32_t> pixels = Draw();
  // (200, 200) shows the quad of time 0 only. At (300, 200) the quad of time 4 lies 40 further
  // away than the earlier one, and still covers it: the depth was cleared in between.
  ExpectPixels(pixels, {{200, 200, kRed}, {300, 200, kRed}, {370, 200, kGreen}, {150, 200, kNone}},
               "accumulated");
  EXPECT_EQ(At(pixels, 150, 200) >> 24, 0u);  // cleared to transparent black once

  uint8_t on = 1;
  fx->SetVariable(-1, 0, 0, &on);
  ExpectPixels(Draw(), {{200, 200, kNone}, {300, 200, kRed}}, "cleared");
}

TEST_F(FxEscena3DTest, SubObjectVariablesReachTheScene) {
  WriteScene(kScene);
  FXEscena3D* fx = Load("show.scn");
  ASSERT_NE(fx, nullptr);
  // WaveXform on the quad: it follows the WAVE level instead of the clock, at key time
  // min(1.2 x WAVE, 1) x duration. WAVE 0.5 in the update's levels gives key time 6; the shader
  // constants play no part.
  uint8_t on = 1;
  fx->SetVariable(0, 0, scene::kWaveXform, &on);
  EXPECT_EQ(fx->Scene()->Objects()[0].waveXform, 1);
  EXPECT_EQ(*static_cast<const uint8_t*>(fx->GetVariable(0, 0, scene::kWaveXform)), 1);
  fx->SetVariable(0, 2, scene::kWaveXform, &on);  // no such object: ignored
  const float zero = 0.0f;
  constants().SetConstant(CONST_WAVE, &zero);
  UpdateContext step = StepOf(0.0f);
  step.musicLevels[0] = 0.5f;
  fx->Update(step);
  ExpectPixels(Draw(), {{300, 200, kRed}, {350, 200, kGreen}, {260, 200, kNone}, {395, 200, kNone}},
               "key time 6");
}

TEST_F(FxEscena3DTest, LightVariablesReachTheSceneLights) {
  std::string json = kScene;
  json.replace(json.find("\"lights\": []"), 12,
               R"("lights": [{"colour": [1, 1, 1], "range": 10}])");
  WriteScene(json);
  FXEscena3D* fx = Load("show.scn");
  ASSERT_NE(fx, nullptr);
  EXPECT_STREQ(fx->GetObjectName(1, 0), "1");
  EXPECT_EQ(fx->GetObjectName(1, 1), nullptr);
  const float half = 0.5f;
  fx->SetVariable(1, 0, scene::kIntens, &half);
  fx->SetVariable(1, 1, scene::kIntens, &half);  // no such light: ignored
  EXPECT_FLOAT_EQ(fx->Scene()->Lights()[0].intens, 0.5f);
  EXPECT_FLOAT_EQ(fx->Scene()->Lights()[0].light.diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(*static_cast<const float*>(fx->GetVariable(1, 0, scene::kIntens)), 0.5f);
  EXPECT_EQ(fx->GetVariable(1, 1, scene::kIntens), nullptr);
}

}  // namespace
