// Image files to textures (stb_image for BMP, PNG, JPEG and TGA; our own DDS reader), and
// PNG output.

#include "gfx/image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
// No texture can be larger (the DDS reader has the same bound).
#define STBI_MAX_DIMENSIONS 16384
// The copy in third_party/stb, mended against damaged JPEG files.
#include <stb_image.h>
#ifndef FERROWANE_STB_IMAGE_MENDED
#error "stb_image.h must be the mended copy in third_party/stb"
#endif

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "gfx/gl_formats.h"
#include "common/log.h"

namespace gfx {

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfFourCc = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;

// A DDS file: 4-byte magic, 124-byte header (pixel format at byte 76 of the header), then the
// levels, largest first.
bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* out) {
  if (size < 128 || ReadU32(data + 4) != 124) {
    LogMessage("ERR: DDS header is damaged\n");
    return false;
  }
  const uint8_t* header = data + 4;
  const int height = static_cast<int>(ReadU32(header + 8));
  const int width = static_cast<int>(ReadU32(header + 12));
  const int fileLevels = std::max<int>(1, static_cast<int>(ReadU32(header + 24)));
  const uint8_t* pf = header + 72;
  const uint32_t pfFlags = ReadU32(pf + 4);
  const uint32_t fourCc = ReadU32(pf + 8);
  const uint32_t bits = ReadU32(pf + 12);
  const uint32_t rMask = ReadU32(pf + 16), gMask = ReadU32(pf + 20), bMask = ReadU32(pf + 24),
                 aMask = ReadU32(pf + 28);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    LogMessage("ERR: DDS size %dx%d is not supported\n", width, height);
    return false;
  }
  Format format = Format::kUnknown;
  bool expand24 = false;
  if (pfFlags & kDdpfFourCc) {
    if (fourCc == static_cast<uint32_t>(Format::kDxt1)) format = Format::kDxt1;
    if (fourCc == static_cast<uint32_t>(Format::kDxt3)) format = Format::kDxt3;
    if (fourCc == static_cast<uint32_t>(Format::kDxt5)) format = Format::kDxt5;
  } else if (pfFlags & kDdpfRgb) {
    bool alpha = (pfFlags & kDdpfAlphaPixels) && aMask != 0;
    if (bits == 32 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF)
      format = alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8;
    else if (bits == 24 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF) {
      format = Format::kX8R8G8B8;
      expand24 = true;
    } else if (bits == 16 && rMask == 0xF800 && gMask == 0x7E0 && bMask == 0x1F)
      format = Format::kR5G6B5;
    else if (bits == 16 && rMask == 0x7C00 && gMask == 0x3E0 && bMask == 0x1F)
      format = Format::kA1R5G5B5;  // alpha read as stored; X1R5G5B5 files have it set to 1
    else if (bits == 16 && rMask == 0xF00 && gMask == 0xF0 && bMask == 0xF)
      format = Format::kA4R4G4B4;
  }
  if (format == Format::kUnknown) {
    LogMessage("ERR: DDS pixel format is not supported\n");
    return false;
  }
  int fullChain = 1;
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
    ++fullChain;
  const bool ownChain = fileLevels >= fullChain;
  const int levelsToRead = ownChain ? fullChain : 1;
  // Every level is checked against the file's size before anything is allocated.
  size_t offset = 128;
  for (int level = 0, w = width, h = height; level < levelsToRead;
       ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    const int srcRowBytes = expand24 ? w * 3 : RowBytes(format, w);
    const size_t bytes = static_cast<size_t>(srcRowBytes) * RowCount(format, h);
    if (bytes > size - offset) {
      LogMessage("ERR: DDS file is truncated\n");
      return false;
    }
    offset += bytes;
  }
  out->levels.clear();
  offset = 128;
  for (int level = 0, w = width, h = height; level < levelsToRead;
       ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    const int srcRowBytes = expand24 ? w * 3 : RowBytes(format, w);
    const size_t bytes = static_cast<size_t>(srcRowBytes) * RowCount(format, h);
    DecodedImage::Level& target = out->levels.emplace_back();
    if (expand24) {
      target.bytes.resize(static_cast<size_t>(w) * h * 4);
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        std::memcpy(&target.bytes[i * 4], data + offset + i * 3, 3);
        target.bytes[i * 4 + 3] = 0xFF;
      }
      target.pitch = w * 4;
    } else {
      target.bytes.assign(data + offset, data + offset + bytes);
      target.pitch = srcRowBytes;
    }
    offset += bytes;
  }
  out->generateMipmaps = !ownChain;
  out->info = {width, height, format};
  return true;
}

