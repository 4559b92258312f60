// Image files into textures, and text.

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx_fixture.h"
#include "common/log.h"

namespace gfx::testing {
namespace {

// Fixture that adds helpers for the image tests: temporary file paths, whole-file reads, and a
// copy of a texture's top mip level.
class ImageTest : public DeviceTest {
 protected:
  // Binary mode keeps the encoded bytes untranslated, so the decoder gets exactly what the writer
  // produced.
  static std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The same name always gives the same path, so each case must remove its file before the next
  // case writes one.
  std::string TempPath(const char* name) {
    return ::testing::TempDir() + "ferrowane_gfx_" + name;
  }
  // Locks the whole top level read-only and copies it row by row, because the locked pitch may be
  // wider than Width() * 4. Four bytes per texel are assumed, so this only suits 32-bit formats.
  std::vector<uint32_t> Level0(Texture* texture) {
    std::vector<uint32_t> out(texture->Width() * texture->Height());
    LockedRect locked;
    EXPECT_TRUE(texture->Lock(nullptr, &locked, kLockReadOnly));
    for (int y = 0; y < texture->Height(); ++y)
      std::memcpy(&out[y * texture->Width()],
                  static_cast<uint8_t*>(locked.bits) + y * locked.pitch, texture->Width() * 4);
    texture->Unlock();
    return out;
  }
};

// 6 x 4 pixels, RGBA bytes, every pixel distinct.
std::vector<uint8_t> Pattern(int channels) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // With channels 3 the alpha byte is dropped. Example: x = 5, y = 3 gives {200, 180, 150,
      // 165}, and every value stays inside 0..255.
      uint8_t px[4] = {static_cast<uint8_t>(40 * x), static_cast<uint8_t>(60 * y),
                       static_cast<uint8_t>(200 - 10 * x), static_cast<uint8_t>(255 - 30 * y)};
      rgba.insert(rgba.end(), px, px + channels);
    }
  return rgba;
}

// Packs the same values as Pattern in A, R, G, B order, with alpha forced to 255 for three-channel
// files. Example: x = 5, y = 3 with alpha gives 0xA5C8B496.
uint32_t PatternArgb(int x, int y, bool alpha) {
  uint32_t a = alpha ? static_cast<uint32_t>(255 - 30 * y) : 255u;
  return a << 24 | static_cast<uint32_t>(40 * x) << 16 | static_cast<uint32_t>(60 * y) << 8 |
         static_cast<uint32_t>(200 - 10 * x);
}

TEST_F(ImageTest, LosslessFilesDecodeToTheirPixelsWithAFullMipChain) {
  // The PNG writer also needs a row stride, so lambdas pass w * c. The BMP and TGA writers already
  // fit the five-argument pointer type.
  struct {
    const char* name;
    int channels;
    int (*write)(const char*, int, int, int, const void*);
  } cases[] = {
      {"rgba.png", 4,
       [](const char* f, int w, int h, int c, const void* d) {
         return stbi_write_png(f, w, h, c, d, w * c);
       }},
      {"rgb.png", 3,
       [](const char* f, int w, int h, int c, const void* d) {
         return stbi_write_png(f, w, h, c, d, w * c);
       }},
      {"rgb.bmp", 3, stbi_write_bmp},
      {"rgba.tga", 4, stbi_write_tga},
      {"rgb.tga", 3, stbi_write_tga},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath(c.name);
    auto pixels = Pattern(c.channels);
    ASSERT_TRUE(c.write(path.c_str(), 6, 4, c.channels, pixels.data()));
    auto bytes = ReadFile(path);
    // The file is deleted before decoding, so decoding works only from the bytes held in memory.
    std::remove(path.c_str());
    ImageInfo info;
    auto texture = CreateTextureFromImage(device(), bytes.data(), bytes.size(), &info);
    ASSERT_NE(texture, nullptr);
    const bool alpha = c.channels == 4;
    EXPECT_EQ(info.width, 6);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(info.format, alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8);
    // Each level halves both sides with a floor and a minimum of 1: 6x4, 3x2, 1x1.
    EXPECT_EQ(texture->Levels(), 3);  // 6x4, 3x2, 1x1
    auto level0 = Level0(texture.get());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(level0[y * 6 + x], PatternArgb(x, y, alpha));
  }
}

