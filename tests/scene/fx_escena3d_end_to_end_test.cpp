// A small performance with a 3D scene FX, replayed by the player program headless on the
// fixed-step clock: a lit, textured quad seen by a camera travelling on a spline path, then from
// a second camera chosen by a scripted FX command. Checks pixels of chosen dumped frames.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/image.h"
#include "player/script_text.h"
#include "render/render_fixture.h"
#include "scene_fixture.h"

namespace {

namespace fs = std::filesystem;

// Quad +-50 at the origin facing -z, textured with the quadrants picture (red top left, green
// top right, blue bottom left, white bottom right), lit by a light of colour (1, 0.5, 0.5) at
// (0, 0, -1000). Camera 0 travels from (0, 0, -100) to (0, 0, -200) at 2 s and back at 4 s,
// always looking at the origin; camera 1 stands at (100, 0, -100) looking at (100, 0, 0).
const char* kScene = R"({
  "startTime": 0, "endTime": 4, "keyRate": 1,
  "materials": ["quadrants.png"],
  "objects": [{
    "name": "Quad",
    "faces": [[0, 2, 1, 0], [1, 2, 3, 0]],
    "uvs": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],
    "frames": [{"time": 0, "vertices": [[-50, 50, 0], [50, 50, 0], [-50, -50, 0], [50, -50, 0]]}]
  }],
  "cameras": [
    {"position": [{"time": 0, "value": [0, 0, -100]}, {"time": 2, "value": [0, 0, -200]},
                  {"time": 4, "value": [0, 0, -100]}],
     "target": [{"time": 0, "value": [0, 0, 0]}], "fov": [{"time": 0, "value": 1.5707964}]},
    {"position": [{"time": 0, "value": [100, 0, -100]}],
     "target": [{"time": 0, "value": [100, 0, 0]}], "fov": [{"time": 0, "value": 1.5707964}]}
  ],
  "lights": [{"colour": [1, 0.5, 0.5], "range": 5000,
              "position": [{"time": 0, "value": [0, 0, -1000]}]}]
})";

class SceneEndToEnd : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char pattern[] = "/tmp/ferrowane_e2e3d_XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    fs::create_directories(root_ / "show" / "effects" / "world");
  }
  void TearDown() override {
    fs::remove_all(root_);
    RenderTest::TearDown();
  }
  void Write(const fs::path& path, const std::string& text) { std::ofstream(root_ / path) << text; }
  void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(root_ / path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // One dumped frame as ARGB words, decoded through the graphics platform.
  std::vector<uint32_t> Frame(int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%06d.png", index);
    std::ifstream file(root_ / "frames" / name, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<uint32_t> pixels;
    gfx::ImageInfo info;
    std::unique_ptr<gfx::Texture> texture =
        gfx::CreateTextureFromImage(*device().Device(), data.data(), data.size(), &info);
    if (!texture || info.width != 640 || info.height != 480) {
      ADD_FAILURE() << "frame " << index << " missing or of the wrong size";
      return std::vector<uint32_t>(640 * 480, 0xDEADBEEFu);
    }
    gfx::LockedRect area;
    if (!texture->Lock(nullptr, &area)) return std::vector<uint32_t>(640 * 480, 0xDEADBEEFu);
    pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y) {
      std::memcpy(&pixels[y * 640], static_cast<uint8_t*>(area.bits) + y * area.pitch, 640 * 4);
    }
    texture->Unlock();
    return pixels;
  }

  fs::path root_;
};

