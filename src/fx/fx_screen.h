#pragma once
// An FX that copies the back buffer, as it is when the FX renders, into its render target, and
// can pixelate it and add a glow. On the screen layer it post-processes the picture composed so
// far; on any other layer it copies the back buffer as cleared at the start of the frame.

#include "fx/fx.h"

class FXScreen : public FX {
 public:
  FXScreen();
  ~FXScreen() override;
  bool Load(const XmlElement* element) override;
  void Render(RenderContext& device) override;
  // Variables: 0 Glow (byte), 1 GlowIntens (float), 2 Pixelate (byte), 3 PixIntens (float).

  // The downscale factor used for pixelation: (min(1 - PixIntens, 0.95))^2.
  float PixelationScale() const;

  bool Glow = false;
  float GlowIntens = 1.0f;
  bool Pixelate = false;
  float PixIntens = 0.0f;
};
