/*
 * Decides whether an offline render may write its output file, and turns a file name into a
 * frame-dump pattern. MayWriteOutputFile refuses a directory outright and then applies the
 * overwrite policy. It prompts on the given streams only for kAsk with `interactive` set, and
 * CanAskOnTerminal supplies that flag.
 */
#include "player/output_file.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

bool MayWriteOutputFile(const std::string& path, const std::string& shownName,
                        OverwritePolicy policy, bool interactive, std::FILE* in, std::FILE* err,
                        std::string* refusal) {
  std::error_code error;
  // A dangling link or a file we may not look at still counts as there: writing would replace
  // what it points to, or fail later.
  const auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::exists(status)) return true;
  if (std::filesystem::is_directory(path, error)) {
    *refusal = "it is a directory";
    return false;
  }
  switch (policy) {
    case OverwritePolicy::kAlways:
      return true;
    case OverwritePolicy::kNever:
      *refusal = "it already exists and -n keeps it";
      return false;
    case OverwritePolicy::kAsk:
      break;
  }
  if (interactive && in && err) {
    std::fprintf(err, "File '%s' already exists. Overwrite? [y/N] ", shownName.c_str());
    std::fflush(err);
    // The buffer takes at most 63 characters of the answer; anything longer stays unread in `in`.
    char answer[64] = {};
    const bool read = std::fgets(answer, sizeof answer, in) != nullptr;
    if (read && (answer[0] == 'y' || answer[0] == 'Y')) return true;
    // At end of input the prompt's line was never ended, so a newline keeps the next message on a
    // line of its own.
    if (!read) std::fputc('\n', err);
    *refusal = "it already exists and was kept";
    return false;
  }
  *refusal = "it already exists (-y overwrites it)";
  return false;
}

bool CanAskOnTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

std::string EscapePattern(const std::string& file) {
  std::string pattern;
  for (char c : file) {
    pattern += c;
    // For example "a%b.mp4" becomes "a%%b.mp4".
    if (c == '%') pattern += '%';
  }
  return pattern;
}
