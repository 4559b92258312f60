/*
 * Copies the back buffer into the FX's render target on each render, then can pixelate that copy
 * by shrinking it and redrawing it unfiltered, and can add a glow over it. The constructor binds
 * the four editor variables to the fields. Load runs the base load, then resets the fields to
 * their defaults.
 */
#include "fx/fx_screen.h"

#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

// Indices 0 to 3 here must match the Bind calls in the constructor; the VAR_END row closes the
// table.
const VariableInfo kScreenVariables[] = {
    {CHECK_BOX, 0, "Glow", 1, 0, {}},
    {SLIDER, 1, "GlowIntens", 1, 0, {}},
    {CHECK_BOX, 2, "Pixelate", 1, 0, {}},
    {SLIDER, 3, "PixIntens", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

FXScreen::FXScreen() {
  variables = VariableTable(kScreenVariables);
  variables.Bind(0, &Glow);
  variables.Bind(1, &GlowIntens);
  variables.Bind(2, &Pixelate);
  variables.Bind(3, &PixIntens);
}

FXScreen::~FXScreen() { FX::Unload(); }

bool FXScreen::Load(const XmlElement* element) {
  FX::Load(element);
  Glow = false;
  GlowIntens = 1.0f;
  Pixelate = false;
  PixIntens = 0.0f;
  return Loaded;
}

// Example: PixIntens 0 gives f 1, clamped to 0.95, so 0.9025; PixIntens 0.5 gives 0.25. Squaring
// makes the copy shrink faster as the intensity rises.
float FXScreen::PixelationScale() const {
  float f = 1.0f - PixIntens;
  if (f > 0.95f) f = 0.95f;
  return f * f;
}

void FXScreen::Render(RenderContext& device) {
  AdoptPixelScale(device);
  gfx::Device* gpu = device.Device();
  device.SelectTarget(kBackBuffer);
  TextureResource* target = device.Resources().FindTexture(RenderTarget);
  if (target && target->DeviceTexture()) {
    gpu->StretchRect(gpu->BackBuffer(), nullptr, target->DeviceTexture()->Level0(), nullptr,
                     gfx::kFilterPoint);
  }
  gpu->EndScene();
  gpu->BeginScene();

  if (Pixelate) {
    float u = 0.0f, v = 0.0f;
    // The shrunken copy keeps the size it has at 640 x 480, so the blocks grow with the picture.
    const TextureId small =
        Downscale(device, RenderTarget, PixelationScale() / TargetScale(), &u, &v);
    device.Resources().BindTexture(small, 0);
    device.SelectTarget(RenderTarget);
    device.RestoreDefaultStates();
    // With filtering off, each texel of the small copy is drawn as a hard-edged block.
    device.SetTextureFiltering(0, false);
    const float uv0[2] = {0.0f, v};
    const float uv1[2] = {u, 0.0f};
    DrawViewportQuadUV(device, uv0, uv1);
  }
  if (Glow) GlowEffect(device, RenderTarget, GlowIntens);
}
