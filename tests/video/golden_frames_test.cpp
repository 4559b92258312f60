// Golden frames: chosen frames of whole performances, replayed by the player program headless,
// compared with reference pictures kept under tests/ref. One small performance per FX class and
// per filter class, built from the bundled demo's content, and the demo itself.
//
// Frames are compared at half size (each 2 x 2 block averaged, 320 x 240), which keeps the
// references small and still shows a wrong colour, shape or position. A pixel differs when one
// of its channels is more than kTolerance levels away; a frame matches when at most
// kMaxDifferingPixels differ (the rasteriser may round an edge differently on another CPU).
//
// The test writes every frame it checked into FERROWANE_BINARY_DIR/golden/actual/NAME.png and,
// on a mismatch, expected | actual | difference side by side into golden/NAME_diff.png. It never
// writes into tests/ref: scripts/update-golden-frames.sh copies golden/actual there when a change
// of the pictures is intended.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/dumped_frames.h"
#include "support/golden_shows.h"
#include "video/clip_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = SourceFolder();

Picture DumpedFrame(const fs::path& dump, int frame) {
  return LoadPicture(DumpedFramePath(dump, frame));
}

// The largest channel difference between two frames of equal size; 256 when they cannot be
// compared.
int LargestDifference(const Picture& a, const Picture& b) {
  if (a.rgb.empty() || a.width != b.width || a.height != b.height) return 256;
  int largest = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i)
    largest = std::max(largest, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return largest;
}

// Replays frames 0..to of `show` into TempPath("seek_whole_" + name).
fs::path ReplayWhole(const std::string& name, const fs::path& show, int fps, int to) {
  const fs::path whole = TempPath("seek_whole_" + name);
  fs::remove_all(whole);
  EXPECT_TRUE(ReplayPerformance(show, fps, "--to " + std::to_string(to + 1) + "f", whole)) << name;
  return whole;
}

// Replays frames [from, to] of `show` with --from and compares each with the same frame of the
// whole replay in `whole`; returns the largest difference seen.
int SeekDifference(const std::string& name, const fs::path& show, int fps, int from, int to,
                   const fs::path& whole, const std::string& extra = "") {
  const fs::path part = TempPath("seek_part_" + name);
  fs::remove_all(part);
  EXPECT_TRUE(ReplayPerformance(
      show, fps,
      "--from " + std::to_string(from) + "f --to " + std::to_string(to + 1) + "f " + extra, part))
      << name << ": see " << part << ".log";
  EXPECT_FALSE(fs::exists(part / "frame_000000.png")) << name << ": frames before --from written";
  int largest = 0;
  for (int frame = from; frame <= to; ++frame) {
    largest =
        std::max(largest, LargestDifference(DumpedFrame(whole, frame), DumpedFrame(part, frame)));
  }
  EXPECT_FALSE(fs::exists(DumpedFramePath(part, to + 1))) << name << ": frames after --to written";
  EXPECT_TRUE(fs::exists(DumpedFramePath(part, to))) << name;
  fs::remove_all(part);
  return largest;
}

void CheckFrames(const std::string& name, const fs::path& show, int fps,
                 const std::vector<int>& frames) {
  const fs::path dump = TempPath("golden_" + name);
  fs::remove_all(dump);
  ASSERT_TRUE(ReplayPerformance(show, fps, "--frames " + std::to_string(frames.back() + 1), dump))
      << name << ": see " << dump << ".log";
  std::ifstream logFile(dump.string() + ".log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_EQ(log.find("ERR"), std::string::npos) << name << ":\n" << log;
  for (int frame : frames) {
    const Picture full = LoadPicture(DumpedFramePath(dump, frame));
    ASSERT_EQ(full.width, 640) << name << ": no frame " << frame;
    ExpectMatchesReference(name + "_" + std::to_string(frame), HalfSize(full));
  }
  fs::remove_all(dump);
}

using Show = GoldenShow;

class GoldenFrames : public ::testing::TestWithParam<Show> {};

// Writes the show's performance folder: the demo's content and the show's script.
fs::path WriteShow(const Show& show) {
  const fs::path root = TempPath(std::string("golden_show_") + show.name);
  WriteGoldenShow(show, root);
  return root;
}

TEST_P(GoldenFrames, ChosenFramesMatchTheirReferences) {
  const Show& show = GetParam();
  const fs::path root = WriteShow(show);
  CheckFrames(show.name, root, 10, show.frames);
  fs::remove_all(root);
}

// No class of these shows draws over its earlier pictures: a replay that starts in the middle
// shows the very frames a whole replay shows, byte for byte.
TEST_P(GoldenFrames, FramesFromTheMiddleEqualTheWholeReplay) {
  const Show& show = GetParam();
  const fs::path root = WriteShow(show);
  const int last = show.frames.back();
  const fs::path whole = ReplayWhole(show.name, root, 10, last);
  EXPECT_EQ(SeekDifference(show.name, root, 10, std::max(1, last - 3), last, whole), 0)
      << show.name;
  fs::remove_all(whole);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Classes, GoldenFrames, ::testing::ValuesIn(GoldenShows()),
                         [](const ::testing::TestParamInfo<Show>& info) {
                           return std::string(info.param.name);
                         });

// The bundled demo at one frame per second: a frame from each of its sections.
TEST(GoldenFramesDemo, ChosenFramesMatchTheirReferences) {
  CheckFrames("demo", kSource / "data" / "demo", 1, {6, 11, 20, 27, 35, 44, 50, 58, 62, 68});
}

// The demo's sections, entered in the middle of crossfades and fade-outs (17.5 s the clip
// fading in over the tiles, 26.2 s a layer fading out, 34.2 s another, 58.2 s the screen layer
// with a layer fading out under it), at 5 frames per second: byte for byte the whole replay's.
TEST(GoldenFramesDemo, FramesFromTheMiddleEqualTheWholeReplay) {
  const fs::path demo = kSource / "data" / "demo";
  const fs::path whole = ReplayWhole("demo", demo, 5, 293);
  for (const int from : {87, 131, 171, 291}) {
    EXPECT_EQ(SeekDifference("demo_" + std::to_string(from), demo, 5, from, from + 2, whole), 0)
        << "from frame " << from;
  }
  fs::remove_all(whole);
}

}  // namespace
