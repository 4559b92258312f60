// Image files to textures: PNG through libpng, JPEG through libjpeg-turbo, BMP and TGA through
// our own readers (image_*.cpp), DDS read here; and PNG output.

#include "gfx/image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "gfx/gl_formats.h"
#include "gfx/image_formats.h"
#include "common/log.h"

namespace gfx {

namespace {

using image_format::ReadU32;

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfFourCc = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;

// A DDS file: 4-byte magic, 124-byte header (pixel format at byte 76 of the header), then the
// levels, largest first.
bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* out) {
  // At least 128 bytes are needed for the 4-byte magic plus the 124-byte header, and the header's
  // own size field must say 124 before any other field is trusted.
  if (size < 128 || ReadU32(data + 4) != 124) {
    LogMessage("ERR: DDS header is damaged\n");
    return false;
  }
  const uint8_t* header = data + 4;
  const uint32_t statedHeight = ReadU32(header + 8);
  const uint32_t statedWidth = ReadU32(header + 12);
  // A stored level count of 0 is treated as 1, so a file that declares no levels still yields its
  // top level.
  const int fileLevels = std::max<int>(1, static_cast<int>(ReadU32(header + 24)));
  const uint8_t* pf = header + 72;
  const uint32_t pfFlags = ReadU32(pf + 4);
  const uint32_t fourCc = ReadU32(pf + 8);
  const uint32_t bits = ReadU32(pf + 12);
  const uint32_t rMask = ReadU32(pf + 16), gMask = ReadU32(pf + 20), bMask = ReadU32(pf + 24),
                 aMask = ReadU32(pf + 28);
  // Width and height are validated as unsigned values before being cast to int, so a huge stored
  // size cannot turn negative.
  const std::string sizeProblem = image_format::SizeProblem(statedWidth, statedHeight);
  if (!sizeProblem.empty()) {
    LogMessage("ERR: Image can't be decoded: %s\n", sizeProblem.c_str());
    return false;
  }
  const int width = static_cast<int>(statedWidth);
  const int height = static_cast<int>(statedHeight);
  Format format = Format::kUnknown;
  bool expand24 = false;
  if (pfFlags & kDdpfFourCc) {
    // The stored FourCC is compared directly with the numeric values of the DXT Format
    // enumerators; any other FourCC leaves the format unknown.
    if (fourCc == static_cast<uint32_t>(Format::kDxt1)) format = Format::kDxt1;
    if (fourCc == static_cast<uint32_t>(Format::kDxt3)) format = Format::kDxt3;
    if (fourCc == static_cast<uint32_t>(Format::kDxt5)) format = Format::kDxt5;
  } else if (pfFlags & kDdpfRgb) {
    // Alpha counts only when the flag is set and the alpha mask is non-zero; otherwise 32-bit
    // files load as X8R8G8B8.
    bool alpha = (pfFlags & kDdpfAlphaPixels) && aMask != 0;
    if (bits == 32 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF)
      format = alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8;
    else if (bits == 24 && rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF) {
      // 24-bit BGR has no matching texture format, so it is widened to 4 bytes per pixel when
      // copied.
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
  // Counts the levels down to 1x1, halving each side but never below 1; for 8x2 the sides go 8x2,
  // 4x1, 2x1, 1x1, giving 4.
  int fullChain = 1;
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
    ++fullChain;
  // A partial chain in the file is not used: only the top level is read and the rest are generated
  // later.
  const bool ownChain = fileLevels >= fullChain;
  const int levelsToRead = ownChain ? fullChain : 1;
  // Every level is checked against the file's size before anything is allocated.
  size_t offset = 128;
  for (int level = 0, w = width, h = height; level < levelsToRead;
       ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    // For 24-bit data the source rows are taken as tightly packed, 3 bytes per pixel.
    const int srcRowBytes = expand24 ? w * 3 : RowBytes(format, w);
    const size_t bytes = static_cast<size_t>(srcRowBytes) * RowCount(format, h);
    // Comparing against size - offset cannot wrap, because offset only grows by amounts that
    // passed this same check.
    if (bytes > size - offset) {
      LogMessage("ERR: DDS file is truncated\n");
      return false;
    }
    offset += bytes;
  }
  // The second pass repeats the sizes of the first, so every read below stays inside the buffer
  // that was just checked.
  out->levels.clear();
  offset = 128;
  for (int level = 0, w = width, h = height; level < levelsToRead;
       ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    const int srcRowBytes = expand24 ? w * 3 : RowBytes(format, w);
    const size_t bytes = static_cast<size_t>(srcRowBytes) * RowCount(format, h);
    DecodedImage::Level& target = out->levels.emplace_back();
    if (expand24) {
      // Each 3-byte pixel goes into a 4-byte slot with its fourth byte set to 0xFF; a 3-pixel row
      // grows from 9 to 12 bytes.
      target.bytes.resize(static_cast<size_t>(w) * h * 4);
      for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        std::memcpy(&target.bytes[i * 4], data + offset + i * 3, 3);
        target.bytes[i * 4 + 3] = 0xFF;
      }
      target.pitch = w * 4;
    } else {
      // Other formats are copied as stored, with the pitch taken from RowBytes for the format.
      target.bytes.assign(data + offset, data + offset + bytes);
      target.pitch = srcRowBytes;
    }
    offset += bytes;
  }
  // Mipmaps are generated only when the file did not supply a full chain.
  out->generateMipmaps = !ownChain;
  out->info = {width, height, format};
  return true;
}

}  // namespace

namespace image_format {

std::string SizeProblem(int64_t width, int64_t height) {
  // Zero or negative sides are refused first, so the messages below always describe a real size.
  if (width <= 0 || height <= 0) return "it has no pixels";
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return "it is " + size + ", more than the " + std::to_string(kMaxImageSide) +
           " a texture may have on a side";
  }
  // The area is checked only after both sides passed the side limit, and it is computed in 64
  // bits.
  if (width * height > kMaxImagePixels) {
    return "it is " + size + ", more than the " + std::to_string(kMaxImagePixels) +
           " a picture may have";
  }
  // An empty string means the size is acceptable; callers test for emptiness.
  return {};
}

}  // namespace image_format

