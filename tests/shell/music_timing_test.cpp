// How well the music keeps in step with the replay clock: over ten simulated minutes against a
// device whose clock runs off, against SDL's disk driver in real time, and in the output that
// the disk driver writes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio_fixtures.h"
#include "shell/music_stream.h"
#include "shell/playback_rate.h"
#include "shell/sound.h"

namespace {

constexpr double kOneFrameAt25 = 0.040;  // one video frame: the most the music may drift

class TempDirectory {
 public:
  TempDirectory() : path_(MakeTempDirectory()) {}
  ~TempDirectory() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Mono 8-bit noise at 8000 Hz: ten minutes in under 5 MB, and never silent.
std::string WriteLongMusic(const TempDirectory& dir, int seconds) {
  std::vector<uint8_t> samples(static_cast<size_t>(seconds) * 8000);
  uint32_t state = 12345;
  for (uint8_t& s : samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<uint8_t>(64 + (state >> 25));
  }
  std::string path = dir.File("long.wav");
  EXPECT_TRUE(WriteWav8(path, 8000, samples));
  return path;
}

struct DeviceCase {
  double clockError;  // device consumption rate relative to nominal, minus 1
  double jitter;      // seconds of scheduling jitter on each buffer request (zero mean)
};

class SimulatedDeviceDriftTest : public testing::TestWithParam<DeviceCase> {};

// The whole stream (decoder thread, queue, resampler, rate control) driven by a device that
// consumes 1024 frames per buffer at its own, wrong, rate for ten minutes of music.
TEST_P(SimulatedDeviceDriftTest, StaysWithinOneFrameOverTenMinutes) {
  const double kSeconds = 600.0;
  const int kBuffer = 1024;
  TempDirectory dir;
  auto stream = MusicStream::CreateDetached(WriteLongMusic(dir, 610).c_str());
  ASSERT_TRUE(stream);
  const double start = 1000.0;
  const double period = kBuffer / (kSoundRate * (1.0 + GetParam().clockError));
  std::vector<float> out(kBuffer * 2);
  uint32_t noise = 7;
  double worst = 0.0;
  double worstAt = 0.0;
  stream->Play(true, start);
  for (long k = 0;; ++k) {
    double nominal = k * period;
    if (nominal > kSeconds) break;
    noise = noise * 1664525u + 1013904223u;
    double jitter = GetParam().jitter * ((noise >> 8) / double(1 << 24) * 2.0 - 1.0);
    double now = start + std::max(0.0, nominal + jitter);
    // A real device never outruns the decoder by seconds; let the decoding thread keep up so
    // only the clocks are measured here.
    ASSERT_TRUE(stream->WaitBuffered(4 * kBuffer, 10.0));
    stream->Mix(out.data(), kBuffer, now);
    // What the device has actually consumed, against the replay clock at the same moment.
    double drift = stream->PlayedSeconds() - (nominal + period);
    if (std::fabs(drift) > worst) {
      worst = std::fabs(drift);
      worstAt = nominal;
    }
  }
  EXPECT_LT(worst, kOneFrameAt25) << "worst drift at " << worstAt << " s";
  // The loop has settled: the rate makes up for the device's clock.
  EXPECT_NEAR(stream->Rate() * (1.0 + GetParam().clockError), 1.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Devices, SimulatedDeviceDriftTest,
                         testing::Values(DeviceCase{0.0, 0.004}, DeviceCase{0.01, 0.004},
                                         DeviceCase{-0.01, 0.004}, DeviceCase{0.02, 0.0}));

TEST(PlaybackRateControlTest, RateStaysBoundedWhateverTheDrift) {
  PlaybackRateControl control;
  control.Update(0.0, 0.0);
  for (int i = 0; i < 1000; ++i) control.Update(5.0, 0.02);  // music far ahead
  EXPECT_DOUBLE_EQ(control.Rate(), 1.0 - PlaybackRateControl::kMaxDeviation);
  control.Reset();
  control.Update(0.0, 0.0);
  for (int i = 0; i < 1000; ++i) control.Update(-5.0, 0.02);
  EXPECT_DOUBLE_EQ(control.Rate(), 1.0 + PlaybackRateControl::kMaxDeviation);
  EXPECT_DOUBLE_EQ(control.Update(NAN, 0.02), control.Rate());
}

class SoundDeviceTimingTest : public testing::Test {
 protected:
  void TearDown() override {
    SoundShutdown();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
  }
};

// SDL's disk driver paced at 23 ms per 1024-frame buffer (23.2 ms nominal) plus its own
// sleeping and writing: a real device thread whose clock is off by a varying fraction of a
// percent. The whole chain runs for three seconds in real time.
TEST_F(SoundDeviceTimingTest, RealDeviceDriftStaysWithinOneFrame) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "23", 1);
  ASSERT_TRUE(SoundStartup(nullptr));
  TempDirectory dir;
  auto stream = MusicStream::Create(WriteLongMusic(dir, 10).c_str());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->WaitBuffered(kSoundRate, 5.0));
  double start = SoundClockSeconds();
  int64_t requestedAtStart = SoundFramesRequested();
  stream->Play(true, start);
  double worst = 0.0;
  while (SoundClockSeconds() - start < 3.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double now = SoundClockSeconds() - start;
    if (now > 0.1) {
      // The music handed out runs at most one buffer ahead of the clock between requests.
      double buffer = double(SoundBufferFrames()) / kSoundRate;
      double drift = stream->PlayedSeconds() - now;
      worst = std::max(worst, std::max(drift - buffer, -drift));
    }
    worst = std::max(worst, std::fabs(stream->Drift()));
  }
  double elapsed = SoundClockSeconds() - start;
  double pace = double(SoundFramesRequested() - requestedAtStart) / kSoundRate / elapsed;
  if (std::fabs(pace - 1.0) > 0.8 * PlaybackRateControl::kMaxDeviation) {
    GTEST_SKIP() << "the device thread kept no steady pace (" << pace
                 << " of real time): the machine is too busy for a real-time measurement";
  }
  EXPECT_LT(worst, kOneFrameAt25) << "device pace " << pace;
  EXPECT_NEAR(stream->PlayedSeconds(), elapsed, kOneFrameAt25 + 0.03);
}

