// The Engine: ids, crossfades on layers, removal, filter changes, the clocks and the music levels.
#include <gtest/gtest.h>

#include <cmath>

#include "filters/filter.h"
#include "player/engine.h"
#include "player/player_fixture.h"
#include "render/shader_constants.h"
#include "common/log.h"

namespace {

class EngineTest : public PerformanceDirectory {
 protected:
  void SetUp() override {
    PerformanceDirectory::SetUp();
    engine_.Init(8, DisplayMode());
    ASSERT_TRUE(engine_.Assets().PushDirectory("effects"));
  }
  void TearDown() override {
    engine_.Shutdown();
    PerformanceDirectory::TearDown();
  }
  int32_t Load(const char* tag) { return engine_.LoadFx((std::string(tag) + ".xml").c_str()); }
  float Alpha(int32_t id) { return engine_.FindInstance(id)->alpha; }

  Engine engine_{Context()};
};

TEST_F(EngineTest, IdsCountInLoadOrderAndFailedLoadsTakeNone) {
  LogCaptureBegin();
  EXPECT_EQ(Load("a"), 0);
  EXPECT_EQ(Load("broken"), -1);
  EXPECT_EQ(Load("missing"), -1);
  EXPECT_EQ(Load("b"), 1);
  std::string log = LogCaptureEnd();
  EXPECT_NE(log.find("ERR: Can't load FX broken.xml\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERR: Can't load FX missing.xml\n"), std::string::npos) << log;
  EXPECT_EQ(ProbeOf(engine_, 1).tag, "b");
  EXPECT_EQ(engine_.FindInstance(1)->alpha, 0.0f);
  // Every new instance gets the plain filter, without name or commands.
  EXPECT_FALSE(engine_.FindInstance(0)->filter->Name.has_value());
  engine_.Reset();
  EXPECT_EQ(Load("c"), 0);
  // Ids are then no longer unique: the lookup answers the oldest.
  EXPECT_EQ(ProbeOf(engine_, 0).tag, "a");
}

TEST_F(EngineTest, CrossfadeMovesBothAlphasAtTwoAndAHalfPerSecond) {
  int32_t a = Load("a"), b = Load("b");
  engine_.PlaceOnLayer(3, a);
  EXPECT_EQ(ProbeOf(engine_, a).resets, 1);
  engine_.Update(0.125f);
  EXPECT_FLOAT_EQ(Alpha(a), 0.3125f);
  engine_.Update(0.5f);  // dt 0.375 would give 1.25: limited to 1
  EXPECT_EQ(Alpha(a), 1.0f);

  engine_.PlaceOnLayer(3, b);
  EXPECT_EQ(engine_.Layers().Slot(3).fadingOut, engine_.FindInstance(a));
  EXPECT_EQ(engine_.Layers().Slot(3).current, engine_.FindInstance(b));
  EXPECT_EQ(Alpha(b), 0.0f);
  size_t aUpdates = ProbeOf(engine_, a).updates.size();
  float now = 0.5f;
  for (int frame = 1; frame <= 3; ++frame) {
    now += 0.125f;
    engine_.Update(now);
    EXPECT_FLOAT_EQ(Alpha(a), 1.0f - 0.3125f * frame);
    EXPECT_FLOAT_EQ(Alpha(b), 0.3125f * frame);
  }
  EXPECT_EQ(ProbeOf(engine_, a).updates.size(), aUpdates + 3);
  // The fourth step passes 0: the fade-out ends, A is released and no longer updated.
  engine_.Update(now + 0.125f);
  EXPECT_EQ(Alpha(a), 0.0f);
  EXPECT_EQ(Alpha(b), 1.0f);
  EXPECT_EQ(engine_.Layers().Slot(3).fadingOut, nullptr);
  EXPECT_EQ(ProbeOf(engine_, a).updates.size(), aUpdates + 3);
  // A's clock ran for the steps it was given: 0.125 + 0.375 fading in, then three of 0.125
  // fading out, at speed 1. Released, it stops there however long the Engine runs on.
  const float released = 0.125f + 0.375f + 3 * 0.125f;
  EXPECT_FLOAT_EQ(ProbeOf(engine_, a).Time, released);
  for (float later : {now + 0.5f, now + 2.0f}) engine_.Update(later);
  EXPECT_FLOAT_EQ(ProbeOf(engine_, a).Time, released);
  EXPECT_EQ(ProbeOf(engine_, a).updates.size(), aUpdates + 3);
}

TEST_F(EngineTest, SixtyFramesPerSecondFadeInTwentyFourFrames) {
  int32_t a = Load("a");
  engine_.PlaceOnLayer(0, a);
  int frames = 0;
  while (Alpha(a) < 1.0f && frames < 100) {
    ++frames;
    engine_.Update(frames / 60.0f);
    if (frames == 1) {
      EXPECT_NEAR(Alpha(a), 2.5f / 60.0f, 1e-6f);
    }
  }
  EXPECT_NEAR(frames, 24, 1);
}

TEST_F(EngineTest, PlacingOverCrossfadesAndRestarts) {
  int32_t a = Load("a"), b = Load("b"), c = Load("c");
  // A still fading in at 0.3 jumps to full before fading out.
  engine_.PlaceOnLayer(0, a);
  engine_.FindInstance(a)->alpha = 0.3f;
  engine_.PlaceOnLayer(0, b);
  EXPECT_EQ(Alpha(a), 1.0f);
  engine_.Update(0.125f);
  // During the crossfade A to B, C arrives: A is dropped at once, B fades out from 1.
  engine_.PlaceOnLayer(0, c);
  EXPECT_EQ(engine_.Layers().Slot(0).fadingOut, engine_.FindInstance(b));
  EXPECT_EQ(engine_.Layers().Slot(0).current, engine_.FindInstance(c));
  EXPECT_EQ(Alpha(b), 1.0f);
  EXPECT_EQ(Alpha(c), 0.0f);
  size_t aUpdates = ProbeOf(engine_, a).updates.size();
  engine_.Update(0.25f);
  EXPECT_EQ(ProbeOf(engine_, a).updates.size(), aUpdates);

  // B, fading out on layer 0, is placed on layer 5: it leaves layer 0 and keeps its alpha.
  float bAlpha = Alpha(b);
  ASSERT_GT(bAlpha, 0.0f);
  ASSERT_LT(bAlpha, 1.0f);
  engine_.PlaceOnLayer(5, b);
  EXPECT_EQ(engine_.Layers().Slot(0).fadingOut, nullptr);
  EXPECT_EQ(Alpha(b), bAlpha);

  // Placing the current instance again restarts it at full alpha without a fade.
  engine_.Update(1.0f);
  ASSERT_EQ(Alpha(c), 1.0f);
  ProbeFx& probe = ProbeOf(engine_, c);
  int resets = probe.resets;
  ASSERT_GT(probe.Time, 0.0f);
  engine_.PlaceOnLayer(0, c);
  EXPECT_EQ(probe.resets, resets + 1);
  EXPECT_EQ(probe.Time, 0.0f);
  EXPECT_EQ(Alpha(c), 1.0f);
  EXPECT_EQ(engine_.Layers().Slot(0).fadingOut, nullptr);
}

TEST_F(EngineTest, RequestsOutsideTheLayersOrIdsChangeNothing) {
  int32_t a = Load("a");
  for (int layer : {-1, 8, 127}) {
    engine_.PlaceOnLayer(layer, a);
    engine_.FadeOutLayer(layer);
  }
  engine_.PlaceOnLayer(0, 42);
  engine_.FadeOutLayer(1);  // empty layer
  engine_.RemoveFx(42);
  EXPECT_FALSE(engine_.ChangeFilter(42, "probe.xml"));
  for (int layer = 0; layer < engine_.LayerCount(); ++layer) {
    const LayerSlot& slot = engine_.Layers().Slot(layer);
    EXPECT_EQ(slot.current, nullptr);
    EXPECT_EQ(slot.fadingOut, nullptr);
  }
  EXPECT_EQ(ProbeOf(engine_, a).resets, 0);

  // FadeOutLayer: the current instance fades out from 1, even while fading in.
  engine_.PlaceOnLayer(2, a);
  engine_.Update(0.125f);
  engine_.FadeOutLayer(2);
  EXPECT_EQ(engine_.Layers().Slot(2).current, nullptr);
  EXPECT_EQ(engine_.Layers().Slot(2).fadingOut, engine_.FindInstance(a));
  EXPECT_EQ(Alpha(a), 1.0f);
}

TEST_F(EngineTest, ZeroStepAndZeroSpeedKeepTime) {
  int32_t a = Load("a"), b = Load("b");
  engine_.PlaceOnLayer(0, a);
  engine_.Update(0.25f);
  float alpha = Alpha(a), time = ProbeOf(engine_, a).Time;
  engine_.Update(0.25f);
  EXPECT_EQ(Alpha(a), alpha);
  EXPECT_EQ(ProbeOf(engine_, a).Time, time);

  float zero = 0.0f;
  engine_.FindInstance(a)->fx->SetParam(3, &zero);
  engine_.PlaceOnLayer(0, b);
  engine_.Update(0.375f);
  EXPECT_NE(engine_.Layers().Slot(0).fadingOut, nullptr);
  EXPECT_EQ(ProbeOf(engine_, a).Time, time);
}

TEST_F(EngineTest, RemovingClearsEverySlotAndDestroysFxThenFilter) {
  int32_t a = Load("a"), b = Load("b"), c = Load("c");
  engine_.PlaceOnLayer(0, a);
  engine_.PlaceOnLayer(1, b);
  engine_.PlaceOnLayer(1, c);  // b fading out on layer 1
  engine_.Assets().PopDirectory();
  ASSERT_TRUE(engine_.ChangeFilter(a, "probe.xml"));
  PlayerEvents().clear();
  engine_.RemoveFx(a);  // still current on layer 0
  engine_.RemoveFx(b);
  EXPECT_EQ(engine_.Layers().Slot(0).current, nullptr);
  EXPECT_EQ(engine_.Layers().Slot(1).fadingOut, nullptr);
  EXPECT_EQ(engine_.FindInstance(a), nullptr);
  EXPECT_EQ(PlayerEvents(), (std::vector<std::string>{"fx a destroyed", "filter probe destroyed",
                                                       "fx b destroyed"}));
  // Updating after the removal touches only what is left.
  engine_.Update(0.25f);
  EXPECT_EQ(ProbeOf(engine_, c).updates.size(), 1u);

  // Shutdown destroys each remaining instance's filter before its FX.
  ASSERT_TRUE(engine_.ChangeFilter(c, "probe.xml"));
  PlayerEvents().clear();
  engine_.Shutdown();
  EXPECT_EQ(PlayerEvents(), (std::vector<std::string>{"filter probe destroyed", "fx c destroyed"}));
  EXPECT_TRUE(engine_.Layers().Instances().empty());
}

TEST_F(EngineTest, ChangeFilterReadsFromTheFiltersDirectory) {
  int32_t a = Load("a");
  engine_.Assets().PopDirectory();
  std::string before = std::filesystem::current_path().string();
  ASSERT_TRUE(engine_.ChangeFilter(a, "probe.xml"));
  EXPECT_EQ(engine_.FindInstance(a)->filter->Name, "probe");
  EXPECT_EQ(std::filesystem::current_path().string(), before);
  // A file that does not exist gives a plain filter, starting from its defaults.
  float half = 0.5f;
  engine_.FindInstance(a)->filter->SetParam(0, &half);
  ASSERT_TRUE(engine_.ChangeFilter(a, "nothing.xml"));
  EXPECT_FALSE(engine_.FindInstance(a)->filter->Name.has_value());
  EXPECT_EQ(engine_.FindInstance(a)->filter->Opacity, 1.0f);

  // Without a filters directory the instance keeps its filter.
  ASSERT_TRUE(engine_.Assets().PushDirectory("effects"));
  LogCaptureBegin();
  EXPECT_FALSE(engine_.ChangeFilter(a, "probe.xml"));
  EXPECT_EQ(LogCaptureEnd(), "ERR!!! Should not be here!\n");
  EXPECT_FALSE(engine_.FindInstance(a)->filter->Name.has_value());
  EXPECT_EQ(engine_.Assets().Current().Path(), (dir_ / "effects").string());
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

TEST_F(EngineTest, ResetEmptiesOrdinaryLayersButNotTheScreenLayer) {
  int32_t a = Load("a"), b = Load("b"), c = Load("c");
  engine_.PlaceOnLayer(0, a);
  engine_.PlaceOnLayer(0, b);
  engine_.PlaceOnLayer(7, c);
  engine_.Reset();
  EXPECT_EQ(engine_.Layers().Slot(0).current, nullptr);
  EXPECT_EQ(engine_.Layers().Slot(0).fadingOut, nullptr);
  EXPECT_EQ(engine_.Layers().Slot(7).current, engine_.FindInstance(c));
  EXPECT_EQ(engine_.Layers().LastStepTime(), 0.0f);
  EXPECT_EQ(engine_.Layers().NextId(), 0);
}

// The levels reach every update in its context; the shader constants get them only when a frame
// is drawn, so an update reads nothing back from them.
TEST_F(EngineTest, UpdateHandsTheMusicLevelsToEveryUpdate) {
  const MusicLevelArray levels = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  int32_t a = Load("a");
  engine_.PlaceOnLayer(2, a);
  engine_.SetMusicLevels(levels);
  engine_.Update(0.0f);
  ASSERT_EQ(ProbeOf(engine_, a).levels.size(), 1u);
  EXPECT_EQ(ProbeOf(engine_, a).levels[0], levels);
  float value = -1.0f;
  constants_.GetConstant(CONST_WAVEFREQ5, &value);
  EXPECT_EQ(value, 0.0f);
}

int64_t g_counter = 0;
int64_t TestCounter() { return g_counter; }

TEST_F(EngineTest, RealTimeClockCountsFromTheReset) {
  engine_.Timer().SetCounter(&TestCounter);
  g_counter = 123456789012345;  // about 34 hours after boot, in nanoseconds
  engine_.Reset();
  EXPECT_FALSE(engine_.UsesRecordedClock());
  float start = engine_.Clock();
  EXPECT_NEAR(start, 0.0f, 0.01f);
  g_counter += 2500000000;
  // The float start only shifts the clock by a constant.
  EXPECT_NEAR(engine_.Clock() - start, 2.5f, 1e-5f);
}

TEST_F(EngineTest, FixedStepClockShowsFrameKAtKOverFps) {
  for (int fps : {25, 30, 60}) {
    engine_.UseFixedStepClock(fps);
    engine_.Reset();
    EXPECT_EQ(engine_.Clock(), 0.0f);
    for (int k = 1; k <= 3000; ++k) {
      engine_.Update(engine_.Clock());
      ASSERT_EQ(engine_.Clock(), static_cast<float>(static_cast<double>(k) / fps))
          << "frame " << k << " at " << fps;
    }
  }
  // A rate that cannot be used falls back to 25, with a note.
  LogCaptureBegin();
  engine_.StartRecording((dir_ / "out.avi").string().c_str(), 0);
  std::string log = LogCaptureEnd();
  EXPECT_EQ(log.rfind("INF: ", 0), 0u) << log;
  EXPECT_TRUE(engine_.UsesRecordedClock());
  ASSERT_NE(engine_.Output().Recorder(), nullptr);
  // Stopping finalises the file but keeps the clock in recorded time.
  engine_.StopRecording();
  EXPECT_TRUE(engine_.UsesRecordedClock());
  engine_.Reset();
  engine_.Update(engine_.Clock());
  EXPECT_EQ(engine_.Clock(), 1.0f / 25.0f);
}

}  // namespace
