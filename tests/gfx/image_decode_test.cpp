// Image files decoded into pixels, without a device: each format's variants, the size limits
// and damaged files. The files are written here, from one pattern, by libpng, libjpeg and byte
// by byte for BMP and TGA.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// jpeglib.h uses FILE and size_t without including their headers.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/log.h"
#include "gfx/image.h"

namespace gfx::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 5;
constexpr int kHeight = 3;

struct Rgba {
  uint8_t r, g, b, a;
};

// Every pixel distinct in each channel; values whose top five bits, repeated, give them back,
// so that 5-bit formats hold them exactly.
Rgba Pattern(int x, int y) {
  auto five = [](int v) { return static_cast<uint8_t>(v << 3 | v >> 2); };
  return {five(6 * x + 1), five(9 * y + 2), five(30 - 5 * x),
          static_cast<uint8_t>(250 - 40 * y - 7 * x)};
}
uint8_t Grey(int x, int y) { return static_cast<uint8_t>(17 * x + 60 * y); }

void PutU16(Bytes& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

// ---- PNG -----------------------------------------------------------------------------------

struct PngSpec {
  int depth;
  int colourType;
  bool interlaced = false;
  bool transparentPalette = false;
};

// One sample of the pattern as the PNG stores it.
void PutPngPixel(Bytes& row, const PngSpec& spec, int x, int y) {
  const Rgba c = Pattern(x, y);
  const uint8_t g = Grey(x, y);
  auto put = [&](uint8_t v) {
    row.push_back(v);
    if (spec.depth == 16) row.push_back(0x7F);  // the low byte, dropped by the decoder
  };
  switch (spec.colourType) {
    case PNG_COLOR_TYPE_RGB_ALPHA:
      put(c.r), put(c.g), put(c.b), put(c.a);
      break;
    case PNG_COLOR_TYPE_RGB:
      put(c.r), put(c.g), put(c.b);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      put(g), put(c.a);
      break;
    case PNG_COLOR_TYPE_GRAY:
      put(g);
      break;
  }
}

Bytes EncodePng(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, spec.depth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<Bytes> rows(kHeight);
  if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Entry i is the pattern's pixel i; the first two entries half and fully transparent.
    png_color palette[kWidth * kHeight];
    png_byte alpha[2] = {128, 0};
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const Rgba c = Pattern(i % kWidth, i / kWidth);
      palette[i] = {c.r, c.g, c.b};
    }
    png_set_PLTE(png, info, palette, kWidth * kHeight);
    if (spec.transparentPalette) png_set_tRNS(png, info, alpha, 2, nullptr);
  }
  for (int y = 0; y < kHeight; ++y) {
    if (spec.colourType == PNG_COLOR_TYPE_PALETTE) {
      rows[y].assign((kWidth * spec.depth + 7) / 8, 0);
      for (int x = 0; x < kWidth; ++x) {
        const int bit = x * spec.depth;
        rows[y][bit / 8] |= (y * kWidth + x) << (8 - spec.depth - bit % 8);
      }
    } else if (spec.depth == 1) {
      rows[y].assign(1, 0);
      for (int x = 0; x < kWidth; ++x) rows[y][0] |= ((x + y) & 1) << (7 - x);
    } else {
      for (int x = 0; x < kWidth; ++x) PutPngPixel(rows[y], spec, x, y);
    }
  }
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// What the decoder gives for pixel (x, y) of that file, as B, G, R, A.
Rgba ExpectedPng(const PngSpec& spec, int x, int y) {
  const Rgba c = Pattern(x, y);
  const uint8_t g = Grey(x, y);
  switch (spec.colourType) {
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return c;
    case PNG_COLOR_TYPE_RGB:
      return {c.r, c.g, c.b, 255};
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return {g, g, g, c.a};
    case PNG_COLOR_TYPE_GRAY: {
      if (spec.depth == 1) {
        const uint8_t v = (x + y) & 1 ? 255 : 0;
        return {v, v, v, 255};
      }
      return {g, g, g, 255};
    }
    default: {  // palette
      const int i = y * kWidth + x;
      const uint8_t a = !spec.transparentPalette ? 255 : i == 0 ? 128 : i == 1 ? 0 : 255;
      return {c.r, c.g, c.b, a};
    }
  }
}

// ---- Checks --------------------------------------------------------------------------------

