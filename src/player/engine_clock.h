#pragma once
// The Engine's clock: the single time base against which script records fire, crossfades run
// and the overlay shows the time. Real time since the last Restart, or, while rendering offline
// or with --fps, a fixed-step clock counted in whole frames, so that frame k shows the
// performance at exactly k / fps seconds.

#include <cstdint>

// Frame rate of the fixed-step clock when the configuration gives none that can be used.
inline constexpr int kDefaultRecordingFps = 25;

class EngineClock {
 public:
  // Reads the monotonic counter in nanoseconds; tests replace it to drive the real-time clock.
  using CounterFunction = int64_t (*)();
  static int64_t SteadyCounter();

  // Starts the clock at 0: real time from now; the fixed-step clock at frame 0.
  void Restart();
  // Seconds since the last Restart: real time, or frames / fps in fixed steps (formed in double,
  // returned as float32).
  float Now() const;
  // After an update: one frame step further in fixed steps; nothing in real time.
  void Step();
  // Switches to fixed steps of 1 / fps (fps <= 0 logs and uses kDefaultRecordingFps); the frame
  // count goes on from where it is.
  void UseFixedStep(int fps);
  // Leaves fixed steps: real time from now on, continuing from the current time.
  void ResumeRealTime();
  // Holds the real-time clock where it is until Resume, which continues from there (the time
  // paused is not counted). The fixed-step clock moves only by Step and is left alone.
  void Pause();
  void Resume();
  bool Paused() const { return paused_; }

  bool FixedStep() const { return fixedStep_; }
  int Fps() const { return fps_; }
  // 1 / fps, as float32 (0 before UseFixedStep).
  float FrameStep() const { return frameStep_; }
  // Frames since the last Restart in fixed steps.
  int64_t Frame() const { return frames_; }

  void SetCounter(CounterFunction counter) { counter_ = counter; }
  CounterFunction Counter() const { return counter_; }

 private:
  double CounterSeconds() const;

  CounterFunction counter_ = &SteadyCounter;
  float start_ = 0.0f;  // absolute counter seconds at the last Restart (real time)
  bool fixedStep_ = false;
  int fps_ = 0;
  float frameStep_ = 0.0f;
  int64_t frames_ = 0;
  float fixedNow_ = 0.0f;  // frames_ / fps_
  bool paused_ = false;
  float pausedNow_ = 0.0f;  // the real-time clock when paused
};
