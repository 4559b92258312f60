/*
 * Runs a producer–consumer pipeline between the caller's thread and one encoding thread. Open
 * allocates a pool of BGRA buffers of width × height × 4 bytes, all on the free list; the caller
 * takes one with AcquireFrame, fills it, and SubmitFrame moves it to the queue, from which
 * EncodeLoop hands it to the writer and returns it to the free list. mutex_ guards free_, queue_,
 * closing_, failed_ and failure_; frameQueued_ wakes the encoder and bufferFreed_ wakes a waiting
 * caller. Failures are recorded on the encoder thread and logged once on the caller's thread.
 */
#include "video/avi_recorder.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "common/log.h"

AviRecorder::AviRecorder() = default;

AviRecorder::~AviRecorder() { Close(); }

bool AviRecorder::Open(const char* path, int fps, int width, int height,
                       const RecorderSettings& settings) {
  // Reopening finishes the previous file and joins its thread before any state is reset.
  Close();
  path_ = path ? path : "";
  shown_ = settings.shownName.empty() ? path_ : settings.shownName;
  failureLogged_ = false;
  failed_ = false;
  failure_.clear();
  frameIndex_ = 0;
  if (const Outcome opened = writer_.Open(path_, width, height, fps, settings); !opened) {
    LogMessage("ERR: Can't record video to %s: %s\n", shown_.c_str(), opened.Reason().c_str());
    return false;
  }
  if (!settings.musicFile.empty() && !writer_.HasAudio())
    LogMessage("WAR: Music left out of %s: %s\n", shown_.c_str(), writer_.AudioNote().c_str());
  LogMessage("INF: Recording %s: %dx%d, %d frames per second, %s video%s\n", shown_.c_str(), width,
             height, fps, writer_.VideoCodec().c_str(), writer_.HasAudio() ? ", music" : "");
  width_ = width;
  height_ = height;
  // queueFrames below 1 counts as 1, so there are always at least two buffers; queueFrames = 4
  // gives 5, so the caller can fill one while the encoder works on another.
  const int count = std::max(1, settings.queueFrames) + 1;
  buffers_.clear();
  free_.clear();
  for (int i = 0; i < count; ++i) {
    buffers_.emplace_back(new uint8_t[static_cast<size_t>(width) * height * 4]);
    free_.push_back(buffers_.back().get());
  }
  // Close leaves closing_ true, so it must be cleared before the new thread starts or the thread
  // would exit at once.
  closing_ = false;
  thread_ = std::thread(&AviRecorder::EncodeLoop, this);
  ready_ = true;
  return true;
}

void AviRecorder::EncodeLoop() {
  pthread_setname_np(pthread_self(), kEncoderThreadName);
  for (;;) {
    uint8_t* frame = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The loop ends only when closing and the queue is empty, so frames queued before Close are
      // still written.
      frameQueued_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      frame = queue_.front();
      queue_.pop_front();
    }
    bool failedBefore;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failedBefore = failed_;
    }
    // The lock is not held while encoding, so the caller can queue and acquire meanwhile; once
    // failed, later frames are not passed to the writer.
    const Outcome written = failedBefore ? Outcome() : writer_.WriteFrame(frame, width_ * 4);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!written) {
        failed_ = true;
        failure_ = written.Reason();
      }
      // Every buffer goes back to the free list, written or not, so a caller blocked in
      // AcquireFrame always wakes.
      free_.push_back(frame);
    }
    bufferFreed_.notify_one();
  }
}

bool AviRecorder::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

bool AviRecorder::CheckFailure() {
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) return false;
    reason = failure_;
  }
  // failureLogged_ is touched only on the caller's thread, so it needs no lock.
  if (!failureLogged_) {
    LogMessage("ERR: Can't write video file %s: %s\n", shown_.c_str(), reason.c_str());
    failureLogged_ = true;
  }
  return true;
}

uint8_t* AviRecorder::AcquireFrame() {
  if (!ready_ || CheckFailure()) return nullptr;
  // Acquiring again without SubmitFrame returns the same buffer.
  if (acquired_) return acquired_;
  std::unique_lock<std::mutex> lock(mutex_);
  bufferFreed_.wait(lock, [&] { return !free_.empty(); });
  acquired_ = free_.back();
  free_.pop_back();
  return acquired_;
}

bool AviRecorder::SubmitFrame() {
  if (!acquired_) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(acquired_);
  }
  acquired_ = nullptr;
  frameQueued_.notify_one();
  // Counts frames handed to the encoder, not frames written.
  ++frameIndex_;
  return true;
}

bool AviRecorder::WriteFrame(const uint8_t* bgra, int pitch) {
  uint8_t* frame = AcquireFrame();
  if (!frame) return false;
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y)
    std::memcpy(frame + y * rowBytes, bgra + static_cast<ptrdiff_t>(y) * pitch, rowBytes);
  return SubmitFrame();
}

void AviRecorder::ReleaseAcquired() {
  if (!acquired_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(acquired_);
  acquired_ = nullptr;
  bufferFreed_.notify_one();
}

bool AviRecorder::TakeFrame(const VideoFrame& frame) {
  if (!ready_ || CheckFailure()) return false;
  if (frame.width != width_ || frame.height != height_ || !frame.bgra) return false;
  return WriteFrame(frame.bgra, frame.pitch);
}

void AviRecorder::FrameLost(int64_t) {
  if (!ready_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first recorded reason is kept.
    if (!failed_) {
      failed_ = true;
      failure_ = "the frame could not be read back from the device";
    }
  }
  CheckFailure();  // logs the reason once
}

bool AviRecorder::Close() {
  // Clearing ready_ first makes AcquireFrame, WriteFrame and TakeFrame refuse frames during and
  // after closing.
  if (!ready_) return true;
  ready_ = false;
  // A buffer acquired but never submitted is dropped, not encoded.
  ReleaseAcquired();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  frameQueued_.notify_one();
  // Joining waits until every queued frame has been passed to the writer, so failures from the
  // last frames are seen by the CheckFailure below.
  if (thread_.joinable()) thread_.join();
  bool complete = !CheckFailure();
  if (complete) {
    if (const Outcome finished = writer_.Finish(); !finished) {
      LogMessage("ERR: Can't write video file %s: %s\n", shown_.c_str(), finished.Reason().c_str());
      complete = false;
    }
  }
  if (complete) {
    LogMessage("INF: Recorded %d frames into %s\n", frameIndex_, shown_.c_str());
  } else {
    static_cast<void>(writer_.Finish());  // closes the file as far as it was written
  }
  // Buffers are freed only after the join, since the encoder may still be reading one.
  buffers_.clear();
  free_.clear();
  queue_.clear();
  return complete;
}
