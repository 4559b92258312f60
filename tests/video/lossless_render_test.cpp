// The player renders a performance into the default AVI while dumping its frames: the video
// must hold exactly the dumped pictures, frame k being the performance at k / fps.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/script_text.h"
#include "video/clip_writer.h"
#include "support/media_probe.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFps = 25;

// Renders `performance` into `video` and dumps the same frames into `frames`; returns the
// player's exit status.
int RenderAndDump(const fs::path& performance, const std::string& video, const fs::path& frames,
                  int fps = kFps) {
  const std::string command = std::string(FERROWANE_BINARY_DIR) +
                              "/ferrowane --headless --quiet --fps " + std::to_string(fps) +
                              " -y --render " + video + " --dump-frames " + frames.string() +
                              " --log " + video + ".log " + performance.string();
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string FramePath(const fs::path& frames, size_t index) {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%06zu.png", index);
  return (frames / name).string();
}

// Every decoded video frame equals the dumped PNG of the same index, byte for byte, and there
// are as many of one as of the other. `decoded` receives the video's frames.
void ExpectVideoEqualsDump(const std::string& video, const fs::path& frames,
                           std::vector<DecodedPicture>& decoded) {
  decoded = DecodeVideo(video);
  EXPECT_GT(decoded.size(), 0u);
  for (size_t k = 0; k < decoded.size(); ++k) {
    const std::vector<DecodedPicture> png = DecodeVideo(FramePath(frames, k));
    if (png.size() != 1) {
      ADD_FAILURE() << "no dumped frame " << k;
      break;
    }
    EXPECT_EQ(decoded[k].pixelFormat, "gbrp") << "frame " << k;
    ASSERT_EQ(png[0].width, decoded[k].width);
    ASSERT_EQ(png[0].height, decoded[k].height);
    ASSERT_FALSE(png[0].rgb.empty()) << png[0].pixelFormat;
    // Compared as a whole: one message for the first differing frame, not one per pixel.
    ASSERT_TRUE(png[0].rgb == decoded[k].rgb) << "frame " << k << " differs from its dump";
  }
  EXPECT_FALSE(fs::exists(FramePath(frames, decoded.size()))) << "more frames dumped than encoded";
}

// The colour of the picture's centre as 0xRRGGBB.
uint32_t Centre(const DecodedPicture& picture) {
  const size_t i = (static_cast<size_t>(picture.height / 2) * picture.width + picture.width / 2) * 3;
  return uint32_t(picture.rgb[i]) << 16 | uint32_t(picture.rgb[i + 1]) << 8 | picture.rgb[i + 2];
}

TEST(LosslessRender, FrameKIsThePerformanceAtKOverFpsAndEqualsItsDump) {
  const fs::path root = TempPath("timed_show");
  fs::create_directories(root / "effects");
  fs::create_directories(root / "filters");
  std::ofstream(root / "Rivet.xml") << "<rivet><script>show.rvs</script></rivet>";
  std::ofstream(root / "effects" / "colour.xml")
      << "<layer><effect fxclass=\"FXColor\"></effect></layer>";
  // Red from the start, yellow from 1.02 s, green from 1.22 s: between frames 25 and 26, and
  // between frames 30 and 31, at 25 frames per second.
  const char* script =
      "0 LOAD_FX file=\"colour.xml\"\n"
      "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0\n"
      "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0\n"
      "0 PLACE_ON_LAYER layer=0 id=0\n"
      "1.02 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:1\n"
      "1.22 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=0 value=float:0\n"
      "1.4 WAVE_LEVELS levels=0,0,0,0,0,0\n";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript(script, bytes, error)) << error;
  std::ofstream(root / "show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const std::string video = TempPath("timed_show.avi");
  ASSERT_EQ(RenderAndDump(root, video, root / "frames"), 0);
  const ProbedFile file = ProbeFile(video);
  ASSERT_EQ(file.video.size(), 1u);
  EXPECT_EQ(file.video[0].codec, "utvideo");
  EXPECT_EQ(file.video[0].rateNumerator, kFps * file.video[0].rateDenominator);

  std::vector<DecodedPicture> frames;
  ASSERT_NO_FATAL_FAILURE(ExpectVideoEqualsDump(video, root / "frames", frames));
  ASSERT_GE(frames.size(), 32u);
  const struct {
    size_t frame;
    uint32_t colour;
  } expected[] = {{12, 0xFF0000}, {25, 0xFF0000}, {26, 0xFFFF00},
                  {30, 0xFFFF00}, {31, 0x00FF00}, {frames.size() - 1, 0x00FF00}};
  for (const auto& e : expected)
    EXPECT_EQ(Centre(frames[e.frame]), e.colour) << "frame " << e.frame;
}

// The demo has images, blending, pixelated blocks, scan windows, split colour channels and a
// screen copy: pictures a lossy codec would change. One frame a second covers every section.
TEST(LosslessRender, TheDemoRendersToExactlyItsDumpedFrames) {
  const fs::path demo =
      fs::path(FERROWANE_TEST_DATA).parent_path().parent_path() / "data" / "demo";
  const fs::path frames = TempPath("demo_frames");
  const std::string video = TempPath("demo_lossless.avi");
  fs::remove_all(frames);
  ASSERT_EQ(RenderAndDump(demo, video, frames, 1), 0);
  std::vector<DecodedPicture> decoded;
  ExpectVideoEqualsDump(video, frames, decoded);
  EXPECT_GE(decoded.size(), 72u);
}

}  // namespace
