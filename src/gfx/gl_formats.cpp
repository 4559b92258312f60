#include "gfx/gl_formats.h"

namespace gfx {

bool LookupGlFormat(Format format, GlFormat* out) {
  switch (format) {
    case Format::kA8R8G8B8:
      // ARGB in a little-endian 32-bit word is the byte sequence B, G, R, A.
      *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0};
      return true;
    case Format::kX8R8G8B8:
      // Stored without alpha so that sampling, copies and blending read it as opaque.
      *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0};
      return true;
    case Format::kR5G6B5:
      *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0};
      return true;
    case Format::kA1R5G5B5:
      *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0};
      return true;
    case Format::kA4R4G4B4:
      *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0};
      return true;
    case Format::kDxt1:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8};
      return true;
    case Format::kDxt3:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16};
      return true;
    case Format::kDxt5:
      *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16};
      return true;
    default:
      return false;
  }
}

int RowBytes(Format format, int width) {
  switch (format) {
    case Format::kDxt1:
      return ((width + 3) / 4) * 8;
    case Format::kDxt3:
    case Format::kDxt5:
      return ((width + 3) / 4) * 16;
    default:
      return width * BytesPerPixel(format);
  }
}

int RowCount(Format format, int height) {
  return IsCompressed(format) ? (height + 3) / 4 : height;
}

}  // namespace gfx