TEST_F(ImageTest, JpegDecodesCloseToItsColours) {
  // Left half red-ish, right half blue-ish. JPEG is lossy, so the checks allow a tolerance of 8
  // and sample pixels well away from the edge at column 16.
  std::vector<uint8_t> rgb(32 * 32 * 3);
  for (int i = 0; i < 32 * 32; ++i) {
    bool left = (i % 32) < 16;
    rgb[i * 3 + 0] = left ? 230 : 20;
    rgb[i * 3 + 1] = 40;
    rgb[i * 3 + 2] = left ? 30 : 220;
  }
  std::string path = TempPath("picture.jpg");
  ASSERT_TRUE(stbi_write_jpg(path.c_str(), 32, 32, 3, rgb.data(), 95));
  auto bytes = ReadFile(path);
  std::remove(path.c_str());
  ImageInfo info;
  auto texture = CreateTextureFromImage(device(), bytes.data(), bytes.size(), &info);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(info.format, Format::kX8R8G8B8);
  auto level0 = Level0(texture.get());
  // Row 8, columns 4 and 28.
  uint32_t left = level0[8 * 32 + 4], right = level0[8 * 32 + 28];
  EXPECT_NEAR(Channel(left, 16), 230, 8);
  EXPECT_NEAR(Channel(left, 0), 30, 8);
  EXPECT_NEAR(Channel(right, 16), 20, 8);
  EXPECT_NEAR(Channel(right, 0), 220, 8);
  EXPECT_EQ(Channel(left, 24), 255);
}

