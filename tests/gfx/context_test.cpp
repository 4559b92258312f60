// Back buffers: the full-screen one keeps alpha; asynchronous read-back.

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
