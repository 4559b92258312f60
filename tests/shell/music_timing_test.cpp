// How well the music keeps in step with the replay clock: over ten simulated minutes against a
// device whose clock runs off, and in the output that SDL's disk driver writes, placed by the
// device's own clock. (How closely a real device thread keeps time is measured by
// bench/music_device.cpp: it depends on how busy the machine is.)

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio_fixtures.h"
#include "shell/device_timeline.h"
#include "shell/music_stream.h"
#include "shell/playback_rate.h"
#include "shell/sound.h"
#include "support/temp_directory.h"

namespace {

constexpr double kOneFrameAt25 = 0.040;  // one video frame: the most the music may drift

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

struct ToneCase {
  const char* name;
  double frequency;    // Hz, of a sine at half scale
  double clockError;   // of the device, which the playback rate makes up for
};

void PrintTo(const ToneCase& tone, std::ostream* os) { *os << tone.name; }

class SimulatedDeviceToneTest : public testing::TestWithParam<ToneCase> {};

// The amplitude of `frequency` in one buffer (interleaved stereo, left channel): a Hann-windowed
// Fourier coefficient, which sees neither the sine's negative frequency nor what lies a few
// tens of hertz away (images a resampler folds back, the side bands of a wobbling phase).
double AmplitudeAt(const std::vector<float>& out, double frequency) {
  const int frames = static_cast<int>(out.size() / 2);
  double re = 0.0, im = 0.0, weights = 0.0;
  for (int n = 0; n < frames; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / frames);
    const double phase = 2.0 * M_PI * frequency * n / kSoundRate;
    re += w * out[2 * n] * std::cos(phase);
    im -= w * out[2 * n] * std::sin(phase);
    weights += w;
  }
  return 2.0 * std::hypot(re, im) / weights;
}

// A tone played while the rate makes up for a device clock that is off keeps its loudness, its
// pitch moved by the rate, in every buffer: the resampler's pass band holds it whatever the
// phase between input and output samples. A low tone also shows that nothing clicks where
// buffers meet or the rate changes: no step between neighbouring samples is steeper than the
// sine's own slope at the fastest rate allowed.
TEST_P(SimulatedDeviceToneTest, KeepsItsAmplitudeAtACorrectedRate) {
  const ToneCase& tone = GetParam();
  const int kBuffer = 1024;
  const double kAmplitude = 0.5;
  TempDirectory dir;
  std::vector<int16_t> samples(4 * kSoundRate);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(
        std::lround(32768.0 * kAmplitude * std::sin(2.0 * M_PI * tone.frequency * i / kSoundRate)));
  const std::string path = dir.File("tone.wav");
  ASSERT_TRUE(WriteWav(path, kSoundRate, 1, samples));
  auto stream = MusicStream::CreateDetached(path.c_str());
  ASSERT_TRUE(stream);
  const double start = 100.0;
  const double period = kBuffer / (kSoundRate * (1.0 + tone.clockError));
  const double steepest =
      kAmplitude * 2.0 * M_PI * tone.frequency * (1.0 + PlaybackRateControl::kMaxDeviation) /
      kSoundRate;
  std::vector<float> out(kBuffer * 2);
  double softest = kAmplitude, loudest = 0.0, steepestSeen = 0.0, furthestRate = 0.0;
  float previous = 0.0f;
  stream->Play(true, start);
  for (int k = 0; k * period < 3.5; ++k) {
    ASSERT_TRUE(stream->WaitBuffered(4 * kBuffer, 10.0));
    std::fill(out.begin(), out.end(), 0.0f);
    stream->Mix(out.data(), kBuffer, start + k * period);
    // The first buffers hold the start of the music, which no tone measure sees whole.
    if (k < 4) {
      previous = out[2 * (kBuffer - 1)];
      continue;
    }
    const double amplitude = AmplitudeAt(out, tone.frequency * stream->Rate());
    softest = std::min(softest, amplitude);
    loudest = std::max(loudest, amplitude);
    furthestRate = std::max(furthestRate, std::fabs(stream->Rate() - 1.0));
    for (int n = 0; n < kBuffer; ++n) {
      steepestSeen = std::max(steepestSeen, static_cast<double>(std::fabs(out[2 * n] - previous)));
      previous = out[2 * n];
    }
  }
  // The rate really was off 1 (by most of the clock's error) while the tone was measured.
  EXPECT_GT(furthestRate, 0.5 * std::fabs(tone.clockError));
  const double dB = 20.0 * std::log10(softest / kAmplitude);
  EXPECT_GT(dB, -0.5) << "softest buffer " << softest;
  EXPECT_LT(20.0 * std::log10(loudest / kAmplitude), 0.5) << "loudest buffer " << loudest;
  if (steepest < kAmplitude) {
    EXPECT_LT(steepestSeen, 1.02 * steepest);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, SimulatedDeviceToneTest,
    testing::Values(ToneCase{"treble_15_kHz_device_slow", 15000.0, -0.01},
                    ToneCase{"treble_15_kHz_device_fast", 15000.0, 0.02},
                    ToneCase{"a_440_Hz_device_slow", 440.0, -0.01}),
    [](const testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// Mono 16-bit music whose frame i holds i % kCountPeriod: the music playing at the start of any
// output buffer can be read back from its first frames.
constexpr int kCountPeriod = 30000;

std::string WriteCountingMusic(const TempDirectory& dir, int seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds) * kSoundRate);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % kCountPeriod);
  std::string path = dir.File("count.wav");
  EXPECT_TRUE(WriteWav(path, kSoundRate, 1, samples));
  return path;
}

