#pragma once
// A filter that shows the FX's picture in blocks: it shrinks the picture into post-pass target 0
// by (1 - Intens)² and stretches that copy back over the screen with point sampling.
// Variables: 0 Wireframe (CHECK_BOX, kept for the user interface only), 1 Intens (SLIDER).
// It sets the ALPHA constant to FadeLevel * Opacity for its composite, without the instance alpha.

#include "filters/filter.h"

class FilterPixelate : public Filter {
 public:
  FilterPixelate();
  // Base Load, then Wireframe false, Intens 0.5.
  bool Load(const XmlElement* element) override;
  // Sets ALPHA to FadeLevel * Opacity, shrinks the picture into post-pass target 0 and draws that
  // copy over the back buffer with point sampling, by the composite alpha alone.
  void Composite(RenderContext& device, const FX& source, float alpha) override;
  // Variables: 0 one byte Wireframe; 1 float Intens; other numbers are ignored.

  // (1 - Intens)²: the size of the shrunken copy relative to the picture.
  float ScaleFactor() const;

  bool Wireframe = false;
  float Intens = 0.5f;
};
