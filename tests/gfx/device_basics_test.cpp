#include <cstdio>

#include "gfx_fixture.h"

namespace gfx::testing {
namespace {

class BasicsTest : public DeviceTest {};

TEST_F(BasicsTest, ClearIsReadBackInBgraWithOpaqueAlpha) {
  // A window-style back buffer has no alpha: whatever the clear wrote, it reads back opaque.
  device().Clear(kClearTarget, 0x40123456, 1.0f);
  auto pixels = ReadBack();
  EXPECT_EQ(At(pixels, 0, 0), 0xFF123456u);
  EXPECT_EQ(At(pixels, 639, 479), 0xFF123456u);
  std::vector<uint8_t> bytes(640 * 480 * 4);
  ASSERT_TRUE(device().ReadBackBuffer(bytes.data(), 640 * 4));
  EXPECT_EQ(bytes[0], 0x56);  // B
  EXPECT_EQ(bytes[1], 0x34);  // G
  EXPECT_EQ(bytes[2], 0x12);  // R
  EXPECT_EQ(bytes[3], 0xFF);  // A
}

TEST_F(BasicsTest, QuadWithHalfPixelShiftMapsTexelForPixel) {
  std::vector<uint32_t> texels(128 * 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) texels[y * 128 + x] = 0xFF000000u | x << 16 | y << 8 | (x ^ y);
  auto texture = MakeTexture(128, 128, texels);
  ShowTexture(texture.get());
  device().SetSamplerState(0, SamplerState::kMinFilter, kFilterLinear);
  device().SetSamplerState(0, SamplerState::kMagFilter, kFilterLinear);
  DrawQuad(10, 20, 138, 148);
  auto pixels = ReadBack();
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(At(pixels, 10 + x, 20 + y), texels[y * 128 + x]) << x << "," << y;
  // Exactly covered: the pixels around the quad stay black.
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(At(pixels, 9, 20 + i), 0xFF000000u);
    EXPECT_EQ(At(pixels, 138, 20 + i), 0xFF000000u);
    EXPECT_EQ(At(pixels, 10 + i, 19), 0xFF000000u);
    EXPECT_EQ(At(pixels, 10 + i, 148), 0xFF000000u);
  }
}

}  // namespace
}  // namespace gfx::testing
