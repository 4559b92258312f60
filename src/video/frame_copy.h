#pragma once
// Converts decoded video frames into texture rows. Textures hold a clip's rows bottom row first
// (the order bottom-up bitmaps store them); the video FX draws them flipped so the picture
// shows upright.

#include <cstdint>
#include <vector>

#include "gfx/types.h"

struct AVFrame;
struct SwsContext;

namespace video {

class FrameCopier {
 public:
  FrameCopier() = default;
  FrameCopier(const FrameCopier&) = delete;
  FrameCopier& operator=(const FrameCopier&) = delete;
  ~FrameCopier();

  // Writes the frame's picture into the target's top-left frame width × frame height texels:
  // target row i receives picture row (height - 1 - i), converted to the target's format
  // (16-bit formats keep the top bits of each channel, with their alpha bits set; 32-bit
  // formats get B, G, R and an opaque alpha unless the frame has its own alpha). Nothing past a
  // row's width or the rectangle's height is written. Returns false, leaving the target
  // untouched, when the target's format is not one of the 16- and 32-bit colour formats
  // (A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4) or the target is narrower or
  // lower than the picture.
  bool Copy(const AVFrame& frame, const gfx::LockedRect& target);

 private:
  // Converts the frame to top-down BGRA rows at `bits` with `pitch` (negative to flip).
  bool ConvertToBgra(const AVFrame& frame, uint8_t* bits, int pitch);

  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> scratch_;
};

}  // namespace video
