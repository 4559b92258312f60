#include "video/render_progress.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTerminalInterval = 0.25;
constexpr double kPlainInterval = 5.0;

std::string Duration(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace

RenderProgress::RenderProgress(std::FILE* out, bool terminal, int fps, double endTime)
    : out_(out), terminal_(terminal), fps_(fps), endTime_(endTime) {}

std::string RenderProgress::Text(int64_t frames, double clock, double wallSeconds) const {
  const double rate = wallSeconds > 0.0 ? frames / wallSeconds : 0.0;
  char text[160];
  int length =
      std::snprintf(text, sizeof text, "frame %lld  clock %.2f s", (long long)frames, clock);
  if (endTime_ > 0.0)
    length += std::snprintf(text + length, sizeof text - length, " of %.2f s", endTime_);
  length += std::snprintf(text + length, sizeof text - length, "  %.1f fps", rate);
  std::string line(text, static_cast<size_t>(length));
  if (endTime_ > 0.0 && rate > 0.0 && fps_ > 0) {
    const double framesLeft = std::max(0.0, endTime_ - clock) * fps_;
    line += "  left " + Duration(framesLeft / rate);
  }
  return line;
}

void RenderProgress::Write(const std::string& text, bool final) {
  if (!out_) return;
  if (terminal_) {
    // Pad over the end of a longer previous line.
    std::string line = "\r" + text;
    if (text.size() < lastLength_) line.append(lastLength_ - text.size(), ' ');
    lastLength_ = text.size();
    if (final) line += "\n";
    std::fputs(line.c_str(), out_);
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

void RenderProgress::Frame(int64_t frames, double clock, double wallSeconds) {
  const double interval = terminal_ ? kTerminalInterval : kPlainInterval;
  if (wallSeconds - lastShown_ < interval) return;
  lastShown_ = wallSeconds;
  Write(Text(frames, clock, wallSeconds), false);
}

void RenderProgress::Finish(int64_t frames, double clock, double wallSeconds) {
  Write(Text(frames, clock, wallSeconds), true);
}
