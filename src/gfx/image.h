#pragma once
// Image files to textures, and pictures to PNG files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/device.h"

namespace gfx {

struct ImageInfo {
  int width = 0;
  int height = 0;
  Format format = Format::kUnknown;  // the texture format the file decodes to
};

// Decodes a BMP, PNG, JPEG, TGA or DDS file held in memory into a texture of the file's size
// with a full mip chain. Files with an alpha channel give A8R8G8B8, others X8R8G8B8; DDS files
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
