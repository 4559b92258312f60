#include "render/frame_output.h"

#include <algorithm>

#include "gfx/device.h"
#include "render/render_context.h"

void FrameOutput::AddSink(FrameSink* sink) {
  if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
    sinks_.push_back(sink);
  }
}

void FrameOutput::RemoveSink(FrameSink* sink) { std::erase(sinks_, sink); }

void FrameOutput::RemoveAllSinks() { sinks_.clear(); }

void FrameOutput::Deliver(const uint8_t* bgra, int pitch) {
  if (!bgra) {
    for (FrameSink* sink : sinks_) sink->FrameLost(pendingIndex_);
    return;
  }
  const VideoFrame& frame =
      framer_.Place({bgra, pitch, width_, height_, pendingIndex_}, frameWidth_, frameHeight_);
  for (FrameSink* sink : sinks_) sink->TakeFrame(frame);
}

void FrameOutput::Flush() {
  gfx::Device* device = pending_;
  pending_ = nullptr;
  if (!device) return;
  // The sinks read the device's copy where it lies: the frame is copied once, by the sink
  // that keeps it.
  int32_t pitch = 0;
  const uint8_t* pixels = device->MapReadBack(&pitch);
  Deliver(pixels, pitch);
  device->UnmapReadBack();
}

void FrameOutput::Capture(RenderContext& context) {
  if (context.Device()) Capture(*context.Device());
}

void FrameOutput::Capture(gfx::Device& device) {
  Flush();
  const int64_t index = nextIndex_++;
  if (sinks_.empty()) return;
  width_ = device.Desc().width;
  height_ = device.Desc().height;
  pendingIndex_ = index;
  if (device.BeginReadBack()) {
    pending_ = &device;
    return;
  }
  // No asynchronous copy on this device: the frame is read and delivered now.
  pixels_.resize(static_cast<size_t>(width_) * height_ * 4);
  const bool read = device.ReadBackBuffer(pixels_.data(), width_ * 4);
  Deliver(read ? pixels_.data() : nullptr, width_ * 4);
}
