#include "shell/sound.h"

#include <SDL.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "shell/music_stream.h"

namespace {

// A device buffer of about 23 ms: short enough that a stream started by Play is heard at once.
constexpr int kBufferFrames = 1024;

struct SoundOutput {
  SDL_AudioDeviceID device = 0;
  int bufferFrames = 0;
  std::vector<MusicStream*> streams;  // changed only while the device is locked
  std::atomic<int64_t> framesRequested{0};
  std::atomic<bool> threadPrepared{false};
  std::atomic<bool> realtime{false};
  std::string deviceName;  // empty: the default device
  std::atomic<int> volume{100};
  std::atomic<bool> muted{false};
};

SoundOutput& Output() {
  static SoundOutput output;
  return output;
}

// SDL gives its device thread the highest time-sharing priority it may, but on a busy machine that
// does not keep it from waiting behind other processes' threads (their scheduling groups share the
// processors regardless of priority within ours): measured under a load of 12 on two cores, the
// device then asked for only 84-98 % of real time, and the music could not follow the clock by
// any inaudible rate. A real-time policy lets the thread run as soon as it wakes. The lowest
// real-time priority is enough to come before every ordinary thread; the callback runs for
// microseconds per buffer. Where the system does not allow it, the thread stays as SDL made it.
void PrepareDeviceThread() {
  sched_param param = {};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO);
  const bool raised =
      pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
  Output().realtime = raised;
}

void MixCallback(void*, Uint8* bytes, int length) {
  if (!Output().threadPrepared.exchange(true)) PrepareDeviceThread();
  std::memset(bytes, 0, static_cast<size_t>(length));
  int frames = length / static_cast<int>(sizeof(float) * kSoundChannels);
  double now = SoundClockSeconds();
  float* out = reinterpret_cast<float*>(bytes);
  Output().framesRequested += frames;
  for (MusicStream* stream : Output().streams) stream->Mix(out, frames, now);
  const int volume = Output().volume.load();
  if (Output().muted.load() || volume < 100) {
    const float level = static_cast<float>(volume) / 100.0f;
    const float gain = Output().muted.load() ? 0.0f : level * level * level;
    for (int i = 0; i < frames * kSoundChannels; ++i) out[i] *= gain;
  }
}

}  // namespace

double SoundClockSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SoundConfigure(const std::string& device, int volume, bool muted) {
  Output().deviceName = device;
  SoundSetVolume(volume);
  SoundSetMuted(muted);
}

void SoundSetVolume(int volume) { Output().volume = std::clamp(volume, 0, 100); }

int SoundVolume() { return Output().volume.load(); }

void SoundSetMuted(bool muted) { Output().muted = muted; }

bool SoundMuted() { return Output().muted.load(); }

bool SoundDeviceNames(std::vector<std::string>* names, std::string* error) {
  names->clear();
  const bool started = Output().device != 0;
  if (!started && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  for (int i = 0, n = SDL_GetNumAudioDevices(0); i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name) names->push_back(name);
  }
  if (!started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return true;
}

bool SoundStartup(SDL_Window*) {
  SoundOutput& output = Output();
  if (output.device) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    LogMessage("ERR: Can't initialize sound system\n");
    return false;
  }
  SDL_AudioSpec wanted = {};
  wanted.freq = kSoundRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = kSoundChannels;
  wanted.samples = kBufferFrames;
  wanted.callback = MixCallback;
  SDL_AudioSpec obtained = {};
  // No format changes allowed: SDL converts to whatever the hardware takes, so the mix is always
  // 44100 Hz stereo float. Only the buffer size may differ.
  const char* name = output.deviceName.empty() ? nullptr : output.deviceName.c_str();
  output.device = SDL_OpenAudioDevice(name, 0, &wanted, &obtained,
                                      SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (!output.device) {
    if (name) LogMessage("ERR: Can't open the sound device %s (%s)\n", name, SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    LogMessage("ERR: Can't initialize sound system\n");
    return false;
  }
  output.bufferFrames = obtained.samples;
  output.framesRequested = 0;
  output.threadPrepared = false;
  output.realtime = false;
  SDL_PauseAudioDevice(output.device, 0);
  return true;
}

void SoundShutdown() {
  SoundOutput& output = Output();
  if (!output.device) return;
  SDL_CloseAudioDevice(output.device);
  output.device = 0;
  output.bufferFrames = 0;
  output.streams.clear();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SoundRunning() { return Output().device != 0; }

int SoundBufferFrames() { return Output().bufferFrames; }

int64_t SoundFramesRequested() { return Output().framesRequested.load(); }

bool SoundThreadRealtime() { return Output().realtime.load(); }

void SoundAttach(MusicStream* stream) {
  SoundOutput& output = Output();
  if (!output.device || !stream) return;
  SDL_LockAudioDevice(output.device);
  if (std::find(output.streams.begin(), output.streams.end(), stream) == output.streams.end()) {
    output.streams.push_back(stream);
  }
  SDL_UnlockAudioDevice(output.device);
}

void SoundDetach(MusicStream* stream) {
  SoundOutput& output = Output();
  if (!output.device) return;
  SDL_LockAudioDevice(output.device);
  output.streams.erase(std::remove(output.streams.begin(), output.streams.end(), stream),
                       output.streams.end());
  SDL_UnlockAudioDevice(output.device);
}
