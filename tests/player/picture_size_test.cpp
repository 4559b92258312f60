// --size: the picture drawn for a frame size, the bars around it, the sizes refused before
// anything is written, and what the frames and video files written at a size hold.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/display_mode.h"
#include "common/video_frame.h"
#include "player/options.h"
#include "player/player_fixture.h"
#include "player/script_text.h"
#include "support/media_probe.h"

namespace {

namespace fs = std::filesystem;

TEST(PictureSize, TheLargestFourByThreePictureOfEvenSidesIsCentredInTheFrame) {
  struct Case {
    int frameWidth, frameHeight, width, height;
  } cases[] = {
      {640, 480, 640, 480},     {1440, 1080, 1440, 1080}, {2880, 2160, 2880, 2160},
      {1920, 1080, 1440, 1080}, {3840, 2160, 2880, 2160}, {1080, 1920, 1080, 810},
      {1280, 720, 960, 720},    {1366, 768, 1024, 768},   {720, 576, 720, 540},
      {1000, 750, 1000, 750},   {1002, 752, 1000, 750},
  };
  for (const Case& c : cases) {
    const DisplayMode mode = DisplayModeForFrame(c.frameWidth, c.frameHeight);
    EXPECT_EQ(mode.width, c.width) << c.frameWidth << "x" << c.frameHeight;
    EXPECT_EQ(mode.height, c.height) << c.frameWidth << "x" << c.frameHeight;
    EXPECT_EQ(mode.width * 3, mode.height * 4);
    EXPECT_EQ(mode.FrameWidth(), c.frameWidth);
    EXPECT_EQ(mode.FrameHeight(), c.frameHeight);
  }
  EXPECT_FLOAT_EQ(DisplayModeForFrame(1920, 1080).PixelScale(), 2.25f);
  // No --size: the 640 x 480 default, its frame the picture itself.
  PlayerOptions options;
  const DisplayMode defaults = OptionsDisplayMode(options);
  EXPECT_EQ(defaults.width, 640);
  EXPECT_EQ(defaults.height, 480);
  EXPECT_EQ(defaults.FrameWidth(), 640);
  EXPECT_EQ(defaults.FrameHeight(), 480);
}

TEST(PictureSize, TheFramerPutsThePictureBetweenBlackBars) {
  // A 4 x 2 picture in a 8 x 4 frame: two columns of bars each side, one row above and below.
  std::vector<uint8_t> picture(4 * 2 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i + 1);
  PictureFramer framer;
  for (int round = 0; round < 2; ++round) {
    const VideoFrame& frame = framer.Place({picture.data(), 16, 4, 2, 7}, 8, 4);
    ASSERT_EQ(frame.width, 8);
    ASSERT_EQ(frame.height, 4);
    EXPECT_EQ(frame.index, 7);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t* pixel = frame.bgra + y * frame.pitch + x * 4;
        const bool inPicture = y >= 1 && y < 3 && x >= 2 && x < 6;
        for (int c = 0; c < 4; ++c) {
          const uint8_t expected =
              inPicture ? picture[(y - 1) * 16 + (x - 2) * 4 + c] : (c == 3 ? 255 : 0);
          EXPECT_EQ(pixel[c], expected) << x << "," << y << " channel " << c;
        }
      }
    }
    // The second round reuses the bars with new picture bytes.
    for (uint8_t& byte : picture) byte = static_cast<uint8_t>(byte + 100);
  }
  // A frame of the picture's size is the picture, not a copy.
  EXPECT_EQ(framer.Place({picture.data(), 16, 4, 2, 0}, 4, 2).bgra, picture.data());
}

