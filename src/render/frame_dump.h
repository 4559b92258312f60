#pragma once
// Writes presented frames as PNG files: DIR/frame_000000.png, frame_000001.png, ... in
// presentation order, each the whole back buffer (top row first) as 8-bit RGB. The buffers are
// made once, so dumping allocates nothing per frame beyond what the PNG encoder needs.

#include <cstdint>
#include <string>
#include <vector>

class RenderDevice;

class FrameDump {
 public:
  // Starts numbering at 0 in `directory`, which is created when missing. False (logged) when
  // it cannot be created.
  bool Open(const std::string& directory);
  void Close();
  bool IsOpen() const { return open; }
  // Reads the finished back buffer and writes the next file. False (logged once) on failure.
  bool WriteFrame(RenderDevice& device);
  int64_t FramesWritten() const { return frameIndex; }
  // The file name of frame `index` in the dump directory.
  std::string FramePath(int64_t index) const;

 private:
  bool open = false;
  bool failureLogged = false;
  std::string directory;
  int64_t frameIndex = 0;
  std::vector<uint8_t> pixels;
};
