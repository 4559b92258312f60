#pragma once
// The progress line of an offline render on standard error: frames written, the performance
// clock against the script's end, frames rendered per second and the time left. On a terminal
// the line is redrawn in place a few times a second; otherwise (a log file, a pipe) a plain
// line is written every few seconds.

#include <cstdint>
#include <cstdio>
#include <string>

class RenderProgress {
 public:
  // `fps`: frames per performance second; `endTime`: the time of the script's last record
  // (0 or less: unknown, no time left is shown).
  RenderProgress(std::FILE* out, bool terminal, int fps, double endTime);

  // After each frame: `frames` written so far, `clock` the performance time of the last one,
  // `wallSeconds` since rendering began.
  void Frame(int64_t frames, double clock, double wallSeconds);
  // The final line (always written), ending the redrawn line on a terminal.
  void Finish(int64_t frames, double clock, double wallSeconds);

  // One line of text, without line end.
  std::string Text(int64_t frames, double clock, double wallSeconds) const;

 private:
  void Write(const std::string& text, bool final);

  std::FILE* out_;
  bool terminal_;
  int fps_;
  double endTime_;
  double lastShown_ = -1.0e9;
  size_t lastLength_ = 0;
};
