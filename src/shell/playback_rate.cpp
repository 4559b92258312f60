#include "shell/playback_rate.h"

#include <algorithm>
#include <cmath>

namespace {

// The drift is measured when the device asks for a buffer, which jitters by a few milliseconds
// with the scheduler; smoothing over a quarter second keeps that jitter out of the rate.
constexpr double kSmoothingSeconds = 0.25;
// Proportional and integral gains of a critically damped loop (time constant 2 s): a device
// clock off by 1 % leaves at most about 8 ms of drift before the loop has taken it back.
constexpr double kProportional = 1.0;
constexpr double kIntegral = kProportional * kProportional / 4.0;

}  // namespace

PlaybackRateControl::Correction PlaybackRateControl::CorrectionFor(double drift) {
  if (drift < -kJumpSeconds) return Correction::kJump;
  if (drift > kJumpSeconds) return Correction::kWait;
  return Correction::kPlay;
}

void PlaybackRateControl::Reset() {
  primed_ = false;
  smoothedDrift_ = 0.0;
  integral_ = 0.0;
  rate_ = 1.0;
}

void PlaybackRateControl::Rebase(double drift) {
  if (!std::isfinite(drift)) return;
  smoothedDrift_ = drift;
  primed_ = true;
}

double PlaybackRateControl::Update(double drift, double elapsed) {
  if (!std::isfinite(drift)) return rate_;
  if (!primed_ || !(elapsed > 0.0)) {
    if (!primed_) smoothedDrift_ = drift;
    primed_ = true;
    return rate_;
  }
  elapsed = std::min(elapsed, 1.0);
  double blend = 1.0 - std::exp(-elapsed / kSmoothingSeconds);
  smoothedDrift_ += (drift - smoothedDrift_) * blend;
  // Music ahead (positive drift) plays slower.
  const double wanted = 1.0 - kProportional * smoothedDrift_ - integral_;
  // While the rate is held at its bound, integrating further in the same direction would only
  // store up a correction that overshoots once the device recovers (a device that fell behind
  // for seconds would then leave the music ahead for as long).
  const bool pinnedFast = wanted >= 1.0 + kMaxDeviation && smoothedDrift_ < 0.0;
  const bool pinnedSlow = wanted <= 1.0 - kMaxDeviation && smoothedDrift_ > 0.0;
  if (!pinnedFast && !pinnedSlow) {
    integral_ += kIntegral * smoothedDrift_ * elapsed;
    integral_ = std::clamp(integral_, -kMaxDeviation, kMaxDeviation);
  }
  rate_ = std::clamp(1.0 - kProportional * smoothedDrift_ - integral_, 1.0 - kMaxDeviation,
                     1.0 + kMaxDeviation);
  return rate_;
}
