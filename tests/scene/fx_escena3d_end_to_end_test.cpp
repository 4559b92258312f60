// A performance with a 3D scene FX, built the way users build one: the scene file made by the
// ferrowane-scene program from its JSON description (and dumped back), the player program
// replaying the script headless on the fixed-step clock and rendering it into the default AVI
// file. Pixels of chosen frames decoded from that file are checked against the formulas: a lit
// textured quad seen by a camera on a spline path, then by a second camera chosen by a scripted
// FX command; a quad drawn by an effect-file shader that reads the music level and the FX's
// clock; a quad whose vertex frames follow a music level and which a breathing deformation
// stretches, seen by where its edge lands.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "player/script_text.h"
#include "render/render_fixture.h"
#include "support/dumped_frames.h"
#include "support/media_probe.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFps = 25;
constexpr double kLightDistance = 1000.0;

// Key rate 1, so key time equals scene time. Objects, all in the plane z = 0 facing -z:
//  0 "Quad"   +-50, textured with the quadrants picture (red top left, green top right, blue
//             bottom left, white bottom right);
//  1 "Shaded" x 60..110, y +-50, drawn by the effect of shaded.xml;
//  2 "Morph"  x -40..R, y -90..-60, white, its right edge R moving from 0 (time 0) to 100
//             (time 4) by vertex frames.
// Camera 0 travels from (0, 0, -100) to (0, 0, -200) at 2 s and back at 4 s; camera 1 stands at
// (0, 0, -300). Both look at the origin with a vertical field of view of 90 degrees. Two lights
// at (0, 0, -1000): colours (1, 0.5, 0.5) and (0, 0.5, 0.5).
const char* kSceneJson = R"({
  "startTime": 0, "endTime": 4, "keyRate": 1,
  "materials": ["quadrants.png", "shaded.xml", "white.png"],
  "objects": [
    {"name": "Quad",
     "faces": [[0, 2, 1, 0], [1, 2, 3, 0]],
     "uvs": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],
     "frames": [{"time": 0, "vertices": [[-50, 50, 0], [50, 50, 0], [-50, -50, 0], [50, -50, 0]]}]},
    {"name": "Shaded",
     "faces": [[0, 2, 1, 1], [1, 2, 3, 1]],
     "uvs": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],
     "frames": [{"time": 0, "vertices": [[60, 50, 0], [110, 50, 0], [60, -50, 0], [110, -50, 0]]}]},
    {"name": "Morph",
     "faces": [[0, 2, 1, 2], [1, 2, 3, 2]],
     "uvs": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],
     "frames": [
       {"time": 0, "vertices": [[-40, -60, 0], [0, -60, 0], [-40, -90, 0], [0, -90, 0]]},
       {"time": 4, "vertices": [[-40, -60, 0], [100, -60, 0], [-40, -90, 0], [100, -90, 0]]}]}
  ],
  "cameras": [
    {"position": [{"time": 0, "value": [0, 0, -100]}, {"time": 2, "value": [0, 0, -200]},
                  {"time": 4, "value": [0, 0, -100]}],
     "target": [{"time": 0, "value": [0, 0, 0]}], "fov": [{"time": 0, "value": 1.5707964}]},
    {"position": [{"time": 0, "value": [0, 0, -300]}],
     "target": [{"time": 0, "value": [0, 0, 0]}], "fov": [{"time": 0, "value": 1.5707964}]}
  ],
  "lights": [
    {"colour": [1, 0.5, 0.5], "range": 5000, "position": [{"time": 0, "value": [0, 0, -1000]}]},
    {"colour": [0, 0.5, 0.5], "range": 5000, "position": [{"time": 0, "value": [0, 0, -1000]}]}
  ]
})";

// Red: the music level WAVEFREQ1; green: the texture coordinate u; blue: the FX's clock / 8.
const char* kShadedEffect =
    "float Level : WAVEFREQ1;\n"
    "float Clock : TIME;\n"
    "float4 Shade(float2 uv : TEXCOORD0) : COLOR\n"
    "{\n"
    "    return float4(Level, uv.x, Clock * 0.125, 1);\n"
    "}\n"
    "technique T\n"
    "{\n"
    "    pass P { PixelShader = compile ps_2_0 Shade(); }\n"
    "}\n";

