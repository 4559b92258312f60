#pragma once
// The frame-output stage: reads each finished back buffer back once and hands it, as a plain
// VideoFrame, to every attached sink. The read-back is pipelined: Capture queues the copy of
// frame k and delivers frame k - 1, whose copy had a whole frame of rendering to arrive; Flush
// delivers the last one. Without sinks nothing is read back. A frame size larger than the back
// buffer's puts the picture between black bars (PictureFramer) before the sinks see it. Main
// thread only.

#include <cstdint>
#include <vector>

#include "common/video_frame.h"

class RenderContext;
namespace gfx {
class Device;
}

class FrameOutput {
 public:
  FrameOutput() = default;
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;

  // Sinks are not owned. A sink stays attached until RemoveSink; adding one twice does nothing.
  // Attach and detach around Flush so that a sink sees exactly the frames captured meanwhile.
  void AddSink(FrameSink* sink);
  void RemoveSink(FrameSink* sink);
  void RemoveAllSinks();
  bool HasSinks() const { return !sinks_.empty(); }

  // Takes the device's finished back buffer (after the scene, before presenting): delivers the
  // frame still pending, then queues this one's read-back. The device must stay alive until
  // the next Capture or Flush.
  void Capture(gfx::Device& device);
  // The same with the back buffer of the render context (nothing when it is not created).
  void Capture(RenderContext& context);
  // Delivers the pending frame, if any, to the sinks attached now.
  void Flush();
  // The size of the frames the sinks get (DisplayMode::FrameWidth/FrameHeight); 0: the back
  // buffer's own.
  void SetFrameSize(int width, int height) {
    frameWidth_ = width;
    frameHeight_ = height;
  }
  // Frames captured so far (the index of the next one).
  int64_t FramesCaptured() const { return nextIndex_; }

 private:
  // Hands `bgra` to every sink, or tells them the frame was lost when it is null.
  void Deliver(const uint8_t* bgra, int pitch);

  std::vector<FrameSink*> sinks_;
  gfx::Device* pending_ = nullptr;  // the device a read-back is pending on
  int64_t pendingIndex_ = 0;
  int64_t nextIndex_ = 0;
  int width_ = 0, height_ = 0;  // the back buffer's
  int frameWidth_ = 0, frameHeight_ = 0;
  PictureFramer framer_;
  std::vector<uint8_t> pixels_;  // the frame when the device cannot copy it asynchronously
};
