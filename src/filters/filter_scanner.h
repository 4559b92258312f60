#pragma once
// A filter that copies the FX's whole picture into post-pass target 0, draws the part of it inside
// a fixed rectangle again, shrunk to 0.7 about the rectangle's centre, and composites target 0.
// No variables; the FX's TexRect is ignored.

#include "filters/filter.h"

class FilterScanner : public Filter {
 public:
  void Composite(RenderContext& device, const FX& source, float alpha) override;
};

// The window, in pixels of post-pass target 0 at 640 x 480 (scaled with that target's size,
// ScratchPixelScale): (100, 100)-(420, 340) shrunk by 0.7 about its centre (260, 220); and the
// part of the picture it shows, that rectangle over 640 x 480.
constexpr float kScannerWindow0[2] = {148.0f, 136.0f};
constexpr float kScannerWindow1[2] = {372.0f, 304.0f};
constexpr float kScannerSource0[2] = {100.0f / 640.0f, 100.0f / 480.0f};
constexpr float kScannerSource1[2] = {420.0f / 640.0f, 340.0f / 480.0f};
