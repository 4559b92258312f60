#include "render/frame_dump.h"

#include <cstdio>
#include <filesystem>

#include "common/log.h"
#include "gfx/image.h"

bool FrameDump::Open(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!std::filesystem::is_directory(path, error)) {
    LogMessage("ERR: Can't create the frame directory %s\n", path.c_str());
    return false;
  }
  directory = path;
  frameIndex = 0;
  framesLost = 0;
  failureLogged = false;
  open = true;
  return true;
}

void FrameDump::Close() { open = false; }

std::string FrameDump::FramePath(int64_t index) const {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%06lld.png", static_cast<long long>(index));
  return directory + "/" + name;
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
