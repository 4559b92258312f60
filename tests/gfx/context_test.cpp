// Back buffers: the full-screen one keeps alpha; asynchronous read-back, copied or mapped.

#include <cstring>

#include "gfx_fixture.h"

namespace gfx::testing {
namespace {

class ContextTest : public DeviceTest {
 protected:
  void TearDown() override { device().MakeCurrent(); }
};

TEST_F(ContextTest, AsynchronousReadBackMatchesTheDirectOne) {
  device().Clear(kClearTarget, 0xFF204060, 1.0f);
  ShowTexture(nullptr);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  DrawQuad(5, 7, 9, 11, 0xFFA0B0C0);
  EXPECT_FALSE(device().FinishReadBack(nullptr, 0));
  ASSERT_TRUE(device().BeginReadBack());
  // Drawing after the copy was queued does not reach it.
  DrawQuad(0, 0, 640, 480, 0xFFFFFFFF);
  std::vector<uint32_t> queued(640 * 480);
  ASSERT_TRUE(device().FinishReadBack(queued.data(), 640 * 4));
  EXPECT_FALSE(device().FinishReadBack(queued.data(), 640 * 4)) << "nothing queued any more";
  EXPECT_EQ(At(queued, 5, 7), 0xFFA0B0C0u);
  EXPECT_EQ(At(queued, 9, 11), 0xFF204060u);
  EXPECT_EQ(At(ReadBack(), 9, 11), 0xFFFFFFFFu);
}

// The copy read where it lies: the same rows as FinishReadBack writes, handed out once.
TEST_F(ContextTest, MappedReadBackHoldsTheQueuedFrame) {
  device().Clear(kClearTarget, 0xFF102030, 1.0f);
  ShowTexture(nullptr);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  DrawQuad(3, 4, 6, 8, 0xFFC0D0E0);
  int32_t pitch = 0;
  EXPECT_EQ(device().MapReadBack(&pitch), nullptr) << "nothing queued";
  ASSERT_TRUE(device().BeginReadBack());
  DrawQuad(0, 0, 640, 480, 0xFFFFFFFF);
  const uint8_t* mapped = device().MapReadBack(&pitch);
  ASSERT_NE(mapped, nullptr);
  ASSERT_GE(pitch, 640 * 4);
  auto at = [&](int x, int y) {
    uint32_t pixel;
    std::memcpy(&pixel, mapped + static_cast<size_t>(y) * pitch + x * 4, 4);
    return pixel;
  };
  EXPECT_EQ(at(3, 4), 0xFFC0D0E0u);
  EXPECT_EQ(at(5, 7), 0xFFC0D0E0u);
  EXPECT_EQ(at(6, 8), 0xFF102030u);
  EXPECT_EQ(at(639, 479), 0xFF102030u);
  EXPECT_EQ(device().MapReadBack(&pitch), nullptr) << "handed out once";
  EXPECT_FALSE(device().BeginReadBack()) << "not into a buffer still handed out";
  device().UnmapReadBack();
  // The device is usable again: the next copy holds the white frame.
  ASSERT_TRUE(device().BeginReadBack());
  std::vector<uint32_t> next(640 * 480);
  ASSERT_TRUE(device().FinishReadBack(next.data(), 640 * 4));
  EXPECT_EQ(At(next, 3, 4), 0xFFFFFFFFu);
}

TEST_F(ContextTest, FullScreenBackBufferKeepsAlpha) {
  DeviceDesc desc;
  desc.fullScreen = true;
  auto full = Device::Create(desc);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->BackBuffer()->GetFormat(), Format::kA8R8G8B8);
  EXPECT_EQ(device().BackBuffer()->GetFormat(), Format::kX8R8G8B8);
  full->Clear(kClearTarget, 0x40123456, 1.0f);
  std::vector<uint32_t> pixels(640 * 480);
  ASSERT_TRUE(full->ReadBackBuffer(pixels.data(), 640 * 4));
  EXPECT_EQ(pixels[0], 0x40123456u);
}

}  // namespace
}  // namespace gfx::testing
