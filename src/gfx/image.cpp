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
#include <stb/stb_image.h>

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
std::unique_ptr<Texture> CreateFromDds(Device& device, const uint8_t* data, size_t size,
                                       ImageInfo* info) {
  if (size < 128 || ReadU32(data + 4) != 124) {
    LogMessage("ERR: DDS header is damaged\n");
    return nullptr;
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
    return nullptr;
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
    return nullptr;
  }
  int fullChain = 1;
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
    ++fullChain;
  const bool ownChain = fileLevels >= fullChain;
  std::unique_ptr<Texture> texture = device.CreateTexture(width, height, 0, kUsageNone, format);
  if (!texture) return nullptr;
  size_t offset = 128;
  const int levelsToRead = ownChain ? fullChain : 1;
  for (int level = 0, w = width, h = height; level < levelsToRead;
       ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    const int srcRowBytes = expand24 ? w * 3 : RowBytes(format, w);
    const int rows = RowCount(format, h);
    const size_t bytes = static_cast<size_t>(srcRowBytes) * rows;
    if (offset + bytes > size) {
      LogMessage("ERR: DDS file is truncated\n");
      return nullptr;
    }
    if (expand24) {
      std::vector<uint8_t> expanded(static_cast<size_t>(w) * h * 4);
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        std::memcpy(&expanded[i * 4], data + offset + i * 3, 3);
        expanded[i * 4 + 3] = 0xFF;
      }
      texture->WriteLevel(level, expanded.data(), w * 4);
    } else {
      texture->WriteLevel(level, data + offset, srcRowBytes);
    }
    offset += bytes;
  }
  if (!ownChain) texture->GenerateMipmaps();
  if (info) *info = {width, height, format};
  return texture;
}

}  // namespace

std::unique_ptr<Texture> CreateTextureFromImage(Device& device, const void* data, size_t size,
                                                ImageInfo* info) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!data || size < 4) {
    LogMessage("ERR: Image data is empty\n");
    return nullptr;
  }
  if (ReadU32(bytes) == kDdsMagic) return CreateFromDds(device, bytes, size, info);
  if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height,
                                          &channels, 4);
  if (!pixels) {
    LogMessage("ERR: Image can't be decoded: %s\n", stbi_failure_reason());
    return nullptr;
  }
  const bool alpha = channels == 2 || channels == 4;
  const Format format = alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8;
  // stb gives R, G, B, A bytes; the texture wants B, G, R, A.
  const size_t count = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
  std::unique_ptr<Texture> texture = device.CreateTexture(width, height, 0, kUsageNone, format);
  if (texture) {
    texture->WriteLevel(0, pixels, width * 4);
    texture->GenerateMipmaps();
    if (info) *info = {width, height, format};
  }
  stbi_image_free(pixels);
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
