#pragma once
// When a sound device starts playing each buffer it asks for.
//
// A device asks for a buffer when it has room for one, which is usually the moment the buffer
// starts to play. Some devices ask in bursts (a few buffers at once to fill their queue, after a
// late request, or when their own period differs from the buffer size): a buffer asked for before
// the previous ones can have played out starts only after them. Comparing the music of such a
// buffer with the clock at the moment of the request would make the music look ahead by the
// queue's length. The queued time also decays (time constant kForgetSeconds), so that a device
// whose clock runs a little fast is not mistaken for one whose queue grows forever: the rate
// control (playback_rate.h) corrects such a clock instead.

class DeviceTimeline {
 public:
  static constexpr double kForgetSeconds = 0.1;

  // Forget the history (a new start of playback).
  void Reset();
  // The device asks at `now` (seconds) for a buffer of `frames` frames at `rate` frames per
  // second. Returns the time at which that buffer starts to play: `now`, or later while the
  // buffers handed out before are still queued.
  double BufferStart(double now, int frames, double rate);
  // Seconds between the last request and the start of its buffer.
  double Queued() const { return queued_; }

 private:
  bool primed_ = false;
  double lastRequest_ = 0.0;
  double lastLength_ = 0.0;  // seconds of the last buffer
  double queued_ = 0.0;
};