// Object 2 follows level WAVEFREQ1 (XformChan 1) and breathes (MorphA) at speed 120, so that
// the deformation's clock c equals the key time, with MorphX 1. The level is 85/255 from
// 1.02 s and 255/255 from 3.02 s; camera 1 is chosen at 3.02 s, when light 0 is halved.
const char* kScript =
    "0 LOAD_FX file=\"scene.xml\"\n"
    "0 PLACE_ON_LAYER layer=0 id=0\n"
    "0.1 FX_OBJECT_VARIABLE id=0 class=0 index=2 var=1 value=int:1\n"
    "0.1 FX_OBJECT_VARIABLE id=0 class=0 index=2 var=2 value=text:\"1\"\n"
    "0.1 FX_OBJECT_VARIABLE id=0 class=0 index=2 var=3 value=int:1\n"
    "0.1 FX_OBJECT_VARIABLE id=0 class=0 index=2 var=5 value=float:120\n"
    "0.1 FX_OBJECT_VARIABLE id=0 class=0 index=2 var=6 value=float:1\n"
    "1.02 WAVE_LEVELS levels=0,85,0,0,0,0\n"
    "3.02 WAVE_LEVELS levels=0,255,0,0,0,0\n"
    "3.02 FX_COMMAND id=0 name=\"Other\"\n"
    "3.02 FX_OBJECT_VARIABLE id=0 class=1 index=0 var=0 value=float:0.5\n"
    "4.4 WAVE_LEVELS levels=0,255,0,0,0,0\n";  // keeps the replay running past 4 s

struct Rgb {
  double r, g, b;
};

// Screen pixel of the scene point (x, y, 0) seen from (0, 0, -distance) with a 90 degree
// vertical field of view and the 4:3 projection, the picture filling 640 x 480.
double ScreenX(double x, double distance) { return 320.0 + 320.0 * 0.75 * x / distance; }
double ScreenY(double y, double distance) { return 240.0 - 240.0 * y / distance; }

// A white-lit texel under the summed lights at the scene point (x, y, 0): colour x light x n.l,
// n = (0, 0, -1), the lights on the axis at distance 1000 (within range, attenuation 1).
uint32_t Lit(uint32_t texel, Rgb light, double x, double y) {
  const double lambert =
      kLightDistance / std::sqrt(kLightDistance * kLightDistance + x * x + y * y);
  const double factor[3] = {light.r, light.g, light.b};
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double value = static_cast<double>((texel >> shift) & 0xFF) * std::min(factor[c], 1.0);
    out |= static_cast<uint32_t>(std::lround(value * lambert)) << shift;
  }
  return out;
}

uint32_t Scaled(uint32_t rgb, double factor) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    out |= static_cast<uint32_t>(std::lround(((rgb >> shift) & 0xFF) * factor)) << shift;
  }
  return out;
}

uint32_t Rgb8(double r, double g, double b) {
  auto c = [](double v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// The "MorphA" deformation of a point in the plane z = 0 at clock c: x and y are scaled.
double BreatheX(double x, double c, double morphX) {
  return x * (1.0 + 0.5 * morphX * std::sin(0.35 * c));
}
double BreatheY(double y, double c, double morphY) {
  return y * (1.0 + 0.5 * morphY * std::cos(0.46 * c));
}

class SceneEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ferrowane_e2e3d_XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    fs::create_directories(root_ / "show" / "effects" / "world");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const fs::path& path, const std::string& text) { std::ofstream(root_ / path) << text; }

  // Runs `command`, its standard output into `output` (under root_) when given; the exit
  // status, or -1.
  int Run(const std::string& command, const std::string& output = "") {
    const std::string line = command + (output.empty() ? "" : " > " + (root_ / output).string());
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Tool() const { return std::string(FERROWANE_BINARY_DIR) + "/ferrowane-scene"; }

  fs::path root_;
};

uint32_t At(const DecodedPicture& picture, double x, double y) {
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) {
    ADD_FAILURE() << "pixel " << px << ", " << py << " outside the picture";
    return 0xDEADBE;
  }
  const size_t i = (static_cast<size_t>(py) * picture.width + px) * 3;
  return uint32_t(picture.rgb[i]) << 16 | uint32_t(picture.rgb[i + 1]) << 8 | picture.rgb[i + 2];
}

