#pragma once
// What the window's keys do to a replay on screen (the shell turns keys into PlayerCommands):
// pause and resume the clock and the music together, seek, mute, change the volume, switch the
// statistics overlay, save the current frame; and the on-screen display that says so. The
// display is drawn on the screen only (Engine::SetScreenDecoration), never into a recording
// or a dumped frame: the time and the length ("12:34 / 1:10:00"), "paused", the volume; for
// kDisplaySeconds after a key, and for as long as the replay is paused.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/app_shell.h"

class Engine;
class PerformanceScript;
class RenderContext;

// "m:ss" below an hour, "h:mm:ss" from there on (whole seconds, rounded down).
std::string FormatPlayTime(double seconds);

class PlaybackControl {
 public:
  static constexpr double kDisplaySeconds = 1.0;

  // `length`: the performance's length in seconds; `fps`: the frame rate seeks are counted
  // in; `saveFolder`: where saved frames go (the performance's folder).
  PlaybackControl(Engine& engine, PerformanceScript& script, double length, int fps,
                  std::string saveFolder);
  ~PlaybackControl();
  PlaybackControl(const PlaybackControl&) = delete;
  PlaybackControl& operator=(const PlaybackControl&) = delete;

  // Carries out the commands at clock time `now`. Returns the frame a seek asked for (the last
  // seek of the list), or -1.
  int64_t Handle(const std::vector<PlayerCommand>& commands, double now);
  bool Paused() const { return paused_; }
  // The music was started at the clock (a run or a seek began showing frames): held again
  // when the replay is paused.
  void MusicStarted();
  // The frame of the clock time `seconds` moved by `delta`, within the performance.
  int64_t SeekFrame(double seconds, double delta) const;
  // The path a frame saved at `seconds` gets.
  std::string SavePath(double seconds) const;

 private:
  void SetPaused(bool paused);
  void Decorate(RenderContext& device, bool again);
  void SaveFrame(RenderContext& device);
  bool DisplayShown() const;

  Engine& engine_;
  PerformanceScript& script_;
  double length_;
  int fps_;
  std::string saveFolder_;
  bool paused_ = false;
  bool saveRequested_ = false;
  bool volumeShown_ = false;  // the last key was about the sound
  std::chrono::steady_clock::time_point lastKey_;
  bool anyKey_ = false;
};
