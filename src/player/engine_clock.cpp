#include "player/engine_clock.h"

#include <chrono>

#include "common/log.h"

int64_t EngineClock::SteadyCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double EngineClock::CounterSeconds() const { return static_cast<double>(counter_()) / 1.0e9; }

void EngineClock::Restart() {
  // The absolute time is formed in double; the float start only shifts the clock by a constant.
  start_ = static_cast<float>(CounterSeconds());
  frames_ = 0;
  fixedNow_ = 0.0f;
  if (paused_) pausedNow_ = 0.0f;
}

float EngineClock::Now() const {
  if (fixedStep_) return fixedNow_;
  if (paused_) return pausedNow_;
  return static_cast<float>(CounterSeconds() - static_cast<double>(start_));
}

void EngineClock::Step() {
  if (!fixedStep_) return;
  // Counted in whole frames rather than summed: adding a float step drifts away from k / fps
  // after a few hundred frames, and frame k must show the performance at k / fps exactly.
  ++frames_;
  fixedNow_ = static_cast<float>(static_cast<double>(frames_) / fps_);
}

void EngineClock::UseFixedStep(int fps) {
  if (fps <= 0) {
    LogMessage("INF: %d frames per second is not usable, recording at %d\n", fps,
               kDefaultRecordingFps);
    fps = kDefaultRecordingFps;
  }
  fixedStep_ = true;
  fps_ = fps;
  frameStep_ = 1.0f / static_cast<float>(static_cast<unsigned>(fps));
}

void EngineClock::ResumeRealTime() {
  if (!fixedStep_) return;
  fixedStep_ = false;
  pausedNow_ = fixedNow_;  // a paused clock stays where the steps left it
  start_ = static_cast<float>(CounterSeconds() - static_cast<double>(fixedNow_));
}

void EngineClock::Pause() {
  if (paused_) return;
  pausedNow_ = Now();
  paused_ = true;
}

void EngineClock::Resume() {
  if (!paused_) return;
  paused_ = false;
  if (!fixedStep_) start_ = static_cast<float>(CounterSeconds() - static_cast<double>(pausedNow_));
}
