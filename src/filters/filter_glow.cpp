#include "filters/filter_glow.h"

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

const VariableInfo kGlowVariables[] = {
    {COMBO_BOX, 0, "GlowType", 1, 2, {"MipMap", "Pixel (PS2.0)"}},
    {SLIDER, 1, "GlowIntensity", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

FilterGlow::FilterGlow() {
  variables = VariableTable(kGlowVariables);
  variables.Bind(0, &Type);
  variables.Bind(1, &Intensity);
}

bool FilterGlow::Load(const XmlElement* element) {
  const bool loaded = Filter::Load(element);
  Type = GLOW_PIXEL_SHADER;
  Intensity = 1.0f;
  return loaded;
}

void FilterGlow::Composite(RenderContext& device, const FX& source, float alpha) {
  if (Type != GLOW_MIPMAP && Type != GLOW_PIXEL_SHADER) return;
  if (Type == GLOW_MIPMAP) {
    GlowFixed(device, source.RenderTarget, Intensity);
    device.RestoreDefaultStates();
  } else {
    // The states the effect left stay in force, except those set below.
    GlowEffect(device, source.RenderTarget, Intensity);
  }
  const float uv0[2] = {source.TexRect[0], source.TexRect[1]};
  const float uv1[2] = {source.TexRect[2], source.TexRect[3]};
  // The glow's own alpha would hide the halo around the picture: with the effect-file glow only
  // the composite alpha counts.
  BackBufferQuad quad;
  quad.texture = source.RenderTarget;
  quad.restoreStates = false;
  quad.compositeAlphaOnly = Type == GLOW_PIXEL_SHADER;
  quad.uv0 = uv0;
  quad.uv1 = uv1;
  DrawOnBackBuffer(device, source, alpha, quad);
}
