/*
 * Keeps the one log's state in a static LogState guarded by one mutex. LogMessage formats outside
 * the lock and then calls WriteRaw under it. WriteRaw appends to the capture buffer, then writes
 * to the open file or to standard error when the message's mark passes the level. LogSetFile only
 * records a path it has checked can be opened; LogOpen opens that path, truncating it, and
 * LogClose closes it.
 */
#include "common/log.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kHyphenLine = "---------------------------------------\n";

struct LogState {
  LogDestination destination = LOG_NONE;
  FILE* file = nullptr;       // owned when the destination is a file
  std::string pendingPath;    // file for the next LogOpen
  LogLevel level = LogLevel::kInfo;
  bool capturing = false;
  std::string captured;
  std::mutex mutex;           // the recorder's and the sound's threads may log too
};

// Built on first use, so logging before LogOpen finds valid state.
LogState& State() {
  static LogState state;
  return state;
}

// The level a message belongs to by its mark; unmarked messages are always written.
LogLevel LevelOf(const char* text, size_t length) {
  auto startsWith = [&](const char* mark, size_t size) {
    return length >= size && std::equal(mark, mark + size, text);
  };
  if (startsWith("WAR:", 4)) return LogLevel::kWarning;
  if (startsWith("INF:", 4)) return LogLevel::kInfo;
  return LogLevel::kError;
}

void WriteRaw(LogState& state, const char* text, size_t length) {
  // Capture comes before the level check, so captured text also holds messages the level filters
  // out.
  if (state.capturing) state.captured.append(text, length);
  if (LevelOf(text, length) > state.level) return;
  FILE* out = state.file ? state.file : stderr;
  fwrite(text, 1, length, out);
  fflush(out);
}

}  // namespace

void LogSetLevel(LogLevel level) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.level = level;
}

bool ParseLogLevel(const std::string& text, LogLevel* level) {
  if (text == "error") {
    *level = LogLevel::kError;
  } else if (text == "warning") {
    *level = LogLevel::kWarning;
  } else if (text == "info") {
    *level = LogLevel::kInfo;
  } else {
    return false;
  }
  return true;
}

bool LogSetFile(const std::string& path) {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (path.empty()) {
    state.pendingPath.clear();
    return true;
  }
  // The probe opens in append mode so that the check leaves an existing file intact; truncation
  // waits for LogOpen.
  FILE* probe = fopen(path.c_str(), "a");
  if (!probe) return false;
  fclose(probe);
  state.pendingPath = path;
  return true;
}

void LogOpen(LogDestination destination) {
  LogState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.destination = destination;
    // The file is opened only when none is open, so a second LogOpen keeps the first file. If
    // fopen fails, file stays null and messages go to standard error.
    if (!state.pendingPath.empty() && !state.file) {
      // Truncate on open: one run, one log.
      state.file = fopen(state.pendingPath.c_str(), "w");
    }
  }
  // The banners are logged only after the lock is released, because LogMessage takes the same
  // non-recursive mutex.
  LogMessage("%s", kHyphenLine);
  LogMessage(" Start Application \n");
  LogMessage("%s", kHyphenLine);
}

void LogClose() {
  // The end banner is written before the file closes, so it lands in the file.
  LogMessage("%s", kHyphenLine);
  LogMessage(" End Application\n");
  LogMessage("%s", kHyphenLine);
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.file) {
    fclose(state.file);
    state.file = nullptr;
  }
  state.destination = LOG_NONE;
}

void LogMessage(const char* format, ...) {
  if (!format) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes args, so a copy is kept for the second pass.
  va_copy(copy, args);
  int length = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogState& state = State();
  if (length < 0) {
    va_end(copy);
    return;
  }
  // vsnprintf returns the full length the text needs: a 1500-character message returns 1500 and
  // gets a 1501-byte buffer.
  if (static_cast<size_t>(length) < sizeof buffer) {
    va_end(copy);
    std::lock_guard<std::mutex> lock(state.mutex);
    WriteRaw(state, buffer, static_cast<size_t>(length));
    return;
  }
  // Longer than the fixed buffer: format again into one large enough rather than cut it.
  std::vector<char> large(static_cast<size_t>(length) + 1);
  vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  std::lock_guard<std::mutex> lock(state.mutex);
  WriteRaw(state, large.data(), static_cast<size_t>(length));
}

void LogCaptureBegin() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.capturing = true;
  state.captured.clear();
}

std::string LogCaptureEnd() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.capturing = false;
  // Moves the text out; the next LogCaptureBegin clears whatever is left.
  return std::move(state.captured);
}