// Light (1, 0.5, 0.5) times the texel, times n . l at the quad's corners (all equal: each is
// 50, 50 off the light's axis at distance 1000).
uint32_t Lit(uint32_t texel) {
  const double lambert = 1000.0 / std::sqrt(1000.0 * 1000.0 + 2 * 50.0 * 50.0);
  const double light[3] = {1.0, 0.5, 0.5};
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double value = static_cast<double>((texel >> shift) & 0xFF) * light[c] * lambert;
    out |= static_cast<uint32_t>(std::lround(value)) << shift;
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

TEST_F(SceneEndToEnd, CameraPathAndCameraCommandInAPerformance) {
  std::vector<uint32_t> quadrants(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      quadrants[y * 64 + x] =
          y < 32 ? (x < 32 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 32 ? 0xFF0000FFu : 0xFFFFFFFFu);
    }
  }
  ASSERT_TRUE(gfx::WritePng((root_ / "show/effects/world/quadrants.png").string(), quadrants.data(),
                            64, 64, 64 * 4));
  WriteBytes("show/effects/world/quad.scn", scene_test::BuildScene(kScene));
  Write("show/effects/scene.xml",
        "<layer><effect fxclass=\"FXEscena3D\"><fxdir>world</fxdir><fxfile>quad.scn</fxfile>"
        "<commands><command><name>Other</name><command>SetNextCamera</command></command>"
        "</commands></effect></layer>");
  Write("show/Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  const char* script =
      "0 LOAD_FX file=\"scene.xml\"\n"
      "0 PLACE_ON_LAYER layer=0 id=0\n"
      "3 FX_COMMAND id=0 name=\"Other\"\n"
      "5 WAVE_LEVELS levels=0,0,0,0,0,0\n";  // keeps the replay running to 5 s
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript(script, bytes, error)) << error;
  WriteBytes("show/show.rvs", bytes);

  const std::string command = std::string(FERROWANE_BINARY_DIR) +
                              "/ferrowane --headless --fps 25 --frames 110 --dump-frames " +
                              (root_ / "frames").string() + " --log " +
                              (root_ / "run.log").string() + " " + (root_ / "show").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream logFile(root_ / "run.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)),
                        std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("ERR:"), std::string::npos) << log;

  // At 2 s camera 0 rests at (0, 0, -200) (the middle key of a symmetric path has no speed).
  // The 512 x 512 target is stretched onto 640 x 480; the quad covers NDC x +-0.75 * 50 / 200
  // and y +-50 / 200: screen x 260..380, y 180..300.
  std::vector<uint32_t> pixels = Frame(50);
  EXPECT_COLOR_NEAR(pixels[210 * 640 + 290], Lit(0xFF0000u), 2);
  EXPECT_COLOR_NEAR(pixels[210 * 640 + 350], Lit(0x00FF00u), 2);
  EXPECT_COLOR_NEAR(pixels[270 * 640 + 290], Lit(0x0000FFu), 2);
  EXPECT_COLOR_NEAR(pixels[270 * 640 + 350], Lit(0xFFFFFFu), 2);
  EXPECT_COLOR_NEAR(pixels[240 * 640 + 250], 0u, 0);
  EXPECT_COLOR_NEAR(pixels[170 * 640 + 320], 0u, 0);

  // At 0.04 s the camera has only just left (0, 0, -100): the quad covers screen x 200..440,
  // y 120..360, wider than at 2 s. The layer is one step into its 0.4 s fade-in: a tenth of
  // the picture shows.
  pixels = Frame(1);
  EXPECT_COLOR_NEAR(pixels[140 * 640 + 230], Scaled(Lit(0xFF0000u), 0.1), 2);
  EXPECT_COLOR_NEAR(pixels[340 * 640 + 410], Scaled(Lit(0xFFFFFFu), 0.1), 2);
  EXPECT_COLOR_NEAR(pixels[340 * 640 + 190], 0u, 0);

  // From 3 s camera 1 sees the quad 100 to the left: NDC x -0.75 +- 0.375, y +-0.5: screen
  // x -40..200, y 120..360.
  pixels = Frame(100);
  EXPECT_COLOR_NEAR(pixels[180 * 640 + 40], Lit(0xFF0000u), 2);
  EXPECT_COLOR_NEAR(pixels[180 * 640 + 140], Lit(0x00FF00u), 2);
  EXPECT_COLOR_NEAR(pixels[300 * 640 + 140], Lit(0xFFFFFFu), 2);
  EXPECT_COLOR_NEAR(pixels[240 * 640 + 260], 0u, 0);
  EXPECT_COLOR_NEAR(pixels[240 * 640 + 320], 0u, 0);
}

}  // namespace
