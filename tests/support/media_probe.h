#pragma once
// Reads back what the tests wrote: stream facts and decoded audio, with libavformat.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ProbedStream {
  std::string codec;
  int rateNumerator = 0, rateDenominator = 1;  // video: frames per second
  int sampleRate = 0, channels = 0;            // audio
  double startSeconds = 0.0;
  long packets = 0;
  long headerFrames = 0;  // the frame count the container's header states
};

struct ProbedFile {
  bool opened = false;
  std::vector<ProbedStream> video, audio;
};

ProbedFile ProbeFile(const std::string& path);

// The first audio stream decoded to mono floats (channels averaged) at its own rate, from the
// stream's start; sampleRate receives the rate.
std::vector<float> DecodeAudio(const std::string& path, int* sampleRate);

// Writes a 16-bit stereo WAV file.
bool WriteWav(const std::string& path, int sampleRate, const std::vector<float>& mono);

struct DecodedPicture {
  int width = 0, height = 0;
  std::string pixelFormat;   // as decoded
  std::vector<uint8_t> rgb;  // R, G, B per pixel, rows top first; empty for a non-RGB format
};

// Every picture of the first video stream (a video file or an image such as a PNG), its bytes
// moved from the decoded planes as they are, with no colour conversion: only 8-bit RGB formats
// (planar GBR, packed RGB/BGR with or without a fourth byte) fill `rgb`.
std::vector<DecodedPicture> DecodeVideo(const std::string& path);

// The log without FFmpeg's own lines, which come and go with its version.
std::string WithoutMediaLibraryLines(const std::string& log);

// ffprobe's `key=value` lines (codec_name, pix_fmt, color_range, color_space, color_primaries,
// color_transfer, width, height) for the first stream of `selector` ("v:0", "a:0").
std::map<std::string, std::string> ProbeStreamEntries(const std::string& path,
                                                      const char* selector);
