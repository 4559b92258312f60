#pragma once
// What an operation that may fail hands back when its caller, not the operation, tells the user
// about the failure: success, or failure with its reason as one line. The reason says what
// failed ("no audio stream", "the libx264 encoder has no preset slow"); the caller names the
// file, as its user knows it, and words the message (a log line, a command-line error).
// Ignoring one is a mistake the compiler reports.

#include <string>
#include <utility>

class [[nodiscard]] Outcome {
 public:
  // Success.
  Outcome() = default;
  static Outcome Failure(std::string reason) {
    Outcome outcome;
    outcome.failed_ = true;
    outcome.reason_ = std::move(reason);
    return outcome;
  }

  bool Ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  // Empty on success.
  const std::string& Reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};