// Whether every Huffman table of a JPEG file (DHT segments, wherever they stand: progressive
// files define tables between scans) holds at most the 256 codes a table can have. The decoder
// builds its tables into fixed arrays without that check.
bool JpegHuffmanTablesFit(const uint8_t* data, size_t size) {
  // The decoder takes a file for JPEG when it starts with the start-of-image marker, fill bytes
  // (0xFF) allowed before it.
  size_t at = 0;
  if (size < 2 || data[0] != 0xFF) return true;
  while (at < size && data[at] == 0xFF) ++at;
  if (at == size || data[at] != 0xD8) return true;
  ++at;
  while (at + 1 < size) {
    if (data[at] != 0xFF) {
      ++at;  // entropy-coded data
      continue;
    }
    const uint8_t marker = data[at + 1];
    // Fill bytes, stuffed zeros and the markers without a length.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || at + 4 > size) return true;
    const size_t length = static_cast<size_t>(data[at + 2]) << 8 | data[at + 3];
    const size_t end = at + 2 + std::max<size_t>(length, 2);
    if (marker == 0xC4) {
      // The decoder reads a table wherever one starts inside the segment, even when it runs
      // past the segment's end, and reads zeros past the end of the file.
      for (size_t table = at + 4; table < end;) {
        size_t codes = 0;
        for (size_t i = table + 1; i <= table + 16 && i < size; ++i) codes += data[i];
        if (codes > 256) return false;
        table += 17 + codes;
      }
    }
    at = end;
  }
  return true;
}

uint32_t ReadU32BigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// Null when a PNG file's chunks can be handed to the decoder, else what is wrong with them. The
// decoder sizes its buffers from the lengths and the image size the file states, before it
// reads the data: a chunk that runs past the end of the file, or pixel rows that more than the
// file's compressed data could never inflate to (deflate expands at most 1032 times), would
// have it allocate and fill gigabytes for a few bytes of input.
const char* PngChunkProblem(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return nullptr;
  uint64_t rowBits = 0, rows = 0, compressed = 0;
  for (size_t at = 8; at + 8 <= size;) {
    const uint64_t length = ReadU32BigEndian(data + at);
    const uint8_t* type = data + at + 4;
    if (length > size - at - 8) return "a PNG chunk runs past the end of the file";
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      const uint64_t width = ReadU32BigEndian(data + at + 8);
      const uint64_t height = ReadU32BigEndian(data + at + 12);
      const uint8_t depth = data[at + 16], colour = data[at + 17];
      const uint64_t channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
      rowBits = width * channels * depth;
      rows = height;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      compressed += length;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 8 + length + 4;  // length, type, data, CRC
  }
  // Interlaced rows are never fewer bytes than these, less one filter byte per row.
  const uint64_t rowBytes = (rowBits + 7) / 8 + 1;
  if (rows && rowBytes > (1032 * compressed + rows + 1024) / rows) {
    return "the PNG image is larger than its compressed data can hold";
  }
  return nullptr;
}

bool IsJpeg(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size && data[at] == 0xFF) ++at;
  return at > 0 && at < size && data[at] == 0xD8;
}

// Null when the image the header states fits in a BMP, TGA or JPEG file of this size, else what
// is wrong. The decoder allocates the whole image and fills it, reading zeros past the end of
// the file, so a header alone could ask for a gigabyte. A BMP file holds its pixels
// uncompressed (at least one bit each); a TGA file at best in run-length packets of 128
// one-byte pixels, 2 bytes; a JPEG file needs at least one bit for every 8 x 8 block (a
// progressive file's first scan; a baseline file two), 512 pixels a byte, doubled for margin.
// PNG is bounded by PngChunkProblem.
const char* ImageSizeProblem(const uint8_t* data, size_t size) {
  static const uint8_t kPngSignature[4] = {0x89, 'P', 'N', 'G'};
  if (std::memcmp(data, kPngSignature, 4) == 0) return nullptr;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels)) {
    return nullptr;  // the decoder refuses it with its own reason
  }
  const uint64_t pixelsPerByte = IsJpeg(data, size)                 ? 1024
                                 : data[0] == 'B' && data[1] == 'M' ? 8
                                                                    : 64;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > pixelsPerByte * size) {
    return "the image is larger than its file can hold";
  }
  return nullptr;
}

}  // namespace

