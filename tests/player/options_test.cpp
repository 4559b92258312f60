/*
 * Tests the player's command-line parsing. Parse puts a program name in front of the arguments and
 * calls ParseOptions; the tests then check the fields it sets, the defaults left when an option is
 * absent, which requests end with Exit instead of Run, and that every rejected line gives an Error
 * with a one-line message. One PlayerOptions object is reused across parses, and fields not named
 * go back to their defaults each time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/options.h"

namespace {

// The vector is taken by value, so putting the program name in the argv[0] place leaves the
// caller's list alone, and args.data() stays valid for the whole call.
OptionsResult Parse(std::vector<const char*> args, PlayerOptions& options, std::string& error) {
  args.insert(args.begin(), "ferrowane");
  return ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(Options, ValuesAndDirectory) {
  PlayerOptions options;
  std::string error;
  ASSERT_EQ(Parse({"--headless", "--fps", "30", "--frames=12", "--until", "2.5", "--log", "run.log",
                   "--render", "out.avi", "--codec=ffv1", "--crf", "0", "--dump-frames", "frames", "--stats",
                   "perf"},
                  options, error),
            OptionsResult::Run)
      << error;
  EXPECT_TRUE(options.headless);
  EXPECT_FALSE(options.fullScreen);
  EXPECT_EQ(options.fps, 30);
  EXPECT_EQ(options.frames, 12);
  EXPECT_DOUBLE_EQ(options.until, 2.5);
  EXPECT_EQ(options.logFile, "run.log");
  EXPECT_EQ(options.renderFile, "out.avi");
  EXPECT_EQ(options.codec, "ffv1");
  EXPECT_EQ(options.crf, 0);
  EXPECT_EQ(options.dumpFramesDir, "frames");
  EXPECT_EQ(options.directory, "perf");
  EXPECT_TRUE(options.stats);
  EXPECT_FALSE(options.check);

  EXPECT_EQ(options.width, 0);  // no --size: 640 x 480
  // The width and height separator may be either 'x' or 'X'.
  ASSERT_EQ(Parse({"--size", "1920x1080"}, options, error), OptionsResult::Run) << error;
  EXPECT_EQ(options.width, 1920);
  EXPECT_EQ(options.height, 1080);
  ASSERT_EQ(Parse({"--size=1280X960"}, options, error), OptionsResult::Run) << error;
  EXPECT_EQ(options.width, 1280);
  EXPECT_EQ(options.height, 960);

  // stats was true after the first parse and is false here, which shows that each parse starts
  // again from the defaults.
  ASSERT_EQ(Parse({"--check", "perf"}, options, error), OptionsResult::Run);
  EXPECT_TRUE(options.check);
  EXPECT_FALSE(options.stats);

  // With no arguments fps is 0, frames and crf are -1 and until is negative.
  ASSERT_EQ(Parse({}, options, error), OptionsResult::Run);
  EXPECT_EQ(options.directory, "");
  EXPECT_EQ(options.fps, 0);
  EXPECT_EQ(options.frames, -1);
  EXPECT_EQ(options.crf, -1);
  EXPECT_LT(options.until, 0.0);

  EXPECT_EQ(options.overwrite, OverwritePolicy::kAsk);
  EXPECT_EQ(options.logLevel, LogLevel::kInfo);
  EXPECT_EQ(options.bitrate, 0);

  // A bitrate takes a k or M suffix, so "2.5M" is 2.5 × 1,000,000 = 2500000. A bare "10" and "2G"
  // are rejected in the bad-line test.
  ASSERT_EQ(Parse({"-y", "--log-level", "warning", "--progress=-", "--preset", "slow", "--pix-fmt",
                   "yuv444p", "--bitrate", "2.5M"},
                  options, error),
            OptionsResult::Run)
      << error;
  EXPECT_EQ(options.overwrite, OverwritePolicy::kAlways);
  EXPECT_EQ(options.logLevel, LogLevel::kWarning);
  EXPECT_EQ(options.progressFile, "-");
  EXPECT_EQ(options.preset, "slow");
  EXPECT_EQ(options.pixelFormat, "yuv444p");
  EXPECT_EQ(options.bitrate, 2500000);
  // -n and --no-overwrite both set kNever, so repeating them is accepted. -y together with -n is
  // an Error.
  ASSERT_EQ(Parse({"--no-overwrite", "-n", "--bitrate", "800k", "--log-level=error"}, options,
                  error),
            OptionsResult::Run);
  EXPECT_EQ(options.overwrite, OverwritePolicy::kNever);
  EXPECT_EQ(options.bitrate, 800000);
  EXPECT_EQ(options.logLevel, LogLevel::kError);

  // The window and the sound.
  EXPECT_FALSE(options.loop || options.mute || options.borderless || options.fullScreenMode);
  EXPECT_EQ(options.volume, 100);
  EXPECT_EQ(options.display, 0);
  ASSERT_EQ(Parse({"--loop", "--volume", "40", "--mute", "--display=1", "--borderless",
                   "--fullscreen-mode", "--audio-device", "Speakers"},
                  options, error),
            OptionsResult::Run)
      << error;
  EXPECT_TRUE(options.loop && options.mute && options.borderless && options.fullScreenMode);
  EXPECT_EQ(options.volume, 40);
  EXPECT_EQ(options.display, 1);
  EXPECT_EQ(options.audioDevice, "Speakers");
  // Listing displays or audio devices sets its flag and returns Exit, so nothing is played.
  EXPECT_EQ(Parse({"--list-displays"}, options, error), OptionsResult::Exit);
  EXPECT_TRUE(options.listDisplays);
  EXPECT_EQ(Parse({"--list-audio-devices"}, options, error), OptionsResult::Exit);
  EXPECT_TRUE(options.listAudioDevices);

  EXPECT_EQ(Parse({"--version"}, options, error), OptionsResult::Exit);
  EXPECT_TRUE(options.showVersion);
  // --help still gives Exit when it comes after a directory.
  EXPECT_EQ(Parse({"dir", "--help"}, options, error), OptionsResult::Exit);
  EXPECT_TRUE(options.showHelp);
}

TEST(Options, BadCommandLinesGiveOneLine) {
  // Missing values, values out of range, a value given to a flag option, empty strings and a
  // second directory all fail.
  const std::vector<std::vector<const char*>> bad = {
      {"--bogus"},          {"-x"},           {"--fps"},           {"--fps", "0"},
      {"--fps", "2x"},      {"--fps", "-5"},  {"--frames", "0"},   {"--frames", "1.5"},
      {"--until", "-1"},    {"--until", "nan"}, {"--until", "soon"}, {"--render"},
      {"--render="},        {"--headless=1"}, {"a", "b"},          {"--log", ""},
      {"--crf", "-1"},      {"--crf", "high"},   {"--crf"},
      {"--check=yes"},      {"--stats=1"},
      {"-y", "-n"},         {"--no-overwrite", "--overwrite"}, {"-y=1"},
      {"--log-level", "debug"}, {"--log-level"}, {"--progress", ""},
      {"--bitrate", "fast"}, {"--bitrate", "10"}, {"--bitrate", "2G"}, {"--bitrate", "5x"},
      {"--preset="},        {"--pix-fmt"},
      {"--volume", "101"},  {"--volume", "-1"}, {"--volume", "loud"}, {"--display", "x"},
      {"--display"},        {"--loop=1"},     {"--audio-device", ""},
  };
  for (const auto& args : bad) {
    // A fresh options object for each line keeps one case from leaking into the next.
    PlayerOptions options;
    std::string error;
    EXPECT_EQ(Parse(args, options, error), OptionsResult::Error) << args[0];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
