#pragma once
// Image files to textures, and pictures to PNG files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"

namespace gfx {

struct ImageInfo {
  int width = 0;
  int height = 0;
  Format format = Format::kUnknown;  // the texture format the file decodes to
};

// An image file decoded into memory, before it becomes a texture.
struct DecodedImage {
  struct Level {
    std::vector<uint8_t> bytes;  // rows top first, `pitch` bytes apart, in `info.format`
    int pitch = 0;
  };
  ImageInfo info;
  // Level 0 first; the lower levels only when a DDS file brings its own full chain.
  std::vector<Level> levels;
  bool generateMipmaps = true;  // the texture's lower levels are to be made from level 0
};

// What one picture may take. A file stating more is refused before anything is allocated, with
// a line giving its size: at most kMaxImageSide pixels on a side (no texture is larger) and
// kMaxImagePixels in all (256 MiB decoded); a decoder's own working memory (a progressive
// JPEG file keeps every coefficient of the image) is bounded by kMaxImageDecoderBytes.
inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = int64_t{8192} * 8192;
inline constexpr long kMaxImageDecoderBytes = 256L << 20;

// Decodes the file held in memory as CreateTextureFromImage does, without a device: false,
// after one log line saying why ("ERR: Image can't be decoded: ..." for the formats other than
// DDS), on data that cannot be decoded or is over the limits above. Safe on any input.
bool DecodeImage(const void* data, size_t size, DecodedImage* out);

// Decodes a BMP, PNG, JPEG, TGA or DDS file held in memory into a texture of the file's size
// with a full mip chain. PNG files of any colour type and depth (16-bit samples keep their
// high byte; gamma and colour profiles are not applied), baseline and progressive JPEG, BMP
// with palettes, 16, 24 or 32 bits, TGA colour-mapped, true colour or grey, plain or
// run-length encoded. Files with an alpha channel give A8R8G8B8, others X8R8G8B8; DDS files
// keep their DXT1/3/5 or uncompressed format (with their own mip levels when they have a full
// chain, else generated ones). Null on data that cannot be decoded (the reason is logged at
// most once per call). `info`, when given, receives the size and format.
std::unique_ptr<Texture> CreateTextureFromImage(Device& device, const void* data, size_t size,
                                                ImageInfo* info = nullptr);

// Writes BGRA rows (top first, `pitch` bytes apart) as an 8-bit RGBA PNG, or RGB when
// `keepAlpha` is false. False when the file cannot be written.
bool WritePng(const std::string& path, const void* bgra, int width, int height, int32_t pitch,
              bool keepAlpha = false);

}  // namespace gfx
