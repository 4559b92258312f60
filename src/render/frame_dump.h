#pragma once
// Writes presented frames as PNG files: DIR/frame_000000.png, frame_000001.png, ... in
// presentation order, each the whole back buffer (top row first) as 8-bit RGB. A sink of the
// frame output: it writes the frames it is handed, numbered from the first number (0 unless
// set) at Open. OpenPattern names the files with a printf-style pattern instead
// (DIR/name_%06d.png: one %d conversion, with an optional 0 flag and width; %% for a percent
// sign), as image-sequence tools do; a pattern without a conversion names one file.

#include <cstdint>
#include <string>

#include "common/video_frame.h"

class FrameDump : public FrameSink {
 public:
  // Starts numbering at 0 in `directory`, which is created when missing. False (logged) when
  // it cannot be created.
  bool Open(const std::string& directory);
  // Files named by `pattern`; its directory is created when missing. False (logged) when the
  // pattern is not usable (ValidPattern) or the directory cannot be created.
  bool OpenPattern(const std::string& pattern);
  // Whether `pattern` has at most one %d conversion ([0][width]d, width of two digits at most)
  // and no other conversion than %%. `numbered` tells whether it has the conversion.
  static bool ValidPattern(const std::string& pattern, bool* numbered = nullptr);
  // The number of the first file written after this (the performance frame it shows).
  void SetFirstNumber(int64_t number) { firstNumber = number; }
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
  // The file name of the `index`th frame handed to the dump.
  std::string FramePath(int64_t index) const;

 private:
  bool open = false;
  bool failureLogged = false;
  std::string pattern;  // the file name with the number's place marked (see ValidPattern)
  int64_t firstNumber = 0;
  int64_t frameIndex = 0;
  int64_t framesLost = 0;
};