TEST_F(SceneEndToEnd, PerformanceWithAScenePlaysAndRendersToVideo) {
  const fs::path world = root_ / "show/effects/world";
  std::vector<uint32_t> quadrants(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      quadrants[y * 64 + x] =
          y < 32 ? (x < 32 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 32 ? 0xFF0000FFu : 0xFFFFFFFFu);
    }
  }
  ASSERT_TRUE(gfx::WritePng((world / "quadrants.png").string(), quadrants.data(), 64, 64, 64 * 4));
  std::vector<uint32_t> white(4 * 4, 0xFFFFFFFFu);
  ASSERT_TRUE(gfx::WritePng((world / "white.png").string(), white.data(), 4, 4, 4 * 4));
  Write("show/effects/world/shaded.fx", kShadedEffect);
  Write("show/effects/world/shaded.xml",
        "<material><texture file=\"white.png\"/><shader file=\"shaded.fx\"/></material>");

  // The scene is made by the tool; its dump builds the very same bytes again.
  Write("scene.json", kSceneJson);
  const std::string scene = (world / "scene.scn").string();
  ASSERT_EQ(Run(Tool() + " build " + (root_ / "scene.json").string() + " -o " + scene), 0);
  ASSERT_EQ(Run(Tool() + " dump " + scene, "dumped.json"), 0);
  ASSERT_EQ(Run(Tool() + " build " + (root_ / "dumped.json").string() + " -o " +
                (root_ / "again.scn").string()),
            0)
      << ReadFileBytes(root_ / "dumped.json");
  const std::string bytes = ReadFileBytes(scene);
  EXPECT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, ReadFileBytes(root_ / "again.scn"));
  EXPECT_NE(ReadFileBytes(root_ / "dumped.json").find("\"Morph\""), std::string::npos);

  Write("show/effects/scene.xml",
        "<layer><effect fxclass=\"FXEscena3D\"><fxdir>world</fxdir><fxfile>scene.scn</fxfile>"
        "<commands><command><name>Other</name><command>SetNextCamera</command></command>"
        "</commands></effect></layer>");
  Write("show/Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  std::vector<uint8_t> script;
  std::string error;
  ASSERT_TRUE(AssembleScript(kScript, script, error)) << error;
  Write("show/show.rvs", std::string(script.begin(), script.end()));

  const std::string video = (root_ / "show.avi").string();
  ASSERT_EQ(Run(std::string(FERROWANE_BINARY_DIR) + "/ferrowane --headless --quiet --fps " +
                std::to_string(kFps) + " --frames 101 -y --render " + video + " --log " +
                (root_ / "run.log").string() + " " + (root_ / "show").string()),
            0);
  const std::string log = ReadFileBytes(root_ / "run.log");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("ERR:"), std::string::npos) << log;

  const std::vector<DecodedPicture> frames = DecodeVideo(video);
  ASSERT_EQ(frames.size(), 101u);
  for (int k : {1, 50, 100}) {
    ASSERT_EQ(frames[k].width, 640);
    ASSERT_EQ(frames[k].height, 480);
    ASSERT_FALSE(frames[k].rgb.empty()) << frames[k].pixelFormat;
  }

  // Frame 1, 0.04 s: camera 0 has only just left (0, 0, -100), the quad covers screen x
  // 200..440, y 120..360. The layer is one step into its 0.4 s fade-in: a tenth shows.
  const Rgb bothLights = {1.0, 1.0, 1.0};
  EXPECT_COLOR_NEAR(At(frames[1], 230, 140), Scaled(Lit(0xFF0000u, bothLights, -50, 50), 0.1), 2);
  EXPECT_COLOR_NEAR(At(frames[1], 410, 340), Scaled(Lit(0xFFFFFFu, bothLights, 50, -50), 0.1), 2);
  EXPECT_COLOR_NEAR(At(frames[1], 190, 340), 0u, 0);

  // Frame 50, 2 s: camera 0 rests at (0, 0, -200) (the middle key of a symmetric path has no
  // speed). The quad's quadrants, lit by both lights.
  {
    const DecodedPicture& f = frames[50];
    const double d = 200;
    EXPECT_COLOR_NEAR(At(f, ScreenX(-25, d), ScreenY(25, d)), Lit(0xFF0000u, bothLights, 50, 50),
                      2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(25, d), ScreenY(25, d)), Lit(0x00FF00u, bothLights, 50, 50), 2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(-25, d), ScreenY(-25, d)), Lit(0x0000FFu, bothLights, 50, 50),
                      2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(25, d), ScreenY(-25, d)), Lit(0xFFFFFFu, bothLights, 50, 50),
                      2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(-60, d), ScreenY(0, d)), 0u, 0);
    EXPECT_COLOR_NEAR(At(f, ScreenX(0, d), ScreenY(58, d)), 0u, 0);
    // The effect: level 85/255, u one quarter across, the FX's clock 2.
    EXPECT_COLOR_NEAR(At(f, ScreenX(72.5, d), ScreenY(0, d)), Rgb8(85.0 / 255, 0.25, 0.25), 3);
    EXPECT_COLOR_NEAR(At(f, ScreenX(97.5, d), ScreenY(0, d)), Rgb8(85.0 / 255, 0.75, 0.25), 3);
    // The morph: the level 1/3 puts the vertex-frame time at 1/3 x 1.2 x 4 = 1.6 of 4, so R is
    // 40; the breathing at c = 2 scales x by 1 + 0.5 sin(0.7) and y by 1 + 0.125 cos(0.92).
    const double c = 2.0;
    const double right = BreatheX(40.0, c, 1.0), left = BreatheX(-40.0, c, 1.0);
    const double middleY = BreatheY(-75.0, c, 0.25);
    EXPECT_GT(right - 40.0, 10.0);  // far enough from the undeformed edge to tell them apart
    const double inside = right - 6.0, outside = right + 6.0;
    EXPECT_COLOR_NEAR(At(f, ScreenX(inside, d), ScreenY(middleY, d)),
                      Lit(0xFFFFFFu, bothLights, inside, middleY), 3);
    EXPECT_COLOR_NEAR(At(f, ScreenX(outside, d), ScreenY(middleY, d)), 0u, 0);
    EXPECT_COLOR_NEAR(At(f, ScreenX(left + 6.0, d), ScreenY(middleY, d)),
                      Lit(0xFFFFFFu, bothLights, left + 6.0, middleY), 3);
    EXPECT_COLOR_NEAR(At(f, ScreenX(left - 6.0, d), ScreenY(middleY, d)), 0u, 0);
    const double bottom = BreatheY(-90.0, c, 0.25);
    EXPECT_COLOR_NEAR(At(f, ScreenX(0, d), ScreenY(bottom + 4.0, d)),
                      Lit(0xFFFFFFu, bothLights, 0, bottom + 4.0), 3);
    EXPECT_COLOR_NEAR(At(f, ScreenX(0, d), ScreenY(bottom - 4.0, d)), 0u, 0);
  }

  // Frame 100, 4 s: camera 1 since the command at 3.02 s, light 0 at half intensity.
  {
    const DecodedPicture& f = frames[100];
    const double d = 300;
    const Rgb lights = {0.5, 0.75, 0.75};
    EXPECT_COLOR_NEAR(At(f, ScreenX(-25, d), ScreenY(25, d)), Lit(0xFF0000u, lights, 50, 50), 2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(25, d), ScreenY(25, d)), Lit(0x00FF00u, lights, 50, 50), 2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(25, d), ScreenY(-25, d)), Lit(0xFFFFFFu, lights, 50, 50), 2);
    EXPECT_COLOR_NEAR(At(f, ScreenX(-65, d), ScreenY(0, d)), 0u, 0);
    // Camera 0 would be back at (0, 0, -100), where this point lies inside the quad.
    EXPECT_COLOR_NEAR(At(f, ScreenX(-70, d), ScreenY(45, d)), 0u, 0);
    EXPECT_COLOR_NEAR(At(f, ScreenX(85, d), ScreenY(0, d)), Rgb8(1.0, 0.5, 0.5), 3);
    // Level 1 puts the frames at their end (R = 100); c = 4.
    const double c = 4.0;
    const double right = BreatheX(100.0, c, 1.0);
    const double middleY = BreatheY(-75.0, c, 0.25);
    EXPECT_COLOR_NEAR(At(f, ScreenX(right - 9.0, d), ScreenY(middleY, d)),
                      Lit(0xFFFFFFu, lights, right - 9.0, middleY), 3);
    EXPECT_COLOR_NEAR(At(f, ScreenX(right + 9.0, d), ScreenY(middleY, d)), 0u, 0);
  }
}

}  // namespace
