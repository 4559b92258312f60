/*
 * Routes each finished frame through the frame output to its sinks and measures the rate at which
 * frames are shown. Recording attaches a fresh recorder as a sink after flushing the frame in
 * flight, and stopping flushes again before detaching it, so the recording's frames are exactly
 * those captured in between. Shutdown flushes first, while the device still exists.
 */
#include "player/engine_output.h"

#include <cstdio>

#include "render/frame_dump.h"

void EngineOutput::AddFileSinks(FrameDump* frameDump, FrameDump* imageFiles) {
  frameDump_ = frameDump;
  imageFiles_ = imageFiles;
}

bool EngineOutput::StartRecording(const char* fileName, int fps, int width, int height) {
  // Frames rendered before this call are not part of the recording.
  frames_.Flush();
  // A previous recorder is detached and closed before its replacement, so no frame reaches both.
  if (recorder_) {
    frames_.RemoveSink(recorder_.get());
    recorder_->Close();
    recorder_.reset();
  }
  recorder_ = std::make_unique<AviRecorder>();
  const bool opened = recorder_->Open(fileName ? fileName : "", fps, width, height, settings_);
  // Set on every open, so a successful reopen clears an earlier failure.
  recordingFailed_ = !opened;
  if (opened) frames_.AddSink(recorder_.get());
  return opened;
}

void EngineOutput::StopRecording() {
  if (!recorder_ || !recorder_->Ready()) return;
  frames_.Flush();
  frames_.RemoveSink(recorder_.get());
  if (!recorder_->Close()) recordingFailed_ = true;
}

bool EngineOutput::RecordingFailed() const {
  return recorder_ && (recordingFailed_ || recorder_->Failed());
}

void EngineOutput::Capture(RenderContext& device) {
  // The dumps join the sinks once they are open.
  for (FrameDump* dump : {frameDump_, imageFiles_}) {
    // Checked on every capture, so a dump opened mid-run receives frames from its next capture on.
    if (dump && dump->IsOpen()) frames_.AddSink(dump);
  }
  frames_.Capture(device);
}

void EngineOutput::Shutdown() {
  // The last frame's read-back needs the device, which its owner closes after this.
  frames_.Flush();
  StopRecording();
  frames_.RemoveAllSinks();
  recorder_.reset();
  font_.Release();
}

void EngineOutput::CreateOverlayFont(RenderContext& device) {
  font_.Create(device, "Arial", 24, false, false);
}

void EngineOutput::StartFrameRate(int64_t counter) {
  framesPerSecond_ = 0.0f;
  framesCounted_ = 0;
  // Nanoseconds to milliseconds: a counter of 2,500,000,000 gives a reference of 2500.
  reference_ = static_cast<float>(static_cast<double>(counter) * 1000.0 / 1.0e9);
}

void EngineOutput::CountFrame(int64_t counter) {
  ++framesCounted_;
  const long double nowMs = static_cast<long double>(counter) * 1000.0L / 1.0e9L;
  const long double elapsed = nowMs - static_cast<long double>(reference_);
  // For example, 30 frames counted over 1200 ms publish 30 × 1000 / 1200 = 25 fps, then counting
  // restarts from this moment.
  if (elapsed >= 1000.0L) {
    framesPerSecond_ =
        static_cast<float>(static_cast<long double>(framesCounted_) * 1000.0L / elapsed);
    framesCounted_ = 0;
    reference_ = static_cast<float>(nowMs);
  }
}

void EngineOutput::DrawOverlay(RenderContext& device, float clock) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.2ffps", static_cast<double>(framesPerSecond_));
  font_.DrawText(device, text, 5.0f, 5.0f, 0xFFFFFFFFu, 0);
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(clock));
  font_.DrawText(device, text, 5.0f, 25.0f, 0xFFFFFFFFu, 0);
}
