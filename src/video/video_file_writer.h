#pragma once
// Writes a video file from 32-bit BGRA frames with FFmpeg: one video stream at a fixed frame
// rate (frame k lasts from k / fps to (k + 1) / fps), and optionally the music as an audio
// stream that starts with frame 0. The container follows the file's extension. Ut Video frames
// come from our own encoder (UtVideoRgbEncoder), every other codec from FFmpeg's. Everything
// runs on the caller's thread; the recorder calls it from its encoding thread.

#include <cstdint>
#include <memory>
#include <string>

#include "common/outcome.h"

struct AVCodecParameters;

namespace video {

struct VideoFileSettings {
  std::string codec;      // "utvideo" (ours) or an FFmpeg video encoder; empty: DefaultVideoCodec
  std::string musicFile;  // music muxed as audio; empty: none
  // The performance frame the file's first frame shows: its music starts at that frame's
  // moment (frame x 44100 / fps samples into the music, rounded), so a segment's sound lines
  // up with its pictures.
  int64_t musicStartFrame = 0;
  int crf = -1;           // constant rate factor for encoders that have one; <0: our default
  std::string preset;       // the encoder's speed preset; empty: ours (libx264: veryfast)
  std::string pixelFormat;  // an FFmpeg pixel format the encoder takes; empty: our choice
  int64_t bitrate = 0;      // target bits per second; 0: the encoder's quality mode
};

// The constant rate factor of H.264 when none is given: visually lossless.
inline constexpr int kDefaultCrf = 16;
// VP9's constant rate factor when none is given: libvpx's usual quality.
inline constexpr int kDefaultVp9Crf = 31;

// The encoder used when none is named: Ut Video for AVI, FFV1 for Matroska (both lossless,
// every frame a key frame, RGB stored as planar GBR so every pixel comes back exactly), VP9 for
// WebM, H.264 at a low constant rate factor for the other containers (libx264 if present, else
// MPEG-4 part 2).
//
// Lossy encoders get 4:2:0 in limited range with the colour description set (BT.601 below 720
// lines, BT.709 from 720 up) and matching conversion from RGB; MP4 and QuickTime files have
// their index at the front, so they play while they download.
std::string DefaultVideoCodec(const std::string& path);

// Checks, without writing anything, that a file with this name can take these settings: a
// container for the extension, the encoder, and --crf, --preset, --pix-fmt and --bitrate
// within what that encoder takes. A failure's reason is one line.
Outcome CheckVideoFileSettings(const std::string& path, const VideoFileSettings& settings);

class VideoFileWriter {
 public:
  VideoFileWriter();
  VideoFileWriter(const VideoFileWriter&) = delete;
  VideoFileWriter& operator=(const VideoFileWriter&) = delete;
  ~VideoFileWriter();  // abandons an unfinished file (closes it as it is)

  // Creates or overwrites the file and writes its header. A failure leaves nothing open. A
  // music file that cannot be decoded, or a container that cannot hold the audio, only leaves
  // the audio out (AudioNote says why).
  //
  // Every call that may fail returns its Outcome; the reasons do not name the file (the caller
  // does, as its user knows it).
  Outcome Open(const std::string& path, int width, int height, int fps,
               const VideoFileSettings& settings);

  // Opens the file to take frames that are already encoded (WriteEncodedFrame) as the video
  // stream `video` describes (another file's stream, copied without re-encoding); the music
  // goes in as Open puts it in. `settings.codec` is ignored.
  Outcome OpenCopy(const std::string& path, const AVCodecParameters& video, int fps,
                   const VideoFileSettings& settings);
  // Writes one encoded frame of a file opened with OpenCopy, and the music up to its end.
  Outcome WriteEncodedFrame(const uint8_t* data, size_t size, bool key);

  // Encodes one frame: height rows of width BGRA pixels, top row first, `pitch` bytes apart.
  Outcome WriteFrame(const uint8_t* bgra, int pitch);

  // Writes the music up to the end of the last frame, drains the encoders, writes the index
  // and closes the file. After a failure the file is closed as far as it got; a file that is
  // not open finishes at once.
  Outcome Finish();

  bool IsOpen() const;
  int64_t FramesWritten() const;
  bool HasAudio() const;
  const std::string& VideoCodec() const;
  const std::string& AudioNote() const;  // why the music was left out, if it was

 private:
  friend Outcome CheckVideoFileSettings(const std::string&, const VideoFileSettings&);
  struct State;
  // Open and OpenCopy: `copy` null opens an encoder for `settings.codec`.
  Outcome OpenFile(const std::string& path, int width, int height, int fps,
                   const VideoFileSettings& settings, const AVCodecParameters* copy);
  std::unique_ptr<State> state_;
};

}  // namespace video
