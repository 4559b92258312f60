#pragma once
// The decoders behind DecodeImage, one per file format (image_png.cpp, image_jpeg.cpp,
// image_bmp.cpp, image_tga.cpp). Internal to gfx.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx::image_format {

// A decoded picture: B, G, R, A bytes per pixel, rows top first and tightly packed.
struct Picture {
  int width = 0;
  int height = 0;
  bool alpha = false;  // the file has an alpha channel; else every alpha byte is 255
  std::vector<uint8_t> bgra;
};

// Each decoder fills `out` and returns true, or returns false with `problem` saying in a few
// words what is wrong with the file. Every decoder checks the size it reads with SizeProblem
// before it allocates the picture.
bool DecodePng(const uint8_t* data, size_t size, Picture* out, std::string* problem);
bool DecodeJpeg(const uint8_t* data, size_t size, Picture* out, std::string* problem);
bool DecodeBmp(const uint8_t* data, size_t size, Picture* out, std::string* problem);
bool DecodeTga(const uint8_t* data, size_t size, Picture* out, std::string* problem);

bool IsPng(const uint8_t* data, size_t size);
bool IsJpeg(const uint8_t* data, size_t size);
bool IsBmp(const uint8_t* data, size_t size);
// TGA files have no signature: whether the header describes a picture this reader decodes.
bool IsTga(const uint8_t* data, size_t size);

// Empty when a picture of `width` x `height` pixels may be decoded (image.h gives the limits),
// else why not.
std::string SizeProblem(int64_t width, int64_t height);

// The refusal for a header stating more pixels than a file of its size can encode.
inline constexpr const char* kLargerThanFile = "the image is larger than its file can hold";

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace gfx::image_format
