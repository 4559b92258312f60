#pragma once
// AviReader: the first video stream of a video file (AVI above all, and anything else FFmpeg
// opens) as a picture source. Frames are decoded on demand, one at a time; stepping forward
// decodes forward from the last decoded frame, and only going backwards or far ahead seeks.
//
// Time and frame numbers follow the stream's own rate in whole milliseconds: FrameAtTime takes
// the time truncated to milliseconds, Duration is the stream's length truncated to
// milliseconds. Main thread only.

#include <cstdint>
#include <memory>

#include "gfx/types.h"

class AviReader {
 public:
  AviReader();
  AviReader(const AviReader&) = delete;
  AviReader& operator=(const AviReader&) = delete;
  ~AviReader();

  // Opens the file's first video stream and decodes frame 0, which gives Width and Height.
  // bitDepth is the depth the caller asks frames in (0 = the decoder's own); 16, 24 and 32 are
  // always delivered, since frames are converted to the texture's format when copied. Logs and
  // returns false (closed) when the file has no decodable video stream or no known length.
  // Messages name the file `name` when given (the name as the content wrote it), else `path`.
  bool Open(const char* path, int bitDepth, const char* name = nullptr);
  // Frees everything; safe to call again or on a reader that never opened.
  void Close();
  bool IsOpen() const;

  // Frame shown at `seconds`: the time truncated to whole milliseconds, converted at the
  // stream's rate and truncated; limited to the frames the stream has (0 .. FrameCount() - 1).
  int FrameAtTime(float seconds) const;
  // The stream's length (FrameCount frames at its rate) in whole milliseconds, as seconds.
  float Duration() const;

  // Decodes `frame` (limited to the stream's frames) and writes it into the locked texture
  // memory, bottom picture row into texture row 0, converted to the texture's format. Returns
  // false, leaving the texture unchanged, when the frame cannot be decoded or the texture is
  // narrower or lower than the frame.
  bool CopyFrame(int frame, const gfx::LockedRect& target);
  // Decodes `frame` (limited to the stream's frames) without copying it, so that a caller can
  // tell a frame that cannot be decoded from a target it could not lock. CopyFrame of the same
  // frame afterwards decodes nothing more.
  bool DecodeFrame(int frame);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int FrameCount() const { return frameCount_; }

  // Counters since Open, for tests and benchmarks: frames the decoder delivered, and seeks.
  int64_t DecodedFrames() const;
  int64_t Seeks() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  int frameCount_ = 0;
  int width_ = 0;
  int height_ = 0;
};
