/*
 * Writes the frames it is handed as PNG files, one per TakeFrame, named by a printf-style pattern.
 * Open and OpenPattern create the directory and set the pattern. ValidPattern limits what a
 * pattern may hold, and FramePath expands it by hand with firstNumber plus the frame's index. A
 * failed or lost frame still advances the index, so later files keep their numbers and the gap
 * shows where the frame was.
 */
#include "render/frame_dump.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/log.h"
#include "gfx/image.h"

bool FrameDump::Open(const std::string& path) {
  std::error_code error;
  // Errors go into error instead of throwing, and the is_directory check decides the outcome, so a
  // directory that already exists passes.
  std::filesystem::create_directories(path, error);
  if (!std::filesystem::is_directory(path, error)) {
    LogMessage("ERR: Can't create the frame directory %s\n", path.c_str());
    return false;
  }
  pattern = path + "/frame_%06d.png";
  frameIndex = 0;
  framesLost = 0;
  failureLogged = false;
  open = true;
  return true;
}

bool FrameDump::OpenPattern(const std::string& path) {
  if (!ValidPattern(path)) {
    LogMessage("ERR: %s is not a usable file name pattern (one %%d, as in name_%%06d.png)\n",
               path.c_str());
    return false;
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  // A bare file name has no parent and is written relative to the current directory.
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, error);
    if (!std::filesystem::is_directory(parent, error)) {
      LogMessage("ERR: Can't create the frame directory %s\n", parent.string().c_str());
      return false;
    }
  }
  pattern = path;
  frameIndex = 0;
  framesLost = 0;
  failureLogged = false;
  open = true;
  return true;
}

// Only writing stops; the counters stay readable until the next Open resets them.
void FrameDump::Close() { open = false; }

bool FrameDump::ValidPattern(const std::string& text, bool* numbered) {
  int conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (++i < text.size() && text[i] == '%') continue;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    // Flags other than 0, more than two width digits, and a lone '%' at the end are all refused:
    // "%06d" passes, while "%-6d" and "%s" do not.
    if (i >= text.size() || text[i] != 'd' || digits > 2) return false;
    ++conversions;
  }
  if (numbered) *numbered = conversions == 1;
  return conversions <= 1;
}

std::string FrameDump::FramePath(int64_t index) const {
  std::string path;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      path += pattern[i];
      continue;
    }
    if (pattern[++i] == '%') {
      path += '%';
      continue;
    }
    // ValidPattern let only [0][width]d through.
    const size_t start = i;
    while (pattern[i] != 'd') ++i;
    const std::string flags = pattern.substr(start, i - start);
    // Width and padding come from the flags. With firstNumber 100 and index 5, %06d gives 000105,
    // and %6d gives three spaces followed by 105.
    const int width = flags.empty() ? 0 : std::atoi(flags.c_str());
    std::string number = std::to_string(firstNumber + index);
    if (static_cast<int>(number.size()) < width) {
      number.insert(0, static_cast<size_t>(width) - number.size(), flags[0] == '0' ? '0' : ' ');
    }
    path += number;
  }
  return path;
}

bool FrameDump::TakeFrame(const VideoFrame& frame) {
  if (!open) return false;
  const bool written = frame.bgra && gfx::WritePng(FramePath(frameIndex), frame.bgra, frame.width,
                                                   frame.height, frame.pitch);
  if (!written) ++framesLost;
  if (!written && !failureLogged) {
    LogMessage("ERR: Can't write frame %s\n", FramePath(frameIndex).c_str());
    failureLogged = true;
  }
  ++frameIndex;
  return written;
}

void FrameDump::FrameLost(int64_t) {
  if (!open) return;
  VideoFrame nothing;
  TakeFrame(nothing);
}
