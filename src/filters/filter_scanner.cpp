/*
 * Draws the picture on post-pass target 0 in two passes: first the whole picture unflipped, then
 * the window rectangle over it. Target 0 then goes to the back buffer through DrawOnBackBuffer.
 */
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
  float scale[2];
  ScratchPixelScale(device, scale);
  // The window corners grow with the target's size: at a scale of 2, (148, 136) becomes (296,
  // 272).
  const float window0[2] = {kScannerWindow0[0] * scale[0], kScannerWindow0[1] * scale[1]};
  const float window1[2] = {kScannerWindow1[0] * scale[0], kScannerWindow1[1] * scale[1]};
  DrawQuadUV(device, window0, window1, kScannerSource0, kScannerSource1);

  BackBufferQuad quad;
  quad.texture = scratch;
  quad.compositeAlphaOnly = true;
  quad.linearFiltering = true;
  DrawOnBackBuffer(device, source, alpha, quad);
}
