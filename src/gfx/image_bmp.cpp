// BMP files: the OS/2 (12-byte) and Windows (40, 56, 108 and 124-byte) headers; 1, 4 and 8-bit
// palettes; 16 and 32 bits with default or given channel masks, 24 bits; rows bottom-up, or top
// down when the height is negative. Run-length and embedded JPEG/PNG compression are refused.
// The whole pixel array must be in the file.

#include <algorithm>
#include <bit>
#include <cstring>

#include "gfx/image_formats.h"

namespace gfx::image_format {

namespace {

constexpr size_t kFileHeaderBytes = 14;

// One channel of a packed pixel, scaled to 8 bits by repeating its bits (5 bits abcde give
// abcdeabc); channels wider than 8 bits keep their top 8.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    bits = 32 - std::countl_zero(m) - shift;
  }
  uint8_t Read(uint32_t pixel) const {
    if (!bits) return 0xFF;
    uint32_t value = (pixel & mask) >> shift;
    int width = bits;
    if (width > 8) {
      value >>= width - 8;
      width = 8;
    }
    uint32_t scaled = value << (8 - width);
    for (int filled = width; filled < 8; filled += width) scaled |= scaled >> width;
    return static_cast<uint8_t>(scaled);
  }
};

}  // namespace

bool IsBmp(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool DecodeBmp(const uint8_t* data, size_t size, Picture* out, std::string* problem) {
  if (size < kFileHeaderBytes + 12) {
    *problem = "the BMP header is cut short";
    return false;
  }
  const uint32_t offset = ReadU32(data + 10);
  const uint32_t headerBytes = ReadU32(data + 14);
  if (headerBytes != 12 && headerBytes != 40 && headerBytes != 56 && headerBytes != 108 &&
      headerBytes != 124) {
    *problem = "unknown BMP header";
    return false;
  }
  if (size < kFileHeaderBytes + headerBytes) {
    *problem = "the BMP header is cut short";
    return false;
  }
  const uint8_t* header = data + kFileHeaderBytes;
  const bool os2 = headerBytes == 12;
  const int64_t width = os2 ? ReadU16(header + 4) : static_cast<int32_t>(ReadU32(header + 4));
  const int64_t statedHeight =
      os2 ? ReadU16(header + 6) : static_cast<int32_t>(ReadU32(header + 8));
  const int planes = ReadU16(header + (os2 ? 8 : 12));
  const int bits = ReadU16(header + (os2 ? 10 : 14));
  const uint32_t compression = os2 ? 0 : ReadU32(header + 16);
  const bool topDown = statedHeight < 0;
  const int64_t height = topDown ? -statedHeight : statedHeight;
  if (planes != 1 || width < 0) {
    *problem = "the BMP header is damaged";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *problem = "unsupported BMP bit depth";
    return false;
  }
  if (compression == 1 || compression == 2) {
    *problem = "run-length compressed BMP files are not supported";
    return false;
  }
  // 3: channel masks (BI_BITFIELDS), 16 and 32 bits only.
  if (compression > 3 || (compression == 3 && bits != 16 && bits != 32)) {
    *problem = "unsupported BMP compression";
    return false;
  }
  *problem = SizeProblem(width, height);
  if (!problem->empty()) return false;

  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  if (compression == 3) {
    // A 40-byte header is followed by the three colour masks; the larger ones hold all four.
    const size_t at = kFileHeaderBytes + 40;
    if (size < at + 12) {
      *problem = "the BMP header is cut short";
      return false;
    }
    for (int i = 0; i < 3; ++i) masks[i] = ReadU32(data + at + 4 * i);
    if (headerBytes >= 56) masks[3] = ReadU32(data + at + 12);
    if (!masks[0] || !masks[1] || !masks[2]) {
      *problem = "the BMP channel masks are damaged";
      return false;
    }
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  } else if (bits == 32) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF, masks[3] = 0xFF000000;
  } else if (bits == 24) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }

  // The palette stands between the headers and the pixels; OS/2 entries are B, G, R.
  uint8_t palette[256][4] = {};
  if (bits <= 8) {
    const size_t entryBytes = os2 ? 3 : 4;
    const size_t start = kFileHeaderBytes + headerBytes;
    const size_t room = offset > start ? (std::min<size_t>(offset, size) - start) : 0;
    const size_t entries = std::min<size_t>(room / entryBytes, size_t{1} << bits);
    if (entries == 0) {
      *problem = "the BMP palette is missing";
      return false;
    }
    for (size_t i = 0; i < entries; ++i) std::memcpy(palette[i], data + start + i * entryBytes, 3);
  }

  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (offset > size || stride * height > size - offset) {
    *problem = kLargerThanFile;
    return false;
  }
  const Channel channels[4] = {Channel(masks[0]), Channel(masks[1]), Channel(masks[2]),
                               Channel(masks[3])};
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->bgra.resize(static_cast<size_t>(width) * height * 4);
  bool anyAlpha = false;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = data + offset + stride * (topDown ? y : height - 1 - y);
    uint8_t* target = out->bgra.data() + static_cast<size_t>(y) * width * 4;
    for (int64_t x = 0; x < width; ++x, target += 4) {
      if (bits <= 8) {
        const int perByte = 8 / bits;
        const int index = row[x / perByte] >> (8 - bits * (1 + x % perByte)) & ((1 << bits) - 1);
        std::memcpy(target, palette[index], 3);
        target[3] = 0xFF;
        continue;
      }
      const uint8_t* p = row + x * (bits / 8);
      const uint32_t pixel = bits == 16   ? ReadU16(p)
                             : bits == 24 ? (p[0] | p[1] << 8 | p[2] << 16)
                                          : ReadU32(p);
      target[0] = channels[2].Read(pixel);
      target[1] = channels[1].Read(pixel);
      target[2] = channels[0].Read(pixel);
      target[3] = channels[3].Read(pixel);
      anyAlpha = anyAlpha || (masks[3] && target[3] != 0);
    }
  }
  // Many writers leave the fourth byte of 32-bit pixels zero: such a file has no alpha.
  out->alpha = masks[3] != 0 && anyAlpha;
  if (masks[3] && !anyAlpha) {
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 0xFF;
  }
  return true;
}

}  // namespace gfx::image_format