// Decodes `file` and compares each pixel with `expected` within `tolerance`.
void ExpectPixels(const Bytes& file, bool alpha, const std::function<Rgba(int, int)>& expected,
                  int tolerance = 0) {
  DecodedImage image;
  LogCaptureBegin();
  const bool decoded = DecodeImage(file.data(), file.size(), &image);
  EXPECT_EQ(LogCaptureEnd(), "");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(image.info.width, kWidth);
  EXPECT_EQ(image.info.height, kHeight);
  EXPECT_EQ(image.info.format, alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8);
  EXPECT_TRUE(image.generateMipmaps);
  ASSERT_EQ(image.levels.size(), 1u);
  ASSERT_EQ(image.levels[0].pitch, kWidth * 4);
  ASSERT_EQ(image.levels[0].bytes.size(), size_t{kWidth * kHeight * 4});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* p = &image.levels[0].bytes[(y * kWidth + x) * 4];
      const Rgba want = expected(x, y);
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
      EXPECT_NEAR(p[2], want.r, tolerance);
      EXPECT_NEAR(p[1], want.g, tolerance);
      EXPECT_NEAR(p[0], want.b, tolerance);
      EXPECT_EQ(p[3], want.a);
    }
}

// Decoding fails with exactly one line, which contains `line`.
void ExpectRefused(const Bytes& file, const std::string& line) {
  DecodedImage image;
  LogCaptureBegin();
  EXPECT_FALSE(DecodeImage(file.data(), file.size(), &image));
  const std::string log = LogCaptureEnd();
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(ImageDecodeTest, PngEveryColourTypeAndDepth) {
  const struct {
    const char* what;
    PngSpec spec;
    bool alpha;
  } cases[] = {
      {"RGBA", {8, PNG_COLOR_TYPE_RGB_ALPHA}, true},
      {"RGB, interlaced", {8, PNG_COLOR_TYPE_RGB, true}, false},
      {"grey", {8, PNG_COLOR_TYPE_GRAY}, false},
      {"grey and alpha", {8, PNG_COLOR_TYPE_GRAY_ALPHA}, true},
      {"grey, 1 bit", {1, PNG_COLOR_TYPE_GRAY}, false},
      {"grey, 16 bits", {16, PNG_COLOR_TYPE_GRAY}, false},
      {"RGBA, 16 bits, interlaced", {16, PNG_COLOR_TYPE_RGB_ALPHA, true}, true},
      {"palette, 4 bits", {4, PNG_COLOR_TYPE_PALETTE}, false},
      {"palette, 8 bits, with tRNS", {8, PNG_COLOR_TYPE_PALETTE, false, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectPixels(EncodePng(c.spec), c.alpha,
                 [&](int x, int y) { return ExpectedPng(c.spec, x, y); });
  }
}

// ---- JPEG ----------------------------------------------------------------------------------

struct JpegSpec {
  J_COLOR_SPACE space;  // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
  bool progressive = false;
};

Bytes EncodeJpeg(const JpegSpec& spec, int width = kWidth, int height = kHeight) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = spec.space == JCS_GRAYSCALE ? 1 : spec.space == JCS_CMYK ? 4 : 3;
  cinfo.in_color_space = spec.space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  // Full-resolution chroma: the pattern changes colour at every pixel.
  for (int i = 0; i < cinfo.num_components; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row(static_cast<size_t>(width) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      const Rgba c = Pattern(x % kWidth, y % kHeight);
      uint8_t* p = &row[x * cinfo.input_components];
      if (spec.space == JCS_GRAYSCALE) {
        p[0] = Grey(x % kWidth, y % kHeight);
      } else if (spec.space == JCS_CMYK) {
        // Adobe's inverted inks with black full (255 stored): the colour is C, M, Y.
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
      } else {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

TEST(ImageDecodeTest, JpegBaselineProgressiveGreyAndCmyk) {
  const struct {
    const char* what;
    JpegSpec spec;
  } cases[] = {
      {"baseline", {JCS_RGB}},   {"progressive", {JCS_RGB, true}},
      {"grey", {JCS_GRAYSCALE}}, {"progressive grey", {JCS_GRAYSCALE, true}},
      {"CMYK", {JCS_CMYK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Quality 100 with full-resolution chroma: within a few levels of the pattern.
    ExpectPixels(
        EncodeJpeg(c.spec), false,
        [&](int x, int y) {
          const Rgba p = Pattern(x, y);
          const uint8_t g = Grey(x, y);
          return c.spec.space == JCS_GRAYSCALE ? Rgba{g, g, g, 255} : Rgba{p.r, p.g, p.b, 255};
        },
        6);
  }
}

// ---- BMP -----------------------------------------------------------------------------------

struct BmpSpec {
  int headerBytes;  // 12, 40 or 124
  int bits;
  bool topDown = false;
  uint32_t compression = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha, for compression 3
  bool zeroAlpha = false;            // 32 bits: the fourth byte left 0
};

// The pattern's pixel, or for palettes its index into a palette of the pattern's pixels
// (1 bit: the index of a two-entry palette).
uint32_t BmpPixel(const BmpSpec& spec, int x, int y) {
  const Rgba c = Pattern(x, y);
  if (spec.bits <= 8) return spec.bits == 1 ? (x + y) & 1 : y * kWidth + x;
  if (spec.bits == 16 && spec.compression == 3)  // 5-6-5
    return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
  if (spec.bits == 16) return (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
  const uint32_t alpha = spec.zeroAlpha ? 0 : c.a;
  if (spec.compression == 3)  // A, B, G, R from the top byte down
    return alpha << 24 | c.b << 16 | c.g << 8 | c.r;
  return alpha << 24 | c.r << 16 | c.g << 8 | c.b;
}

Bytes EncodeBmp(const BmpSpec& spec) {
  const int paletteEntries = spec.bits == 1 ? 2 : spec.bits <= 8 ? kWidth * kHeight : 0;
  const int entryBytes = spec.headerBytes == 12 ? 3 : 4;
  const bool separateMasks = spec.compression == 3 && spec.headerBytes == 40;
  const uint32_t offset =
      14 + spec.headerBytes + (separateMasks ? 12 : 0) + paletteEntries * entryBytes;
  const int stride = (kWidth * spec.bits + 31) / 32 * 4;
  Bytes b = {'B', 'M'};
  PutU32(b, offset + stride * kHeight);
  PutU32(b, 0);
  PutU32(b, offset);
  PutU32(b, spec.headerBytes);
  if (spec.headerBytes == 12) {
    PutU16(b, kWidth);
    PutU16(b, kHeight);
    PutU16(b, 1);
    PutU16(b, spec.bits);
  } else {
    PutU32(b, kWidth);
    PutU32(b, spec.topDown ? -kHeight : kHeight);
    PutU16(b, 1);
    PutU16(b, spec.bits);
    PutU32(b, spec.compression);
    for (int i = 0; i < 5; ++i) PutU32(b, 0);  // image size, resolution, colours
    for (int i = 0; i < (separateMasks ? 3 : 0); ++i) PutU32(b, spec.masks[i]);
    if (spec.headerBytes > 40) {
      for (int i = 0; i < 4; ++i) PutU32(b, spec.masks[i]);
      b.resize(14 + spec.headerBytes, 0);
    }
  }
  for (int i = 0; i < paletteEntries; ++i) {
    const Rgba c = spec.bits == 1 ? (i ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255})
                                  : Pattern(i % kWidth, i / kWidth);
    b.insert(b.end(), {c.b, c.g, c.r});
    if (entryBytes == 4) b.push_back(0);
  }
  for (int row = 0; row < kHeight; ++row) {
    const int y = spec.topDown ? row : kHeight - 1 - row;
    Bytes line(stride, 0);
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t v = BmpPixel(spec, x, y);
      if (spec.bits <= 8) {
        const int bit = x * spec.bits;
        line[bit / 8] |= v << (8 - spec.bits - bit % 8);
      } else {
        for (int i = 0; i < spec.bits / 8; ++i) line[x * spec.bits / 8 + i] = v >> (8 * i);
      }
    }
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

TEST(ImageDecodeTest, BmpDepthsHeadersAndRowOrder) {
  const struct {
    const char* what;
    BmpSpec spec;
    bool alpha;
  } cases[] = {
      {"24 bits, bottom-up, padded rows", {40, 24}, false},
      {"24 bits, top-down", {40, 24, true}, false},
      {"24 bits, OS/2 header", {12, 24}, false},
      {"32 bits with alpha", {40, 32}, true},
      {"32 bits, fourth byte zero", {40, 32, false, 0, {}, true}, false},
      {"32 bits, V5 header, masks", {124, 32, true, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}, true},
      {"16 bits, 5-5-5", {40, 16}, false},
      {"16 bits, 5-6-5 masks", {40, 16, false, 3, {0xF800, 0x7E0, 0x1F}}, false},
      {"8-bit palette", {40, 8}, false},
      {"4-bit palette, top-down", {40, 4, true}, false},
      {"8-bit palette, OS/2 header", {12, 8}, false},
      {"1-bit palette", {40, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectPixels(EncodeBmp(c.spec), c.alpha, [&](int x, int y) {
      if (c.spec.bits == 1) {
        const uint8_t v = (x + y) & 1 ? 255 : 0;
        return Rgba{v, v, v, 255};
      }
      Rgba p = Pattern(x, y);
      if (c.spec.bits == 16 && c.spec.compression == 3) p.g = (p.g & 0xFC) | p.g >> 6;
      if (!c.alpha) p.a = 255;
      return p;
    });
  }
}

// ---- TGA -----------------------------------------------------------------------------------

struct TgaSpec {
  int imageType;  // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length encoded
  int bits;
  bool topOrigin = false;
};

Bytes EncodeTga(const TgaSpec& spec) {
  const bool mapped = (spec.imageType & 7) == 1;
  Bytes b = {3, static_cast<uint8_t>(mapped), static_cast<uint8_t>(spec.imageType)};
  PutU16(b, 0);
  PutU16(b, mapped ? kWidth * kHeight : 0);
  b.push_back(mapped ? 24 : 0);
  PutU16(b, 0);
  PutU16(b, 0);
  PutU16(b, kWidth);
  PutU16(b, kHeight);
  b.push_back(static_cast<uint8_t>(spec.bits));
  b.push_back(spec.topOrigin ? 0x20 : 0);
  b.insert(b.end(), {'i', 'd', '!'});
  if (mapped) {
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const Rgba c = Pattern(i % kWidth, i / kWidth);
      b.insert(b.end(), {c.b, c.g, c.r});
    }
  }
  std::vector<Bytes> pixels;  // in file order
  for (int row = 0; row < kHeight; ++row) {
    const int y = spec.topOrigin ? row : kHeight - 1 - row;
    for (int x = 0; x < kWidth; ++x) {
      const Rgba c = Pattern(x, y);
      if (mapped) {
        pixels.push_back({static_cast<uint8_t>(y * kWidth + x)});
      } else if ((spec.imageType & 7) == 3) {
        pixels.push_back({Grey(x, y)});
      } else if (spec.bits == 16) {
        const uint16_t v = (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3 | 0x8000;
        pixels.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      } else {
        pixels.push_back({c.b, c.g, c.r});
        if (spec.bits == 32) pixels.back().push_back(c.a);
      }
    }
  }
  if (spec.imageType < 8) {
    for (const Bytes& p : pixels) b.insert(b.end(), p.begin(), p.end());
    return b;
  }
  // Run-length: each row as a raw packet of four pixels and a run of one.
  for (size_t i = 0; i < pixels.size(); i += 5) {
    b.push_back(3);  // raw, 4 pixels
    for (size_t j = i; j < i + 4; ++j) b.insert(b.end(), pixels[j].begin(), pixels[j].end());
    b.push_back(0x80);  // a run of 1
    b.insert(b.end(), pixels[i + 4].begin(), pixels[i + 4].end());
  }
  return b;
}

TEST(ImageDecodeTest, TgaTypesRunLengthAndOrigin) {
  const struct {
    const char* what;
    TgaSpec spec;
    bool alpha;
  } cases[] = {
      {"24 bits, bottom origin", {2, 24}, false},
      {"32 bits, top origin", {2, 32, true}, true},
      {"16 bits", {2, 16}, false},
      {"32 bits, run-length", {10, 32}, true},
      {"grey, run-length, top origin", {11, 8, true}, false},
      {"colour-mapped", {1, 8}, false},
      {"colour-mapped, run-length", {9, 8}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectPixels(EncodeTga(c.spec), c.alpha, [&](int x, int y) {
      const uint8_t g = Grey(x, y);
      Rgba p = (c.spec.imageType & 7) == 3 ? Rgba{g, g, g, 255} : Pattern(x, y);
      if (!c.alpha) p.a = 255;
      return p;
    });
  }
  // A run repeats its pixel: two packets cover a whole 5 x 3 picture.
  Bytes runs = EncodeTga({10, 24});
  runs.resize(18 + 3);
  runs.insert(runs.end(), {0x80 | 9, 10, 20, 30, 0x80 | 4, 40, 50, 60});
  ExpectPixels(runs, false, [](int, int y) {
    return y == 0 ? Rgba{60, 50, 40, 255} : Rgba{30, 20, 10, 255};
  });
}

// ---- Limits and damaged files -------------------------------------------------------------

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A PNG file of one IHDR (width, height, 8-bit RGBA) and one IDAT chunk, CRCs correct.
Bytes PngHeaderOnly(uint32_t width, uint32_t height, const Bytes& idat) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&b](const char* type, const Bytes& body) {
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<uint8_t>(body.size() >> shift));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    const uint32_t crc = Crc32(&b[start], b.size() - start);
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(crc >> shift));
  };
  Bytes ihdr;
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return b;
}

Bytes ReadFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sizes are checked from the header, before anything is allocated for the pixels.
TEST(ImageDecodeTest, PicturesOverTheLimitsAreRefusedWithOneLine) {
  EXPECT_EQ(kMaxImageSide, 16384);
  EXPECT_EQ(kMaxImagePixels, 8192 * 8192);
  BmpSpec wide{40, 24};
  Bytes bmp = EncodeBmp(wide);
  auto setBmpSize = [&bmp](int32_t w, int32_t h) {
    std::memcpy(&bmp[18], &w, 4);
    std::memcpy(&bmp[22], &h, 4);
  };
  setBmpSize(16385, 1);
  ExpectRefused(bmp, "it is 16385 x 1 pixels, more than the 16384 a texture may have on a side");
  setBmpSize(16384, 4097);
  ExpectRefused(bmp, "it is 16384 x 4097 pixels, more than the 67108864 a picture may have");
  setBmpSize(0, 3);
  ExpectRefused(bmp, "it has no pixels");
  // 8192 x 8192 is allowed, but this file holds 15 pixels.
  setBmpSize(8192, -8192);
  ExpectRefused(bmp, "the image is larger than its file can hold");

  ExpectRefused(ReadFixture(std::string(FERROWANE_TEST_DATA) +
                            "/../bad/image_larger_than_any_texture/effects/huge.png"),
                "it is 60000 x 60000 pixels, more than the 16384");
  // 8192 x 8192 RGBA in a 10-byte stream: more than deflate can expand to.
  ExpectRefused(PngHeaderOnly(8192, 8192, {0x78, 0x9C, 0x03, 0, 0, 0, 0, 1, 0, 0}),
                "the image is larger than its file can hold");

  Bytes tga = EncodeTga({10, 32});
  tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;  // 65535 x 65535
  ExpectRefused(tga, "it is 65535 x 65535 pixels");
  tga[12] = tga[14] = 0, tga[13] = tga[15] = 0x10;  // 4096 x 4096 from a few packets
  ExpectRefused(tga, "the image is larger than its file can hold");

  Bytes jpeg = EncodeJpeg({JCS_RGB});
  // The frame header's height and width, after its marker, length and precision.
  const uint8_t sof0[2] = {0xFF, 0xC0};
  const size_t sof = std::search(jpeg.begin(), jpeg.end(), sof0, sof0 + 2) - jpeg.begin();
  ASSERT_LT(sof, jpeg.size());
  jpeg[sof + 5] = 0x40, jpeg[sof + 6] = 0x01;  // 16385 lines
  ExpectRefused(jpeg, "it is 5 x 16385 pixels, more than the 16384");
  jpeg[sof + 5] = 0x20, jpeg[sof + 6] = 0x00, jpeg[sof + 7] = 0x20, jpeg[sof + 8] = 0x00;
  ExpectRefused(jpeg, "the image is larger than its file can hold");
}

// A progressive JPEG file keeps every coefficient of its image while it decodes: 8192 x 8192
// pixels of three full-resolution components need 384 MiB, over the decoder's limit. Scans
// past the 500th are refused too.
TEST(ImageDecodeTest, JpegDecoderMemoryAndScansAreBounded) {
  Bytes big = EncodeJpeg({JCS_RGB, true}, 16, 16);
  const uint8_t sof2[2] = {0xFF, 0xC2};
  const size_t sof = std::search(big.begin(), big.end(), sof2, sof2 + 2) - big.begin();
  ASSERT_LT(sof, big.size());
  big[sof + 5] = 0x20, big[sof + 6] = 0x00, big[sof + 7] = 0x20, big[sof + 8] = 0x00;
  big.resize(big.size() + (64 << 10), 0);  // enough bytes for the size check
  ExpectRefused(big, "decoding it needs more than the 256 MiB a picture may use");

  // The first scan repeated: each copy is one more scan of the same coefficients.
  Bytes scans = EncodeJpeg({JCS_GRAYSCALE, true}, 8, 8);
  const uint8_t sos[2] = {0xFF, 0xDA};
  const auto first = std::search(scans.begin(), scans.end(), sos, sos + 2);
  ASSERT_NE(first, scans.end());
  auto next = first + 2;
  while (!(next[0] == 0xFF && next[1] != 0 && !(next[1] >= 0xD0 && next[1] <= 0xD7))) ++next;
  const Bytes scan(first, next);
  const size_t at = next - scans.begin();
  for (int i = 0; i < 600; ++i) scans.insert(scans.begin() + at, scan.begin(), scan.end());
  ExpectRefused(scans, "it has more than 500 scans");
}

// Damaged and cut files give one line; none is decoded from memory it does not own (the
// sanitizer build and the image fuzz target check that part).
TEST(ImageDecodeTest, DamagedFilesAreRefusedWithOneLine) {
  const Bytes png = EncodePng({8, PNG_COLOR_TYPE_RGB_ALPHA});
  Bytes badCrc = png;
  badCrc[29] ^= 1;  // the IHDR's CRC
  Bytes bmpRle = EncodeBmp({40, 8});
  bmpRle[30] = 1;
  const Bytes jpeg = EncodeJpeg({JCS_RGB});
  const Bytes tgaRle = EncodeTga({10, 24});
  const Bytes bmp = EncodeBmp({40, 24});
  const struct {
    const char* what;
    Bytes bytes;
    const char* line;
  } cases[] = {
      {"PNG cut inside its header", Bytes(png.begin(), png.begin() + 20), "Image can't be decoded"},
      {"PNG cut inside its pixels", Bytes(png.begin(), png.end() - 20), "Image can't be decoded"},
      {"PNG header CRC", badCrc, "CRC error"},
      {"JPEG cut inside its header", Bytes(jpeg.begin(), jpeg.begin() + 40),
       "Image can't be decoded"},
      {"BMP pixels cut", Bytes(bmp.begin(), bmp.end() - 1), "larger than its file can hold"},
      {"BMP header cut", Bytes(bmp.begin(), bmp.begin() + 30), "the BMP header is cut short"},
      {"BMP run-length", bmpRle, "run-length compressed BMP files are not supported"},
      {"TGA run-length pixels cut", Bytes(tgaRle.begin(), tgaRle.end() - 2), "cut short"},
      {"unknown format", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "not a BMP, PNG, JPEG, TGA or DDS file"},
      {"too short", Bytes{0xFF, 0xD8}, "ERR: Image data is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.bytes, c.line);
  }
  // A JPEG whose entropy-coded data is cut decodes what it holds, as the library does.
  const Bytes cut(jpeg.begin(), jpeg.end() - 30);
  DecodedImage image;
  LogCaptureBegin();
  EXPECT_TRUE(DecodeImage(cut.data(), cut.size(), &image));
  EXPECT_EQ(LogCaptureEnd(), "");
}

// Files the fuzzing of earlier decoders found: each is refused with one line, or decoded to the
// size its header states.
TEST(ImageDecodeTest, FilesFoundByFuzzingEndCleanly) {
  for (const char* name :
       {"bmp_without_pixels.bmp", "jpeg_dc_prediction_past_int.jpg", "jpeg_dc_times_quantiser.jpg",
        "jpeg_huffman_overflow.jpg", "jpeg_huffman_past_segment.jpg", "jpeg_larger_than_file.jpg",
        "jpeg_progressive_dc_scaled.jpg", "jpeg_undefined_huffman_table.jpg",
        "png_chunk_past_end.png", "png_empty_idat_before_data.png", "tga_larger_than_file.tga"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFixture(std::string(FERROWANE_TEST_DATA) + "/fuzz/image/" + name);
    ASSERT_FALSE(bytes.empty());
    DecodedImage image;
    LogCaptureBegin();
    const bool decoded = DecodeImage(bytes.data(), bytes.size(), &image);
    const std::string log = LogCaptureEnd();
    if (decoded) {
      EXPECT_EQ(log, "");
      ASSERT_EQ(image.levels.size(), 1u);
      EXPECT_EQ(image.levels[0].bytes.size(),
                static_cast<size_t>(image.info.width) * image.info.height * 4);
    } else {
      EXPECT_EQ(log.rfind("ERR: Image can't be decoded: ", 0), 0u) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
  }
}

}  // namespace
}  // namespace gfx::testing
