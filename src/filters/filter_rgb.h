#pragma once
// A filter that splits the FX's picture into its red, green and blue channels and adds them back
// together in post-pass target 0, each shifted by a fixed step times IntensX / IntensY plus a
// random jitter of up to 15 pixels times Random, then composites target 0. Where the copies do
// not overlap the picture shows coloured fringes. The whole render target is used; TexRect is
// ignored. Variables: 0 IntensX, 1 IntensY, 2 Random (SLIDERs).

#include <cstdint>

#include "filters/filter.h"

class FilterRGB : public Filter {
 public:
  FilterRGB();
  // Base Load, then all three variables 0.
  bool Load(const XmlElement* element) override;
  // Draws the next composite's jitter: two numbers per channel (x then y, red first) from the
  // shared random sequence.
  void PrepareComposite(RandomGenerator& random) override;
  // Adds the three shifted channel copies into post-pass target 0 (with the jitter the last
  // PrepareComposite drew), then composites target 0 onto the back buffer.
  void Composite(RenderContext& device, const FX& source, float alpha) override;
  // Variables: 0 IntensX, 1 IntensY, 2 Random (floats); other numbers are ignored.

  // The top-left corners of the red, green and blue copies for a viewport starting at (x, y),
  // with the jitter of the last PrepareComposite; steps and jitter are pixels of post-pass
  // target 0 at 640 x 480, multiplied by `scale` (x, y; null: 1), ScratchPixelScale.
  void ChannelOrigins(float x, float y, float origins[3][2], const float* scale = nullptr) const;

  float IntensX = 0.0f;
  float IntensY = 0.0f;
  float Random = 0.0f;

 private:
  int draws_[3][2] = {};  // per channel the x and y draws of the last PrepareComposite
};

// Per channel (red, green, blue): the step in pixels per unit of IntensX / IntensY, and the
// diffuse colour subtracted from the texture to keep only that channel (alpha 0xAA).
constexpr float kRgbChannelStep[3] = {13.0f, 7.0f, -10.0f};
constexpr uint32_t kRgbChannelMask[3] = {0xAA00FFFFu, 0xAAFF00FFu, 0xAAFFFF00u};
