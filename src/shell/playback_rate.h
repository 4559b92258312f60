#pragma once
// Keeps the music in step with the replay clock by adjusting its playback rate.
//
// The music's position is compared with the time since playback started at every device buffer.
// A sound device whose clock runs a little fast or slow makes that difference grow; this control
// turns it into a rate slightly below or above 1 (a proportional-integral loop on a smoothed
// drift), so the difference returns to zero while the replay clock is left alone. The rate stays
// within 1 +/- kMaxDeviation, far too small a change to hear as anything but a device's own
// inaccuracy.

class PlaybackRateControl {
 public:
  static constexpr double kMaxDeviation = 0.03;

  // Forget the history (a new start of playback).
  void Reset();
  // drift: music position minus time since start, in seconds (positive: music ahead).
  // elapsed: seconds since the previous Update (0 for the first). Returns the rate at which to
  // play the music until the next Update.
  double Update(double drift, double elapsed);
  double Rate() const { return rate_; }

 private:
  bool primed_ = false;
  double smoothedDrift_ = 0.0;
  double integral_ = 0.0;
  double rate_ = 1.0;
};
