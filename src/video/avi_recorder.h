#pragma once
// AviRecorder: the offline output. Every rendered frame (32-bit BGRA, width × height) is
// appended to a video stream at a fixed rate: frame k lasts from k / fps to (k + 1) / fps.
// The music, when given, goes in as an audio stream that starts with frame 0.
//
// Encoding and writing run on a thread of the recorder's own behind a bounded queue of frames,
// so rendering the next frame overlaps with encoding the previous ones; WriteFrame waits only
// when the queue is full. Open, WriteFrame and Close are called from one thread (the main
// loop's). As a sink of the frame output it takes the rendered frames as they are read back.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/video_frame.h"
#include "video/video_file_writer.h"

// The name of the encoding thread, so that its CPU time can be told apart from rendering's.
inline constexpr char kEncoderThreadName[] = "video-encoder";

// The file's settings (encoder, its options, music) and the recorder's own.
struct RecorderSettings : video::VideoFileSettings {
  int queueFrames = 4;    // frames waiting for the encoder at most
  std::string shownName;  // the file's name in messages, as the user gave it; empty: the path
};

class AviRecorder : public FrameSink {
 public:
  AviRecorder();
  AviRecorder(const AviRecorder&) = delete;
  AviRecorder& operator=(const AviRecorder&) = delete;
  ~AviRecorder() override;  // closes (finalises) the file

  // Creates or overwrites the file and starts the encoding thread. Logs the reason and returns
  // false when the file cannot be recorded (no container for its extension, no such encoder,
  // the file cannot be created). Music that cannot be added is reported and left out.
  bool Open(const char* path, int fps, int width, int height, const RecorderSettings& settings);

  // Queues a frame of the frame output (WriteFrame of its rows). False when the recorder is not
  // ready, has failed, or the frame is not the recorder's size.
  bool TakeFrame(const VideoFrame& frame) override;
  // A frame that could not be read back: the file cannot be complete, so the recorder fails.
  void FrameLost(int64_t index) override;

  // Queues one frame: height rows of width BGRA pixels, top row first, `pitch` bytes apart.
  // Returns false, and logs the reason once, when the recorder is not ready or writing the
  // file has failed; the frame number then does not advance.
  bool WriteFrame(const uint8_t* bgra, int pitch);

  // For callers that produce the frame in place: a buffer of width × height × 4 bytes (top
  // row first, pitch width × 4) to fill and hand back with SubmitFrame, or null when the
  // recorder is not ready or has failed. Waits while the queue is full.
  uint8_t* AcquireFrame();
  bool SubmitFrame();

  // Encodes what is queued, writes the rest of the music, drains the encoder and finalises the
  // file, and logs how many frames it holds. Returns false (after logging why) when the file
  // could not be written completely.
  // Closing again does nothing and returns true.
  bool Close();

  bool Ready() const { return ready_; }
  // A write failed: the run cannot produce a complete file.
  bool Failed() const;
  int FrameIndex() const { return frameIndex_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::string& Path() const { return path_; }
  // The file as messages name it.
  const std::string& ShownName() const { return shown_; }

 private:
  void EncodeLoop();
  bool CheckFailure();
  // Gives an acquired buffer back unused.
  void ReleaseAcquired();

  std::string path_;
  std::string shown_;
  int width_ = 0, height_ = 0;
  int frameIndex_ = 0;
  bool ready_ = false;
  bool failureLogged_ = false;
  uint8_t* acquired_ = nullptr;

  video::VideoFileWriter writer_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable frameQueued_;
  std::condition_variable bufferFreed_;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::vector<uint8_t*> free_;
  std::deque<uint8_t*> queue_;
  bool closing_ = false;
  bool failed_ = false;
  std::string failure_;
};
