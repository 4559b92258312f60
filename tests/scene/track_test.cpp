// Keyframe tracks: wrap-around, segment search, the moving guard, linear, quaternion and vertex
// frame interpolation, the Kochanek-Bartels path spline and its ease curve.
#include "scene/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/log.h"

namespace {

using scene::Ease;
using scene::LinearTrack;
using scene::PathSpline;
using scene::TrackKind;

LinearTrack FloatTrack(std::initializer_list<std::pair<float, float>> keys) {
  LinearTrack track;
  track.Init(TrackKind::kVector1, static_cast<int>(keys.size()));
  for (auto [time, value] : keys) track.AddKey(time, value);
  track.Prepare();
  return track;
}

float ValueAt(LinearTrack& track, float t) {
  track.SetTime(t);
  float value = -1;
  EXPECT_TRUE(track.GetValue(value));
  return value;
}

struct WrapCase {
  float start;  // time before the call
  bool add;     // AddTime instead of SetTime
  float given;
  float expected;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
  *os << (c.add ? "AddTime(" : "SetTime(") << c.given << ") from " << c.start;
}

class TrackWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TrackWrap, WrapsIntoTheKeySpanByWholePeriods) {
  LinearTrack track = FloatTrack({{0, 0}, {100, 1}});
  track.SetTime(GetParam().start);
  if (GetParam().add) {
    track.AddTime(GetParam().given);
  } else {
    track.SetTime(GetParam().given);
  }
  EXPECT_FLOAT_EQ(track.GetTime(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TrackWrap,
                         ::testing::Values(WrapCase{0, false, 250, 50}, WrapCase{0, false, -30, 70},
                                           WrapCase{0, false, 100,
                                                    100},  // the last key time is not wrapped
                                           WrapCase{0, false, 0, 0}, WrapCase{0, false, 200, 100},
                                           WrapCase{0, false, -100, 0}, WrapCase{90, true, 30, 20},
                                           WrapCase{0, false, 1e30f, std::fmod(1e30f, 100.0f)}));

TEST(Track, MovingGuardHoldsKeyZero) {
  // One key: time stays at the key's time, the value is the key's.
  LinearTrack one = FloatTrack({{7, 3}});
  one.SetTime(5);
  EXPECT_FLOAT_EQ(one.GetTime(), 7);
  EXPECT_FLOAT_EQ(ValueAt(one, 5), 3);
  // Two keys at one time cannot move.
  LinearTrack same = FloatTrack({{4, 1}, {4, 2}});
  EXPECT_FALSE(same.CanMove());
  EXPECT_FLOAT_EQ(ValueAt(same, 9), 1);
  EXPECT_FLOAT_EQ(same.GetTime(), 4);
  // No keys: nothing to answer.
  LinearTrack none = FloatTrack({});
  float value = 42;
  EXPECT_FALSE(none.GetValue(value));
  EXPECT_EQ(value, 42);
}

TEST(Track, AddKeyKeepsTheFirstTimeAndDropsKeysBeyondTheCapacity) {
  LinearTrack track;
  track.Init(TrackKind::kVector1, 2);
  EXPECT_TRUE(track.AddKey(40, 1.0f));
  EXPECT_TRUE(track.AddKey(10, 2.0f));
  EXPECT_FALSE(track.AddKey(50, 3.0f));
  EXPECT_EQ(track.GetKeyCount(), 2);
  EXPECT_EQ(track.GetCapacity(), 2);
  EXPECT_FLOAT_EQ(track.GetTime(), 10);
  // A value form that is not the track's kind is refused.
  float wrong[3] = {1, 2, 3};
  LinearTrack vector;
  vector.Init(TrackKind::kVector3, 2);
  EXPECT_FALSE(vector.AddKey(0, 1.0f));
  EXPECT_TRUE(vector.AddKey(0, wrong));
  float out = 0;
  EXPECT_FALSE(vector.GetValue(out));
  // Init again starts over; Free makes it uninitialised.
  track.Init(TrackKind::kVector1, 1);
  EXPECT_EQ(track.GetKeyCount(), 0);
  track.Free();
  EXPECT_FALSE(track.IsInitialised());
}

TEST(Track, LinearValuesAndSegments) {
  LinearTrack two = FloatTrack({{0, 10}, {100, 20}});
  EXPECT_FLOAT_EQ(ValueAt(two, 25), 12.5f);
  LinearTrack three = FloatTrack({{0, 0}, {10, 10}, {30, 0}});
  EXPECT_FLOAT_EQ(ValueAt(three, 20), 5);
  EXPECT_EQ(three.Segment(), 1);
  // A time equal to an interior key selects the segment that ends there.
  EXPECT_FLOAT_EQ(ValueAt(three, 10), 10);
  EXPECT_EQ(three.Segment(), 0);
  // Two consecutive keys at one time, current time on them: u = 0, the first key's value.
  LinearTrack repeated = FloatTrack({{0, 0}, {10, 5}, {10, 7}, {20, 9}});
  EXPECT_FLOAT_EQ(ValueAt(repeated, 15), 8);
  repeated.SetTime(10);
  EXPECT_EQ(repeated.Segment(), 0);
  EXPECT_FLOAT_EQ(ValueAt(repeated, 10), 5);

  float pair[2];
  LinearTrack vec2;
  vec2.Init(TrackKind::kVector2, 2);
  vec2.AddKey(0, {0.0f, 4.0f});
  vec2.AddKey(8, {2.0f, 0.0f});
  vec2.SetTime(2);
  ASSERT_TRUE(vec2.GetValue(pair));
  EXPECT_FLOAT_EQ(pair[0], 0.5f);
  EXPECT_FLOAT_EQ(pair[1], 3.0f);
}

TEST(Track, TimeThatIsNotANumberLeavesTheTrackWhereItWas) {
  LinearTrack track = FloatTrack({{0, 0}, {100, 1}});
  track.SetTime(30);
  track.SetTime(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(track.GetTime(), 30);
  track.AddTime(std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(track.GetTime(), 30);
}

TEST(Track, QuaternionsAreStoredNormalizedAndSlerpedAlongTheShorterArc) {
  LinearTrack track;
  track.Init(TrackKind::kVector4, 2);
  track.AddKey(0, {0.0f, 0.0f, 0.0f, 1.0f});
  track.AddKey(10, {0.0f, 0.0f, 1.0f, 0.0f});
  track.SetTime(5);
  float q[4];
  ASSERT_TRUE(track.GetValue(q));
  EXPECT_NEAR(q[0], 0, 1e-7);
  EXPECT_NEAR(q[1], 0, 1e-7);
  EXPECT_NEAR(q[2], 0.7071068f, 1e-6);
  EXPECT_NEAR(q[3], 0.7071068f, 1e-6);

  // Opposite signs take the shorter way: halfway between (0,0,0,1) and -(0,0,0.6,0.8).
  LinearTrack negative;
  negative.Init(TrackKind::kVector4, 2);
  negative.AddKey(0, {0.0f, 0.0f, 0.0f, 1.0f});
  negative.AddKey(10, {0.0f, 0.0f, -0.6f, -0.8f});
  negative.SetTime(5);
  ASSERT_TRUE(negative.GetValue(q));
  double theta = std::atan2(0.6, 0.8);
  EXPECT_NEAR(q[2], std::sin(theta / 2) * 0.6 / std::sin(theta), 1e-6);
  EXPECT_NEAR(q[3],
              std::sin(theta / 2) / std::sin(theta) + std::sin(theta / 2) * 0.8 / std::sin(theta),
              1e-6);

  LinearTrack stored;
  stored.Init(TrackKind::kVector4, 3);
  stored.AddKey(0, {0.0f, 0.0f, 0.0f, 2.0f});
  stored.AddKey(1, {0.0f, 0.0f, 0.0f, 0.0f});
  stored.AddKey(2, {0.0f, 0.0f, 0.0f, 1.00000005f});
  EXPECT_FLOAT_EQ(stored.KeyValue(0)[3], 1.0f);
  EXPECT_EQ(stored.KeyValue(1)[3], 0.0f);         // all zeros stay zeros
  EXPECT_EQ(stored.KeyValue(2)[3], 1.00000005f);  // within the tolerance: unchanged
}

TEST(Track, VertexFramesInterpolateInPlace) {
  LinearTrack track;
  track.Init(TrackKind::kTimeOnly, 2);
  track.AddKey(0);
  track.AddKey(10);
  const math::Vector3 frames[4] = {{0, 0, 0}, {1, 1, 1}, {10, 20, 30}, {3, 1, -1}};
  math::Vector3 out[2];
  track.SetTime(5);
  ASSERT_TRUE(track.GetValues(frames, out, 2));
  EXPECT_FLOAT_EQ(out[0].x, 5);
  EXPECT_FLOAT_EQ(out[0].z, 15);
  EXPECT_FLOAT_EQ(out[1].x, 2);
  EXPECT_FLOAT_EQ(out[1].z, 0);
  // A single frame: frame 0.
  LinearTrack still;
  still.Init(TrackKind::kTimeOnly, 1);
  still.AddKey(3);
  ASSERT_TRUE(still.GetValues(frames, out, 2));
  EXPECT_FLOAT_EQ(out[1].x, 1);
}

struct EaseCase {
  float u, a, b, expected;
};

void PrintTo(const EaseCase& c, std::ostream* os) {
  *os << "Ease(" << c.u << ", " << c.a << ", " << c.b << ")";
}

class EaseTable : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EaseTable, FollowsTheEaseCurve) {
  const EaseCase& c = GetParam();
  EXPECT_FLOAT_EQ(Ease(c.u, c.a, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EaseTable,
    ::testing::Values(EaseCase{0.3f, 0, 0, 0.3f}, EaseCase{0.25f, 0.5f, 0.5f, 0.125f},
                      EaseCase{0.5f, 0.5f, 0.5f, 0.5f}, EaseCase{0.75f, 0.5f, 0.5f, 0.875f},
                      // a + b > 1 is scaled down to a sum of 1 first: a = b = 0.5.
                      EaseCase{0.25f, 1.0f, 1.0f, 0.125f},
                      // No ease-out: the curve ends at 1 instead of dividing by zero.
                      EaseCase{1.0f, 0.5f, 0.0f, 1.0f},
                      EaseCase{0.25f, 0.5f, 0.0f, (1.0f / 1.5f / 0.5f) * 0.0625f}));

TEST(PathSpline, TwoKeysUseTensionScaledTangents) {
  PathSpline spline;
  spline.Init(TrackKind::kVector3, 2);
  spline.AddKey(0, {0.0f, 0.0f, 0.0f});
  spline.AddKey(100, {10.0f, 0.0f, 0.0f});
  spline.Prepare();
  EXPECT_FLOAT_EQ(spline.Key(0)->outgoing[0], 8);
  EXPECT_FLOAT_EQ(spline.Key(1)->incoming[0], 8);
  float p[3];
  for (auto [t, x] : {std::pair{0.0f, 0.0f}, {50.0f, 5.0f}, {100.0f, 10.0f}}) {
    spline.SetTime(t);
    ASSERT_TRUE(spline.GetValue(p));
    EXPECT_FLOAT_EQ(p[0], x) << "at " << t;
    EXPECT_FLOAT_EQ(p[1], 0);
  }
  // s = 0.25: h1 = 0.84375, h2 = 0.15625, h3 = 0.140625, h4 = -0.046875.
  spline.SetTime(25);
  spline.GetValue(p);
  EXPECT_FLOAT_EQ(p[0], 0.15625f * 10 + 0.140625f * 8 - 0.046875f * 8);
}

TEST(PathSpline, ThreeKeysFollowTheKochanekBartelsTangents) {
  PathSpline spline;
  spline.Init(TrackKind::kVector3, 3);
  spline.AddKey(0, {0.0f, 0.0f, 0.0f});
  spline.AddKey(10, {10.0f, 10.0f, 0.0f});
  spline.AddKey(30, {20.0f, 0.0f, 0.0f});
  spline.Prepare();
  // Interior key: g = 1/15, A = 2/3, B = 4/3, h = 0.4, C = beta = 0:
  // In = d0*A*h + d1*A*h, Out = d0*B*h + d1*B*h with d0 = (10,10), d1 = (10,-10).
  const scene::SplineKey* k1 = spline.Key(1);
  EXPECT_FLOAT_EQ(k1->incoming[0], 20.0f * (2.0f / 3.0f) * 0.4f);
  EXPECT_NEAR(k1->incoming[1], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(k1->outgoing[0], 20.0f * (4.0f / 3.0f) * 0.4f);
  // First key: D = (20, 0), f = 0.25 - 10/60 + 0.5; Out0 = 1.5((10,10) - 0.5D) + fD.
  float f0 = 0.25f - 10.0f / 60.0f + 0.5f;
  EXPECT_FLOAT_EQ(spline.Key(0)->outgoing[0], 1.5f * (10 - 10) + f0 * 20);
  EXPECT_FLOAT_EQ(spline.Key(0)->outgoing[1], 1.5f * 10);
  // Last key: D = (20, 0), f = 0.25 - 20/60 + 0.5; In2 = 1.5((10,-10) - 0.5D) + fD.
  float f2 = 0.25f - 20.0f / 60.0f + 0.5f;
  EXPECT_FLOAT_EQ(spline.Key(2)->incoming[0], 1.5f * (10 - 10) + f2 * 20);
  EXPECT_FLOAT_EQ(spline.Key(2)->incoming[1], -15.0f);
  // The curve passes through every key.
  float p[3];
  spline.SetTime(10);
  spline.GetValue(p);
  EXPECT_FLOAT_EQ(p[0], 10);
  EXPECT_FLOAT_EQ(p[1], 10);
}

TEST(PathSpline, KeysAtOneTimeGiveFiniteTangents) {
  PathSpline spline;
  spline.Init(TrackKind::kVector3, 3);
  for (float x : {0.0f, 5.0f, 9.0f}) spline.AddKey(4, {x, 0.0f, 0.0f});
  spline.Prepare();
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(spline.Key(k)->incoming[0]));
    EXPECT_TRUE(std::isfinite(spline.Key(k)->outgoing[0]));
  }
  float p[3];
  spline.SetTime(100);
  ASSERT_TRUE(spline.GetValue(p));
  EXPECT_FLOAT_EQ(p[0], 0);  // cannot move: key 0
}

TEST(PathSpline, OtherKindsWarnAndHoldNoKeys) {
  struct Case {
    TrackKind kind;
    const char* message;
  };
  for (const Case& c :
       {Case{TrackKind::kVector1, "Warning: TVector1 keys not supported on PathSpline\n"},
        Case{TrackKind::kVector2, "Warning: TVector2 keys not supported on PathSpline\n"},
        Case{TrackKind::kVector4, "Warning: TVector4 keys not supported on PathSpline\n"},
        Case{TrackKind::kTimeOnly, ""}}) {
    PathSpline spline;
    LogCaptureBegin();
    spline.Init(c.kind, 2);
    EXPECT_EQ(LogCaptureEnd(), c.message);
    EXPECT_TRUE(spline.IsInitialised());
    EXPECT_FALSE(spline.AddKey(0, {1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(spline.AddKey(0, 1.0f));
    EXPECT_EQ(spline.GetKeyCount(), 0);
    float p[3] = {7, 7, 7};
    EXPECT_FALSE(spline.GetValue(p));
    EXPECT_EQ(p[0], 7);
  }
}

}  // namespace
