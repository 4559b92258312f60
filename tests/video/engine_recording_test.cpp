/*
 * Tests the engine's video recording. Starting a recording opens the output at the display size,
 * 640 × 480 here, and adds the configured music as an audio stream only when a music file is set.
 * An output that can't be opened logs an error and marks the run failed, yet the engine still
 * steps its clock by one frame at the requested rate. The options parser and a performance
 * directory's Rivet.xml feed the same settings: recording rate, codec, quiet mode and whether the
 * music is dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/asset_resolver.h"
#include "player/engine.h"
#include "player/options.h"
#include "player/performance_script.h"
#include "common/log.h"
#include "video/clip_writer.h"
#include "support/media_probe.h"

namespace {

TEST(EngineRecording, OpensTheOutputAtTheDisplaySizeWithItsMusic) {
  const std::string music = TempPath("engine_music.wav");
  ASSERT_TRUE(WriteWav(music, 44100, std::vector<float>(44100, 0.25f)));
  // Each pass records its own file, so the stream count of a file with music can be set against
  // one without it.
  for (bool noAudio : {false, true}) {
    const std::string path = TempPath(noAudio ? "engine_silent.mkv" : "engine_music.mkv");
    Engine engine;
    engine.Init(8, DisplayMode());
    engine.Output().Settings().musicFile = noAudio ? "" : music;
    ASSERT_TRUE(engine.StartRecording(path.c_str(), 30));
    EXPECT_TRUE(engine.UsesRecordedClock());
    EXPECT_EQ(engine.Output().Recorder()->Width(), 640);
    EXPECT_EQ(engine.Output().Recorder()->Height(), 480);
    // One 640 × 480 frame at 4 bytes a pixel, all zero, written three times with a pitch of 640 ×
    // 4.
    std::vector<uint8_t> black(640 * 480 * 4);
    for (int k = 0; k < 3; ++k)
      ASSERT_TRUE(engine.Output().Recorder()->WriteFrame(black.data(), 640 * 4));
    engine.StopRecording();
    EXPECT_FALSE(engine.RecordingFailed());
    engine.Shutdown();
    const ProbedFile file = ProbeFile(path);
    ASSERT_TRUE(file.opened);
    // An empty music file name must leave the container with no audio stream at all.
    EXPECT_EQ(file.audio.size(), noAudio ? 0u : 1u);
  }
}

TEST(EngineRecording, AnOutputThatCannotBeOpenedFailsTheRunButKeepsTheFixedClock) {
  Engine engine;
  engine.Init(8, DisplayMode());
  LogCaptureBegin();
  // The "none" subdirectory is never created, so the file can't be opened.
  EXPECT_FALSE(engine.StartRecording(TempPath("none/out.avi").c_str(), 25));
  EXPECT_NE(LogCaptureEnd().find("ERR: Can't record video to "), std::string::npos);
  EXPECT_TRUE(engine.RecordingFailed());
  EXPECT_TRUE(engine.UsesRecordedClock());
  // Once the recording has failed, the clock must still advance by exactly one frame at 25 fps, 1
  // / 25 = 0.04 s, rather than by the time that was passed in.
  engine.Reset();
  engine.Update(engine.Clock());
  EXPECT_EQ(engine.Clock(), 1.0f / 25.0f);
}

TEST(EngineRecording, CommandLineSwitches) {
  const char* argv[] = {"ferrowane", "--no-audio", "--quiet", "--codec", "ffv1", "dir"};
  PlayerOptions options;
  std::string error;
  ASSERT_EQ(ParseOptions(6, argv, options, error), OptionsResult::Run) << error;
  EXPECT_TRUE(options.noAudio);
  EXPECT_TRUE(options.quiet);
  EXPECT_EQ(options.codec, "ffv1");
  // A switch given a value with "=" must be rejected.
  const char* bad[] = {"ferrowane", "--quiet=1"};
  EXPECT_EQ(ParseOptions(2, bad, options, error), OptionsResult::Error);
}

}  // namespace

namespace {

// The configuration's music goes into the video, unless --no-audio.
TEST(EngineRecording, ConfiguredMusicBecomesTheSoundTrack) {
  const std::filesystem::path dir = TempPath("performance");
  std::filesystem::create_directories(dir);
  {
    FILE* config = std::fopen((dir / "Rivet.xml").c_str(), "w");
    std::fputs(
        "<rivet><script>show.rvs</script><music>show.wav</music><avi>show.mkv</avi>"
        "<avifps>30</avifps></rivet>",
        config);
    std::fclose(config);
    // An empty script file is enough for the script to open.
    std::fclose(std::fopen((dir / "show.rvs").c_str(), "wb"));
  }
  ASSERT_TRUE(WriteWav((dir / "show.wav").string(), 44100, std::vector<float>(4410, 0.5f)));
  // Used at the end to check that opening the performance never changes the working directory.
  const std::string previous = std::filesystem::current_path().string();
  for (bool noAudio : {false, true}) {
    PlayerOptions options;
    options.noAudio = noAudio;
    // The names in Rivet.xml are relative to the performance directory, not to the working one.
    EngineContext context;
    context.assets = AssetResolver(dir.string());
    Engine engine(context);
    engine.Init(8, DisplayMode());
    PerformanceScript script;
    ASSERT_TRUE(script.Open(engine, options));
    ASSERT_TRUE(engine.Output().Recorder() && engine.Output().Recorder()->Ready());
    // The rate comes from the avifps element of Rivet.xml.
    EXPECT_EQ(engine.Timer().Fps(), 30);
    EXPECT_EQ(engine.Output().Settings().musicFile, noAudio ? "" : (dir / "show.wav").string());
    script.Stop();
    EXPECT_FALSE(engine.RecordingFailed());
    EXPECT_TRUE(std::filesystem::exists(dir / "show.mkv"));
    // Removed so that the second pass must create the file again.
    std::filesystem::remove(dir / "show.mkv");
  }
  EXPECT_EQ(std::filesystem::current_path().string(), previous);
}

}  // namespace
