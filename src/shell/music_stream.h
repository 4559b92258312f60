#pragma once
// One music file played through the sound output (sound.h).
//
// Any file FFmpeg reads (WAV, Ogg Vorbis, MP3, FLAC, ...) is decoded and resampled to 44100 Hz
// stereo on a thread of its own, a few seconds ahead of playback, so that Play starts at once and
// decoding never blocks the main thread. Play(true) starts the music from its beginning at that
// moment; the replay clock is restarted at the same moment, and from then on the stream keeps
// the music in step with that clock: when the device consumes samples faster or slower than its
// nominal rate, the stream changes its playback rate slightly (never the replay clock; the
// resampler, rate_resampler.h, keeps the treble), and when it is too far off for that (the
// device stalled), the music jumps to where the clock is. A gap in decoding (underrun) plays
// silence and skips the music that should have played meanwhile.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video/audio_decoder.h"
#include "shell/device_timeline.h"
#include "shell/playback_rate.h"
#include "shell/rate_resampler.h"

class MusicStream {
 public:
  // Opens fileName and attaches the stream to the sound output. Returns null when the sound
  // output is not running (nothing is logged: its start-up failure was), or after logging
  // "ERR: Can't play music file %s\n" when the file cannot be decoded. A null or empty name
  // returns null without a message (no music configured). The message names the file `name`
  // when given (the name as the configuration wrote it), else `fileName`.
  static std::unique_ptr<MusicStream> Create(const char* fileName, const char* name = nullptr);
  // The same, not attached to any output: the caller drives Mix itself (tests, offline use).
  static std::unique_ptr<MusicStream> CreateDetached(const char* fileName,
                                                     const char* name = nullptr);

  ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Starts playback. With restart, from the beginning of the music at this moment; without, a
  // paused or not yet started stream continues where it was. `now` is SoundClockSeconds() unless
  // a test drives the clock.
  void Play(bool restart);
  void Play(bool restart, double now);
  // Starts playback `seconds` into the music, at this moment: as a Play(true) made that long
  // ago, so the first buffer jumps to the position (one jump in the counts below).
  void PlayFrom(double seconds);
  // Pauses (Mix adds nothing until the next Play); `now` as for Play.
  void Stop();
  void Stop(double now);
  bool Playing() const { return playing_.load(); }

  // Adds `frames` stereo frames (interleaved float) of the music due at time `now` to `out`.
  // Called from the device thread, or by tests with a simulated clock.
  void Mix(float* out, int frames, double now);

  // Seconds of music handed out since the last Play(true) (including skipped underruns).
  double PlayedSeconds() const;
  // Music position minus time since Play(true), at the last Mix, after any jump: positive when
  // the music is ahead of the replay clock. The time is that at which the device starts playing
  // the buffer (device_timeline.h).
  double Drift() const { return lastDrift_.load(); }
  // Since the last Play(true): how often the music jumped to the clock because it was behind by
  // more than PlaybackRateControl::kJumpSeconds, by how many seconds at most, and how many
  // buffers were left silent because it was that far ahead.
  int64_t Jumps() const { return jumps_.load(); }
  double LargestJump() const { return largestJump_.load(); }
  int64_t Waits() const { return waits_.load(); }
  // The rate the music is currently played at (1 = nominal).
  double Rate() const { return lastRate_.load(); }
  // Decoded frames waiting to be played.
  int64_t BufferedFrames() const;
  // True once the decoder has reached the end of the file.
  bool DecodeFinished() const { return decodeFinished_.load(); }
  // Waits up to timeoutSeconds until at least `frames` frames are buffered or decoding ended.
  bool WaitBuffered(int64_t frames, double timeoutSeconds);

 private:
  explicit MusicStream(std::unique_ptr<AudioDecoder> decoder);
  void DecodeLoop();
  // Drops the frames owed to the clock, then takes up to `count` frames from the queue into
  // dest. Frames that are missing while decoding goes on become owed. Returns how many were
  // taken; the rest of dest is silence.
  int64_t TakeFrames(float* dest, int64_t count);
  // Starts the resampler afresh so that the next frame played is music frame `frame`: the music
  // before it up to `frame` is skipped, and the filter is given the frames just before it, so
  // it starts on the music rather than on silence.
  void StartResamplerAt(int64_t frame);
  // Adds frames owed to the clock: the next ones taken from the queue or decoded are dropped.
  void AddSkipDebt(int64_t frames);
  // Empties the queue and has the decoding thread start again from the file's beginning.
  void RequestRewind();

  std::unique_ptr<AudioDecoder> decoder_;
  bool attached_ = false;

  // Decoded frames, interleaved stereo, a ring of capacity_ frames. Shared between the decoding
  // thread (producer) and the mixing side (consumer); guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable spaceAvailable_;
  mutable std::condition_variable framesAvailable_;
  std::vector<float> ring_;
  int64_t capacity_ = 0;
  int64_t readIndex_ = 0;
  int64_t buffered_ = 0;
  bool atStart_ = true;          // nothing taken since the decoder was at the file's start
  bool rewindRequested_ = false;
  int64_t skipDebt_ = 0;          // frames owed to the clock (late start, seek, underruns)
  bool quit_ = false;
  std::atomic<bool> decodeFinished_{false};
  std::thread thread_;

  // Playback state. Mix holds stateMutex_ for its whole run; Play and Stop take it to change
  // the state, so they never see half a mix.
  std::mutex stateMutex_;
  std::atomic<bool> playing_{false};
  bool everPlayed_ = false;
  bool started_ = false;          // the first Mix after Play(true) has happened
  double playStart_ = 0.0;        // clock time at which the music's beginning is due
  double pausedAt_ = 0.0;
  double lastMix_ = 0.0;
  RateResampler resampler_;       // its input is the queue's frames in order, skipped ones counted
  PlaybackRateControl rateControl_;
  DeviceTimeline timeline_;
  std::vector<float> input_;
  std::vector<float> output_;
  std::atomic<double> lastDrift_{0.0};
  std::atomic<double> lastRate_{1.0};
  std::atomic<double> playedSeconds_{0.0};
  std::atomic<int64_t> jumps_{0};
  std::atomic<int64_t> waits_{0};
  std::atomic<double> largestJump_{0.0};
};
