#include <gtest/gtest.h>

#include "gfx/device.h"
#include "video/avi_reader.h"
#include "video/avi_recorder.h"
#include "video/clip_writer.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

uint32_t Top(int k) { return 0xFF000000u | (k * 20) << 16 | 0x40 << 8 | (255 - k * 20); }
uint32_t Bottom(int k) { return 0xFF000000u | 0x10 << 16 | (k * 25) << 8 | 0x80; }

// Frames drawn on the device reach the file in order, upright, the last one included: the
// read-back of each frame is collected while the next one is drawn, and at Close.
TEST(RecorderDevice, BackBufferFramesArriveInOrderThroughTheAsynchronousReadBack) {
  gfx::DeviceDesc desc;
  desc.width = kWidth;
  desc.height = kHeight;
  std::unique_ptr<gfx::Device> device = gfx::Device::Create(desc);
  ASSERT_NE(device, nullptr) << "no headless OpenGL device";

  const std::string path = TempPath("device.avi");
  constexpr int kFrames = 7;
  {
    AviRecorder recorder;
    RecorderSettings settings;
    settings.codec = "rawvideo";
    ASSERT_TRUE(recorder.Open(*device, path.c_str(), 25, settings));
    EXPECT_EQ(recorder.Width(), kWidth);
    for (int k = 0; k < kFrames; ++k) {
      device->SetViewport({0, 0, kWidth, kHeight});
      device->Clear(gfx::kClearTarget, Bottom(k), 1.0f);
      device->SetViewport({0, 0, kWidth, kHeight / 2});
      device->Clear(gfx::kClearTarget, Top(k), 1.0f);
      ASSERT_TRUE(recorder.WriteFrame(*device));
    }
    ASSERT_TRUE(recorder.Close());
    EXPECT_EQ(recorder.FrameIndex(), kFrames);
  }

  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 0));
  ASSERT_EQ(reader.FrameCount(), kFrames);
  std::vector<uint32_t> texels(kWidth * kHeight);
  for (int k = 0; k < kFrames; ++k) {
    ASSERT_TRUE(reader.CopyFrame(k, {reinterpret_cast<uint8_t*>(texels.data()), kWidth * 4, kWidth,
                                     kHeight, TEXEL_X8R8G8B8}));
    // Texture rows hold the picture bottom row first.
    EXPECT_EQ(texels[0] & 0xFFFFFF, Bottom(k) & 0xFFFFFF) << "frame " << k;
    EXPECT_EQ(texels[(kHeight - 1) * kWidth] & 0xFFFFFF, Top(k) & 0xFFFFFF) << "frame " << k;
  }
}

TEST(RecorderDevice, ABackBufferOfAnotherSizeIsRefused) {
  std::unique_ptr<gfx::Device> device = gfx::Device::Create(gfx::DeviceDesc{});
  ASSERT_NE(device, nullptr);
  AviRecorder recorder;
  ASSERT_TRUE(recorder.Open(TempPath("sized.avi").c_str(), 25, kWidth, kHeight, {}));
  EXPECT_FALSE(recorder.WriteFrame(*device));
  EXPECT_EQ(recorder.FrameIndex(), 0);
}

}  // namespace
