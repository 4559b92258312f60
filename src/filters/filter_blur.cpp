/*
 * Blurs the FX's render target in place before compositing it. The constructor binds each variable
 * row to a field, so SetVariable writes straight into them. Load runs the base Load and then
 * restores every default, overwriting earlier settings. Update moves Center each frame from Clock.
 * Composite hands Center and the Radio-derived distances, scaled by the FX's TargetScale, to the
 * chosen blur pass, then draws the blurred target onto the back buffer.
 */
#include "filters/filter_blur.h"

#include <cmath>

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

// Each row's number matches the Bind index in the constructor; the VAR_END row ends the table.
const VariableInfo kBlurVariables[] = {
    {COMBO_BOX, 0, "BlurType", 1, 3, {"Radial2", "RadialSteps", "Box"}},
    {CHECK_BOX, 1, "Highlights", 1, 0, {}},
    {SLIDER, 2, "Radio", 1, 0, {}},
    {CHECK_BOX, 3, "Anim", 1, 0, {}},
    {SLIDER, 4, "AnimHRange", 1, 0, {}},
    {SLIDER, 5, "AnimVRange", 1, 0, {}},
    {SLIDER, 6, "AnimSpeed", 1, 0, {}},
    {SLIDER, 7, "FXFadeSpeed", 1, 0, {}},
    {SLIDER, 8, "Intensity", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

FilterBlur::FilterBlur() {
  variables = VariableTable(kBlurVariables);
  variables.Bind(0, &Type);
  variables.Bind(1, &Highlights);
  variables.Bind(2, &Radio);
  variables.Bind(3, &Anim);
  variables.Bind(4, &AnimHRange);
  variables.Bind(5, &AnimVRange);
  variables.Bind(6, &AnimSpeed);
  variables.Bind(7, &FXFadeSpeed);
  variables.Bind(8, &Intensity);
}

void FilterBlur::SetDefaults() {
  Type = BLUR_RADIAL_STEPS;
  Highlights = false;
  Anim = true;
  // Steps has no variable row, so this is the only place that sets it.
  Steps = 12;
  Radio = 0.5f;
  FXFadeSpeed = 0.1f;
  Intensity = 0.5f;
  AnimSpeed = 1.0f;
  AnimHRange = 1.0f;
  AnimVRange = 1.0f;
  RestCenter[0] = RestCenter[1] = 0.5f;
  Center[0] = RestCenter[0];
  Center[1] = RestCenter[1];
}

bool FilterBlur::Load(const XmlElement* element) {
  const bool loaded = Filter::Load(element);
  SetDefaults();
  return loaded;
}

void FilterBlur::Update(const UpdateContext& context) {
  Filter::Update(context);
  if (!Anim) {
    Center[0] = RestCenter[0];
    Center[1] = RestCenter[1];
    return;
  }
  // With AnimSpeed 0, t stays 0, and the centre sits at rest plus (0.2 * AnimHRange, 0.17 *
  // AnimVRange), not at rest.
  const float t = AnimSpeed * Clock;
  // The horizontal offset is bounded by 0.48 * AnimHRange and the vertical by 0.43 * AnimVRange,
  // so the centre may leave 0..1.
  Center[0] = (std::sin(6.2f * t) * 0.28f + std::cos(5.4f * t) * 0.2f) * AnimHRange + RestCenter[0];
  Center[1] =
      (std::cos(4.7f * t) * 0.17f + std::sin(6.7f * t) * 0.26f) * AnimVRange + RestCenter[1];
}

int FilterBlur::DoublingMaxOffset(float targetScale) const {
  // Example: Radio 1.7 truncates to 1, giving 80; at targetScale 1.5 that becomes lround(120) =
  // 120.
  const int offset = static_cast<int>(Radio) * 80;
  return targetScale == 1.0f ? offset
                             : static_cast<int>(std::lround(static_cast<float>(offset) * targetScale));
}

// Example: Radio 0.5 at targetScale 2 gives 80 pixels.
float FilterBlur::StepsSpread(float targetScale) const { return Radio * 80.0f * targetScale; }

void FilterBlur::Composite(RenderContext& device, const FX& source, float alpha) {
  switch (Type) {
    case BLUR_RADIAL_DOUBLING:
      ZoomBlurDoubling(device, source.RenderTarget, DoublingMaxOffset(source.TargetScale()),
                       Intensity, Center);
      break;
    case BLUR_RADIAL_STEPS:
      ZoomBlurSteps(device, source.RenderTarget, StepsSpread(source.TargetScale()), Intensity,
                    Steps, Center);
      break;
    case BLUR_BOX:
      BlurEffect(device, source.RenderTarget, Intensity);
      break;
    // Any other Type skips the blur but still composites below.
    default:
      break;
  }
  const float uv0[2] = {source.TexRect[0], source.TexRect[1]};
  const float uv1[2] = {source.TexRect[2], source.TexRect[3]};
  BackBufferQuad quad;
  quad.texture = source.RenderTarget;
  // The blurred target's own alpha is ignored; only the texture-factor alpha counts.
  quad.compositeAlphaOnly = true;
  quad.uv0 = uv0;
  quad.uv1 = uv1;
  DrawOnBackBuffer(device, source, alpha, quad);
}
