#include "filters/filter_scanner.h"

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_device.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

void FilterScanner::Composite(RenderDevice& device, const FX& source, float alpha) {
  ResourceManager& resources = device.Resources();
  const int scratch = device.Posts().Target(0);
  device.SelectTarget(scratch);
  device.RestoreDefaultStates();
  resources.BindTexture(source.RenderTarget, 0);
  DrawViewportQuad(device, false);
  DrawQuadUV(device, kScannerWindow0, kScannerWindow1, kScannerSource0, kScannerSource1);

  device.SelectTarget(BACK_BUFFER);
  device.RestoreDefaultStates();
  resources.BindTexture(scratch, 0);
  ApplyBlendStates(device, source, alpha);
  gfx::Device* gpu = device.Device();
  gpu->SetTextureStageState(0, gfx::StageState::kAlphaOp, gfx::kOpSelectArg1);
  gpu->SetTextureStageState(0, gfx::StageState::kAlphaArg1, gfx::kArgTFactor);
  device.SetTextureFiltering(0, true);
  DrawViewportQuad(device, false);
}