// Writes a 128-byte header: a 4-byte tag, then fields at offsets counted from byte 4. Height goes
// at +8, width at +12 and the level count at +24. The pixel format block starts at +72 with size
// 32, followed by flags, the four-character code, bit count and the R, G, B and A masks.
std::vector<uint8_t> DdsHeader(int w, int h, int levels, uint32_t pfFlags, uint32_t fourCc,
                               uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  std::vector<uint8_t> out(128, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
  put(0, 0x20534444);
  put(4, 124);
  put(4 + 4, 0x1007);
  put(4 + 8, h);
  put(4 + 12, w);
  put(4 + 24, levels);
  put(4 + 72, 32);
  put(4 + 76, pfFlags);
  put(4 + 80, fourCc);
  put(4 + 84, bits);
  put(4 + 88, r);
  put(4 + 92, g);
  put(4 + 96, b);
  put(4 + 100, a);
  return out;
}

TEST_F(ImageTest, DdsFilesKeepTheirFormat) {
  // Uncompressed A8R8G8B8, one level stored: the chain is generated.
  auto dds = DdsHeader(4, 2, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  for (int i = 0; i < 8; ++i) {
    // Texel i is 0x80000000 | i * 0x102030. For example, index 5, which is row 1, column 1 of the
    // 4x2 image, holds 0x8050A0F0.
    uint32_t texel = 0x80000000u | static_cast<uint32_t>(i * 0x102030);
    dds.insert(dds.end(), reinterpret_cast<uint8_t*>(&texel), reinterpret_cast<uint8_t*>(&texel) + 4);
  }
  ImageInfo info;
  auto texture = CreateTextureFromImage(device(), dds.data(), dds.size(), &info);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(info.format, Format::kA8R8G8B8);
  // 4x2, 2x1, 1x1.
  EXPECT_EQ(texture->Levels(), 3);
  EXPECT_EQ(Level0(texture.get())[5], 0x80000000u | 5 * 0x102030u);

  // DXT1: one 4x4 block, colour 0 pure red, colour 1 pure blue, every index 0.
  auto dxt = DdsHeader(4, 4, 1, 0x4, static_cast<uint32_t>(Format::kDxt1), 0, 0, 0, 0, 0);
  // RGB565 colours are stored little-endian: 0xF800 sets all the red bits and 0x001F all the blue
  // bits. Because colour 0 is the larger value, the block is opaque, and index 0 selects red
  // everywhere.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  dxt.insert(dxt.end(), block, block + 8);
  auto compressed = CreateTextureFromImage(device(), dxt.data(), dxt.size(), &info);
  ASSERT_NE(compressed, nullptr);
  EXPECT_EQ(info.format, Format::kDxt1);
  ShowTexture(compressed.get());
  DrawQuad(0, 0, 4, 4);
  // Samples the middle of the drawn 4x4 quad.
  EXPECT_EQ(At(ReadBack(), 2, 2), 0xFFFF0000u);

  // Truncated data and garbage are refused with a message.
  LogCaptureBegin();
  // One byte short of the header plus the 8-byte block.
  EXPECT_EQ(CreateTextureFromImage(device(), dxt.data(), dxt.size() - 1), nullptr);
  const uint8_t garbage[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Eight set bytes, then zeros: neither a DDS header nor any decodable image.
  EXPECT_EQ(CreateTextureFromImage(device(), garbage, sizeof garbage), nullptr);
  std::string log = LogCaptureEnd();
  EXPECT_NE(log.find("ERR: DDS file is truncated"), std::string::npos);
  EXPECT_NE(log.find("ERR: Image can't be decoded"), std::string::npos);
}

class FontTest : public DeviceTest {};

TEST_F(FontTest, ArialResolvesToAMetricCompatibleFace) {
  auto font = Font::Create(device(), "Arial", 16, false, false);
  ASSERT_NE(font, nullptr);
  // The resolved file path must name the face that replaces the requested family.
  EXPECT_NE(font->FilePath().find("Liberation"), std::string::npos) << font->FilePath();
  auto bold = Font::Create(device(), "Arial", 16, true, false);
  ASSERT_NE(bold, nullptr);
  EXPECT_NE(bold->FilePath().find("Bold"), std::string::npos) << bold->FilePath();
}

TEST_F(FontTest, TextIsDrawnInItsColourInsideTheRectangleAndStatesSurvive) {
  auto font = Font::Create(device(), "Arial", 20, false, false);
  ASSERT_NE(font, nullptr);
  // Non-default states are set before drawing so that the checks after DrawText can show it
  // restores them.
  device().SetRenderState(RenderState::kCullMode, kCullClockwise);
  device().SetTextureStageState(0, StageState::kColorOp, kOpAddSigned);
  Rect area{50, 40, 640, 480};
  // Returns 20 for one line of text at size 20; an empty string returns 0, as checked at the end.
  EXPECT_EQ(font->DrawText("Hello, Wg", area, 0xFFFF0000), 20);
  auto pixels = ReadBack();
  int lit = 0, full = 0, minX = 640, maxX = 0, minY = 480, maxY = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint32_t p = At(pixels, x, y);
      // Pixels that are black in RGB count as untouched background.
      if ((p & 0xFFFFFF) == 0) continue;
      ++lit;
      // Drawn in pure red, so even partly covered edge pixels may vary only in the red byte.
      EXPECT_EQ(p & 0x00FFFF, 0u) << "only red at " << x << "," << y;
      // Counts pixels whose red byte reaches 255, which means full coverage.
      full += Channel(p, 16) == 255;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  EXPECT_GT(lit, 100);
  EXPECT_GT(full, 20) << "glyph stems are fully covered";
  // Left- and top-aligned: ink starts near the corner and stays within one 20-pixel line.
  EXPECT_GE(minX, 50);
  EXPECT_LE(minX, 53);
  EXPECT_GE(minY, 40);
  EXPECT_LE(maxY, 60);
  EXPECT_GT(maxX, 120);
  EXPECT_EQ(device().GetRenderState(RenderState::kCullMode), static_cast<uint32_t>(kCullClockwise));
  EXPECT_EQ(device().GetTextureStageState(0, StageState::kColorOp),
            static_cast<uint32_t>(kOpAddSigned));
  EXPECT_EQ(device().GetTexture(0), nullptr);

  // A narrow rectangle clips; empty text draws nothing.
  device().Clear(kClearTarget, 0xFF000000, 1.0f);
  // The right edge is 60, so every column from 60 onward must keep the clear colour.
  font->DrawText("Hello, world", {50, 40, 60, 60}, 0xFFFFFFFF);
  pixels = ReadBack();
  for (int y = 0; y < 480; ++y)
    for (int x = 60; x < 640; ++x) ASSERT_EQ(At(pixels, x, y), 0xFF000000u);
  EXPECT_EQ(font->DrawText("", area, 0xFFFFFFFF), 0);
}

}  // namespace
}  // namespace gfx::testing
