#include "render/frame_output.h"

#include <algorithm>

#include "gfx/device.h"

void FrameOutput::AddSink(FrameSink* sink) {
  if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
    sinks_.push_back(sink);
  }
}

void FrameOutput::RemoveSink(FrameSink* sink) { std::erase(sinks_, sink); }

void FrameOutput::RemoveAllSinks() { sinks_.clear(); }

void FrameOutput::Deliver(bool readBack) {
  if (!readBack) {
    for (FrameSink* sink : sinks_) sink->FrameLost(pendingIndex_);
    return;
  }
  const VideoFrame frame{pixels_.data(), width_ * 4, width_, height_, pendingIndex_};
  for (FrameSink* sink : sinks_) sink->TakeFrame(frame);
}

void FrameOutput::Flush() {
  gfx::Device* device = pending_;
  pending_ = nullptr;
  if (!device) return;
  Deliver(device->FinishReadBack(pixels_.data(), width_ * 4));
}

void FrameOutput::Capture(gfx::Device& device) {
  Flush();
  const int64_t index = nextIndex_++;
  if (sinks_.empty()) return;
  width_ = device.Desc().width;
  height_ = device.Desc().height;
  pixels_.resize(static_cast<size_t>(width_) * height_ * 4);
  pendingIndex_ = index;
  if (device.BeginReadBack()) {
    pending_ = &device;
    return;
  }
  // No asynchronous copy on this device: the frame is read and delivered now.
  Deliver(device.ReadBackBuffer(pixels_.data(), width_ * 4));
}
