#include "filters/filter_pixelate.h"

#include <cstdint>
#include <cstring>

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_device.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"
#include "render/shader_constants.h"

namespace {

const VariableInfo kPixelateVariables[] = {
    {CHECK_BOX, 0, "Wireframe", 1, 0, {}},
    {SLIDER, 1, "Intens", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

bool FilterPixelate::Load(const TiXmlElement* element) {
  const bool loaded = Filter::Load(element);
  Wireframe = false;
  Intens = 0.5f;
  return loaded;
}

float FilterPixelate::ScaleFactor() const { return (1.0f - Intens) * (1.0f - Intens); }

void FilterPixelate::SetVariable(int index, const void* value) {
  if (!value) return;
  if (index == 0) Wireframe = *static_cast<const uint8_t*>(value) != 0;
  if (index == 1) std::memcpy(&Intens, value, sizeof(Intens));
}

const void* FilterPixelate::GetVariable(int index) {
  if (index == 0) return &Wireframe;
  if (index == 1) return &Intens;
  return nullptr;
}

const VariableInfo* FilterPixelate::GetVariableTable() { return kPixelateVariables; }

void FilterPixelate::Composite(RenderDevice& device, const FX& source, float alpha) {
  // The shader constant carries this filter's own fade, not the instance's crossfade.
  const float level = FadeLevel * Opacity;
  device.Constants().SetConstant(CONST_ALPHA, &level);

  float u = 0.0f, v = 0.0f;
  const int shrunk = Downscale(device, source.RenderTarget, ScaleFactor(), &u, &v);

  device.SelectTarget(BACK_BUFFER);
  device.RestoreDefaultStates();
  device.Resources().BindTexture(shrunk, 0);
  ApplyBlendStates(device, source, alpha);
  gfx::Device* gpu = device.Device();
  gpu->SetTextureStageState(0, gfx::StageState::kAlphaOp, gfx::kOpSelectArg1);
  gpu->SetTextureStageState(0, gfx::StageState::kAlphaArg1, gfx::kArgTFactor);
  device.SetTextureFiltering(0, false);

  const float uv0[2] = {u * source.TexRect[0], v * source.TexRect[1]};
  const float uv1[2] = {u * source.TexRect[2], v * source.TexRect[3]};
  DrawViewportQuadUV(device, uv0, uv1);
}
