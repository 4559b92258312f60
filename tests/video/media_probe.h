#pragma once
// Reads back what the tests wrote: stream facts and decoded audio, with libavformat.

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
