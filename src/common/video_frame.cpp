/*
 * Centres a picture in a larger frame between black bars. The bar buffer is rebuilt only when the
 * frame or picture size changes; each call then copies the picture's rows into its middle.
 */
#include "common/video_frame.h"

#include <algorithm>
#include <cstring>

const VideoFrame& PictureFramer::Place(const VideoFrame& picture, int frameWidth,
                                       int frameHeight) {
  frameWidth = std::max(frameWidth, picture.width);
  frameHeight = std::max(frameHeight, picture.height);
  if (frameWidth == picture.width && frameHeight == picture.height) {
    frame_ = picture;
    return frame_;
  }
  const int pitch = frameWidth * 4;
  const int sizes[4] = {frameWidth, frameHeight, picture.width, picture.height};
  if (!std::equal(sizes, sizes + 4, barsFor_)) {
    std::copy(sizes, sizes + 4, barsFor_);
    // Black with full alpha: B, G, R = 0, A = 255.
    pixels_.assign(static_cast<size_t>(pitch) * frameHeight, 0);
    for (size_t i = 3; i < pixels_.size(); i += 4) pixels_[i] = 255;
  }
  // An odd difference puts the extra pixel on the right or bottom: a 1920-wide frame and a
  // 1437-wide picture give a left bar of 241 and a right bar of 242.
  const int left = (frameWidth - picture.width) / 2;
  const int top = (frameHeight - picture.height) / 2;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(pixels_.data() + static_cast<size_t>(top + y) * pitch + left * 4,
                picture.bgra + static_cast<size_t>(y) * picture.pitch,
                static_cast<size_t>(picture.width) * 4);
  }
  frame_ = {pixels_.data(), pitch, frameWidth, frameHeight, picture.index};
  return frame_;
}
