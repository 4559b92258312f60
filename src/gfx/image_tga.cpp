// TGA files: colour-mapped (8 or 16-bit indices into 15, 16, 24 or 32-bit entries), true colour
// (15, 16, 24 or 32 bits) and grey (8 bits, or 16 as grey and alpha), each plain or run-length
// encoded. Rows are bottom-up unless the descriptor's top-origin bit is set. 32-bit pixels and
// entries, and 16-bit grey, carry alpha; the attribute bit of 15/16-bit colour is ignored.
// Every pixel the header states must be in the file.

#include <cstring>

#include "gfx/image_formats.h"

namespace gfx::image_format {

namespace {

constexpr size_t kHeaderBytes = 18;

struct Header {
  int idBytes, mapType, imageType, mapFirst, mapLength, mapBits, width, height, bits, descriptor;

  explicit Header(const uint8_t* p)
      : idBytes(p[0]),
        mapType(p[1]),
        imageType(p[2]),
        mapFirst(ReadU16(p + 3)),
        mapLength(ReadU16(p + 5)),
        mapBits(p[7]),
        width(ReadU16(p + 12)),
        height(ReadU16(p + 14)),
        bits(p[16]),
        descriptor(p[17]) {}
  bool ColourMapped() const { return (imageType & 7) == 1; }
  bool Grey() const { return (imageType & 7) == 3; }
  bool RunLength() const { return imageType & 8; }
};

bool ColourBits(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool Valid(const Header& h) {
  if (h.imageType != 1 && h.imageType != 2 && h.imageType != 3 && h.imageType != 9 &&
      h.imageType != 10 && h.imageType != 11)
    return false;
  if (h.ColourMapped()) {
    return h.mapType == 1 && ColourBits(h.mapBits) && (h.bits == 8 || h.bits == 16);
  }
  if (h.mapType > 1) return false;
  return h.Grey() ? h.bits == 8 || h.bits == 16 : ColourBits(h.bits);
}

// One stored pixel or map entry of `bits` to B, G, R, A.
void Convert(const uint8_t* p, int bits, bool grey, uint8_t* bgra) {
  if (grey) {
    bgra[0] = bgra[1] = bgra[2] = p[0];
    bgra[3] = bits == 16 ? p[1] : 0xFF;
  } else if (bits <= 16) {
    const unsigned v = ReadU16(p);
    // Five bits abcde to abcdeabc.
    auto expand = [](unsigned five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
    bgra[0] = expand(v & 31);
    bgra[1] = expand(v >> 5 & 31);
    bgra[2] = expand(v >> 10 & 31);
    bgra[3] = 0xFF;
  } else {
    bgra[0] = p[0];
    bgra[1] = p[1];
    bgra[2] = p[2];
    bgra[3] = bits == 32 ? p[3] : 0xFF;
  }
}

}  // namespace

bool IsTga(const uint8_t* data, size_t size) { return size >= kHeaderBytes && Valid(Header(data)); }

bool DecodeTga(const uint8_t* data, size_t size, Picture* out, std::string* problem) {
  const Header h(data);
  *problem = SizeProblem(h.width, h.height);
  if (!problem->empty()) return false;
  const size_t pixelBytes = (h.bits + 7) / 8;
  const size_t pixels = static_cast<size_t>(h.width) * h.height;
  size_t at = kHeaderBytes + h.idBytes;
  // The colour map, converted once; entries an index misses read as black.
  std::vector<uint8_t> map;
  if (h.mapType == 1) {
    const size_t entryBytes = (h.mapBits + 7) / 8;
    const size_t mapBytes = entryBytes * h.mapLength;
    if (at > size || mapBytes > size - at) {
      *problem = kLargerThanFile;
      return false;
    }
    if (h.ColourMapped()) {
      map.resize(static_cast<size_t>(h.mapLength) * 4);
      for (int i = 0; i < h.mapLength; ++i)
        Convert(data + at + i * entryBytes, h.mapBits, false, &map[i * 4]);
    }
    at += mapBytes;
  }
  // A run-length packet of one byte and one pixel covers 128 pixels at most.
  const size_t room = at <= size ? size - at : 0;
  if (h.RunLength() ? pixels > room / (1 + pixelBytes) * 128 : pixels * pixelBytes > room) {
    *problem = kLargerThanFile;
    return false;
  }
  out->width = h.width;
  out->height = h.height;
  out->bgra.resize(pixels * 4);
  out->alpha = h.ColourMapped() ? h.mapBits == 32 : h.bits == 32 || (h.Grey() && h.bits == 16);
  const bool topOrigin = h.descriptor & 0x20;
  // Pixels in file order; a run repeats its one stored pixel.
  size_t runLeft = 0;
  bool repeat = false;
  const uint8_t* pixel = nullptr;
  for (size_t i = 0; i < pixels; ++i) {
    if (h.RunLength() && runLeft == 0) {
      if (at >= size) {
        *problem = "the TGA pixels are cut short";
        out->bgra.clear();
        return false;
      }
      repeat = data[at] & 0x80;
      runLeft = (data[at] & 0x7F) + 1;
      ++at;
      pixel = nullptr;
    }
    if (!pixel || !repeat) {
      if (pixelBytes > size - at) {
        *problem = "the TGA pixels are cut short";
        out->bgra.clear();
        return false;
      }
      pixel = data + at;
      at += pixelBytes;
    }
    if (runLeft) --runLeft;
    const size_t x = i % h.width, row = i / h.width;
    const size_t y = topOrigin ? row : h.height - 1 - row;
    uint8_t* target = &out->bgra[(y * h.width + x) * 4];
    if (!h.ColourMapped()) {
      Convert(pixel, h.bits, h.Grey(), target);
      continue;
    }
    const int index = (h.bits == 16 ? ReadU16(pixel) : pixel[0]) - h.mapFirst;
    if (index >= 0 && index < h.mapLength) {
      std::memcpy(target, &map[index * 4], 4);
    } else {
      std::memset(target, 0, 3);
      target[3] = 0xFF;
    }
  }
  return true;
}

}  // namespace gfx::image_format