// The music frame at the start of `out` (interleaved stereo), unwrapped around `expected`; -1
// when the buffer is silent (a wait, or the end of the music).
double MusicFrameAtStart(const std::vector<float>& out, double expected) {
  for (int j = 0; j + 1 < 4; ++j) {
    const double a = out[2 * j] * 32768.0;
    const double b = out[2 * (j + 1)] * 32768.0;
    // Two neighbours one music frame apart (the playback rate is within 3 % of 1), not the
    // wrap of the count nor silence.
    if (std::fabs(b - a - 1.0) > 0.1) continue;
    const double value = a - j;
    return value + kCountPeriod * std::round((expected - value) / kCountPeriod);
  }
  return -1.0;
}

enum class Pattern {
  kSteady,   // a request every buffer period of the device's clock, with jitter
  kBursts,   // `burst` buffers asked for at once when the device's queue has run dry
  kStalls,   // steady, but the device's thread stalls now and then and never catches up
  kStarved,  // SDL's disk driver on a busy machine: every request late by a random amount
};

struct DeviceBehaviour {
  const char* name;
  Pattern pattern;
  double clockError;  // the device's clock relative to nominal, minus 1
  int burst;          // buffers per burst (kBursts)
  double stall;       // seconds of each stall (kStalls), every 7.3 seconds
  bool corrections;   // jumps or waits are expected (the device is beyond what the rate makes up)
};

void PrintTo(const DeviceBehaviour& device, std::ostream* os) { *os << device.name; }

class SimulatedDeviceContentTest : public testing::TestWithParam<DeviceBehaviour> {};

