#include "video/render_progress.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTerminalInterval = 0.25;
constexpr double kPlainInterval = 5.0;

// Longer estimates are shown as this: an early rate of a long render can predict centuries.
constexpr double kLongestShown = 9999.0 * 3600.0 + 59.0 * 60.0 + 59.0;

std::string Duration(double seconds) {
  // NaN reads as 0; lround of a value past the long range would be undefined.
  const double shown = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, kLongestShown);
  const long total = std::lround(shown);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace

RenderProgress::RenderProgress(std::FILE* out, bool terminal, int fps, double endTime)
    : out_(out), terminal_(terminal), fps_(fps), endTime_(endTime) {}

std::string RenderProgress::Text(int64_t frames, double clock, double wallSeconds) const {
  const double rate = wallSeconds > 0.0 ? frames / wallSeconds : 0.0;
  // Numbers are printed in fields of bounded width, so a damaged clock cannot overflow the line.
  auto seconds = [](double value) {
    char text[32];
    if (!std::isfinite(value) || std::fabs(value) >= 1.0e9) return std::string("?");
    std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text);
  };
  std::string line = "frame " + std::to_string(frames) + "  clock " + seconds(clock) + " s";
  if (endTime_ > 0.0) line += " of " + seconds(endTime_) + " s";
  char fps[32];
  std::snprintf(fps, sizeof fps, "  %.1f fps", std::isfinite(rate) && rate < 1.0e9 ? rate : 0.0);
  line += fps;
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
