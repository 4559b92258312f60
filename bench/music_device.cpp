// How closely the music follows the replay clock on a real device thread: SDL's disk driver
// paced at 23 ms per 1024-frame buffer (23.2 ms nominal) plus its own sleeping and writing, so
// a device whose clock is off by a varying fraction of a percent, for three seconds in real
// time. Reported, not judged: how well a real-time thread keeps its pace depends on how busy
// the machine is (the tests drive the stream from a simulated device clock instead).
//
// Counters: worst_drift_ms (the music handed out against the clock, less the one buffer it may
// run ahead between requests), end_offset_ms (music played against the time elapsed, at the
// end), device_pace (frames the device asked for per second of real time, as a fraction of
// 44100).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/music_stream.h"
#include "shell/sound.h"

namespace {

// Mono 8-bit noise at 8000 Hz, never silent.
std::string WriteNoiseWav(int seconds) {
  const auto path = std::filesystem::temp_directory_path() / "ferrowane-bench-music.wav";
  const uint32_t count = static_cast<uint32_t>(seconds) * 8000;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + count);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(8000);
  u32(8000);
  u16(1);
  u16(8);
  out.write("data", 4);
  u32(count);
  uint32_t state = 12345;
  for (uint32_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    out.put(static_cast<char>(64 + (state >> 25)));
  }
  return path.string();
}

void BM_MusicOnTheDiskDriver(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "23", 1);
  const std::string music = WriteNoiseWav(10);
  double worst = 0.0, endOffset = 0.0, pace = 0.0;
  for (auto _ : state) {
    if (!SoundStartup(nullptr)) {
      state.SkipWithError("no sound output");
      break;
    }
    auto stream = MusicStream::Create(music.c_str());
    if (!stream || !stream->WaitBuffered(kSoundRate, 30.0)) {
      state.SkipWithError("the music did not open");
      SoundShutdown();
      break;
    }
    const double start = SoundClockSeconds();
    const int64_t requestedAtStart = SoundFramesRequested();
    stream->Play(true, start);
    worst = 0.0;
    while (SoundClockSeconds() - start < 3.0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const double now = SoundClockSeconds() - start;
      if (now > 0.1) {
        const double buffer = double(SoundBufferFrames()) / kSoundRate;
        const double drift = stream->PlayedSeconds() - now;
        worst = std::max(worst, std::max(drift - buffer, -drift));
      }
      worst = std::max(worst, std::fabs(stream->Drift()));
    }
    const double elapsed = SoundClockSeconds() - start;
    pace = double(SoundFramesRequested() - requestedAtStart) / kSoundRate / elapsed;
    endOffset = stream->PlayedSeconds() - elapsed;
    stream.reset();
    SoundShutdown();
  }
  state.counters["worst_drift_ms"] = worst * 1000.0;
  state.counters["end_offset_ms"] = endOffset * 1000.0;
  state.counters["device_pace"] = pace;
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_DISKAUDIODELAY");
}
BENCHMARK(BM_MusicOnTheDiskDriver)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