TEST(PictureSize, MemoryAndDeviceLimitsRefuseWithOneLine) {
  const DisplayMode hd = DisplayModeForFrame(1920, 1080);
  EXPECT_EQ(SizeRefusal(hd, "1920x1080", 16384, int64_t{8} << 30), "");
  EXPECT_EQ(SizeRefusal(hd, "1920x1080", 0, -1), "");  // nothing known: nothing refused
  const std::string device = SizeRefusal(hd, "1920x1080", 1024, int64_t{8} << 30);
  EXPECT_NE(device.find("larger than the graphics device draws (1024 pixels a side)"),
            std::string::npos)
      << device;
  const std::string memory = SizeRefusal(hd, "1920x1080", 16384, DrawingMemory(hd) - 1);
  EXPECT_NE(memory.find("MiB of memory"), std::string::npos) << memory;
  for (const std::string& line : {device, memory}) {
    EXPECT_EQ(line.rfind("--size 1920x1080", 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  // The estimate grows with both areas.
  EXPECT_GT(DrawingMemory(hd), DrawingMemory(DisplayModeForFrame(1440, 1080)));
  EXPECT_GT(DrawingMemory(DisplayModeForFrame(1440, 1080)), DrawingMemory(DisplayMode{}));
}

// The player program on a small performance: a colour, then an image over it, 3 s long.
class SizeRun : public PlayerProgramRun {
 protected:
  void SetUp() override {
    PlayerProgramRun::SetUp();
    WriteShow("0 LOAD_FX file=\"sky.xml\"\n"
              "0 LOAD_FX file=\"tiles.xml\"\n"
              "0 PLACE_ON_LAYER layer=0 id=0\n"
              "0 PLACE_ON_LAYER layer=1 id=1\n"
              "3 FADE_OUT_LAYER layer=1\n");
  }
  // The one frame of a still at `size`.
  DecodedPicture Still(const std::string& size, const std::string& name) {
    const fs::path still = dir_ / (name + ".png");
    EXPECT_EQ(Run("--size " + size + " --frame 2 -o " + still.string()), 0);
    std::vector<DecodedPicture> pictures = DecodeVideo(still.string());
    return pictures.size() == 1 ? pictures[0] : DecodedPicture();
  }
};

TEST_F(SizeRun, BadSizesEndWithOneLineAndWriteNothing) {
  std::vector<std::string> sizes = {
      "0x0",     "0x480",       "-640x480", "640x",        "x480",       "640*480", "640x480x2",
      "640 480", "1921x1080",   "640x481",  "abc",         "",           "320x100", "100x100",
      "1e3x768", "99999x99999", "20000x15000"};
  // Within the device's limits on most machines, but beyond their memory.
  const DisplayMode huge = DisplayModeForFrame(16384, 12288);
  if (AvailableMemory() >= 0 && DrawingMemory(huge) > AvailableMemory())
    sizes.push_back("16384x12288");
  const fs::path video = dir_ / "out.avi";
  for (const std::string& size : sizes) {
    std::string said;
    EXPECT_EQ(Run("--size '" + size + "' --render " + video.string() + " --dump-frames " +
                      (dir_ / "dump").string(),
                  &said),
              2)
        << size << "\n"
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("--size"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(video)) << size;
    EXPECT_FALSE(fs::exists(dir_ / "dump")) << size;
  }
}

// 1920 x 1080: a 1440 x 1080 picture between 240 columns of black on each side; a 4:3 size is
// the picture alone. The image fills the picture, so its edge columns are not black.
TEST_F(SizeRun, WideFramesGetBarsAndFourByThreeFramesNone) {
  const DecodedPicture wide = Still("1920x1080", "wide");
  ASSERT_EQ(wide.width, 1920);
  ASSERT_EQ(wide.height, 1080);
  ASSERT_EQ(wide.rgb.size(), size_t{1920} * 1080 * 3);
  auto column = [](const DecodedPicture& picture, int x) {
    uint64_t sum = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int c = 0; c < 3; ++c) sum += picture.rgb[(size_t{1} * y * picture.width + x) * 3 + c];
    return sum;
  };
  uint64_t bars = 0;
  for (int x = 0; x < 240; ++x) bars += column(wide, x) + column(wide, 1919 - x);
  EXPECT_EQ(bars, 0u);
  EXPECT_GT(column(wide, 240), 0u);
  EXPECT_GT(column(wide, 1679), 0u);
  const DecodedPicture tall = Still("1080x1920", "tall");
  ASSERT_EQ(tall.width, 1080);
  ASSERT_EQ(tall.height, 1920);
  // 1080 x 810 in the middle: 555 rows of bars above and below.
  auto row = [](const DecodedPicture& picture, int y) {
    uint64_t sum = 0;
    for (int x = 0; x < picture.width * 3; ++x) sum += picture.rgb[size_t{1} * y * picture.width * 3 + x];
    return sum;
  };
  EXPECT_EQ(row(tall, 0) + row(tall, 554) + row(tall, 1365) + row(tall, 1919), 0u);
  EXPECT_GT(row(tall, 555), 0u);
  EXPECT_GT(row(tall, 1364), 0u);
  const DecodedPicture square = Still("1280x960", "square");
  ASSERT_EQ(square.width, 1280);
  ASSERT_EQ(square.height, 960);
  EXPECT_GT(column(square, 0), 0u);
  EXPECT_GT(column(square, 1279), 0u);
  EXPECT_GT(row(square, 0), 0u);
  EXPECT_GT(row(square, 959), 0u);
}

// A video file at a size: the frame's size, and the colour description of its size (BT.709 for
// high definition, BT.601 below, limited range either way).
TEST_F(SizeRun, VideoFilesAreTheFrameSizeAndDescribeTheirColour) {
  struct Case {
    const char* size;
    const char* file;
    const char* width;
    const char* height;
    const char* colourSpace;
  } cases[] = {
      {"1920x1080", "hd.mp4", "1920", "1080", "bt709"},
      {"", "sd.mp4", "640", "480", "smpte170m"},
  };
  for (const Case& c : cases) {
    const fs::path video = dir_ / c.file;
    const std::string size = *c.size ? std::string("--size ") + c.size + " " : "";
    std::string said;
    ASSERT_EQ(Run(size + "--frames 3 --no-audio --render " + video.string(), &said), 0) << said;
    std::map<std::string, std::string> stream = ProbeStreamEntries(video.string(), "v:0");
    EXPECT_EQ(stream["width"], c.width);
    EXPECT_EQ(stream["height"], c.height);
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["color_range"], "tv");
    EXPECT_EQ(stream["color_space"], c.colourSpace);
    EXPECT_EQ(stream["color_primaries"], c.colourSpace);
    EXPECT_EQ(stream["color_transfer"], c.colourSpace);
  }
  // The lossless default takes the size as well.
  const fs::path lossless = dir_ / "hd.avi";
  ASSERT_EQ(Run("--size 1920x1080 --frames 2 --no-audio --render " + lossless.string()), 0);
  std::vector<DecodedPicture> frames = DecodeVideo(lossless.string());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].width, 1920);
  EXPECT_EQ(frames[0].height, 1080);
}

}  // namespace
