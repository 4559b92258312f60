#include <gtest/gtest.h>

#include "gfx/device.h"
#include "render/frame_output.h"
#include "video/avi_reader.h"
#include "video/avi_recorder.h"
#include "video/clip_writer.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

uint32_t Top(int k) { return 0xFF000000u | (k * 20) << 16 | 0x40 << 8 | (255 - k * 20); }
uint32_t Bottom(int k) { return 0xFF000000u | 0x10 << 16 | (k * 25) << 8 | 0x80; }

// Frames drawn on the device reach the file in order, upright, the last one included: the
// read-back of each frame is collected while the next one is drawn, and at Flush.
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
    ASSERT_TRUE(recorder.Open(path.c_str(), 25, kWidth, kHeight, settings));
    EXPECT_EQ(recorder.Width(), kWidth);
    FrameOutput output;
    output.AddSink(&recorder);
    for (int k = 0; k < kFrames; ++k) {
      device->SetViewport({0, 0, kWidth, kHeight});
      device->Clear(gfx::kClearTarget, Bottom(k), 1.0f);
      device->SetViewport({0, 0, kWidth, kHeight / 2});
      device->Clear(gfx::kClearTarget, Top(k), 1.0f);
      output.Capture(*device);
      // Frame k is still being read back; frame k - 1 has reached the recorder.
      ASSERT_EQ(recorder.FrameIndex(), k);
      ASSERT_FALSE(recorder.Failed());
    }
    output.Flush();
    EXPECT_EQ(output.FramesCaptured(), kFrames);
    ASSERT_TRUE(recorder.Close());
    EXPECT_EQ(recorder.FrameIndex(), kFrames);
  }

  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 0));
  ASSERT_EQ(reader.FrameCount(), kFrames);
  std::vector<uint32_t> texels(kWidth * kHeight);
  for (int k = 0; k < kFrames; ++k) {
    ASSERT_TRUE(reader.CopyFrame(k, {reinterpret_cast<uint8_t*>(texels.data()), kWidth * 4, kWidth,
                                     kHeight, gfx::Format::kX8R8G8B8}));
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
  std::vector<uint8_t> pixels(640 * 480 * 4);
  EXPECT_FALSE(recorder.TakeFrame({pixels.data(), 640 * 4, 640, 480, 0}));
  FrameOutput output;
  output.AddSink(&recorder);
  output.Capture(*device);
  output.Flush();
  EXPECT_EQ(recorder.FrameIndex(), 0);
  EXPECT_FALSE(recorder.Failed());
}

// Records what it is handed.
class ProbeSink : public FrameSink {
 public:
  bool TakeFrame(const VideoFrame& frame) override {
    frames.push_back(frame);
    firstPixels.push_back(frame.bgra ? *reinterpret_cast<const uint32_t*>(frame.bgra) : 0u);
    return true;
  }
  void FrameLost(int64_t index) override { lost.push_back(index); }
  std::vector<VideoFrame> frames;
  std::vector<uint32_t> firstPixels;
  std::vector<int64_t> lost;
};

// Every sink receives the same read-back of each frame, numbered in capture order; a sink
// attached later sees only the frames captured while attached.
TEST(FrameOutputSinks, EachFrameIsReadBackOnceForEverySink) {
  gfx::DeviceDesc desc;
  desc.width = kWidth;
  desc.height = kHeight;
  std::unique_ptr<gfx::Device> device = gfx::Device::Create(desc);
  ASSERT_NE(device, nullptr);
  FrameOutput output;
  output.Capture(*device);  // no sinks: nothing read back, but the frame counts
  ProbeSink first, second;
  output.AddSink(&first);
  output.AddSink(&first);
  for (int k = 0; k < 3; ++k) {
    device->SetViewport({0, 0, kWidth, kHeight});
    device->Clear(gfx::kClearTarget, Top(k), 1.0f);
    output.Capture(*device);
    if (k == 0) {
      output.Flush();
      output.AddSink(&second);
    }
  }
  output.Flush();
  output.Flush();
  ASSERT_EQ(first.frames.size(), 3u);
  ASSERT_EQ(second.frames.size(), 2u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(first.frames[k].index, k + 1);
    EXPECT_EQ(first.frames[k].width, kWidth);
    EXPECT_EQ(first.frames[k].height, kHeight);
    EXPECT_EQ(first.frames[k].pitch, kWidth * 4);
    EXPECT_EQ(first.firstPixels[k] & 0xFFFFFF, Top(k) & 0xFFFFFF) << "frame " << k;
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(second.frames[k].index, first.frames[k + 1].index);
    EXPECT_EQ(second.frames[k].bgra, first.frames[k + 1].bgra) << "one read-back, shared";
    EXPECT_EQ(second.firstPixels[k], first.firstPixels[k + 1]);
  }
  EXPECT_TRUE(first.lost.empty());
  output.RemoveSink(&first);
  output.Capture(*device);
  output.Flush();
  EXPECT_EQ(first.frames.size(), 3u);
  EXPECT_EQ(second.frames.size(), 3u);
}

}  // namespace
