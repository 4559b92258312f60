#pragma once
// The machine-readable progress of an offline render, for scripts and front ends: blocks of
// key=value lines, each block ending in "progress=continue", the last in "progress=end":
//
//   frame=250                   frames written so far
//   fps=49.80                   frames rendered per second of wall time
//   total_size=1048576          bytes of the video file on disk so far
//   out_time_us=10000000        length of the video written so far (also out_time_ms, in the
//   out_time_ms=10000000        same microseconds, and out_time as H:MM:SS.micro)
//   out_time=00:00:10.000000
//   speed=1.99x                 video seconds made per second of wall time
//   progress=continue
//
// A block is written at most every half second of wall time, and always at the end.

#include <cstdint>
#include <cstdio>
#include <string>

class ProgressReport {
 public:
  // `out` is not owned; `fps` is the video's frame rate.
  ProgressReport(std::FILE* out, int fps);

  // After each frame: `frames` written so far, `totalSize` bytes of the file, `wallSeconds`
  // since rendering began.
  void Frame(int64_t frames, int64_t totalSize, double wallSeconds);
  // The final block ("progress=end").
  void Finish(int64_t frames, int64_t totalSize, double wallSeconds);

  // One block of text.
  std::string Block(int64_t frames, int64_t totalSize, double wallSeconds, bool end) const;

 private:
  std::FILE* out_;
  int fps_;
  double lastWritten_ = -1.0e9;
};
