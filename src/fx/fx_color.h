#pragma once
// An FX that fills its render target with one opaque colour.

#include "fx/fx.h"

class FXColor : public FX {
 public:
  FXColor();
  ~FXColor() override;
  bool Load(const XmlElement* element) override;
  void Render(RenderContext& device) override;
  // Variables 0-2: Red, Green, Blue as float32 (class and index are ignored).

  // ARGB clear colour: alpha 255, each channel = value x 255 truncated, modulo 256.
  uint32_t ClearColor() const;

  float Red = 1.0f;
  float Green = 1.0f;
  float Blue = 1.0f;
};
