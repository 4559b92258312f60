// ferrowane-farm: where a render is cut, and a render split into segments and joined against the
// whole render of the same performance (pictures, sound, frame count), with the failures the
// join must refuse and a segment whose renderer was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "farm/farm_fixture.h"
#include "player/performance_scan.h"
#include "support/media_probe.h"

namespace fs = std::filesystem;

namespace {

// ---- where the cuts go ------------------------------------------------------------------------

std::vector<bool> Feeding(int64_t frames, std::initializer_list<std::pair<int64_t, int64_t>> spans) {
  std::vector<bool> feeds(frames, false);
  for (const auto& [first, last] : spans)
    for (int64_t k = first; k <= last; ++k) feeds[k] = true;
  return feeds;
}

TEST(Cuts, NearestClearFrameToTheEqualSplitElseTheSplitItself) {
  struct Case {
    const char* what;
    std::vector<bool> feeds;
    int64_t lastFrame;
    int segments;
    std::vector<int64_t> cuts;
    std::vector<bool> clear;
  };
  const Case cases[] = {
      {"nothing feeds: equal parts", {}, 99, 4, {25, 50, 75}, {true, true, true, true}},
      {"an uneven length rounds each split", {}, 9, 3, {3, 7}, {true, true, true}},
      // 200 frames in 2 parts: the split at 100, a reach of 10 frames either way.
      {"feeding over the split: the nearest clear frame", Feeding(200, {{97, 104}}), 199, 2,
       {96}, {true, true}},
      {"clear only after it", Feeding(200, {{90, 107}}), 199, 2, {108}, {true, true}},
      {"nothing clear within reach: the split, warmed up", Feeding(200, {{80, 120}}), 199, 2,
       {100}, {true, false}},
      {"as many parts as frames", {}, 3, 4, {1, 2, 3}, {true, true, true, true}},
      {"more parts than frames", {}, 2, 4, {}, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    std::vector<bool> clear;
    EXPECT_EQ(ChooseCuts(c.feeds, c.lastFrame, c.segments, &clear), c.cuts) << c.what;
    EXPECT_EQ(clear, c.clear) << c.what;
  }
}

// The scan finds the frames at which a 3D scene with "Clear" off is visible: placed at 1 s, faded
// out at 2 s (a crossfade of 0.4 s), at 10 frames per second.
TEST_F(FarmDirectory, ScanFindsTheFramesWhereALayerFeedsOnEarlierPictures) {
  WritePerformance("0 LOAD_FX file=\"sky.xml\"\n"
                   "0 LOAD_FX file=\"world.xml\"\n"
                   "0 PLACE_ON_LAYER layer=0 id=0\n"
                   "1 PLACE_ON_LAYER layer=1 id=1\n"
                   "1 FX_OBJECT_VARIABLE id=1 class=-1 index=0 var=0 value=int:0\n"
                   "2 FADE_OUT_LAYER layer=1\n"
                   "3 FADE_OUT_LAYER layer=0\n",
                   false);
  std::vector<bool> feeds;
  ASSERT_TRUE(ScanEarlierPictureLayers(dir_.string(), 10, feeds));
  ASSERT_GE(feeds.size(), 31u);
  for (int frame : {0, 5, 9}) EXPECT_FALSE(feeds[frame]) << frame;
  for (int frame : {11, 15, 20}) EXPECT_TRUE(feeds[frame]) << frame;
  for (int frame : {26, 30}) EXPECT_FALSE(feeds[frame]) << frame;
}

// ---- a split render, joined ------------------------------------------------------------------

// A 3 s performance at 10 frames per second with the demo's music: a colour, an image
// crossfading in and out over it, through the RGB filter (its jitter draws from the shared
// random sequence every frame).
class SplitRender : public FarmDirectory {
 protected:
  void SetUp() override {
    FarmDirectory::SetUp();
    WritePerformance("0 LOAD_FX file=\"sky.xml\"\n"
                     "0 LOAD_FX file=\"tiles.xml\"\n"
                     "0 CHANGE_FILTER id=1 file=\"rgb.xml\"\n"
                     "0 PLACE_ON_LAYER layer=0 id=0\n"
                     "0.9 PLACE_ON_LAYER layer=1 id=1\n"
                     "1.9 FADE_OUT_LAYER layer=1\n"
                     "3 FADE_OUT_LAYER layer=0\n",
                     true);
  }
};

TEST_F(SplitRender, JoinedSegmentsAreTheWholeRenderAndMissingOrShortOnesAreRefused) {
  const fs::path whole = dir_ / "whole.avi";
  ASSERT_EQ(Player("--render " + whole.string()), 0) << Said();
  const fs::path joined = dir_ / "joined.avi";
  ASSERT_EQ(Farm("submit " + dir_.string() + " -o " + joined.string() + " --segments 3 --local"),
            0)
      << Said();
  EXPECT_NE(Said().find("copied"), std::string::npos) << Said();

  // 3 s at 10 fps: frames 0 to 31; the parts 0-10, 11-20, 21-31.
  const ProbedFile a = ProbeFile(whole.string()), b = ProbeFile(joined.string());
  ASSERT_TRUE(a.opened && b.opened);
  ASSERT_EQ(a.video.size(), 1u);
  ASSERT_EQ(b.video.size(), 1u);
  EXPECT_EQ(a.video[0].packets, 32);
  EXPECT_EQ(b.video[0].packets, a.video[0].packets);
  EXPECT_EQ(b.video[0].headerFrames, a.video[0].headerFrames);
  EXPECT_EQ(b.video[0].codec, "utvideo");
  const std::vector<DecodedPicture> wholeFrames = DecodeVideo(whole.string());
  const std::vector<DecodedPicture> joinedFrames = DecodeVideo(joined.string());
  ASSERT_EQ(joinedFrames.size(), wholeFrames.size());
  for (size_t k = 0; k < wholeFrames.size(); ++k) {
    ASSERT_FALSE(wholeFrames[k].rgb.empty());
    EXPECT_TRUE(joinedFrames[k].rgb == wholeFrames[k].rgb) << "frame " << k;
  }
  // The music, muxed once: the same samples, no gap or click at the cuts, the same length.
  int rateA = 0, rateB = 0;
  const std::vector<float> soundA = DecodeAudio(whole.string(), &rateA);
  const std::vector<float> soundB = DecodeAudio(joined.string(), &rateB);
  EXPECT_EQ(rateB, rateA);
  EXPECT_EQ(soundB.size(), soundA.size());
  EXPECT_GE(soundA.size(), static_cast<size_t>(rateA * 32 / 10));
  EXPECT_TRUE(soundB == soundA);

  // Ut Video segments copied, the music muxed as the whole render muxes it: the very same file.
  EXPECT_TRUE(ReadText(joined) == ReadText(whole));

  // The join refuses segments that are missing, short or cut off, and writes nothing.
  fs::remove(joined);
  const fs::path work = dir_ / "joined.avi.farm";
  const fs::path second = work / "segment-002.avi", third = work / "segment-003.avi";
  fs::copy_file(third, dir_ / "kept3.avi");
  fs::rename(second, dir_ / "kept2.avi");
  EXPECT_EQ(Farm("join " + joined.string()), 1);
  EXPECT_NE(Said().find("segment 2 of 3 (" + second.string() + ") is missing"), std::string::npos)
      << Said();
  EXPECT_FALSE(fs::exists(joined));
  fs::copy_file(dir_ / "kept2.avi", second);
  fs::copy_file(second, third, fs::copy_options::overwrite_existing);
  EXPECT_EQ(Farm("join " + joined.string()), 1);
  EXPECT_NE(Said().find("segment 3 of 3 (" + third.string() +
                        ") holds 10 frames where it should hold 11: its render did not finish"),
            std::string::npos)
      << Said();
  EXPECT_FALSE(fs::exists(joined));
  fs::copy_file(dir_ / "kept3.avi", third, fs::copy_options::overwrite_existing);
  // A segment whose render was killed before it finalised the file.
  fs::resize_file(second, fs::file_size(second) / 2);
  EXPECT_EQ(Farm("join " + joined.string()), 1);
  EXPECT_NE(Said().find("segment 2 of 3"), std::string::npos) << Said();
  EXPECT_FALSE(fs::exists(joined));

  // A segment's renderer killed: the task runs it once more, and the join is whole again.
  fs::remove(second);
  const pid_t task = StartFarm({"task", work.string(), "1"});
  ASSERT_GT(task, 0);
  const fs::path pidFile = work / "segment-002.pid";
  pid_t renderer = 0;
  for (int i = 0; i < 500 && renderer == 0; ++i) {
    std::ifstream(pidFile) >> renderer;
    if (renderer == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(renderer, 0);
  kill(renderer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(task, &status, 0), task);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(ReadText(dir_ / "task.err").find("segment 2 failed (status 137"), std::string::npos)
      << ReadText(dir_ / "task.err");
  ASSERT_EQ(Farm("join " + joined.string()), 0) << Said();
  const std::vector<DecodedPicture> again = DecodeVideo(joined.string());
  ASSERT_EQ(again.size(), wholeFrames.size());
  for (size_t k = 0; k < wholeFrames.size(); ++k)
    EXPECT_TRUE(again[k].rgb == wholeFrames[k].rgb) << "frame " << k;
}

// A container whose codec is not the segments' (H.264 in MP4): the join encodes, says so, and
// the file has every frame and the music.
TEST_F(SplitRender, AnotherCodecIsEncodedFromTheSegments) {
  const fs::path joined = dir_ / "joined.mp4";
  ASSERT_EQ(Farm("submit " + dir_.string() + " -o " + joined.string() + " --segments 2 --local"),
            0)
      << Said();
  EXPECT_NE(Said().find("re-encoded from the segments"), std::string::npos) << Said();
  const ProbedFile probed = ProbeFile(joined.string());
  ASSERT_EQ(probed.video.size(), 1u);
  EXPECT_EQ(probed.video[0].packets, 32);
  EXPECT_EQ(probed.audio.size(), 1u);
}

TEST_F(SplitRender, CommandLineMistakesAreOneLineAndStatusTwo) {
  const std::string out = " -o " + (dir_ / "x.avi").string();
  for (const std::string& args :
       {std::string("submit"), "submit " + dir_.string() + " --segments 2",
        "submit " + dir_.string() + out, "submit " + dir_.string() + out + " --segments 0",
        "submit " + dir_.string() + out + " --segments 40",
        "submit " + (dir_ / "none").string() + out + " --segments 2",
        "submit " + dir_.string() + out + " --segments 2 --codec nothing",
        "submit " + dir_.string() + out + " --segments 2 --bogus", std::string("status"),
        std::string("frobnicate")}) {
    EXPECT_EQ(Farm(args), 2) << args;
    EXPECT_EQ(std::count(Said().begin(), Said().end(), '\n'), 1) << args << "\n" << Said();
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.avi.farm"));
}

}  // namespace
