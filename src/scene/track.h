#pragma once
// Keyframe tracks: everything that moves in a 3D scene moves by one of these. A track holds keys
// (a time and a value), keeps its own current time, wraps every time it is given into the span
// of its keys (so every animation loops), finds the segment between two keys that contains the
// time, and interpolates.
//
// Life of a track: Init(kind, capacity), AddKey up to the capacity, Prepare once, then SetTime /
// AddTime and GetValue / GetValues any number of times. Free (also run by the destructor)
// returns it to uninitialised. No call allocates after Init, so tracks can be driven every
// frame.
//
// The moving guard: a track "can move" when it has at least two keys and its last key time is
// greater than its first. A track that cannot move ignores SetTime and AddTime (its time and
// segment stay as they were) and answers the value of key 0 (frame 0 from GetValues).
//
// Times are in key-time units (scene seconds x the scene file's key rate). Keys are expected in
// increasing time order; keys out of order still give an answer, possibly from an unexpected
// segment. Two consecutive keys at the same time interpolate with u = 0 (the first key's value).
// A time that is not a finite number is ignored: the track stays where it was.

#include <cstdint>
#include <vector>

#include "common/math.h"
#include "scene/scene_file.h"

namespace scene {

// The value carried by each key of a track.
enum class TrackKind : int32_t {
  kTimeOnly = 0,  // a time only: vertex frames, whose points belong to the caller
  kVector1 = 1,   // one float
  kVector2 = 2,   // two floats
  kVector3 = 3,   // three floats
  kVector4 = 4,   // quaternion x, y, z, w
};

class Track {
 public:
  virtual ~Track() = default;

  // Releases any earlier storage (Free), then makes room for `capacity` keys of `kind`. The
  // first key time starts at 999999 and the last at -999999; time and segment start at 0.
  virtual void Init(TrackKind kind, int capacity);
  // Releases the storage; the track is uninitialised afterwards. Nothing on an uninitialised
  // track.
  virtual void Free();
  bool IsInitialised() const { return initialised_; }

  // Adds a key at the end. A key beyond the capacity, or whose value form is not the track's
  // kind, is ignored and the call returns false. Each accepted key widens the first/last key
  // times and sets the current time to the first key time.
  virtual bool AddKey(float time, const float (&value)[4]) = 0;
  virtual bool AddKey(float time, const float (&value)[3]) = 0;
  virtual bool AddKey(float time, const float (&value)[2]) = 0;
  virtual bool AddKey(float time, float value) = 0;
  virtual bool AddKey(float time) = 0;
  // Finishes the track once all keys are in.
  virtual void Prepare() = 0;

  // Wraps t into [first key time, last key time] by whole periods (a time equal to the last key
  // time stays there), makes it the current time and finds its segment.
  void SetTime(float t);
  void AddTime(float dt) { SetTime(time_ + dt); }
  float GetTime() const { return time_; }
  int GetKeyCount() const { return keyCount_; }
  int GetCapacity() const { return capacity_; }
  TrackKind Kind() const { return kind_; }
  // Index of the key that begins the current segment.
  int Segment() const { return segment_; }
  bool CanMove() const { return keyCount_ >= 2 && lastKeyTime_ > firstKeyTime_; }

  // The value at the current time. A form that is not the track's kind (or a track without
  // keys) leaves `out` unchanged and returns false.
  virtual bool GetValue(float (&out)[4]) const = 0;
  virtual bool GetValue(float (&out)[3]) const = 0;
  virtual bool GetValue(float (&out)[2]) const = 0;
  virtual bool GetValue(float& out) const = 0;
  // Vertex frames: `frames` holds the key count x n points, frame k at k * n; writes the n
  // interpolated points to `out`. False (and `out` unchanged) when the track does not hold
  // vertex frames.
  virtual bool GetValues(const math::Vector3* frames, math::Vector3* out, int n) const = 0;

 protected:
  virtual float KeyTime(int index) const = 0;
  // Records a new key's time in the common fields; false when the track is full.
  bool AcceptKey(float time);
  // The current segment's keys i and j and the parameter u in [0, 1] between them.
  void Interpolation(int* i, int* j, float* u) const;

  bool initialised_ = false;
  TrackKind kind_ = TrackKind::kTimeOnly;
  int capacity_ = 0;
  int keyCount_ = 0;
  float time_ = 0.0f;
  float firstKeyTime_ = 999999.0f;
  float lastKeyTime_ = -999999.0f;
  int segment_ = 0;