bool DecodeImage(const void* data, size_t size, DecodedImage* out) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!data || size < 4) {
    LogMessage("ERR: Image data is empty\n");
    return false;
  }
  if (ReadU32(bytes) == kDdsMagic) return DecodeDds(bytes, size, out);
  if (size > static_cast<size_t>(INT32_MAX)) {
    LogMessage("ERR: Image file is too large\n");
    return false;
  }
  if (!JpegHuffmanTablesFit(bytes, size)) {
    LogMessage("ERR: Image can't be decoded: a JPEG Huffman table has more than 256 codes\n");
    return false;
  }
  const char* problem = PngChunkProblem(bytes, size);
  if (!problem) problem = ImageSizeProblem(bytes, size);
  if (problem) {
    LogMessage("ERR: Image can't be decoded: %s\n", problem);
    return false;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height,
                                          &channels, 4);
  if (!pixels) {
    // The decoder names an unknown PNG chunk by its type, which is empty when it read the chunk
    // header past the end of a truncated file.
    const char* reason = stbi_failure_reason();
    LogMessage("ERR: Image can't be decoded: %s\n",
               reason && *reason ? reason : "the file is damaged");
    return false;
  }
  if (width <= 0 || height <= 0) {
    // A BMP header may state no pixels at all, which the decoder accepts.
    stbi_image_free(pixels);
    LogMessage("ERR: Image can't be decoded: it has no pixels\n");
    return false;
  }
  const bool alpha = channels == 2 || channels == 4;
  const Format format = alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8;
  // stb gives R, G, B, A bytes; the texture wants B, G, R, A.
  const size_t count = static_cast<size_t>(width) * height;
  out->levels.assign(1, {});
  std::vector<uint8_t>& level = out->levels[0].bytes;
  level.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    level[i * 4] = pixels[i * 4 + 2];
    level[i * 4 + 1] = pixels[i * 4 + 1];
    level[i * 4 + 2] = pixels[i * 4];
    level[i * 4 + 3] = pixels[i * 4 + 3];
  }
  stbi_image_free(pixels);
  out->levels[0].pitch = width * 4;
  out->generateMipmaps = true;
  out->info = {width, height, format};
  return true;
}

std::unique_ptr<Texture> CreateTextureFromImage(Device& device, const void* data, size_t size,
                                                ImageInfo* info) {
  DecodedImage image;
  if (!DecodeImage(data, size, &image)) return nullptr;
  std::unique_ptr<Texture> texture = device.CreateTexture(
      image.info.width, image.info.height, 0, kUsageNone, image.info.format);
  if (!texture) return nullptr;
  for (size_t level = 0; level < image.levels.size(); ++level) {
    texture->WriteLevel(static_cast<int>(level), image.levels[level].bytes.data(),
                        image.levels[level].pitch);
  }
  if (image.generateMipmaps) texture->GenerateMipmaps();
  if (info) *info = image.info;
  return texture;
}

bool WritePng(const std::string& path, const void* bgra, int width, int height, int32_t pitch,
              bool keepAlpha) {
  if (!bgra || width <= 0 || height <= 0) return false;
  const int channels = keepAlpha ? 4 : 3;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(bgra) + static_cast<size_t>(y) * pitch;
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * width * channels;
    for (int x = 0; x < width; ++x) {
      out[x * channels + 0] = row[x * 4 + 2];
      out[x * channels + 1] = row[x * 4 + 1];
      out[x * channels + 2] = row[x * 4 + 0];
      if (keepAlpha) out[x * channels + 3] = row[x * 4 + 3];
    }
  }
  return stbi_write_png(path.c_str(), width, height, channels, rgb.data(), width * channels) != 0;
}

}  // namespace gfx
