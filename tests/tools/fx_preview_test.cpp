// ferrowane-fx draw on post-processing effects written as public samples write them: the image
// given with --texture reaches the samplers through the effects' texture parameters, the
// player's constants (INVSCREENW/H, TIME, WAVE) have the values the player would give them, and
// the picture matches each effect's formula computed here from the same image. A video of
// several frames shows TIME advancing. ferrowane-fx check lists what the player binds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/image.h"
#include "install_paths.h"
#include "video/avi_reader.h"

namespace fs = std::filesystem;

namespace {

// The scene's size is also the size Draw expects of every output PNG: it reads back kWidth x
// kHeight pixels, and Expect indexes rows by kWidth.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Channels are kept as doubles, so expected values from a formula are not rounded before
// EXPECT_NEAR compares them.
struct Rgb {
  double r, g, b;  // 0..255
};

// The scene: a colour gradient on the left half, flat grey top right, flat orange bottom right.
Rgb Scene(int x, int y) {
  // Coordinates are clamped first, so a Sobel tap past the border reads the nearest edge pixel;
  // for example, Scene(-1, 0) gives the same colour as Scene(0, 0).
  x = std::clamp(x, 0, kWidth - 1);
  y = std::clamp(y, 0, kHeight - 1);
  // The gradient uses integer division, so each value is truncated before it becomes a double: at
  // x = 160 red is 40800 / 319 = 127, and at y = 479 blue is 255 - 255 = 0.
  if (x < 320) return {static_cast<double>(x * 255 / 319), 128.0, 255.0 - y * 255 / 479};
  if (y < 240) return {204, 204, 204};
  return {200, 100, 50};
}

// Returns 0..1. The weights add up to 1, so the flat grey 204 gives 204 / 255 = 0.8.
double Luma(const Rgb& c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255.0; }

class FxPreview : public ::testing::Test {
 protected:
  // Runs once for the suite. It creates one device, kept as a raw pointer and deleted in
  // TearDownTestSuite. It also writes both input PNGs into a folder named after the process id, so
  // every test reads the same images.
  static void SetUpTestSuite() {
    device_ = gfx::Device::Create(gfx::DeviceDesc{}).release();
    directory_ = fs::temp_directory_path() / ("fw_fx_preview_" + std::to_string(::getpid()));
    fs::create_directories(directory_);
    // The scene is stored as BGRA bytes, blue first, with opaque alpha. Scene already yields whole
    // numbers, so the casts lose nothing.
    std::vector<uint8_t> bgra(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        Rgb c = Scene(x, y);
        uint8_t* p = &bgra[(y * kWidth + x) * 4];
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
        p[3] = 255;
      }
    }
    gfx::WritePng((directory_ / "scene.png").string(), bgra.data(), kWidth, kHeight, kWidth * 4);
    // A 4 x 4 image with a row pitch of 16 bytes, used only by the named-texture test.
    const uint8_t flat[4 * 4 * 4] = {
        0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20,
        0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40,
        0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0,
        0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF,
        0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF, 0x20, 0x40, 0xC0, 0xFF};
    gfx::WritePng((directory_ / "flat.png").string(), flat, 4, 4, 16);
  }
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  static std::string Tool() { return std::string(FERROWANE_BINARY_DIR) + "/ferrowane-fx"; }
  static std::string Effect(const char* name) {
    return std::string(FERROWANE_DATA_DIR) + "/../tests/shaders/data/postprocess/" + name;
  }

  // Runs `draw` and returns the PNG's pixels as 0xAARRGGBB, top row first.
  std::vector<uint32_t> Draw(const char* effect, const std::string& options) {
    // Each output is named after its effect, so a second Draw of the same effect replaces the
    // first PNG, as the bloom test relies on.
    std::string out = (directory_ / (std::string(effect) + ".png")).string();
    std::string command = Tool() + " draw " + Effect(effect) + " --texture " +
                          (directory_ / "scene.png").string() + " " + options + " -o " + out +
                          " 2>/dev/null";
    // The tool's error stream is discarded; a nonzero status is reported together with the full
    // command line.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> pixels;
    // If the device could not be made or the PNG is missing or empty, an empty vector comes back,
    // and Expect's size assertion then fails each check instead of reading out of range.
    if (!device_ || data.empty()) return pixels;
    // The PNG is decoded by loading it as a texture and locking it. Rows are copied one by one
    // because the locked pitch can be wider than kWidth x 4 bytes.
    auto texture = gfx::CreateTextureFromImage(*device_, data.data(), data.size());
    gfx::LockedRect locked;
    if (!texture || !texture->Lock(nullptr, &locked)) return pixels;
    pixels.resize(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                  kWidth * 4);
    texture->Unlock();
    return pixels;
  }

