#pragma once
// Decodes the audio of one media file with FFmpeg into 44100 Hz interleaved stereo floats: the
// music the sound output plays and the sound track the recorder writes. Used on one thread at a
// time (the music's decoding thread, or the recorder's encoder thread).

#include <string>
#include <vector>

#include "common/outcome.h"

// The one audio format of the program: what the decoder produces and the sound output plays.
inline constexpr int kSoundRate = 44100;
inline constexpr int kSoundChannels = 2;

struct AVFormatContext;
struct AVCodecContext;
struct SwrContext;
struct AVFrame;
struct AVPacket;

class AudioDecoder {
 public:
  AudioDecoder() = default;
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Opens the file's best audio stream and its decoder. Fails, with a short cause that does not
  // name the file, when the file cannot be opened, has no audio stream or no usable decoder.
  // The samples come at `rate` per second (kSoundRate unless an encoder wants another).
  Outcome Open(const std::string& fileName, int rate = kSoundRate);
  void Close();

  // Appends the next decoded frames (stereo at the opened rate, interleaved) to out. Returns false once the
  // file is exhausted and nothing more was appended; a decoding error in the middle of the file
  // ends it there.
  bool Decode(std::vector<float>& out);
  // Goes back to the beginning of the file. False when the file cannot be opened again.
  bool Rewind();

 private:
  bool Convert(const AVFrame* frame, std::vector<float>& out);
  bool Drain(std::vector<float>& out);

  std::string fileName_;
  int rate_ = kSoundRate;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int streamIndex_ = -1;
  bool flushingDecoder_ = false;
  bool finished_ = false;
};
