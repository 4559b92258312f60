#pragma once
// The display request handed from the entry to the Engine, the shell and the device. The
// performance is drawn at width x height; its content is measured in pixels of a 640 x 480 screen,
// so everything given in those pixels is scaled by PixelScale().

#include <cstdint>

struct DisplayMode {
  int32_t adapter = 0;
  int32_t width = 640;
  int32_t height = 480;
  bool fullScreen = false;

  // How many pixels of the drawn picture one pixel of the 640 x 480 screen spans: 1 at 640 x 480.
  float PixelScale() const { return static_cast<float>(height) / 480.0f; }
};
