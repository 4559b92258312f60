#pragma once
// Writes small video clips for the tests with libavformat: each frame painted by a callback as
// top-down BGRA, stored in the chosen codec and pixel format.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ClipSpec {
  std::string codec = "rawvideo";  // an FFmpeg encoder name
  std::string pixelFormat;         // e.g. "pal8", "rgb555le", "bgr24", "bgra"; empty: codec's first
  int width = 8;
  int height = 6;
  int rateNumerator = 25;
  int rateDenominator = 1;
  int frames = 4;
  int gop = 0;                    // key frame distance, 0: codec default
  std::vector<uint32_t> palette;  // for pal8: the colour table (0xRRGGBB)
};

// paint(frame, rows, pitch) fills width × height BGRA pixels, top row first.
using ClipPainter = std::function<void(int frame, uint8_t* rows, int pitch)>;

// Returns an empty string on success, else what failed.
std::string WriteClip(const std::string& path, const ClipSpec& spec, const ClipPainter& paint);

// Paints the top half `top` and the bottom half `bottom` (0xRRGGBB), opaque.
void PaintHalves(uint8_t* rows, int pitch, int width, int height, uint32_t top, uint32_t bottom);

// A fresh path under the build's temporary test directory.
std::string TempPath(const std::string& name);
