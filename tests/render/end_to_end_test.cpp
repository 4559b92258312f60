// Replays a small scripted performance with the player program, headless on the fixed-step
// clock, dumping every frame, and checks chosen pixels of chosen frames.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gfx/image.h"
#include "player/script_text.h"
#include "render/render_fixture.h"
#include "support/dumped_frames.h"

namespace {

namespace fs = std::filesystem;

class EndToEnd : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char pattern[] = "/tmp/ferrowane_e2e_XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    fs::create_directories(root_ / "show" / "effects" / "pictures");
    fs::create_directories(root_ / "show" / "filters");
  }
  void TearDown() override {
    fs::remove_all(root_);
    RenderTest::TearDown();
  }
  void Write(const fs::path& path, const std::string& text) { std::ofstream(root_ / path) << text; }

  // One dumped frame as ARGB words.
  std::vector<uint32_t> Frame(int index) {
    return LoadDumpedFrame(*device().Device(), root_ / "frames", index);
  }

  fs::path root_;
};

TEST_F(EndToEnd, ScriptedPerformanceFrameByFrame) {
  // A 64 x 64 white picture drawn at natural size into a 512 x 512 target: on the 640 x 480
  // screen it covers the top-left 80 x 60 pixels.
  std::vector<uint32_t> white(64 * 64, 0xFFFFFFFFu);
  ASSERT_TRUE(gfx::WritePng((root_ / "show/effects/pictures/white.png").string(), white.data(),
                            64, 64, 64 * 4));
  Write("show/effects/colour.xml", "<layer><effect fxclass=\"FXColor\"/></layer>");
  Write("show/effects/picture.xml",
        "<layer><effect fxclass=\"FXImage\"><fxdir>pictures</fxdir>"
        "<fxfile>white.png</fxfile></effect></layer>");
  Write("show/effects/screen.xml", "<layer><effect fxclass=\"FXScreen\"/></layer>");
  Write("show/filters/half.xml",
        "<filter filterclass=\"FilterBasic\"><name>Half</name></filter>");
  Write("show/Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  const char* script =
      "0 LOAD_FX file=\"colour.xml\"\n"
      "0 LOAD_FX file=\"picture.xml\"\n"
      "0 LOAD_FX file=\"screen.xml\"\n"
      "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0\n"
      "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0\n"
      "0 PLACE_ON_LAYER layer=0 id=0\n"
      "1 PLACE_ON_LAYER layer=1 id=1\n"
      "2 CHANGE_FILTER id=1 file=\"half.xml\"\n"
      "2 FILTER_OPACITY id=1 opacity=0.5\n"
      "3 PLACE_ON_LAYER layer=7 id=2\n"
      "3 FX_OBJECT_VARIABLE id=2 class=-1 index=0 var=2 value=hex:01000000\n"
      "3 FX_OBJECT_VARIABLE id=2 class=-1 index=0 var=3 value=float:0.5\n"
      "4 FADE_OUT_LAYER layer=1\n"
      "5 WAVE_LEVELS levels=0,0,0,0,0,0\n";  // keeps the replay running to 5 s
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript(script, bytes, error)) << error;
  std::ofstream(root_ / "show/show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const std::string command = std::string(FERROWANE_BINARY_DIR) +
                              "/ferrowane --headless --fps 25 --frames 120 --dump-frames " +
                              (root_ / "frames").string() + " --log " +
                              (root_ / "run.log").string() + " " + (root_ / "show").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(root_ / "frames/frame_000119.png"));
  EXPECT_FALSE(fs::exists(root_ / "frames/frame_000120.png"));

  // The colour layer fades in over 0.4 s (frames 0-10), then stays pure red.
  int previousRed = -1;
  for (int frame : {0, 3, 6, 9}) {
    const int red = Channel(Frame(frame)[240 * 640 + 320], 16);
    EXPECT_GE(red, previousRed) << "frame " << frame;
    previousRed = red;
  }
  EXPECT_LT(Channel(Frame(3)[240 * 640 + 320], 16), 255);
  std::vector<uint32_t> pixels = Frame(20);
  EXPECT_COLOR_NEAR(pixels[240 * 640 + 320], 0xFF0000u, 0);
  EXPECT_COLOR_NEAR(pixels[10 * 640 + 10], 0xFF0000u, 0);

  // At 1.8 s the picture is fully in over the top-left corner; the transparent rest of its
  // target lets the red through.
  pixels = Frame(45);
  EXPECT_COLOR_NEAR(pixels[10 * 640 + 10], 0xFFFFFFu, 1);
  EXPECT_COLOR_NEAR(pixels[50 * 640 + 70], 0xFFFFFFu, 1);
  EXPECT_COLOR_NEAR(pixels[10 * 640 + 90], 0xFF0000u, 1);
  EXPECT_COLOR_NEAR(pixels[240 * 640 + 320], 0xFF0000u, 0);

  // At 2.8 s its new filter composites it at half opacity: white over red at A = 127.
  pixels = Frame(70);
  const int half = 127;
  EXPECT_COLOR_NEAR(pixels[10 * 640 + 10], 0xFF0000u | (half << 8) | half, 2);

  // From 3 s the screen layer pixelates the composed picture: 0.5^2 scale, so blocks of
  // 4 x 4 target pixels; the layers below still show through unchanged in colour.
  pixels = Frame(100);
  EXPECT_COLOR_NEAR(pixels[240 * 640 + 320], 0xFF0000u, 0);
  EXPECT_COLOR_NEAR(pixels[20 * 640 + 20], 0xFF0000u | (half << 8) | half, 3);

  // At 4 s layer 1 fades out over 0.4 s: by 4.6 s only red is left.
  pixels = Frame(115);
  EXPECT_COLOR_NEAR(pixels[20 * 640 + 20], 0xFF0000u, 1);
}

}  // namespace