  // Alpha is ignored. The ASSERT_EQ on the size returns only from this helper, so the calling test
  // goes on to its other points.
  static void Expect(const std::vector<uint32_t>& pixels, int x, int y, const Rgb& want,
                     double tolerance) {
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth * kHeight));
    uint32_t p = pixels[y * kWidth + x];
    EXPECT_NEAR((p >> 16) & 0xFF, want.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR((p >> 8) & 0xFF, want.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(p & 0xFF, want.b, tolerance) << "blue at " << x << "," << y;
  }

  static gfx::Device* device_;
  static fs::path directory_;
};

gfx::Device* FxPreview::device_ = nullptr;
fs::path FxPreview::directory_;

TEST_F(FxPreview, MonochromeIsTheLuminanceOfTheImage) {
  auto pixels = Draw("monochrome.fx", "");
  // The points cover the gradient, both flat areas and the two corner pixels.
  for (auto [x, y] :
       {std::pair{10, 10}, {200, 300}, {319, 479}, {320, 0}, {500, 100}, {639, 479}}) {
    double l = std::min(255.0, Luma(Scene(x, y)) * 255.0);
    Expect(pixels, x, y, {l, l, l}, 1.5);
  }
}

// --texture NAME=IMAGE binds one parameter and wins over the image for all of them.
TEST_F(FxPreview, NamedTextureGoesToItsParameter) {
  // Draw still passes scene.png for all parameters. Expecting the flat colour's luma on both the
  // gradient and the orange area shows that the named binding wins for SceneTexture.
  const std::string named = "--texture SceneTexture=" + (directory_ / "flat.png").string();
  auto pixels = Draw("monochrome.fx", named);
  const double l = Luma({0xC0, 0x40, 0x20}) * 255.0;
  for (auto [x, y] : {std::pair{10, 10}, {500, 400}}) Expect(pixels, x, y, {l, l, l}, 1.5);
}

TEST_F(FxPreview, EdgeDetectionIsTheSobelMagnitudeOneScreenPixelApart) {
  auto pixels = Draw("edge_detect.fx", "");
  // Sobel of the luma at one-pixel offsets. On the flat grey at (500, 100) every tap is 0.8, so gx
  // = gy = 0 and the expected value is black.
  auto sobel = [](int x, int y) {
    auto l = [&](int dx, int dy) { return Luma(Scene(x + dx, y + dy)); };
    double gx = (l(1, -1) + 2 * l(1, 0) + l(1, 1)) - (l(-1, -1) + 2 * l(-1, 0) + l(-1, 1));
    double gy = (l(-1, 1) + 2 * l(0, 1) + l(1, 1)) - (l(-1, -1) + 2 * l(0, -1) + l(1, -1));
    double e = std::min(1.0, std::sqrt(gx * gx + gy * gy)) * 255.0;
    return Rgb{e, e, e};
  };
  // The points straddle the x = 319/320 seam and the y = 239/240 seam, where the edge response is
  // strongest, and include both corners, where the taps are clamped.
  for (auto [x, y] : {std::pair{100, 100},
                      {319, 100},
                      {320, 100},
                      {321, 100},
                      {500, 239},
                      {500, 240},
                      {500, 300},
                      {0, 0},
                      {639, 479}})
    Expect(pixels, x, y, sobel(x, y), 2.0);
}

