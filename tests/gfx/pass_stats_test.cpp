// The device's pass and pixel counters, and the GPU timer, as --stats reads them.
#include "gfx/gpu_timer.h"
#include "gfx_fixture.h"

namespace gfx::testing {
namespace {

// Passes and pixels filled.
using Counts = std::pair<uint64_t, uint64_t>;

class PassStatsTest : public DeviceTest {
 protected:
  // Runs `work` and returns what it added to the passes and to the pixels filled.
  template <typename Work>
  Counts Added(Work work) {
    const DeviceStats before = device().Stats();
    work();
    return {device().Stats().passes - before.passes,
            device().Stats().pixelsFilled - before.pixelsFilled};
  }
};

TEST_F(PassStatsTest, EachPassCountsTheAreaItCovers) {
  device().SetRenderState(RenderState::kZEnable, 0);
  device().SetRenderState(RenderState::kLighting, 0);
  // A draw counts its whole viewport, whatever its primitives cover.
  device().SetViewport(Viewport{10, 20, 100, 50, 0, 1});
  EXPECT_EQ(Added([&] { DrawQuad(10, 20, 12, 22); }), Counts(1, 5000));
  // Two draws, two passes.
  EXPECT_EQ(Added([&] {
              DrawQuad(10, 20, 12, 22);
              DrawQuad(10, 20, 12, 22);
            }),
            Counts(2, 10000));
  // A clear counts the part of the viewport the scissor leaves.
  device().SetRenderState(RenderState::kScissorTestEnable, 1);
  device().SetScissorRect(Rect{0, 0, 60, 30});
  EXPECT_EQ(Added([&] { device().Clear(kClearTarget, 0, 1.0f); }),
            Counts(1, 50 * 10));
  device().SetRenderState(RenderState::kScissorTestEnable, 0);
  // A copy counts its destination; a colour fill its rectangle.
  auto source = device().CreateTexture(64, 64, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  auto target = device().CreateTexture(32, 16, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  ASSERT_TRUE(source && target);
  Surface* from = source->Level0();
  Surface* to = target->Level0();
  EXPECT_EQ(Added([&] { EXPECT_TRUE(device().StretchRect(from, nullptr, to, nullptr, kFilterPoint)); }),
            Counts(1, 32 * 16));
  const Rect area{4, 4, 14, 8};
  EXPECT_EQ(Added([&] { EXPECT_TRUE(device().ColorFill(to, &area, 0xFFFFFFFF)); }),
            Counts(1, 40));
  // What does not happen is not counted.
  EXPECT_EQ(Added([&] { EXPECT_FALSE(device().StretchRect(from, nullptr, from, nullptr, kFilterPoint)); }),
            Counts(0, 0));
}

TEST_F(PassStatsTest, TimerMeasuresTheWorkBetweenBeginAndEnd) {
  auto timer = GpuTimer::Create(&device());
  if (!timer) GTEST_SKIP() << "this OpenGL has no timer queries";
  device().SetRenderState(RenderState::kZEnable, 0);
  const int idle = timer->Begin();
  ASSERT_GE(idle, 0);
  EXPECT_EQ(timer->Begin(), -1) << "measurements do not overlap";
  timer->End();
  const int busy = timer->Begin();
  ASSERT_GE(busy, 0);
  EXPECT_NE(busy, idle) << "a ticket that was not read yet keeps its query";
  for (int i = 0; i < 200; ++i) DrawQuad(0, 0, 640, 480, 0x80FFFFFF);
  timer->End();
  uint64_t idleNs = 0, busyNs = 0;
  ASSERT_TRUE(timer->Read(busy, busyNs, true));
  ASSERT_TRUE(timer->Read(idle, idleNs, true));
  EXPECT_GT(busyNs, idleNs);
  EXPECT_GT(busyNs, 0u);
  // Read once; the ticket's query is then reused.
  EXPECT_FALSE(timer->Read(busy, busyNs, true));
  EXPECT_EQ(timer->Begin(), idle);
  timer->End();
  EXPECT_TRUE(timer->Read(idle, idleNs, true));
}

}  // namespace
}  // namespace gfx::testing
