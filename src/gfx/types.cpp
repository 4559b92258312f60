/*
 * Sizes pixel formats and flexible vertex layouts from the numbers in types.h, returning 0 for
 * anything it cannot size.
 */
#include "gfx/types.h"

namespace gfx {

int BytesPerPixel(Format format) {
  switch (format) {
    case Format::kA8R8G8B8:
    case Format::kX8R8G8B8:
      return 4;
    case Format::kR5G6B5:
    case Format::kX1R5G5B5:
    case Format::kA1R5G5B5:
    case Format::kA4R4G4B4:
    case Format::kD16:
      return 2;
    default:
      return 0;
  }
}

bool IsCompressed(Format format) {
  return format == Format::kDxt1 || format == Format::kDxt3 || format == Format::kDxt5;
}

// Adds each present part's bytes to the position's 12 or 16; e.g. kFvfXyz|kFvfNormal|kFvfDiffuse
// with one coordinate set (0x152) gives 12 + 12 + 4 + 8 = 36. The 4-bit count can reach 15, so
// counts above 8 give 0.
uint32_t FvfStride(uint32_t fvf) {
  uint32_t stride = 0;
  switch (fvf & kFvfPositionMask) {
    case kFvfXyz:
      stride = 12;
      break;
    case kFvfXyzRhw:
      stride = 16;
      break;
    default:
      return 0;
  }
  if (fvf & kFvfNormal) stride += 12;
  if (fvf & kFvfPointSize) stride += 4;
  if (fvf & kFvfDiffuse) stride += 4;
  if (fvf & kFvfSpecular) stride += 4;
  uint32_t texCount = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  if (texCount > 8) return 0;
  return stride + texCount * 8;
}

}  // namespace gfx
