#pragma once
// A finished frame as plain memory, and the outputs that take frames: the video recorder, the
// frame dump, and any other consumer of the rendered picture. The render stage reads each frame
// back once and hands the same memory to every sink.

#include <cstdint>
#include <vector>

struct VideoFrame {
  const uint8_t* bgra = nullptr;  // height rows of width pixels (B, G, R, A bytes), top row first
  int pitch = 0;                  // bytes from one row to the next
  int width = 0;
  int height = 0;
  int64_t index = 0;  // frames the output handed out before this one
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Takes one frame; the pixels are valid only during the call. False when the sink could not
  // take it (a sink logs its own failures).
  virtual bool TakeFrame(const VideoFrame& frame) = 0;
  // Frame `index` was rendered but could not be read back: a sink that must have every frame
  // fails here.
  virtual void FrameLost(int64_t index) = 0;
};

// Places a drawn picture in the centre of a larger frame between opaque black bars, the one place
// where the bars of a frame size other than the picture's are made. The bars are written when the
// sizes change; each Place copies the picture's rows. A frame of the picture's own size is the
// picture itself, untouched.
class PictureFramer {
 public:
  // The frame of frameWidth x frameHeight holding `picture` (whose index it keeps), valid until
  // the next call. Sides not larger than the picture's are the picture's.
  const VideoFrame& Place(const VideoFrame& picture, int frameWidth, int frameHeight);

 private:
  std::vector<uint8_t> pixels_;
  int barsFor_[4] = {};  // the frame's and the picture's sizes the bars of pixels_ were made for
  VideoFrame frame_;
};
