#pragma once
// The display request handed from the entry to the Engine, the shell and the device. The
// performance is drawn at width x height (the picture, always 4:3); its content is measured in
// pixels of a 640 x 480 screen, so everything given in those pixels is scaled by PixelScale().
// The frames that leave the player (a video file, dumped and saved images) and the window's
// first size are frameWidth x frameHeight: the picture centred in them between black bars.

#include <cstdint>

struct DisplayMode {
  int32_t adapter = 0;
  int32_t width = 640;
  int32_t height = 480;
  bool fullScreen = false;
  // The frame around the picture; 0: the picture's own size (no bars).
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;

  // How many pixels of the drawn picture one pixel of the 640 x 480 screen spans: 1 at 640 x 480.
  float PixelScale() const { return static_cast<float>(height) / 480.0f; }
  int32_t FrameWidth() const { return frameWidth > 0 ? frameWidth : width; }
  int32_t FrameHeight() const { return frameHeight > 0 ? frameHeight : height; }
};

// The mode that draws into frames of frameWidth x frameHeight: the largest 4:3 picture that
// fits, centred. The picture is 8m x 6m pixels (m a whole number), so that it is exactly 4:3 and
// both its sides are even, as video encoders need; a frame of such a size is the picture itself
// (640 x 480, 1440 x 1080), other frames get bars (1920 x 1080: a 1440 x 1080 picture with 240
// columns of black on each side). Sides that are not positive give the 640 x 480 default.
inline DisplayMode DisplayModeForFrame(int32_t frameWidth, int32_t frameHeight) {
  DisplayMode mode;
  if (frameWidth <= 0 || frameHeight <= 0) return mode;
  const int32_t m = frameWidth / 8 < frameHeight / 6 ? frameWidth / 8 : frameHeight / 6;
  mode.width = 8 * m;
  mode.height = 6 * m;
  mode.frameWidth = frameWidth;
  mode.frameHeight = frameHeight;
  return mode;
}
