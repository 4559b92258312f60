#pragma once
// Writes presented frames as PNG files: DIR/frame_000000.png, frame_000001.png, ... in
// presentation order, each the whole back buffer (top row first) as 8-bit RGB. A sink of the
// frame output: it writes the frames it is handed, numbered from 0 at Open.

#include <cstdint>
#include <string>

#include "common/video_frame.h"

class FrameDump : public FrameSink {
 public:
  // Starts numbering at 0 in `directory`, which is created when missing. False (logged) when
  // it cannot be created.
  bool Open(const std::string& directory);
  void Close();
  bool IsOpen() const { return open; }
  // Writes the next file. False (logged once) on failure, or when not open.
  bool TakeFrame(const VideoFrame& frame) override;
  // The next file is skipped (logged once as a failure to write it).
  void FrameLost(int64_t index) override;
  // Frames handed to the dump since Open, written or not.
  int64_t FramesWritten() const { return frameIndex; }
  // Of those, the frames that could not be written.
  int64_t FramesLost() const { return framesLost; }
  // The file name of frame `index` in the dump directory.
  std::string FramePath(int64_t index) const;

 private:
  bool open = false;
  bool failureLogged = false;
  std::string directory;
  int64_t frameIndex = 0;
  int64_t framesLost = 0;
};
