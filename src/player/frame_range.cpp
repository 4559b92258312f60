#include "player/frame_range.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "player/script_record.h"

namespace {

constexpr double kLargestFrame = 9007199254740992.0;  // 2^53: exact in a double

}  // namespace

int64_t MomentSpec::FrameAt(int fps) const {
  if (kind == Kind::kFrame) return frame;
  if (kind == Kind::kSeconds) {
    const double value = std::round(seconds * static_cast<double>(fps));
    return value >= kLargestFrame ? static_cast<int64_t>(kLargestFrame)
                                  : static_cast<int64_t>(value);
  }
  return 0;
}

bool ParseMoment(const std::string& text, MomentSpec& out) {
  if (text.empty()) return false;
  const bool isFrame = text.back() == 'f' || text.back() == 'F';
  const std::string number = isFrame ? text.substr(0, text.size() - 1) : text;
  if (number.empty() || number[0] == '-' || number[0] == '+' ||
      std::isspace(static_cast<unsigned char>(number[0])))
    return false;
  char* end = nullptr;
  errno = 0;
  if (isFrame) {
    const unsigned long long value = std::strtoull(number.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || static_cast<double>(value) > kLargestFrame) return false;
    out.kind = MomentSpec::Kind::kFrame;
    out.frame = static_cast<int64_t>(value);
    return true;
  }
  // Decimal only: strtod would also read hexadecimal and "inf".
  if (number.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  const double value = std::strtod(number.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || value < 0.0) return false;
  out.kind = MomentSpec::Kind::kSeconds;
  out.seconds = value;
  return true;
}

int64_t ScriptLastFrame(const std::string& scriptPath, int fps, float startOffset) {
  ScriptReader reader;
  if (scriptPath.empty() || fps <= 0 || !reader.Open(scriptPath.c_str())) return -1;
  ScriptRecord record;
  bool any = false;
  float last = 0.0f;
  // The replay applies records in file order and ends at the first damaged or negative time, or
  // at a record cut inside its payload (which is not applied).
  while (reader.ReadHeader(record)) {
    if (IsDamagedRecordTime(record.time) || record.time < 0.0f) break;
    // The pass that applies a record waits for every record before it; a record cut inside its
    // payload ends the replay in the pass in which it is due.
    if (!any || record.time > last) last = record.time;
    any = true;
    if (reader.ReadPayload(record) != PayloadStatus::Ok) break;
  }
  if (!any) return 0;
  // The first frame whose clock plus the offset is strictly past `last`, found as the replay
  // forms the clock: frames / fps in double, then float32.
  auto due = [&](int64_t frame) {
    const float clock = static_cast<float>(static_cast<double>(frame) / fps);
    return clock + startOffset > last;
  };
  int64_t frame = static_cast<int64_t>(
      std::max(0.0, std::floor((static_cast<double>(last) - startOffset) * fps)) - 2.0);
  if (frame < 0) frame = 0;
  while (frame > 0 && due(frame)) --frame;
  while (!due(frame)) ++frame;
  return frame;
}

bool ResolveFrameRange(const MomentSpec& from, const MomentSpec& to, int fps, int64_t lastFrame,
                       FrameRange& range, std::string& error) {
  range = FrameRange();
  if (from.Given()) range.first = from.FrameAt(fps);
  // --to names the moment the run ends at: its frame is the first one not shown, so that two
  // runs cut at the same moment join without a frame twice or missing.
  if (to.Given()) range.last = to.FrameAt(fps) - 1;
  auto describe = [fps](int64_t frame) {
    char text[96];
    std::snprintf(text, sizeof text, "frame %lld (%.3f s at %d fps)", static_cast<long long>(frame),
                  static_cast<double>(frame) / fps, fps);
    return std::string(text);
  };
  if (lastFrame >= 0 && range.first > lastFrame) {
    error = "--from is " + describe(range.first) + ", beyond the performance's last " +
            describe(lastFrame);
    return false;
  }
  if (to.Given() && range.last < range.first) {
    error = "--to is " + describe(range.last + 1) + ", not after --from's " + describe(range.first);
    return false;
  }
  return true;
}
