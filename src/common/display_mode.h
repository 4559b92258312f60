#pragma once
// The display request handed from the entry to the Engine, the shell and the device.

#include <cstdint>

struct DisplayMode {
  int32_t adapter = 0;
  int32_t width = 640;
  int32_t height = 480;
  bool fullScreen = false;
};