// The music the device actually receives is read back from every buffer and compared with the
// replay clock at the moment that buffer is played (for a device that asks in bursts, later than
// the moment it asks for it). Over a minute of each behaviour, it never strays by one video
// frame at 25 fps; devices that keep a steady pace on average are followed by the rate alone.
TEST_P(SimulatedDeviceContentTest, MusicPlayedStaysWithinOneFrameOfTheClock) {
  const DeviceBehaviour& device = GetParam();
  const double kSeconds = 60.0;
  const int kBuffer = 1024;
  TempDirectory dir;
  auto stream = MusicStream::CreateDetached(WriteCountingMusic(dir, 65).c_str());
  ASSERT_TRUE(stream);
  const double start = 500.0;
  const double period = kBuffer / (kSoundRate * (1.0 + device.clockError));
  std::vector<float> out(kBuffer * 2);
  uint32_t noise = 12345;
  auto uniform = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return (noise >> 8) / double(1 << 24);
  };
  double request = 0.0;  // seconds since start
  double lag = 0.0;      // accumulated lateness of a device that never catches up
  double nextStall = 7.3;
  double worst = 0.0;
  double worstAt = 0.0;
  int silent = 0;
  long buffers = 0;
  stream->Play(true, start);
  for (long k = 0;; ++k) {
    double play = 0.0;
    switch (device.pattern) {
      case Pattern::kSteady:
        request = std::max(request, k * period + 0.004 * (2.0 * uniform() - 1.0));
        play = request;
        break;
      case Pattern::kBursts:
        request = (k / device.burst) * device.burst * period;
        play = k * period;
        break;
      case Pattern::kStalls:
        if (k * period + lag > nextStall) {
          lag += device.stall;
          nextStall += 7.3;
        }
        request = k * period + lag;
        play = request;
        break;
      case Pattern::kStarved: {
        // Measured: 70 % of the requests on time, the rest late by up to 40 ms and one in a
        // hundred by up to a quarter of a second; about 0.88 of real time on average.
        const double u = uniform();
        const double late = u < 0.7    ? 0.0
                            : u < 0.9  ? 0.001 + 0.007 * uniform()
                            : u < 0.99 ? 0.008 + 0.032 * uniform()
                                       : 0.04 + 0.19 * uniform();
        request = (k == 0 ? 0.0 : request + period + late);
        play = request;
        break;
      }
    }
    if (request > kSeconds) break;
    ASSERT_TRUE(stream->WaitBuffered(4 * kBuffer, 10.0));
    std::fill(out.begin(), out.end(), 0.0f);
    stream->Mix(out.data(), kBuffer, start + request);
    ++buffers;
    const double frame = MusicFrameAtStart(out, play * kSoundRate);
    if (frame < 0.0) {
      ++silent;
      continue;
    }
    const double drift = frame / kSoundRate - play;
    if (std::fabs(drift) > worst) {
      worst = std::fabs(drift);
      worstAt = play;
    }
  }
  EXPECT_LT(worst, kOneFrameAt25) << "worst drift at " << worstAt << " s";
  EXPECT_LT(silent, buffers / 20) << "buffers left silent";
  if (!device.corrections) {
    EXPECT_EQ(stream->Jumps(), 0);
    EXPECT_EQ(stream->Waits(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SimulatedDeviceContentTest,
    testing::Values(DeviceBehaviour{"steady", Pattern::kSteady, 0.0, 1, 0.0, false},
                    DeviceBehaviour{"slow_by_2_percent", Pattern::kSteady, -0.02, 1, 0.0, false},
                    DeviceBehaviour{"fast_by_5_percent", Pattern::kSteady, 0.05, 1, 0.0, true},
                    DeviceBehaviour{"slow_by_8_percent", Pattern::kSteady, -0.08, 1, 0.0, true},
                    DeviceBehaviour{"bursts_of_6", Pattern::kBursts, 0.0, 6, 0.0, false},
                    DeviceBehaviour{"stalls_of_90_ms", Pattern::kStalls, 0.0, 1, 0.09, true},
                    DeviceBehaviour{"stalls_of_230_ms", Pattern::kStalls, 0.0, 1, 0.23, true},
                    DeviceBehaviour{"starved_disk_driver", Pattern::kStarved, 0.0, 1, 0.0, true}),
    [](const testing::TestParamInfo<DeviceBehaviour>& info) { return info.param.name; });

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

// A device that fell far behind for ten seconds (the rate held at its bound) and then keeps
// time again: the rate returns to 1 at once instead of pushing the music ahead for as long as
// the stored-up correction takes to unwind.
TEST(PlaybackRateControlTest, RecoveredDeviceIsNotOvershot) {
  PlaybackRateControl control;
  control.Update(0.0, 0.0);
  for (int i = 0; i < 500; ++i) control.Update(-0.05, 0.02);
  EXPECT_DOUBLE_EQ(control.Rate(), 1.0 + PlaybackRateControl::kMaxDeviation);
  control.Rebase(0.0);
  for (int i = 0; i < 10; ++i) control.Update(0.0, 0.02);
  EXPECT_NEAR(control.Rate(), 1.0, 0.002);
}

// A jump does not forget the device's clock: the rate that made up for a device 1 % slow is
// kept, so the drift does not build up again after the jump.
TEST(PlaybackRateControlTest, RebaseKeepsTheLearntClockCorrection) {
  PlaybackRateControl control;
  double drift = 0.0;
  control.Update(drift, 0.0);
  for (int i = 0; i < 3000; ++i) {  // a minute; the music runs at rate * 0.99 of real time
    drift += (control.Rate() * 0.99 - 1.0) * 0.02;
    control.Update(drift, 0.02);
  }
  EXPECT_NEAR(control.Rate(), 1.0 / 0.99, 0.001);
  control.Rebase(0.0);
  EXPECT_NEAR(control.Update(0.0, 0.02), 1.0 / 0.99, 0.001);
}

TEST(DeviceTimelineTest, BuffersAskedForTogetherPlayBackToBack) {
  const double buffer = 1024.0 / kSoundRate;
  DeviceTimeline timeline;
  EXPECT_DOUBLE_EQ(timeline.BufferStart(10.0, 1024, kSoundRate), 10.0);
  // Three more at the same moment: each starts when the one before has played.
  for (int i = 1; i < 4; ++i)
    EXPECT_NEAR(timeline.BufferStart(10.0, 1024, kSoundRate), 10.0 + i * buffer, 1e-9);
  // Asked for late, after the queue ran dry: starts at once.
  EXPECT_DOUBLE_EQ(timeline.BufferStart(10.0 + 5 * buffer, 1024, kSoundRate), 10.0 + 5 * buffer);
  // A device whose clock runs 5 % fast is not taken for an ever-growing queue: what it seems to
  // queue stays near kForgetSeconds * 5 %.
  double now = 20.0;
  for (int i = 0; i < 5000; ++i) {
    timeline.BufferStart(now, 1024, kSoundRate);
    now += buffer / 1.05;
  }
  EXPECT_LT(timeline.Queued(), 1.1 * DeviceTimeline::kForgetSeconds * 0.05);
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

// Waits until the device has asked for `frames` frames since the output opened: the device's
// own clock, which a busy machine slows down but never skips.
void WaitForDeviceFrames(int64_t frames) {
  for (int i = 0; i < 60000 && SoundFramesRequested() < frames; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(SoundFramesRequested(), frames) << "the device stopped asking for buffers";
}

// The disk driver writes every buffer it is given to a file, from the moment the output opens:
// the music must begin in that file with the first buffer the device asks for once Play has
// restarted the replay clock. The frames the device has asked for place that moment in the
// file, however fast the machine runs the driver's thread, once the file's lead is counted: SDL's
// device thread starts paused and, if it runs before SoundStartup unpauses it (a busy machine),
// writes a buffer of silence without asking for it. Nothing pauses it later, so every frame
// in the file that was not asked for comes before the first that was.
TEST_F(SoundDeviceTimingTest, DiskDriverOutputStartsAtTheReplayStart) {
  TempDirectory dir;
  std::string raw = dir.File("output.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  auto music = WriteLongMusic(dir, 5);
  ASSERT_TRUE(SoundStartup(nullptr));
  const int bufferFrames = SoundBufferFrames();
  auto stream = MusicStream::Create(music.c_str());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->WaitBuffered(kSoundRate, 60.0));
  // Some silence first, then the replay starts between two readings of the device's clock.
  WaitForDeviceFrames(SoundFramesRequested() + 4 * bufferFrames);
  const int64_t before = SoundFramesRequested();
  stream->Play(true, SoundClockSeconds());
  const int64_t after = SoundFramesRequested();
  WaitForDeviceFrames(after + 8 * bufferFrames);
  stream.reset();
  SoundShutdown();
  const int64_t requested = SoundFramesRequested();

  FILE* f = fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<float> pcm;
  float frame[2];
  while (fread(frame, sizeof frame, 1, f) == 1) pcm.insert(pcm.end(), frame, frame + 2);
  fclose(f);
  int64_t first = 0;
  while (first < static_cast<int64_t>(pcm.size() / 2) && pcm[2 * first] == 0.0f) ++first;
  ASSERT_LT(first, static_cast<int64_t>(pcm.size() / 2)) << "no music in the driver's output";
  const int64_t lead = static_cast<int64_t>(pcm.size() / 2) - requested;
  ASSERT_GE(lead, 0) << "the driver's file lacks buffers the device asked for";
  // Not in a buffer asked for before Play, and from the start of the first one asked for after
  // it returned (a few frames of slack: a sample of the music may itself be 0).
  EXPECT_GE(first, lead + before);
  EXPECT_LE(first, lead + after + 16);
}

}  // namespace
