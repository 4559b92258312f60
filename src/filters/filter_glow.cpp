#include "filters/filter_glow.h"

#include <cstring>

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_device.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

const VariableInfo kGlowVariables[] = {
    {COMBO_BOX, 0, "GlowType", 1, 2, {"MipMap", "Pixel (PS2.0)"}},
    {SLIDER, 1, "GlowIntensity", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

bool FilterGlow::Load(const TiXmlElement* element) {
  const bool loaded = Filter::Load(element);
  Type = GLOW_PIXEL_SHADER;
  Intensity = 1.0f;
  return loaded;
}

void FilterGlow::SetVariable(int index, const void* value) {
  if (!value) return;
  if (index == 0) std::memcpy(&Type, value, sizeof(Type));
  if (index == 1) std::memcpy(&Intensity, value, sizeof(Intensity));
}

const void* FilterGlow::GetVariable(int index) {
  if (index == 0) return &Type;
  if (index == 1) return &Intensity;
  return nullptr;
}

const VariableInfo* FilterGlow::GetVariableTable() { return kGlowVariables; }

void FilterGlow::Composite(RenderDevice& device, const FX& source, float alpha) {
  if (Type != GLOW_MIPMAP && Type != GLOW_PIXEL_SHADER) return;
  if (Type == GLOW_MIPMAP) {
    GlowFixed(device, source.RenderTarget, Intensity);
    device.RestoreDefaultStates();
  } else {
    // The states the effect left stay in force, except those set below.
    GlowEffect(device, source.RenderTarget, Intensity);
  }
  device.SelectTarget(BACK_BUFFER);
  device.Resources().BindTexture(source.RenderTarget, 0);
  ApplyBlendStates(device, source, alpha);
  if (Type == GLOW_PIXEL_SHADER) {
    // The glow's own alpha would hide the halo around the picture: only the composite alpha counts.
    gfx::Device* gpu = device.Device();
    gpu->SetTextureStageState(0, gfx::StageState::kAlphaOp, gfx::kOpSelectArg1);
    gpu->SetTextureStageState(0, gfx::StageState::kAlphaArg1, gfx::kArgTFactor);
  }
  const float uv0[2] = {source.TexRect[0], source.TexRect[1]};
  const float uv1[2] = {source.TexRect[2], source.TexRect[3]};
  DrawViewportQuadUV(device, uv0, uv1);
}
