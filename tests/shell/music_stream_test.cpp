#include "shell/music_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio_fixtures.h"
#include "common/log.h"
#include "shell/app_shell.h"
#include "shell/rate_resampler.h"
#include "shell/sound.h"
#include "support/temp_directory.h"
#include "video/audio_decoder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> DecodeAll(const std::string& path) {
  AudioDecoder decoder;
  std::vector<float> all;
  if (const Outcome opened = decoder.Open(path); !opened) {
    ADD_FAILURE() << path << ": " << opened.Reason();
    return all;
  }
  while (decoder.Decode(all)) {
  }
  return all;
}

// One second of a 440 Hz sine at half scale, 22050 Hz mono: the decoder must resample it and
// spread it to both channels.
std::vector<int16_t> SineSecond() {
  std::vector<int16_t> samples(22050);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * kPi * 440.0 * i / 22050)));
  }
  return samples;
}

struct FormatCase {
  const char* extension;
  const char* codec;  // "" keeps the original WAV
};

class DecodeFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormatTest, DecodesTo44100StereoWithTheSameTone) {
  TempDirectory dir;
  std::string wav = dir.File("tone.wav");
  ASSERT_TRUE(WriteWav(wav, 22050, 1, SineSecond()));
  std::string path = wav;
  if (std::string(GetParam().extension) != "wav") {
    path = dir.File(std::string("tone.") + GetParam().extension);
    ASSERT_TRUE(ConvertWithFfmpeg(wav, path, GetParam().codec)) << "ffmpeg could not make " << path;
  }
  std::vector<float> pcm = DecodeAll(path);
  size_t frames = pcm.size() / 2;
  // Lossy encoders pad the stream by up to a few codec frames.
  EXPECT_NEAR(static_cast<double>(frames), 44100.0, 44100.0 * 0.06);

  // Both channels carry the mono signal; count zero crossings in the steady middle part.
  int crossings = 0;
  float peak = 0.0f;
  size_t from = 4410, to = 4410 + 22050;  // half a second, away from the encoders' edges
  ASSERT_GT(frames, to);
  for (size_t i = from; i < to; ++i) {
    EXPECT_NEAR(pcm[2 * i], pcm[2 * i + 1], 1e-4f) << "frame " << i;
    if ((pcm[2 * i] < 0.0f) != (pcm[2 * i + 2] < 0.0f)) ++crossings;
    peak = std::max(peak, std::fabs(pcm[2 * i]));
  }
  EXPECT_NEAR(crossings, 440, 4);  // 440 Hz crosses zero 880 times a second
  EXPECT_NEAR(peak, 0.5f, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormatTest,
                         testing::Values(FormatCase{"wav", ""}, FormatCase{"ogg", "libvorbis"},
                                         FormatCase{"mp3", "libmp3lame"},
                                         FormatCase{"flac", "flac"}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.extension);
                         });

// A stereo 44100 Hz WAV whose left channel counts frames (value i / 32768) and whose right
// channel is its negative, so a played frame tells its position in the music.
std::string WriteCountingWav(const TempDirectory& dir, int frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = static_cast<int16_t>(i % 30000);
    samples[2 * i + 1] = static_cast<int16_t>(-(i % 30000));
  }
  std::string path = dir.File("count.wav");
  EXPECT_TRUE(WriteWav(path, 44100, 2, samples));
  return path;
}

int FrameAt(const std::vector<float>& out, int i) {
  return static_cast<int>(std::lround(out[2 * i] * 32768.0f));
}

