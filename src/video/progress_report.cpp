/*
 * Turns frame counts and wall time into key=value progress blocks and writes them to a stream the
 * caller owns. Frame throttles writing to one block per half second of wall time, while Finish
 * always writes the final block.
 */
#include "video/progress_report.h"

#include <cinttypes>

namespace {

constexpr double kInterval = 0.5;

}  // namespace

ProgressReport::ProgressReport(std::FILE* out, int fps) : out_(out), fps_(fps) {}

std::string ProgressReport::Block(int64_t frames, int64_t totalSize, double wallSeconds,
                                  bool end) const {
  // Truncated to whole microseconds: 250 frames at 25 fps gives 10,000,000. A non-positive fps
  // gives 0.
  const int64_t microseconds = fps_ > 0 ? frames * 1000000 / fps_ : 0;
  const double videoSeconds = microseconds / 1.0e6;
  // fps and speed print 0 until some wall time has passed, which avoids dividing by zero.
  const bool timed = wallSeconds > 0.0;
  char text[512];
  // 3,723,500,000 µs prints as out_time=01:02:03.500000.
  std::snprintf(text, sizeof text,
                "frame=%" PRId64 "\nfps=%.2f\ntotal_size=%" PRId64 "\nout_time_us=%" PRId64
                "\nout_time_ms=%" PRId64 "\nout_time=%02" PRId64 ":%02" PRId64 ":%02" PRId64
                ".%06" PRId64 "\nspeed=%.3gx\nprogress=%s\n",
                frames, timed ? frames / wallSeconds : 0.0, totalSize, microseconds,
                microseconds, microseconds / 3600000000, microseconds / 60000000 % 60,
                microseconds / 1000000 % 60, microseconds % 1000000,
                timed ? videoSeconds / wallSeconds : 0.0, end ? "end" : "continue");
  return text;
}

void ProgressReport::Frame(int64_t frames, int64_t totalSize, double wallSeconds) {
  // lastWritten_ starts far in the past, so the first call always writes.
  if (!out_ || wallSeconds - lastWritten_ < kInterval) return;
  lastWritten_ = wallSeconds;
  std::fputs(Block(frames, totalSize, wallSeconds, false).c_str(), out_);
  // Flushing lets a reading script see each block as soon as it is written.
  std::fflush(out_);
}

void ProgressReport::Finish(int64_t frames, int64_t totalSize, double wallSeconds) {
  if (!out_) return;
  // Ignores the interval and writes no matter when the last block went out.
  std::fputs(Block(frames, totalSize, wallSeconds, true).c_str(), out_);
  std::fflush(out_);
}
