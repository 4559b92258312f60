#pragma once
// A filter that adds a glow to the FX's render target, in place, before compositing it:
// GlowType 0 uses the fixed-function glow, 1 the effect-file glow; any other type draws nothing.
// Settings come only from the variables: 0 GlowType (COMBO_BOX "MipMap", "Pixel (PS2.0)"),
// 1 GlowIntensity (SLIDER).

#include <cstdint>

#include "filters/filter.h"

enum GlowType : int32_t { GLOW_MIPMAP = 0, GLOW_PIXEL_SHADER = 1 };

class FilterGlow : public Filter {
 public:
  FilterGlow();
  // Base Load, then the defaults (GlowType 1, GlowIntensity 1).
  bool Load(const XmlElement* element) override;
  // Runs the glow of Type on the source's render target in place, then composites it onto the
  // back buffer; the effect-file glow is composited by the composite alpha alone.
  void Composite(RenderContext& device, const FX& source, float alpha) override;
  // Variables: 0 int32 GlowType; 1 float GlowIntensity; other numbers are ignored.

  int32_t Type = GLOW_PIXEL_SHADER;
  float Intensity = 1.0f;
};