TEST_F(FxPreview, BloomAddsTheBrightPartOverTheThreshold) {
  auto pixels = Draw("bloom.fx", "");
  // On flat areas every tap reads the pixel's own colour.
  auto bloom = [](const Rgb& c) {
    auto channel = [](double v) {
      // Worked case, orange (200, 100, 50): red gives bright = (0.784 - 0.5) / 0.5 = 0.569, then
      // 0.784 + 0.284 = 1.07, which is clamped to 255. Green and blue are under half, so they stay
      // 100 and 50. Grey 204 clamps to 255 in every channel.
      double bright = std::max(v / 255.0 - 0.5, 0.0) / 0.5;
      return std::min(1.0, v / 255.0 + bright * 0.5) * 255.0;
    };
    return Rgb{channel(c.r), channel(c.g), channel(c.b)};
  };
  Expect(pixels, 500, 100, bloom(Scene(500, 100)), 1.5);
  Expect(pixels, 500, 400, bloom(Scene(500, 400)), 1.5);
  // Changing a parameter with --set changes the formula's constant.
  pixels = Draw("bloom.fx", "--set BloomIntensity=0.1");
  // With intensity 0.1, red is 200 + 25.5 x 0.569 = 214.5. Green and blue are below the threshold
  // and stay unchanged.
  Expect(pixels, 500, 400, {std::min(255.0, 200 + 255 * 0.1 * (200 / 255.0 - 0.5) / 0.5), 100, 50},
         1.5);
}

TEST_F(FxPreview, TelevisionDarkensEveryOtherRowWithTimeAndWave) {
  const float time = 0.3f, wave = 0.4f;
  auto pixels = Draw("tv_scanlines.fx", "--time 0.3 --wave 0.4,0,0,0,0,0");
  // With TIME 0.3, sin(6) = -0.279, so flicker = 1 - 0.1 x 0.360 = 0.964. WAVE 0.4 adds a factor
  // of 1.2, so even rows scale by 1.157 and odd rows by 0.578, clamped to 255.
  const double flicker = 1.0 - 0.1 * (0.5 + 0.5 * std::sin(time * 20.0));
  for (int y : {400, 401, 100, 101}) {
    const double scanline = y % 2 ? 0.5 : 1.0;
    for (int x : {100, 500}) {
      Rgb c = Scene(x, y);
      double k = scanline * flicker * (1.0 + wave * 0.5);
      Expect(pixels, x, y,
             {std::min(255.0, c.r * k), std::min(255.0, c.g * k), std::min(255.0, c.b * k)}, 1.5);
    }
  }
}

// Five frames at 10 fps from TIME 0.3: the flicker follows TIME, frame by frame.
TEST_F(FxPreview, FramesMakeAVideoWithTimeAdvancing) {
  std::string out = (directory_ / "tv.avi").string();
  std::string command = Tool() + " draw " + Effect("tv_scanlines.fx") + " --texture " +
                        (directory_ / "scene.png").string() +
                        " --time 0.3 --frames 5 --fps 10 -o " + out + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  AviReader reader;
  ASSERT_TRUE(reader.Open(out.c_str(), 32));
  ASSERT_EQ(reader.FrameCount(), 5);
  std::vector<uint8_t> frame(kWidth * kHeight * 4);
  // The frame buffer is wrapped as an X8R8G8B8 rectangle, so in memory each pixel is blue, green,
  // red, pad, and p[2] is red.
  gfx::LockedRect rect{frame.data(), kWidth * 4, kWidth, kHeight, gfx::Format::kX8R8G8B8};
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(reader.CopyFrame(k, rect));
    // Row 200 of the picture (an even row) lands in buffer row 279: rows come bottom first.
    const uint8_t* p = &frame[(kHeight - 1 - 200) * kWidth * 4 + 500 * 4];
    // Frame k is drawn at TIME 0.3 + k / 10 at 10 fps; for k = 2 that is 0.5, sin(10) = -0.544 and
    // flicker = 0.977. Row 200 is even and no --wave is given, so the expectation has no scanline
    // or wave factor.
    const double flicker = 1.0 - 0.1 * (0.5 + 0.5 * std::sin((0.3 + k / 10.0) * 20.0));
    EXPECT_NEAR(p[2], 204 * flicker, 6.0) << "frame " << k;  // lossy compression
  }
}

TEST_F(FxPreview, CheckListsBoundAndUnboundParameters) {
  std::string out = (directory_ / "check.txt").string();
  // Only the listing is checked, by text fragments: two parameters the player binds, TIME among
  // them, and five it does not.
  std::string command = Tool() + " check " + Effect("tv_scanlines.fx") + " > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("technique Television"), std::string::npos) << text;
  EXPECT_NE(text.find("parameters the player binds: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("float Time : TIME  <- TIME"), std::string::npos) << text;
  EXPECT_NE(text.find("parameters the player does not bind: 5"), std::string::npos) << text;
  EXPECT_NE(text.find("texture SceneTexture"), std::string::npos) << text;
}

}  // namespace
