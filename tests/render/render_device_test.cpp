/*
 * Tests the shared headless device from the fixture: selecting targets and the viewport and scene
 * state that follow, clearing and presenting the back buffer, the vertex and index rings, the
 * vertex format table, and destroying and recreating the device. Each test starts with a frame
 * begun and a scene open, as SetUp leaves it, and a test that closes the scene reopens it before
 * it returns.
 */
#include <gtest/gtest.h>

#include "render/post_passes.h"
#include "render/render_fixture.h"
#include "common/log.h"

namespace {

using DeviceTest = RenderTest;

TEST_F(DeviceTest, SelectingATargetSetsItsViewportAndKeepsTheSceneOpen) {
  int target = MakeTarget(64, 48);
  device().SelectTarget(target);
  EXPECT_EQ(device().CurrentTarget(), target);
  EXPECT_EQ(device().ViewportWidth(), 64);
  EXPECT_EQ(device().ViewportHeight(), 48);
  EXPECT_TRUE(device().InScene());
  EXPECT_TRUE(device().Device()->InScene());  // closed and reopened around the switch

  device().SelectTarget(BACK_BUFFER);
  EXPECT_EQ(device().ViewportWidth(), 640);
  EXPECT_EQ(device().ViewportHeight(), 480);

  // Selecting the current target again touches nothing, not even the scene.
  device().Device()->EndScene();
  device().SelectTarget(BACK_BUFFER);
  EXPECT_FALSE(device().Device()->InScene());
  // Reopens the device scene that was closed by hand, so it is open again, as SetUp left it,
  // before TearDown ends the scene.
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
  // Each lock starts where the last one ended: the second lock of 10 starts at 10 and leaves the
  // write position at 20.
  EXPECT_EQ(device().VertexRing(XYZ_TEX1).lastLockStart, 10);
  EXPECT_EQ(device().VertexRing(XYZ_TEX1).writePosition, 20);
  // BeginFrame rewinds the ring, so the next lock starts again at vertex 0.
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
  // After wrapping, the lock starts at 0 and takes `capacity` vertices, so the write position
  // equals the old capacity.
  EXPECT_EQ(device().VertexRing(XYZ_DIFFUSE).writePosition, capacity);

  // A request of 6 then succeeds and leaves the write position at 6.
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
  // Strides are the summed sizes of the parts: XYZ is three floats, 12 bytes; XYZRHW_DIFFUSE_TEX1
  // is 16 + 4 + 8 = 28; XYZ_NORMAL_DIFFUSE_TEX4 is 12 + 12 + 4 + 4 x 8 = 60.
  for (const auto& c : cases) {
    EXPECT_EQ(RenderDevice::FvfCode(c.format), c.fvf);
    EXPECT_EQ(RenderDevice::Stride(c.format), c.stride);
    EXPECT_EQ(gfx::FvfStride(c.fvf), static_cast<uint32_t>(c.stride));
  }
}

TEST_F(DeviceTest, RecreationPutsThePostTargetsFirstAndDestroyIsIdempotent) {
  device().EndScene();
  device().Destroy();
  EXPECT_FALSE(device().IsCreated());
  // Destroy also drops the resource manager, and calling Destroy again on a destroyed device
  // leaves it uncreated.
  EXPECT_FALSE(HasResourceManager());
  device().Destroy();
  EXPECT_FALSE(device().IsCreated());

  DisplayMode mode;
  ASSERT_TRUE(device().Create(mode, nullptr));
  // Create makes the post-pass targets before any other texture, so they hold ids 0 up to
  // kPostTargetCount - 1.
  for (int i = 0; i < kPostTargetCount; ++i) EXPECT_EQ(PostTarget(i), i);
  EXPECT_EQ(resources().FindTexture(0)->width, 1024);
  EXPECT_EQ(resources().FindTexture(1)->height, 240);
  EXPECT_EQ(resources().FindTexture(5)->width, 128);
  EXPECT_EQ(device().CurrentTarget(), BACK_BUFFER);
  // Reopens the scene that was ended at the start, restoring the state SetUp gave.
  device().BeginScene();
}

}  // namespace
