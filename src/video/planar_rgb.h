#pragma once
// Splits 32-bit BGRA pixels into planar GBR, the layout the lossless RGB encoders (Ut Video,
// FFV1) take: a plane of green, one of blue and one of red, in that order. Alpha is dropped and
// every colour byte is moved unchanged: no filtering, no rounding.

#include <cstdint>

namespace video {

// Writes `height` rows of `width` pixels from `bgra` (top row first, `pitch` bytes apart) into
// planes[0] (G), planes[1] (B) and planes[2] (R), whose rows are linesizes[k] bytes apart.
// Writes nothing past a row's width. Does nothing when width or height is not positive.
void BgraToPlanarGbr(const uint8_t* bgra, int pitch, int width, int height,
                     uint8_t* const planes[3], const int linesizes[3]);

}  // namespace video