TEST(MusicStreamTest, StartsFromTheBeginningAtTheMomentOfPlay) {
  TempDirectory dir;
  auto stream = MusicStream::CreateDetached(WriteCountingWav(dir, 88200).c_str());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->WaitBuffered(8192, 5.0));

  // Nothing is heard before Play.
  std::vector<float> out(2048 * 2, 0.0f);
  stream->Mix(out.data(), 2048, 10.0);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[2 * 2047], 0.0f);

  // The device asks at the very moment of Play: frame 0 first, then in order.
  const double start = 256.0;
  stream->Play(true, start);
  stream->Mix(out.data(), 1024, start);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(FrameAt(out, i), i) << "frame " << i;
  EXPECT_FLOAT_EQ(out[1], -out[0]);
  std::fill(out.begin(), out.end(), 0.0f);
  stream->Mix(out.data(), 1024, start + 1024.0 / 44100.0);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(FrameAt(out, i), 1024 + i) << "frame " << i;

  // Restarting after some music has played goes back to the beginning; a device that asks a
  // sixteenth of a second late hears the frame due then (0.0625 * 44100 = 2756.25).
  stream->Play(true, 2 * start);
  ASSERT_TRUE(stream->WaitBuffered(8192, 5.0));
  std::fill(out.begin(), out.end(), 0.0f);
  stream->Mix(out.data(), 1024, 2 * start + 0.0625);
  EXPECT_EQ(FrameAt(out, 0), 2756);
  EXPECT_EQ(FrameAt(out, 1023), 2756 + 1023);
  EXPECT_NEAR(stream->Drift(), 0.0, 1.0 / 44100.0);

  // Paused halfway through the device's next buffer, resumed a second later: the music goes on
  // from the frame after the last one handed out, off the clock by no more than the part of a
  // buffer the device had still to play when the pause came.
  const double buffer = 1024.0 / 44100.0;
  std::fill(out.begin(), out.end(), 0.0f);
  stream->Mix(out.data(), 1024, 2 * start + 0.0625 + buffer);
  stream->Stop(2 * start + 0.0625 + 1.5 * buffer);
  stream->Play(false, 2 * start + 1.0625 + 1.5 * buffer);
  std::fill(out.begin(), out.end(), 0.0f);
  stream->Mix(out.data(), 1024, 2 * start + 1.0625 + 1.5 * buffer);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(FrameAt(out, i), 2756 + 2048 + i) << "frame " << i;
  EXPECT_LE(std::fabs(stream->Drift()), buffer);
  EXPECT_EQ(stream->Jumps(), 0);
}

TEST(MusicStreamTest, StalledOrRushingDeviceIsBroughtBackToTheClock) {
  TempDirectory dir;
  auto stream = MusicStream::CreateDetached(WriteCountingWav(dir, 88200).c_str());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->WaitBuffered(88200, 5.0));
  std::vector<float> out(1024 * 2, 0.0f);
  const double start = 64.0;
  stream->Play(true, start);
  stream->Mix(out.data(), 1024, start);
  // The device's thread stalls for half a second: the next buffer holds the music due then
  // (0.5 * 44100), not the music that followed the last buffer.
  std::fill(out.begin(), out.end(), 0.0f);
  stream->Mix(out.data(), 1024, start + 0.5);
  EXPECT_EQ(FrameAt(out, 0), 22050);
  EXPECT_EQ(FrameAt(out, 100), 22150);

  // A device that asks for buffers twice as fast as time passes, and plays each at once, gets
  // silence whenever the music runs too far ahead; in between, the music goes on exactly where
  // it was held, nothing skipped.
  double now = start + 0.5 + 1024.0 / 44100.0;
  int silent = 0;
  int lastFrame = -1;
  for (int i = 0; i < 80; ++i) {
    std::fill(out.begin(), out.end(), 0.0f);
    stream->Mix(out.data(), 1024, now);
    now += 512.0 / 44100.0;
    if (out[2 * 10] == 0.0f) {
      ++silent;
      continue;
    }
    if (lastFrame >= 0) {
      EXPECT_NEAR(FrameAt(out, 0), (lastFrame + 1) % 30000, 1) << "buffer " << i;
    }
    lastFrame = FrameAt(out, 1023);
  }
  EXPECT_GT(silent, 10);
  EXPECT_EQ(stream->Waits(), silent);
  EXPECT_EQ(stream->Jumps(), 1);  // the stall
  EXPECT_GT(stream->LargestJump(), 0.45);
}