// The disk driver writes every buffer it is given to a file, from the moment the output opens:
// the music must begin in that file at the moment Play restarted the replay clock.
TEST_F(SoundDeviceTimingTest, DiskDriverOutputStartsAtTheReplayStart) {
  TempDirectory dir;
  std::string raw = dir.File("output.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  auto music = WriteLongMusic(dir, 5);
  ASSERT_TRUE(SoundStartup(nullptr));
  double opened = SoundClockSeconds();
  const int bufferFrames = SoundBufferFrames();
  auto stream = MusicStream::Create(music.c_str());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->WaitBuffered(kSoundRate, 5.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double played = SoundClockSeconds();
  stream->Play(true, played);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  stream.reset();
  SoundShutdown();

  FILE* f = fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<float> pcm;
  float frame[2];
  while (fread(frame, sizeof frame, 1, f) == 1) pcm.insert(pcm.end(), frame, frame + 2);
  fclose(f);
  size_t first = 0;
  while (first < pcm.size() / 2 && pcm[2 * first] == 0.0f) ++first;
  ASSERT_LT(first, pcm.size() / 2) << "no music in the disk driver's output";
  double musicStartsAt = double(first) / kSoundRate;
  // The driver fills one buffer ahead of its clock; allow that and one more for scheduling.
  double tolerance = 2.0 * bufferFrames / kSoundRate + 0.01;
  EXPECT_NEAR(musicStartsAt, played - opened, tolerance);
}

}  // namespace