 private:
  void FindSegment();
};

// Linear interpolation of one to three floats, spherical interpolation of quaternions along the
// shorter arc, and linear interpolation of whole vertex frames.
class LinearTrack : public Track {
 public:
  ~LinearTrack() override { Free(); }
  void Init(TrackKind kind, int capacity) override;
  void Free() override;

  // Quaternions are stored normalized (see NormalizeQuaternion).
  bool AddKey(float time, const float (&value)[4]) override;
  bool AddKey(float time, const float (&value)[3]) override;
  bool AddKey(float time, const float (&value)[2]) override;
  bool AddKey(float time, float value) override;
  bool AddKey(float time) override;
  void Prepare() override {}

  bool GetValue(float (&out)[4]) const override;
  bool GetValue(float (&out)[3]) const override;
  bool GetValue(float (&out)[2]) const override;
  bool GetValue(float& out) const override;
  bool GetValues(const math::Vector3* frames, math::Vector3* out, int n) const override;

  // The stored value of key i (its kind's number of floats), or null for a key out of range or
  // a time-only track.
  const float* KeyValue(int i) const;

 protected:
  float KeyTime(int index) const override { return times_[index]; }

 private:
  bool AddValue(float time, TrackKind kind, const float* value);
  bool Interpolate(TrackKind kind, float* out) const;

  std::vector<float> times_;
  std::vector<float> values_;  // key count x the kind's float count
};

// One key of a path spline.
struct SplineKey {
  float position[3] = {0, 0, 0};
  float incoming[3] = {0, 0, 0};  // tangent arriving at this key
  float outgoing[3] = {0, 0, 0};  // tangent leaving this key
  float tension = 0.2f;
  float continuity = 0.0f;
  float bias = 0.0f;
  float easeFrom = 0.0f;  // slows the departure from this key
  float easeTo = 0.0f;    // slows the arrival at this key
  float time = 0.0f;
};

// A Kochanek-Bartels spline through three-float keys (tension 0.2, continuity 0, bias 0, no
// ease), evaluated as a cubic Hermite curve. Only the three-float forms do anything; Init with
// kind 1, 2 or 4 logs a warning and leaves the spline without key storage.
class PathSpline : public Track {
 public:
  ~PathSpline() override { Free(); }
  void Init(TrackKind kind, int capacity) override;
  void Free() override;

  bool AddKey(float time, const float (&value)[4]) override;
  bool AddKey(float time, const float (&value)[3]) override;
  bool AddKey(float time, const float (&value)[2]) override;
  bool AddKey(float time, float value) override;
  bool AddKey(float time) override;
  // Computes the tangents of every key from its neighbours.
  void Prepare() override;

  bool GetValue(float (&out)[4]) const override;
  bool GetValue(float (&out)[3]) const override;
  bool GetValue(float (&out)[2]) const override;
  bool GetValue(float& out) const override;
  bool GetValues(const math::Vector3* frames, math::Vector3* out, int n) const override;

  const SplineKey* Key(int i) const { return i >= 0 && i < keyCount_ ? &keys_[i] : nullptr; }

 protected:
  float KeyTime(int index) const override { return keys_[index].time; }

 private:
  std::vector<SplineKey> keys_;
};

// Ease curve over u in [0, 1] with ease-in a and ease-out b (identity when a + b = 0).
float Ease(float u, float a, float b);

// Normalizes like the common Direct3D math library: unchanged when the squared length is within
// 1.1920929e-7 of 1; divided by the length when the squared length exceeds 1.1754944e-38; all
// zero otherwise.
void NormalizeQuaternion(const float (&in)[4], float (&out)[4]);

// Makes `track` hold the keys of a scene file's key list (N floats a key, so kind N) and
// prepares it.
template <int N>
void BuildTrack(Track& track, const KeyList<N>& keys) {
  track.Init(static_cast<TrackKind>(N), static_cast<int>(keys.times.size()));
  for (size_t k = 0; k < keys.times.size(); ++k) {
    float value[N];
    for (int c = 0; c < N; ++c) value[c] = keys.values[k][c];
    if constexpr (N == 1) {
      track.AddKey(static_cast<float>(keys.times[k]), value[0]);
    } else {
      track.AddKey(static_cast<float>(keys.times[k]), value);
    }
  }
  track.Prepare();
}

}  // namespace scene