bool DecodeImage(const void* data, size_t size, DecodedImage* out) {
  namespace format = image_format;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The null and length check comes before the 4-byte magic read below.
  if (!data || size < 4) {
    LogMessage("ERR: Image data is empty\n");
    return false;
  }
  // DDS is recognised by its magic before the other formats and decoded here into its own levels.
  if (ReadU32(bytes) == kDdsMagic) return DecodeDds(bytes, size, out);
  format::Picture picture;
  std::string problem;
  bool decoded = false;
  if (format::IsPng(bytes, size)) {
    decoded = format::DecodePng(bytes, size, &picture, &problem);
  } else if (format::IsJpeg(bytes, size)) {
    decoded = format::DecodeJpeg(bytes, size, &picture, &problem);
  } else if (format::IsBmp(bytes, size)) {
    decoded = format::DecodeBmp(bytes, size, &picture, &problem);
  } else if (format::IsTga(bytes, size)) {
    decoded = format::DecodeTga(bytes, size, &picture, &problem);
  } else {
    problem = "not a BMP, PNG, JPEG, TGA or DDS file";
  }
  if (!decoded) {
    LogMessage("ERR: Image can't be decoded: %s\n", problem.c_str());
    return false;
  }
  // Every non-DDS image becomes a single level of 4-byte pixels with no row padding, and its
  // smaller levels are always generated.
  out->levels.assign(1, {});
  out->levels[0].bytes = std::move(picture.bgra);
  out->levels[0].pitch = picture.width * 4;
  out->generateMipmaps = true;
  out->info = {picture.width, picture.height,
               picture.alpha ? Format::kA8R8G8B8 : Format::kX8R8G8B8};
  return true;
}

std::unique_ptr<Texture> CreateTextureFromImage(Device& device, const void* data, size_t size,
                                                ImageInfo* info) {
  DecodedImage image;
  // Decoding errors are already logged inside DecodeImage, so this only passes the failure on as
  // null.
  if (!DecodeImage(data, size, &image)) return nullptr;
  std::unique_ptr<Texture> texture = device.CreateTexture(
      image.info.width, image.info.height, 0, kUsageNone, image.info.format);
  if (!texture) return nullptr;
  // Levels are written in order from the largest, matching the order in which DecodeDds stored
  // them.
  for (size_t level = 0; level < image.levels.size(); ++level) {
    texture->WriteLevel(static_cast<int>(level), image.levels[level].bytes.data(),
                        image.levels[level].pitch);
  }
  // Generation runs after the top level has been written, so it starts from the decoded pixels.
  if (image.generateMipmaps) texture->GenerateMipmaps();
  // info is optional and is filled only when a texture was made.
  if (info) *info = image.info;
  return texture;
}

bool WritePng(const std::string& path, const void* bgra, int width, int height, int32_t pitch,
              bool keepAlpha) {
  if (!bgra || width <= 0 || height <= 0) return false;
  const int channels = keepAlpha ? 4 : 3;
  // The output buffer is tightly packed even when the source pitch has padding.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(bgra) + static_cast<size_t>(y) * pitch;
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * width * channels;
    for (int x = 0; x < width; ++x) {
      // Blue and red are swapped to turn BGRA into the RGB or RGBA order written to the PNG.
      out[x * channels + 0] = row[x * 4 + 2];
      out[x * channels + 1] = row[x * 4 + 1];
      out[x * channels + 2] = row[x * 4 + 0];
      if (keepAlpha) out[x * channels + 3] = row[x * 4 + 3];
    }
  }
  // stbi_write_png returns 0 on failure, which is turned into false here.
  return stbi_write_png(path.c_str(), width, height, channels, rgb.data(), width * channels) != 0;
}

}  // namespace gfx
