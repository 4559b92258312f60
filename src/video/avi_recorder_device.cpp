// The recorder's side of the graphics device: frames come from the finished back buffer.

#include "gfx/device.h"
#include "common/log.h"
#include "video/avi_recorder.h"

bool AviRecorder::Open(gfx::Device& device, const char* path, int fps,
                       const RecorderSettings& settings) {
  return Open(path, fps, device.Desc().width, device.Desc().height, settings);
}

bool AviRecorder::CollectReadBack() {
  readBackPending_ = false;
  gfx::Device* device = device_;
  device_ = nullptr;
  if (!device) return false;
  uint8_t* frame = AcquireFrame();
  if (!frame) return false;
  if (!device->FinishReadBack(frame, width_ * 4)) {
    ReleaseAcquired();
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    failure_ = "the frame could not be read back from the device";
    return false;
  }
  return SubmitFrame();
}

bool AviRecorder::WriteFrame(gfx::Device& device) {
  if (!ready_ || CheckFailure()) return false;
  if (device.Desc().width != width_ || device.Desc().height != height_) return false;
  // The previous frame's copy has had a whole frame of rendering to arrive.
  if (readBackPending_ && !CollectReadBack()) {
    CheckFailure();  // logs the reason once
    return false;
  }
  if (device.BeginReadBack()) {
    device_ = &device;
    readBackPending_ = true;
    return true;
  }
  uint8_t* frame = AcquireFrame();
  if (!frame) return false;
  if (!device.ReadBackBuffer(frame, width_ * 4)) {
    ReleaseAcquired();
    return false;
  }
  return SubmitFrame();
}
