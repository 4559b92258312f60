#pragma once
// Plays interleaved stereo music at a rate a little off 1, band-limited.
//
// The music stream keeps the music on the replay clock by playing it slightly faster or slower
// (playback_rate.h). Interpolating between neighbouring samples would do that cheaply but dulls
// the treble: a 15 kHz tone comes out 1 to 6 dB softer, by the phase between input and output
// samples. This resampler uses FFmpeg's windowed-sinc filter instead, flat to 18 kHz at 44100
// Hz, and follows the rate through its drift compensation, which changes the step between
// output samples without restarting the filter, so rate changes are free of clicks.
//
// Output is aligned with input: with the rate at 1, output frame n is the music around input
// frame n. The filter looks kFilterReach frames ahead and behind, so a position is only ready
// to be played once that much input beyond it has been given.

#include <cstdint>

struct SwrContext;

class RateResampler {
 public:
  // Input frames the filter reaches to either side of the frame it plays (an upper bound).
  static constexpr int kFilterReach = 32;

  RateResampler();
  ~RateResampler();
  RateResampler(const RateResampler&) = delete;
  RateResampler& operator=(const RateResampler&) = delete;

  // False when FFmpeg could not set up the filter: Convert then writes silence, as much as asked
  // for, and the position follows the input.
  bool Valid() const { return context_ != nullptr; }

  // Forgets all input and output; the next input frame given is music frame `position`, and the
  // rate is 1 again.
  void Reset(int64_t position);
  // From the next output frame on, `rate` input frames are played per output frame.
  void SetRate(double rate);
  // Takes `inFrames` input frames (the filter keeps what it cannot use yet) and writes up to
  // `outFrames` output frames to `out`; returns how many it wrote. Both interleaved stereo.
  int Convert(const float* in, int inFrames, float* out, int outFrames);

  // The music frame (fractional) that the next output frame plays.
  double Position() const;
  // The music frame the next input frame given must be.
  int64_t NextInput() const { return nextInput_; }

 private:
  SwrContext* context_ = nullptr;
  int64_t nextInput_ = 0;
};
