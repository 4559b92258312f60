#include "render/frame_dump.h"

#include <cstdio>
#include <filesystem>

#include "gfx/image.h"
#include "render/render_device.h"
#include "common/log.h"

bool FrameDump::Open(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!std::filesystem::is_directory(path, error)) {
    LogMessage("ERR: Can't create the frame directory %s\n", path.c_str());
    return false;
  }
  directory = path;
  frameIndex = 0;
  failureLogged = false;
  open = true;
  return true;
}

void FrameDump::Close() {
  open = false;
  pixels.clear();
  pixels.shrink_to_fit();
}

std::string FrameDump::FramePath(int64_t index) const {
  char name[32];
  std::snprintf(name, sizeof(name), "frame_%06lld.png", static_cast<long long>(index));
  return directory + "/" + name;
}

bool FrameDump::WriteFrame(RenderDevice& device) {
  if (!open || !device.Device()) return false;
  const int width = device.Mode().width;
  const int height = device.Mode().height;
  pixels.resize(static_cast<size_t>(width) * height * 4);
  bool written = device.Device()->ReadBackBuffer(pixels.data(), width * 4) &&
                 gfx::WritePng(FramePath(frameIndex), pixels.data(), width, height, width * 4);
  if (!written && !failureLogged) {
    LogMessage("ERR: Can't write frame %s\n", FramePath(frameIndex).c_str());
    failureLogged = true;
  }
  ++frameIndex;
  return written;
}
