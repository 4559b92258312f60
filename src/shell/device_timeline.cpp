#include "shell/device_timeline.h"

#include <algorithm>
#include <cmath>

void DeviceTimeline::Reset() {
  primed_ = false;
  lastRequest_ = 0.0;
  lastLength_ = 0.0;
  queued_ = 0.0;
}

double DeviceTimeline::BufferStart(double now, int frames, double rate) {
  const double length = rate > 0.0 ? std::max(0, frames) / rate : 0.0;
  if (!primed_ || !std::isfinite(now)) {
    primed_ = std::isfinite(now);
    lastRequest_ = now;
    lastLength_ = length;
    queued_ = 0.0;
    return now;
  }
  // A request earlier than the last one (a clock read out of order) counts as simultaneous.
  const double at = std::max(now, lastRequest_);
  const double elapsed = at - lastRequest_;
  queued_ = std::max(0.0, queued_ + lastLength_ - elapsed) * std::exp(-elapsed / kForgetSeconds);
  lastRequest_ = at;
  lastLength_ = length;
  return at + queued_;
}
