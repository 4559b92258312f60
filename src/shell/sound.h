#pragma once
// The sound output: one SDL audio device, 44100 Hz, stereo, opened by SoundStartup and closed by
// SoundShutdown, both on the main thread. Music streams (music_stream.h) attach to it and are
// mixed on the device's own thread; nothing on the main thread waits for that thread.
//
// The device is chosen by SDL as usual unless SoundConfigure names one (SDL_AUDIODRIVER selects
// the driver: "dummy" and "disk" are used by the tests). The mix is scaled by the volume
// (0-100, cubic: 50 is an eighth of the amplitude, as media players do) and silenced by mute.

#include <cstdint>
#include <string>
#include <vector>

#include "video/audio_decoder.h"  // kSoundRate, kSoundChannels

struct SDL_Window;
class MusicStream;

// Volume steps of the 9 and 0 keys.
inline constexpr int kVolumeStep = 2;

// The device (empty: the system's default) used by the next SoundStartup; the volume (clamped
// to 0-100) and mute take effect at once.
void SoundConfigure(const std::string& device, int volume, bool muted);
void SoundSetVolume(int volume);
int SoundVolume();
void SoundSetMuted(bool muted);
bool SoundMuted();
// The names of the output devices SDL's driver offers (for --list-audio-devices and
// --audio-device). Starts and stops SDL's audio when the output is not open; false with *error
// when it cannot.
bool SoundDeviceNames(std::vector<std::string>* names, std::string* error);

// Opens the output. Returns false after logging "ERR: Can't initialize sound system\n" when the
// audio subsystem or the device cannot be started; the program then runs silently. Calling it
// while the output is open does nothing and returns true. `window` is not needed by SDL and may
// be null.
bool SoundStartup(SDL_Window* window);
// Closes the output. Streams still attached stop being mixed. Does nothing when not started.
void SoundShutdown();
// Whether the output is open.
bool SoundRunning();
// Frames per device buffer of the open output (0 when not running).
int SoundBufferFrames();
// Frames the device has asked for since the output opened: its own clock. After SoundShutdown,
// the count it stopped at.
int64_t SoundFramesRequested();
// Whether the device's thread runs with a real-time scheduling policy. The thread asks for one
// when it first asks for a buffer (the lowest real-time priority, so that ordinary threads
// never keep it waiting); systems that allow it only to privileged users leave it as it was.
bool SoundThreadRealtime();

// Attach and detach a stream to/from the output's mix (MusicStream does this itself). Detach
// returns only when the device thread no longer uses the stream.
void SoundAttach(MusicStream* stream);
void SoundDetach(MusicStream* stream);

// Seconds on the monotonic clock that the music and the replay clock are compared against.
double SoundClockSeconds();