TEST(MusicStreamTest, MixAddsToWhatIsAlreadyInTheBuffer) {
  TempDirectory dir;
  auto stream = MusicStream::CreateDetached(WriteCountingWav(dir, 8192).c_str());
  ASSERT_TRUE(stream);
  std::vector<float> out(512 * 2, 0.25f);
  stream->Play(true, 1.0);
  stream->Mix(out.data(), 512, 1.0);
  EXPECT_FLOAT_EQ(out[2 * 100], 0.25f + 100.0f / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 100 + 1], 0.25f - 100.0f / 32768.0f);
}

TEST(MusicStreamTest, EndOfMusicPlaysSilence) {
  TempDirectory dir;
  auto stream = MusicStream::CreateDetached(WriteCountingWav(dir, 1000).c_str());
  ASSERT_TRUE(stream);
  // More than the file holds: returns when decoding has finished.
  ASSERT_TRUE(stream->WaitBuffered(1 << 20, 5.0));
  ASSERT_TRUE(stream->DecodeFinished());
  std::vector<float> out(2048 * 2, 0.0f);
  stream->Play(true, 0.0);
  stream->Mix(out.data(), 2048, 0.0);
  // The end is a step down to silence, which the resampler's filter smooths over its reach on
  // either side; beyond that the music is as it was, then the silence is exact.
  const int reach = RateResampler::kFilterReach;
  for (int i = 0; i < 1000 - reach; ++i) ASSERT_EQ(FrameAt(out, i), i) << "frame " << i;
  for (int i = 1000 + reach; i < 2048; ++i) ASSERT_EQ(out[2 * i], 0.0f) << "frame " << i;
}

class SoundDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    SoundShutdown();
    unsetenv("SDL_AUDIODRIVER");
  }
};

TEST_F(SoundDriverTest, UnplayableMusicIsReportedAndGivesNoStream) {
  ASSERT_TRUE(SoundStartup(nullptr));
  TempDirectory dir;
  std::string text = dir.File("notes.mp3");
  std::ofstream(text) << "this is not music\n";
  struct Case {
    std::string name;
    std::string log;
  } cases[] = {
      {dir.File("missing.ogg"), "ERR: Can't play music file " + dir.File("missing.ogg") + "\n"},
      {text, "ERR: Can't play music file " + text + "\n"},
      {"", ""},  // no music configured: nothing to report
  };
  for (const Case& c : cases) {
    LogCaptureBegin();
    EXPECT_EQ(MusicStream::Create(c.name.c_str()), nullptr) << c.name;
    EXPECT_EQ(LogCaptureEnd(), c.log);
  }
  LogCaptureBegin();
  EXPECT_EQ(MusicStream::Create(nullptr), nullptr);
  EXPECT_EQ(LogCaptureEnd(), "");
}

TEST_F(SoundDriverTest, HeadlessShellOpensNoSoundDeviceAndMusicStaysSilent) {
  TempDirectory dir;
  std::string music = WriteCountingWav(dir, 4410);
  ShellSettings settings;
  settings.headless = true;
  TheAppShell().Configure(settings);
  LogCaptureBegin();
  ASSERT_TRUE(TheAppShell().Open(DisplayMode{}, nullptr, LOG_DEBUGGER, true));
  EXPECT_FALSE(SoundRunning());
  EXPECT_EQ(MusicStream::Create(music.c_str()), nullptr);
  TheAppShell().Close();
  TheAppShell().Configure(ShellSettings{});
  EXPECT_EQ(LogCaptureEnd().find("ERR"), std::string::npos);
}

TEST_F(SoundDriverTest, StartupFailureIsLoggedAndMusicStaysSilent) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  LogCaptureBegin();
  EXPECT_FALSE(SoundStartup(nullptr));
  EXPECT_EQ(LogCaptureEnd(), "ERR: Can't initialize sound system\n");
  EXPECT_FALSE(SoundRunning());
  TempDirectory dir;
  EXPECT_EQ(MusicStream::Create(WriteCountingWav(dir, 4410).c_str()), nullptr);
}

}  // namespace
