// A scripted performance with the cube grid behind the RGB filter, replayed twice by the player
// headless on the fixed-step clock: the heights, the RGB jitter and the RAND constants all draw
// from the one random sequence, so both replays must give the same frames.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "player/script_text.h"
#include "render/render_fixture.h"
#include "support/dumped_frames.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 16;

class Performance : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char pattern[] = "/tmp/ferrowane_grid_show_XXXXXX";
    root_ = fs::path(mkdtemp(pattern));
    fs::create_directories(root_ / "show" / "effects");
    fs::create_directories(root_ / "show" / "filters");
  }
  void TearDown() override {
    fs::remove_all(root_);
    RenderTest::TearDown();
  }
  void Write(const fs::path& path, const std::string& text) { std::ofstream(root_ / path) << text; }

  static std::string Read(const fs::path& path) { return ReadFileBytes(path); }

  // Runs the player over the show, dumping its frames into `frames`.
  void Play(const std::string& frames) {
    const std::string command =
        std::string(FERROWANE_BINARY_DIR) + "/ferrowane --headless --fps 25 --frames " +
        std::to_string(kFrames) + " --dump-frames " + (root_ / frames).string() + " --log " +
        (root_ / (frames + ".log")).string() + " " + (root_ / "show").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  std::string FrameFile(const std::string& frames, int index) {
    return Read(DumpedFramePath(root_ / frames, index));
  }

  // A dumped frame as ARGB words, rows top first.
  std::vector<uint32_t> Decode(const std::string& data) {
    return DecodeDumpedFrame(*device().Device(), data);
  }

  fs::path root_;
};

TEST_F(Performance, CubeGridThroughTheRgbFilterReplaysIdentically) {
  Write("show/effects/grid.xml", "<layer><effect fxclass=\"FXCubeGrid\"/></layer>");
  Write("show/filters/fringe.xml",
        "<filter filterclass=\"FilterRGB\"><name>Fringe</name></filter>");
  Write("show/Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  const char* script =
      "0 LOAD_FX file=\"grid.xml\"\n"
      "0 PLACE_ON_LAYER layer=0 id=0\n"
      "0 CHANGE_FILTER id=0 file=\"fringe.xml\"\n"
      "0 FILTER_VARIABLE id=0 var=0 value=float:1\n"
      "0 FILTER_VARIABLE id=0 var=2 value=float:1\n"
      "0.3 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.8\n"
      "1 WAVE_LEVELS levels=0,0,0,0,0,0\n";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript(script, bytes, error)) << error;
  std::ofstream(root_ / "show/show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  Play("first");
  Play("second");
  for (int frame = 0; frame < kFrames; ++frame) {
    const std::string first = FrameFile("first", frame);
    ASSERT_FALSE(first.empty()) << "frame " << frame;
    ASSERT_EQ(first, FrameFile("second", frame)) << "frame " << frame;
  }
  // The log names no failure: every class was found and loaded.
  EXPECT_EQ(Read(root_ / "first.log").find("ERR"), std::string::npos) << Read(root_ / "first.log");

  // The grid shows in the middle of the screen once the layer has faded in, and the jitter makes
  // each frame differ from the one before.
  const std::vector<uint32_t> pixels = Decode(FrameFile("first", 12));
  ASSERT_FALSE(pixels.empty());
  EXPECT_GT(Channel(pixels[240 * 640 + 320], 16), 0);
  EXPECT_NE(FrameFile("first", 12), FrameFile("first", 13));
}

}  // namespace
