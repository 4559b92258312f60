#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/post_passes.h"
#include "render/render_fixture.h"
#include "render/screen_quads.h"
#include "common/log.h"

namespace {

using DeviceTest = RenderTest;

TEST_F(DeviceTest, SelectingATargetSetsItsViewportAndKeepsTheSceneOpen) {
  TextureId target = MakeTarget(64, 48);
  device().SelectTarget(target);
  EXPECT_EQ(device().CurrentTarget(), RenderTarget(RenderTarget(target)));
  EXPECT_EQ(device().ViewportWidth(), 64);
  EXPECT_EQ(device().ViewportHeight(), 48);
  EXPECT_TRUE(device().InScene());
  EXPECT_TRUE(device().Device()->InScene());  // closed and reopened around the switch

  device().SelectTarget(kBackBuffer);
  EXPECT_EQ(device().ViewportWidth(), 640);
  EXPECT_EQ(device().ViewportHeight(), 480);

  // Selecting the current target again touches nothing, not even the scene.
  device().Device()->EndScene();
  device().SelectTarget(kBackBuffer);
  EXPECT_FALSE(device().Device()->InScene());
  device().Device()->BeginScene();
}

TEST_F(DeviceTest, ClearAndPresentShowTheColourOnTheBackBuffer) {
  device().Clear(true, false, 0xFF336699u, 1.0f);
  device().EndScene();
  device().Present();
  EXPECT_EQ(BackPixel(0, 0) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(BackPixel(639, 479) & 0xFFFFFF, 0x336699u);
}

TEST_F(DeviceTest, VertexRingsGrowAndWrap) {
  // Positions within one frame, then the rewind of BeginFrame.
  ASSERT_NE(device().LockVertices(XYZ_TEX1, 10), nullptr);
  device().UnlockVertices(XYZ_TEX1);
  ASSERT_NE(device().LockVertices(XYZ_TEX1, 10), nullptr);
  device().UnlockVertices(XYZ_TEX1);
  EXPECT_EQ(device().VertexRing(XYZ_TEX1).lastLockStart, 10);
  EXPECT_EQ(device().VertexRing(XYZ_TEX1).writePosition, 20);
  device().BeginFrame();
  ASSERT_NE(device().LockVertices(XYZ_TEX1, 10), nullptr);
  device().UnlockVertices(XYZ_TEX1);
  EXPECT_EQ(device().VertexRing(XYZ_TEX1).lastLockStart, 0);

  // A request as large as the buffer grows it by 500 and says so once.
  const int capacity = device().VertexRing(XYZ_DIFFUSE).capacity;
  LogCaptureBegin();
  ASSERT_NE(device().LockVertices(XYZ_DIFFUSE, capacity), nullptr);
  device().UnlockVertices(XYZ_DIFFUSE);
  EXPECT_EQ(LogCaptureEnd(), "INF: uNumVertex(" + std::to_string(capacity) +
                                 ") > LockVertexBuffer(" + std::to_string(capacity) +
                                 "), growing buffer\n");
  EXPECT_EQ(device().VertexRing(XYZ_DIFFUSE).capacity, capacity + 500);
  EXPECT_EQ(device().VertexRing(XYZ_DIFFUSE).lastLockStart, 0);
  // The next request of that size would reach the end: it wraps to vertex 0.
  ASSERT_NE(device().LockVertices(XYZ_DIFFUSE, capacity), nullptr);
  device().UnlockVertices(XYZ_DIFFUSE);
  EXPECT_EQ(device().VertexRing(XYZ_DIFFUSE).lastLockStart, 0);
  EXPECT_EQ(device().VertexRing(XYZ_DIFFUSE).writePosition, capacity);

  EXPECT_EQ(device().LockIndices(kIndexCapacity), nullptr);  // indices never grow
  ASSERT_NE(device().LockIndices(6), nullptr);
  device().UnlockIndices();
  EXPECT_EQ(device().IndexRing().writePosition, 6);
}

TEST_F(DeviceTest, VertexFormatTable) {
  const struct {
    VertexFormat format;
    uint32_t fvf;
    int stride;
  } cases[] = {{XYZ, 0x002, 12}, {XYZRHW_DIFFUSE_TEX1, 0x144, 28},
               {XYZ_NORMAL_DIFFUSE_TEX4, 0x452, 60}};
  for (const auto& c : cases) {
    EXPECT_EQ(RenderContext::FvfCode(c.format), c.fvf);
    EXPECT_EQ(RenderContext::Stride(c.format), c.stride);
    EXPECT_EQ(gfx::FvfStride(c.fvf), static_cast<uint32_t>(c.stride));
  }
}

// What the player takes from the context instead of the device: the kept copy of the back
// buffer (the on-screen display drawn afresh over a paused frame), the counters and the timer.
TEST_F(DeviceTest, KeepsACopyOfTheBackBufferAndCountsItsPasses) {
  device().Clear(true, false, 0xFF204060u, 1.0f);
  const RenderContext::Counters before = device().Count();
  ASSERT_TRUE(device().KeepBackBuffer());
  const RenderContext::Counters kept = device().Count();
  EXPECT_EQ(kept.passes - before.passes, 1u);
  EXPECT_EQ(kept.pixelsFilled - before.pixelsFilled, 640u * 480u);
  device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
  EXPECT_EQ(BackPixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
  ASSERT_TRUE(device().RestoreBackBuffer());
  EXPECT_EQ(BackPixel(10, 10) & 0xFFFFFF, 0x204060u);
  EXPECT_EQ(BackPixel(639, 479) & 0xFFFFFF, 0x204060u);

  if (!device().Timed()) GTEST_SKIP() << "this OpenGL has no timer queries";
  const int ticket = device().BeginTiming();
  ASSERT_GE(ticket, 0);
  EXPECT_EQ(device().BeginTiming(), -1) << "measurements do not overlap";
  device().Clear(true, false, 0xFF000000u, 1.0f);
  device().EndTiming();
  uint64_t nanoseconds = 0;
  EXPECT_TRUE(device().ReadTiming(ticket, nanoseconds, true));
  EXPECT_FALSE(device().ReadTiming(ticket, nanoseconds, true)) << "a ticket reads once";
}

TEST_F(DeviceTest, RecreationPutsThePostTargetsFirstAndDestroyIsIdempotent) {
  device().EndScene();
  device().Destroy();
  EXPECT_FALSE(device().IsCreated());
  EXPECT_FALSE(device().Constants().IsInitialised());
  EXPECT_FALSE(device().Posts().Target(0).Valid());
  device().Destroy();
  EXPECT_FALSE(device().IsCreated());

  DisplayMode mode;
  ASSERT_TRUE(device().Create(mode, nullptr));
  for (int i = 0; i < kPostTargetCount; ++i) EXPECT_EQ(device().Posts().Target(i), TextureId{i});
  EXPECT_EQ(resources().FindTexture(TextureId{0})->width, 1024);
  EXPECT_EQ(resources().FindTexture(TextureId{1})->height, 240);
  EXPECT_EQ(resources().FindTexture(TextureId{5})->width, 128);
  EXPECT_EQ(device().CurrentTarget(), kBackBuffer);
  device().BeginScene();
}

// Two render contexts in one process: each has its own device, resource ids, constants and post
// passes, draws into its own back buffer, and outlives the other.
TEST(TwoContexts, DrawIndependently) {
  DisplayMode mode;
  auto first = std::make_unique<RenderContext>();
  RenderContext second;
  ASSERT_TRUE(first->Create(mode, nullptr));
  ASSERT_TRUE(second.Create(mode, nullptr));
  ASSERT_NE(first->Device(), second.Device());
  for (RenderContext* context : {first.get(), &second}) {
    // Ids are per manager: both pools start at 0 and both have their effects.
    for (int i = 0; i < kPostTargetCount; ++i) EXPECT_EQ(context->Posts().Target(i), TextureId{i});
    EXPECT_TRUE(context->Posts().Effect(PostPasses::kGlowEffect).Valid());
  }
  const float a = 0.25f, b = 0.75f;
  first->Constants().SetConstant(CONST_TIME, &a);
  second.Constants().SetConstant(CONST_TIME, &b);
  float time = 0.0f;
  first->Constants().GetConstant(CONST_TIME, &time);
  EXPECT_EQ(time, 0.25f);

  // A quad from a texture of each context's own manager, over a clear of its own colour.
  auto draw = [](RenderContext& context, uint32_t clear, uint32_t texel) {
    // One thread, two GL contexts: the one drawn with is made current first.
    EXPECT_TRUE(context.Device()->MakeCurrent());
    const TextureId texture =
        context.Resources().CreateTexture(4, 4, gfx::Format::kA8R8G8B8, false, true, false, 0);
    EXPECT_TRUE(texture.Valid());
    context.SelectTarget(texture);
    context.Clear(true, false, texel, 1.0f);
    context.BeginFrame();
    context.BeginScene();
    context.Clear(true, true, clear, 1.0f);
    context.RestoreDefaultStates();
    context.Resources().BindTexture(texture, 0);
    const float c0[2] = {0.0f, 0.0f}, c1[2] = {320.0f, 480.0f};
    DrawQuad(context, c0, c1);
    context.EndScene();
    return texture;
  };
  const TextureId firstTexture = draw(*first, 0xFF0000FFu, 0xFFFF0000u);
  const TextureId secondTexture = draw(second, 0xFF00FF00u, 0xFFFFFF00u);
  EXPECT_EQ(firstTexture, secondTexture);  // the same id, in two managers
  auto pixel = [](RenderContext& context, int x, int y) {
    EXPECT_TRUE(context.Device()->MakeCurrent());
    std::vector<uint32_t> pixels(640 * 480);
    EXPECT_TRUE(context.Device()->ReadBackBuffer(pixels.data(), 640 * 4));
    return pixels[y * 640 + x] & 0xFFFFFFu;
  };
  EXPECT_EQ(pixel(*first, 100, 100), 0xFF0000u);
  EXPECT_EQ(pixel(*first, 500, 100), 0x0000FFu);
  EXPECT_EQ(pixel(second, 100, 100), 0xFFFF00u);
  EXPECT_EQ(pixel(second, 500, 100), 0x00FF00u);

  // Destroying one leaves the other whole.
  first.reset();
  EXPECT_TRUE(second.IsCreated());
  EXPECT_NE(second.Resources().FindTexture(secondTexture), nullptr);
  second.Constants().GetConstant(CONST_TIME, &time);
  EXPECT_EQ(time, 0.75f);
  ASSERT_TRUE(second.Device()->MakeCurrent());
  second.BeginFrame();
  second.BeginScene();
  second.Clear(true, true, 0xFF123456u, 1.0f);
  second.EndScene();
  EXPECT_EQ(pixel(second, 10, 10), 0x123456u);
  second.Resources().ReleaseTexture(secondTexture);
}

}  // namespace
