#include "filters/filter_scanner.h"

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

void FilterScanner::Composite(RenderContext& device, const FX& source, float alpha) {
  ResourceManager& resources = device.Resources();
  const TextureId scratch = device.Posts().Target(0);
  device.SelectTarget(scratch);
  device.RestoreDefaultStates();
  resources.BindTexture(source.RenderTarget, 0);
  DrawViewportQuad(device, false);
  DrawQuadUV(device, kScannerWindow0, kScannerWindow1, kScannerSource0, kScannerSource1);

  BackBufferQuad quad;
  quad.texture = scratch;
  quad.compositeAlphaOnly = true;
  quad.linearFiltering = true;
  DrawOnBackBuffer(device, source, alpha, quad);
}
