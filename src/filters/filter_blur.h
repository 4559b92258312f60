#pragma once
// A filter that blurs the FX's render target, in place, before compositing it: BlurType 0 is a
// zoom blur of doubling offsets, 1 a zoom blur of `Steps` evenly spread copies, 2 the effect-file
// box blur; any other type composites without blurring. The zoom blurs centre on a point that
// wanders over the picture while Anim is on.
//
// Variables: 0 BlurType (COMBO_BOX "Radial2", "RadialSteps", "Box"), 1 Highlights (CHECK_BOX),
// 2 Radio, 3 Anim (CHECK_BOX), 4 AnimHRange, 5 AnimVRange, 6 AnimSpeed, 7 FXFadeSpeed,
// 8 Intensity (SLIDERs). Highlights and FXFadeSpeed are kept for the user interface only.

#include <cstdint>

#include "filters/filter.h"

enum BlurType : int32_t { BLUR_RADIAL_DOUBLING = 0, BLUR_RADIAL_STEPS = 1, BLUR_BOX = 2 };

class FilterBlur : public Filter {
 public:
  FilterBlur();
  // Base Load, then the defaults.
  bool Load(const XmlElement* element) override;
  // Base Update, then the centre: with Anim, t = AnimSpeed * Clock and
  // x = (sin 6.2t * 0.28 + cos 5.4t * 0.2) * AnimHRange + rest x,
  // y = (cos 4.7t * 0.17 + sin 6.7t * 0.26) * AnimVRange + rest y; without, the rest centre.
  void Update(const UpdateContext& context) override;
  // Runs the blur of Type on the source's render target in place, then composites it onto the
  // back buffer by the composite alpha alone.
  void Composite(RenderContext& device, const FX& source, float alpha) override;

  // Largest offset of the doubling zoom blur, pixels: the integer part of Radio times 80, so a
  // Radio below 1 gives 0 (no blur). Both distances are pixels of the FX's target at 640 x 480,
  // multiplied by `targetScale` (FX::TargetScale) for a larger one.
  int DoublingMaxOffset(float targetScale = 1.0f) const;
  // Spread of the stepped zoom blur, pixels: Radio * 80.
  float StepsSpread(float targetScale = 1.0f) const;

  int32_t Type = BLUR_RADIAL_STEPS;
  bool Highlights = false;
  bool Anim = true;
  int32_t Steps = 12;
  float Radio = 0.5f;
  float FXFadeSpeed = 0.1f;
  float Intensity = 0.5f;
  float AnimSpeed = 1.0f;
  float AnimHRange = 1.0f;
  float AnimVRange = 1.0f;
  float RestCenter[2] = {0.5f, 0.5f};  // texture coordinates
  float Center[2] = {0.5f, 0.5f};      // texture coordinates, x right, y down

 private:
  void SetDefaults();
};
