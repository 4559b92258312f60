/*
 * Evaluates keyed tracks at a time wrapped into their key span. The Track base keeps the key
 * count, capacity, key-time bounds, the current time and its segment: AcceptKey widens the bounds,
 * SetTime wraps and clamps a time and finds its segment, and Interpolation turns that into two key
 * indexes and a fraction. LinearTrack blends flat float keys linearly, quaternions by slerp and
 * vertex frames point by point; PathSpline holds 3D keys whose tangents Prepare must compute
 * before GetValue. Calls run Init, AddKey per key, Prepare for a spline, then SetTime and
 * GetValue.
 */
#include "scene/track.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/log.h"
#include "common/math.h"

namespace scene {

namespace {

// Time-only tracks store no values, so their count is 0.
int FloatCount(TrackKind kind) {
  switch (kind) {
    case TrackKind::kVector1:
      return 1;
    case TrackKind::kVector2:
      return 2;
    case TrackKind::kVector3:
      return 3;
    case TrackKind::kVector4:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

// ---- Track -------------------------------------------------------------------------------

void Track::Init(TrackKind kind, int capacity) {
  Free();
  capacity_ = std::max(capacity, 0);
  keyCount_ = 0;
  time_ = 0.0f;
  segment_ = 0;
  firstKeyTime_ = 999999.0f;
  lastKeyTime_ = -999999.0f;
  kind_ = kind;
  initialised_ = true;
}

void Track::Free() { initialised_ = false; }

bool Track::AcceptKey(float time) {
  // A key is refused before Init or once capacity keys are stored; each accepted key resets the
  // current time to the first key time.
  if (!initialised_ || keyCount_ >= capacity_) return false;
  firstKeyTime_ = std::min(firstKeyTime_, time);
  lastKeyTime_ = std::max(lastKeyTime_, time);
  time_ = firstKeyTime_;
  return true;
}

void Track::SetTime(float t) {
  // A NaN or infinite time is ignored and the track stays where it was.
  if (!CanMove() || !std::isfinite(t)) return;
  // Wrapping by whole periods in closed form: subtracting the span one period at a time never
  // ends for a time far outside the span (t - d == t once t is large enough).
  float d = lastKeyTime_ - firstKeyTime_;
  if (t > lastKeyTime_) {
    // With keys from 10 to 30 (d = 20), t = 55 wraps to 15, and t = 50 lands exactly on 30, the
    // last key rather than the first.
    float r = std::fmod(t - firstKeyTime_, d);
    t = r == 0.0f ? lastKeyTime_ : firstKeyTime_ + r;
  } else if (t < firstKeyTime_) {
    float r = std::fmod(firstKeyTime_ - t, d);
    t = r == 0.0f ? firstKeyTime_ : lastKeyTime_ - r;
  }
  time_ = std::clamp(t, firstKeyTime_, lastKeyTime_);
  FindSegment();
}

// Walks the keys cyclically from the first segment and stops at the first one whose two keys
// enclose the time. The walk is bounded by the key count: with keys out of order no segment
// may enclose the time, and the track then keeps segment 0.
void Track::FindSegment() {
  int segment = 0;
  int next = keyCount_ > 1 ? 1 : 0;
  for (int step = 0; step < keyCount_; ++step) {
    // A time on a shared key belongs to the earlier segment: with keys 0, 10, 20, time 10 gives
    // segment 0 and time 15 segment 1.
    if (time_ >= KeyTime(segment) && time_ <= KeyTime(next)) {
      segment_ = segment;
      return;
    }
    segment = next;
    next = next < keyCount_ - 1 ? next + 1 : 0;
  }
  segment_ = 0;
}

void Track::Interpolation(int* i, int* j, float* u) const {
  *i = segment_;
  *j = segment_ < keyCount_ - 1 ? segment_ + 1 : 0;
  // For keys at 10 and 20 and a time of 15, u = 0.5.
  float span = KeyTime(*j) - KeyTime(*i);
  // Two keys at one time: 0 / 0; the segment's first key wins.
  *u = span != 0.0f ? (time_ - KeyTime(*i)) / span : 0.0f;
}

// ---- LinearTrack -------------------------------------------------------------------------

void LinearTrack::Init(TrackKind kind, int capacity) {
  Track::Init(kind, capacity);
  times_.assign(capacity_, 0.0f);
  // Values sit key after key, FloatCount floats each, so key i starts at i x count.
  values_.assign(static_cast<size_t>(capacity_) * FloatCount(kind), 0.0f);
}

void LinearTrack::Free() {
  if (!initialised_) return;
  times_ = {};
  values_ = {};
  Track::Free();
}

bool LinearTrack::AddValue(float time, TrackKind kind, const float* value) {
  // The AddKey overload picks the kind, so a key of the wrong size for this track is refused.
  if (kind != kind_ || !AcceptKey(time)) return false;
  times_[keyCount_] = time;
  int count = FloatCount(kind);
  std::copy(value, value + count, values_.begin() + static_cast<std::ptrdiff_t>(keyCount_) * count);
  ++keyCount_;
  return true;
}

bool LinearTrack::AddKey(float time, const float (&value)[4]) {
  float normalized[4];
  NormalizeQuaternion(value, normalized);
  return AddValue(time, TrackKind::kVector4, normalized);
}
bool LinearTrack::AddKey(float time, const float (&value)[3]) {
  return AddValue(time, TrackKind::kVector3, value);
}
bool LinearTrack::AddKey(float time, const float (&value)[2]) {
  return AddValue(time, TrackKind::kVector2, value);
}
bool LinearTrack::AddKey(float time, float value) {
  return AddValue(time, TrackKind::kVector1, &value);
}
// A time-only key carries no value; with a float count of 0 nothing is copied from the null
// pointer.
bool LinearTrack::AddKey(float time) { return AddValue(time, TrackKind::kTimeOnly, nullptr); }

const float* LinearTrack::KeyValue(int i) const {
  int count = FloatCount(kind_);
  if (count == 0 || i < 0 || i >= keyCount_) return nullptr;
  return &values_[static_cast<size_t>(i) * count];
}

bool LinearTrack::Interpolate(TrackKind kind, float* out) const {
  if (kind != kind_ || keyCount_ == 0) return false;
  int count = FloatCount(kind);
  if (!CanMove()) {
    std::copy(values_.begin(), values_.begin() + count, out);
    return true;
  }
  int i, j;
  float u;
  Interpolation(&i, &j, &u);
  const float* a = &values_[static_cast<size_t>(i) * count];
  const float* b = &values_[static_cast<size_t>(j) * count];
  if (kind == TrackKind::kVector4) {
    math::Quaternion q =
        math::QuaternionSlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
    return true;
  }
  for (int c = 0; c < count; ++c) out[c] = a[c] + u * (b[c] - a[c]);
  return true;
}

bool LinearTrack::GetValue(float (&out)[4]) const { return Interpolate(TrackKind::kVector4, out); }
bool LinearTrack::GetValue(float (&out)[3]) const { return Interpolate(TrackKind::kVector3, out); }
bool LinearTrack::GetValue(float (&out)[2]) const { return Interpolate(TrackKind::kVector2, out); }
bool LinearTrack::GetValue(float& out) const { return Interpolate(TrackKind::kVector1, &out); }

bool LinearTrack::GetValues(const math::Vector3* frames, math::Vector3* out, int n) const {
  if (kind_ != TrackKind::kTimeOnly || keyCount_ == 0 || n <= 0) return false;
  if (!CanMove()) {
    std::copy(frames, frames + n, out);
    return true;
  }
  int i, j;
  float u;
  Interpolation(&i, &j, &u);
  const math::Vector3* a = frames + static_cast<size_t>(i) * n;
  const math::Vector3* b = frames + static_cast<size_t>(j) * n;
  for (int k = 0; k < n; ++k) {
    out[k] = {a[k].x + u * (b[k].x - a[k].x), a[k].y + u * (b[k].y - a[k].y),
              a[k].z + u * (b[k].z - a[k].z)};
  }
  return true;
}

// ---- PathSpline --------------------------------------------------------------------------

void PathSpline::Init(TrackKind kind, int capacity) {
  Track::Init(kind, capacity);
  // Only 3D keys are kept; for other kinds a warning is logged, no key storage is allocated and
  // every AddKey overload for them refuses.
  switch (kind) {
    case TrackKind::kVector3:
      keys_.assign(capacity_, SplineKey{});
      return;
    case TrackKind::kVector1:
      LogMessage("Warning: TVector1 keys not supported on PathSpline\n");
      break;
    case TrackKind::kVector2:
      LogMessage("Warning: TVector2 keys not supported on PathSpline\n");
      break;
    case TrackKind::kVector4:
      LogMessage("Warning: TVector4 keys not supported on PathSpline\n");
      break;
    default:
      break;
  }
}

void PathSpline::Free() {
  if (!initialised_) return;
  keys_ = {};
  Track::Free();
}

bool PathSpline::AddKey(float, const float (&)[4]) { return false; }
bool PathSpline::AddKey(float, const float (&)[2]) { return false; }
bool PathSpline::AddKey(float, float) { return false; }
bool PathSpline::AddKey(float) { return false; }

bool PathSpline::AddKey(float time, const float (&value)[3]) {
  if (kind_ != TrackKind::kVector3 || !AcceptKey(time)) return false;
  SplineKey key;
  std::copy(value, value + 3, key.position);
  key.time = time;
  keys_[keyCount_++] = key;
  return true;
}

namespace {

// 0.25 - span01 / (2 span02) + 0.5, the end-key weight. Keys that share one time are treated
// as evenly spaced (the ratio 1/4) instead of dividing by zero.
float EndWeight(float span01, float span02) {
  // Evenly spaced keys (span01 = 1, span02 = 2) give a ratio of 0.25 and a weight of 0.5, the same
  // as the zero-span fallback.
  float ratio = span02 != 0.0f ? span01 / (2.0f * span02) : 0.25f;
  return 0.25f - ratio + 0.5f;
}

}  // namespace

void PathSpline::Prepare() {
  int n = keyCount_;
  if (n < 2) return;
  // With two keys both inner tangents lie along the segment, shortened by tension, and the outer
  // ends get none; positions 0 and 10 with tension 0 give tangents of 10.
  if (n == 2) {
    SplineKey& k0 = keys_[0];
    SplineKey& k1 = keys_[1];
    for (int c = 0; c < 3; ++c) {
      float d = k1.position[c] - k0.position[c];
      k0.incoming[c] = 0.0f;
      k0.outgoing[c] = d * (1.0f - k0.tension);
      k1.outgoing[c] = 0.0f;
      k1.incoming[c] = d * (1.0f - k1.tension);
    }
    return;
  }
  {
    const SplineKey &p0 = keys_[0], &p1 = keys_[1], &p2 = keys_[2];
    // The first key's outgoing tangent is extrapolated from the first three keys; for evenly
    // spaced positions 0, 1, 4, f = 0.5 and the tangent is 1.5 x (1 - 2) + 0.5 x 4 = 0.5.
    float f = EndWeight(p1.time - p0.time, p2.time - p0.time);
    for (int c = 0; c < 3; ++c) {
      float d = p2.position[c] - p0.position[c];
      keys_[0].outgoing[c] = 1.5f * ((p1.position[c] - p0.position[c]) - 0.5f * d) + f * d;
    }
  }
  for (int c = 1; c <= n - 2; ++c) {
    const SplineKey& kp = keys_[c - 1];
    const SplineKey& kq = keys_[c + 1];
    SplineKey& k = keys_[c];
    float a, b;
    // a and b compare each neighbouring gap with half the span, so evenly spaced keys give a = b =
    // 1.
    float span = kq.time - kp.time;
    if (span != 0.0f) {
      float g = 1.0f / (span * 0.5f);
      a = (k.time - kp.time) * g;
      b = (kq.time - k.time) * g;
    } else {
      a = b = 1.0f;  // three keys at one time: weighted as evenly spaced
    }
    float absC = std::fabs(k.continuity);
    // Continuity pulls a and b toward 1: with continuity 0 they are unchanged, and with a
    // continuity of magnitude 1 both become 1.
    float a2 = a + absC - a * absC;
    float b2 = b + absC - b * absC;
    float h = (1.0f - k.tension) * 0.5f;
    float cc = k.continuity, beta = k.bias;
    float w1 = a2 * h * (1.0f - cc) * (1.0f + beta);
    float w2 = a2 * h * (1.0f + cc) * (1.0f - beta);
    float w3 = b2 * h * (1.0f + cc) * (1.0f + beta);
    // With tension, continuity and bias all 0 and even spacing, every weight is 0.5, so both
    // tangents are the mean of the two neighbouring differences: positions 0, 1, 4 give 2.
    float w4 = b2 * h * (1.0f - cc) * (1.0f - beta);
    for (int x = 0; x < 3; ++x) {
      float d0 = k.position[x] - kp.position[x];
      float d1 = kq.position[x] - k.position[x];
      k.incoming[x] = d0 * w1 + d1 * w2;
      k.outgoing[x] = d0 * w3 + d1 * w4;
    }
  }
  {
    int last = n - 1;
    const SplineKey &pl = keys_[last], &pm = keys_[last - 1], &pn = keys_[last - 2];
    float f = EndWeight(pl.time - pm.time, pl.time - pn.time);
    for (int c = 0; c < 3; ++c) {
      float d = pl.position[c] - pn.position[c];
      keys_[last].incoming[c] = 1.5f * ((pl.position[c] - pm.position[c]) - 0.5f * d) + f * d;
    }
  }
}

bool PathSpline::GetValue(float (&out)[3]) const {
  if (kind_ != TrackKind::kVector3 || keyCount_ == 0) return false;
  if (!CanMove()) {
    std::copy(keys_[0].position, keys_[0].position + 3, out);
    return true;
  }
  int i, j;
  float u;
  Interpolation(&i, &j, &u);
  const SplineKey& a = keys_[i];
  const SplineKey& b = keys_[j];
  // Ease reshapes the fraction before the cubic Hermite blend, whose weights give key a's position
  // at s = 0 and key b's at s = 1.
  float s = Ease(u, a.easeFrom, b.easeTo);
  float s2 = s * s, s3 = s2 * s;
  float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  float h2 = 3.0f * s2 - 2.0f * s3;
  float h3 = s3 - 2.0f * s2 + s;
  float h4 = s3 - s2;
  for (int c = 0; c < 3; ++c) {
    out[c] = h1 * a.position[c] + h2 * b.position[c] + h3 * a.outgoing[c] + h4 * b.incoming[c];
  }
  return true;
}

bool PathSpline::GetValue(float (&)[4]) const { return false; }
bool PathSpline::GetValue(float (&)[2]) const { return false; }
bool PathSpline::GetValue(float&) const { return false; }
bool PathSpline::GetValues(const math::Vector3*, math::Vector3*, int) const { return false; }

// ---- Helpers -----------------------------------------------------------------------------

float Ease(float u, float a, float b) {
  float sum = a + b;
  if (sum == 0.0f) return u;
  if (sum > 1.0f) {
    a /= sum;
    b /= sum;
  }
  // The curve is a quadratic rise on [0, a), a straight line of slope 2k, then a quadratic
  // approach to 1; with a = b = 0.25, k = 2/3 and u = 0.5 gives 0.5.
  float k = 1.0f / (2.0f - a - b);
  if (u < a) return (k / a) * u * u;
  if (u < 1.0f - b) return k * (2.0f * u - a);
  // With no ease-out the last branch is reached only at u = 1, where the curve ends at 1.
  if (b == 0.0f) return 1.0f;
  return 1.0f - (k / b) * (1.0f - u) * (1.0f - u);
}

void NormalizeQuaternion(const float (&in)[4], float (&out)[4]) {
  float squared = in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3];
  // A squared length within about 1.2e-7 of 1 is taken as already unit and copied unchanged.
  if (std::fabs(squared - 1.0f) <= 1.1920929e-7f) {
    std::copy(in, in + 4, out);
  } else if (squared > 1.1754944e-38f) {
    float length = std::sqrt(squared);
    // For example (0, 0, 0, 2) has squared length 4 and becomes (0, 0, 0, 1).
    for (int c = 0; c < 4; ++c) out[c] = in[c] / length;
  } else {
    // A quaternion too short to divide by becomes all zeros, not the identity.
    std::fill(out, out + 4, 0.0f);
  }
}

}  // namespace scene
