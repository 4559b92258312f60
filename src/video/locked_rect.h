#pragma once
// A rectangle of texture memory that a video frame is copied into: the CPU view of a locked
// texture. Pixel formats carry the numbers that texture files and the device use for them.

#include <cstdint>

enum TexelFormat {
  TEXEL_A8R8G8B8 = 21,  // 32 bits: B, G, R, A bytes in memory
  TEXEL_X8R8G8B8 = 22,  // 32 bits: B, G, R, unused
  TEXEL_R5G6B5 = 23,    // 16 bits, little endian
  TEXEL_X1R5G5B5 = 24,  // 16 bits, top bit unused
  TEXEL_A1R5G5B5 = 25,  // 16 bits, top bit alpha
  TEXEL_A4R4G4B4 = 26,  // 16 bits, 4 per channel
};

// Bytes per texel of a format above, 0 for any other number.
int TexelSize(int format);

struct LockedRect {
  uint8_t* bits = nullptr;  // first byte of row 0
  int pitch = 0;            // bytes from one row to the next
  int width = 0;            // texels per row that may be written
  int height = 0;           // rows that may be written
  int format = 0;           // a TexelFormat
};
