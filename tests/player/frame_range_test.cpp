// Frame ranges and stills: moments on the command line, the frames they name, the script's last
// frame, and the file names of image sequences.
#include "player/frame_range.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/options.h"
#include "player/player_fixture.h"
#include "player/script_text.h"
#include "render/frame_dump.h"

namespace {

TEST(Moments, SecondsAndFrameNumbers) {
  struct Case {
    const char* text;
    int fps;
    int64_t frame;
  } cases[] = {
      {"40", 25, 1000}, {"1.5", 25, 38},  // 37.5 rounds away from zero
      {"0", 25, 0},     {"1000f", 25, 1000},  {"7F", 30, 7},    {"0.02", 25, 1},
      {"0.019", 25, 0}, {"6600", 25, 165000}, {"1e1", 10, 100},
  };
  for (const Case& c : cases) {
    MomentSpec moment;
    ASSERT_TRUE(ParseMoment(c.text, moment)) << c.text;
    EXPECT_EQ(moment.FrameAt(c.fps), c.frame) << c.text;
  }
  for (const char* bad : {"", "-1", "-0.5", "nan", "NaN", "inf", "soon", "12s", "f", "-3f", "1.5f",
                          " 4", "4 ", "+4", "99999999999999999999f", "0x10"}) {
    MomentSpec moment;
    EXPECT_FALSE(ParseMoment(bad, moment)) << "'" << bad << "'";
  }
}

TEST(Moments, OptionsTakeThemAndRejectWhatIsNotOne) {
  std::vector<const char*> args = {"ferrowane", "--from", "40", "--to=1100f",
                                   "--warmup",  "0.5",    "dir"};
  PlayerOptions options;
  std::string error;
  ASSERT_EQ(ParseOptions(static_cast<int>(args.size()), args.data(), options, error),
            OptionsResult::Run)
      << error;
  EXPECT_EQ(options.from.FrameAt(25), 1000);
  EXPECT_EQ(options.to.FrameAt(25), 1100);
  EXPECT_DOUBLE_EQ(options.warmup, 0.5);
  const std::vector<std::vector<const char*>> bad = {
      {"--from", "-2"},    {"--to", "nan"},
      {"--from", "later"}, {"--frame", "3"},
      {"-o", "a.png"},     {"--frame", "3", "-o", "a.png", "--from", "1"},
      {"--warmup", "-1"},  {"--frame", "3", "-o", "a.png", "--render", "b.avi"},
      {"--from"},          {"--warmup", "nan"},
  };
  for (const auto& tail : bad) {
    std::vector<const char*> line = {"ferrowane"};
    line.insert(line.end(), tail.begin(), tail.end());
    EXPECT_EQ(ParseOptions(static_cast<int>(line.size()), line.data(), options, error),
              OptionsResult::Error)
        << tail[0];
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(Moments, RangesAreCheckedAgainstTheScriptsEnd) {
  auto moment = [](const char* text) {
    MomentSpec m;
    EXPECT_TRUE(ParseMoment(text, m));
    return m;
  };
  FrameRange range;
  std::string error;
  ASSERT_TRUE(ResolveFrameRange(moment("40"), moment("44"), 25, 1801, range, error));
  EXPECT_EQ(range.first, 1000);
  // --to's moment ends the run: 44 s is frame 1100, the first one not shown.
  EXPECT_EQ(range.last, 1099);
  EXPECT_TRUE(range.Contains(1000) && range.Contains(1099));
  EXPECT_FALSE(range.Contains(999) || range.Contains(1100));
  ASSERT_TRUE(ResolveFrameRange(moment("1801f"), MomentSpec(), 25, 1801, range, error));
  EXPECT_EQ(range.last, -1);
  EXPECT_TRUE(range.Contains(5000));
  EXPECT_FALSE(ResolveFrameRange(moment("1802f"), MomentSpec(), 25, 1801, range, error));
  EXPECT_NE(error.find("beyond"), std::string::npos) << error;
  for (const char* to : {"9.9", "10", "250f"}) {
    EXPECT_FALSE(ResolveFrameRange(moment("10"), moment(to), 25, 1801, range, error)) << to;
    EXPECT_NE(error.find("not after"), std::string::npos) << error;
  }
  // A script that cannot be read is not checked here: the run reports it.
  EXPECT_TRUE(ResolveFrameRange(moment("1e6"), MomentSpec(), 25, -1, range, error));
}

class ScriptEnd : public PerformanceDirectory {
 protected:
  int64_t LastFrame(const std::string& text, int fps, float offset = 0.0f) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(AssembleScript(text, bytes, error)) << error;
    WriteBytes("s.rvs", bytes);
    return ScriptLastFrame((dir_ / "s.rvs").string(), fps, offset);
  }
};

// The replay's last pass is the first whose clock (plus the start offset) passes the latest
// record time, in float32 as the replay compares.
TEST_F(ScriptEnd, IsThePassThatAppliesTheLastRecord) {
  EXPECT_EQ(LastFrame("", 25), 0);
  EXPECT_EQ(LastFrame("0 FADE_OUT_LAYER layer=1\n", 25), 1);  // due once the clock is past 0
  EXPECT_EQ(LastFrame("2 FADE_OUT_LAYER layer=1\n", 25), 51);
  EXPECT_EQ(LastFrame("2.01 FADE_OUT_LAYER layer=1\n", 25), 51);
  // A later record that comes first in the file holds the earlier ones back.
  EXPECT_EQ(LastFrame("3 FADE_OUT_LAYER layer=1\n1 FADE_OUT_LAYER layer=2\n", 25), 76);
  EXPECT_EQ(LastFrame("2 FADE_OUT_LAYER layer=1\n", 25, 1.0f), 26);
  EXPECT_EQ(LastFrame("2 FADE_OUT_LAYER layer=1\n", 10), 21);
  EXPECT_EQ(ScriptLastFrame((dir_ / "missing.rvs").string(), 25, 0.0f), -1);
}

TEST(ImageSequence, PatternsNameFilesByPerformanceFrame) {
  struct Case {
    const char* pattern;
    bool valid, numbered;
    const char* name;  // of frame 1000 + 2
  } cases[] = {
      {"out/part_%06d.png", true, true, "out/part_001002.png"},
      {"out/%d.png", true, true, "out/1002.png"},
      {"out/%3d.png", true, true, "out/1002.png"},
      {"out/f%8d.png", true, true, "out/f    1002.png"},
      {"out/100%%_%04d.png", true, true, "out/100%_1002.png"},
      {"out/still.png", true, false, "out/still.png"},
      {"out/%06d_%06d.png", false, false, nullptr},
      {"out/%s.png", false, false, nullptr},
      {"out/%06x.png", false, false, nullptr},
      {"out/%.png", false, false, nullptr},
      {"out/%123d.png", false, false, nullptr},
      {"out/%n.png", false, false, nullptr},
  };
  for (const Case& c : cases) {
    bool numbered = !c.numbered;
    EXPECT_EQ(FrameDump::ValidPattern(c.pattern, &numbered), c.valid) << c.pattern;
    if (!c.valid) continue;
    EXPECT_EQ(numbered, c.numbered) << c.pattern;
    FrameDump dump;
    ASSERT_TRUE(dump.OpenPattern((testing::TempDir() + c.pattern)));
    dump.SetFirstNumber(1000);
    EXPECT_EQ(dump.FramePath(2), testing::TempDir() + c.name);
  }
  EXPECT_TRUE(IsImageSequence("a/b_%04d.PNG"));
  EXPECT_FALSE(IsImageSequence("a/b.avi"));
  EXPECT_FALSE(IsImageSequence("png"));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The player program on a small performance: a colour, then an image over it, 3 s long.
class RangeRun : public PlayerProgramRun {
 protected:
  void SetUp() override {
    PlayerProgramRun::SetUp();
    WriteShow("0 LOAD_FX file=\"sky.xml\"\n"
              "0 LOAD_FX file=\"tiles.xml\"\n"
              "0 PLACE_ON_LAYER layer=0 id=0\n"
              "1 PLACE_ON_LAYER layer=1 id=1\n"
              "2 FADE_OUT_LAYER layer=1\n"
              "3 FADE_OUT_LAYER layer=0\n");
  }
  std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RangeRun, BadMomentsEndWithOneLineAndWriteNothing) {
  const std::string outputs = " --dump-frames " + (dir_ / "dump").string() + " --render " +
                              (dir_ / "out" / "f_%04d.png").string();
  for (const char* moments :
       {"--from 4", "--from 32f", "--from 2 --to 1.5", "--from 20f --to 19f", "--from 20f --to 20f", "--from -1",
        "--to nan", "--from soon", "--from 1 --to=x", "--frame 9 -o ", "--render-bogus"}) {
    std::string said;
    std::string options = std::string(moments);
    if (options.rfind("--frame", 0) == 0)
      options += (dir_ / "still.png").string();
    else
      options += outputs;
    EXPECT_EQ(Run(options, &said), 2) << moments << "\n" << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_FALSE(fs::exists(dir_ / "dump")) << moments;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << moments;
    EXPECT_FALSE(fs::exists(dir_ / "still.png")) << moments;
  }
  // The last frame of the script is a valid place to start: 3 s at 10 fps is frame 31.
  EXPECT_EQ(Run("--from 30f" + outputs), 0);
  EXPECT_EQ(Files(dir_ / "out"), (std::vector<std::string>{"f_0030.png", "f_0031.png"}));
}

// A PNG sequence numbered by performance frame, and a still: each frame as a whole replay shows
// it (the tiles crossfading in at 1 s and out at 2 s).
TEST_F(RangeRun, SequencesAndStillsAreTheWholeReplaysFrames) {
  ASSERT_EQ(Run("--fps 10 --dump-frames " + (dir_ / "whole").string()), 0);
  ASSERT_EQ(Run("--from 1.2 --to 2.3 --render " + (dir_ / "part" / "p_%03d.png").string()), 0);
  std::vector<std::string> expected;
  // --to's frame (23) is where the run ends: the first frame not shown.
  for (int frame = 12; frame < 23; ++frame)
    expected.push_back("p_0" + std::to_string(frame) + ".png");
  ASSERT_EQ(Files(dir_ / "part"), expected);
  auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  for (int frame = 12; frame < 23; ++frame) {
    char whole[32];
    std::snprintf(whole, sizeof whole, "frame_%06d.png", frame);
    EXPECT_EQ(bytes(dir_ / "part" / ("p_0" + std::to_string(frame) + ".png")),
              bytes(dir_ / "whole" / whole))
        << frame;
  }
  ASSERT_EQ(Run("--frame 21f -o " + (dir_ / "still.png").string()), 0);
  EXPECT_EQ(bytes(dir_ / "still.png"), bytes(dir_ / "whole" / "frame_000021.png"));
}

}  // namespace
