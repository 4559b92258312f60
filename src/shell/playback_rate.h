#pragma once
// Keeps the music in step with the replay clock by adjusting its playback rate.
//
// The music's position is compared with the time since playback started at every device buffer.
// A sound device whose clock runs a little fast or slow makes that difference grow; this control
// turns it into a rate slightly below or above 1 (a proportional-integral loop on a smoothed
// drift), so the difference returns to zero while the replay clock is left alone. The rate stays
// within 1 +/- kMaxDeviation, far too small a change to hear as anything but a device's own
// inaccuracy.
//
// A difference beyond kJumpSeconds is more than the rate may make up before it would be seen
// against the pictures (a device that stalled, or cannot keep pace): the stream then jumps to
// the music that is due (behind) or waits for the clock (ahead) instead, and tells the control
// with Rebase.

class PlaybackRateControl {
 public:
  static constexpr double kMaxDeviation = 0.03;
  // Below one video frame at 25 fps (40 ms), with room for the few milliseconds by which the
  // moment a device asks for a buffer jitters.
  static constexpr double kJumpSeconds = 0.030;

  // What the stream does with the music for the next buffer.
  enum class Correction {
    kPlay,  // play on at Rate()
    kJump,  // behind by more than kJumpSeconds: jump to the music that is due
    kWait,  // ahead by more than kJumpSeconds: play silence until the clock catches up
  };
  static Correction CorrectionFor(double drift);

  // Forget the history (a new start of playback).
  void Reset();
  // After a jump: the drift is now `drift`; the smoothing starts again from it, but the learnt
  // correction of the device's clock (the integral) is kept.
  void Rebase(double drift);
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
