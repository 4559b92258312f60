// Drawing of the plain filter, and the blend states that every filter class uses.

#include <cstdint>

#include "filters/filter.h"
#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

// Falls back to 1 on both axes when target 0 is missing or has no size, so callers can always
// multiply by the result. Example: a 2048 x 1024 target gives 2 and 1.
void ScratchPixelScale(RenderContext& device, float scale[2]) {
  scale[0] = scale[1] = 1.0f;
  const TextureResource* scratch = device.Resources().FindTexture(device.Posts().Target(0));
  if (!scratch || scratch->width <= 0 || scratch->height <= 0) return;
  scale[0] = static_cast<float>(scratch->width) / static_cast<float>(kScratchSideAt640);
  scale[1] = static_cast<float>(scratch->height) / static_cast<float>(kScratchSideAt640);
}

void Filter::Composite(RenderContext& device, const FX& source, float alpha) {
  // Restoring first keeps states left by earlier draws out of this composite; ApplyBlendStates
  // then sets only what it needs.
  device.RestoreDefaultStates();
  device.Resources().BindTexture(source.RenderTarget, 0);
  ApplyBlendStates(device, source, alpha);
  // (U0, V0) at the bottom-left, (U1, V1) at the top-right of the viewport.
  const float uv0[2] = {source.TexRect[0], source.TexRect[1]};
  const float uv1[2] = {source.TexRect[2], source.TexRect[3]};
  DrawViewportQuadUV(device, uv0, uv1);
}

void Filter::DrawOnBackBuffer(RenderContext& device, const FX& source, float alpha,
                              const BackBufferQuad& quad) {
  // The passes drew into other targets, so the back buffer is selected before states and textures
  // are set.
  device.SelectTarget(kBackBuffer);
  if (quad.restoreStates) device.RestoreDefaultStates();
  device.Resources().BindTexture(quad.texture, 0);
  ApplyBlendStates(device, source, alpha);
  // This overrides the alpha stage chosen by ApplyBlendStates, so even an A8R8G8B8 source gets its
  // alpha from the texture factor alone. It must therefore come after that call.
  if (quad.compositeAlphaOnly) {
    gfx::Device* gpu = device.Device();
    gpu->SetTextureStageState(0, gfx::StageState::kAlphaOp, gfx::kOpSelectArg1);
    gpu->SetTextureStageState(0, gfx::StageState::kAlphaArg1, gfx::kArgTFactor);
  }
  // An unset optional leaves stage-0 filtering as the restored or inherited states have it.
  if (quad.linearFiltering) device.SetTextureFiltering(0, *quad.linearFiltering);
  // Both corners are needed; with either one null, the texture is drawn upright over the viewport.
  if (quad.uv0 && quad.uv1) {
    DrawViewportQuadUV(device, quad.uv0, quad.uv1);
  } else {
    DrawViewportQuad(device, false);
  }
}

void Filter::ApplyBlendStates(RenderContext& device, const FX& source, float alpha) {
  using gfx::RenderState;
  using gfx::StageState;
  gfx::Device* gpu = device.Device();
  // The value truncates: a composite alpha of 0.5 gives 127, and 1 gives 255. Only the alpha byte
  // of BlendColor is replaced; its colour bits stay as they were, white after ResetEnvelope.
  const uint32_t level = static_cast<uint32_t>(CompositeAlpha(alpha) * 255.0f);
  BlendColor = (BlendColor & 0x00FFFFFFu) | (level << 24);

  gpu->SetRenderState(RenderState::kCullMode, gfx::kCullNone);
  gpu->SetRenderState(RenderState::kZEnable, gfx::kZBufferFalse);
  gpu->SetRenderState(RenderState::kTextureFactor, BlendColor);
  // With an alpha channel, the picture's own alpha is scaled by the factor's alpha.
  if (source.TargetFormat == gfx::Format::kA8R8G8B8) {
    gpu->SetTextureStageState(0, StageState::kAlphaOp, gfx::kOpModulate);
    gpu->SetTextureStageState(0, StageState::kAlphaArg1, gfx::kArgTexture);
    gpu->SetTextureStageState(0, StageState::kAlphaArg2, gfx::kArgTFactor);
  } else {
    // Without an alpha channel the texture factor alone gives the opacity.
    gpu->SetTextureStageState(0, StageState::kAlphaOp, gfx::kOpSelectArg1);
    gpu->SetTextureStageState(0, StageState::kAlphaArg1, gfx::kArgTFactor);
  }

  // The texture factor's colour is white, so SUBTRACT of the texture from it inverts the picture.
  auto invertColour = [&] {
    gpu->SetTextureStageState(0, StageState::kColorOp, gfx::kOpSubtract);
    gpu->SetTextureStageState(0, StageState::kColorArg1, gfx::kArgTFactor);
    gpu->SetTextureStageState(0, StageState::kColorArg2, gfx::kArgTexture);
  };
  // Every case below assigns all three; the default returns before they are read.
  uint32_t op, src, dest;
  switch (static_cast<BlendMode>(source.BlendMode)) {
    case BlendMode::kAlphaBlend:
      op = gfx::kBlendOpAdd, src = gfx::kBlendSrcAlpha, dest = gfx::kBlendInvSrcAlpha;
      break;
    case BlendMode::kAdditive:
      op = gfx::kBlendOpAdd, src = gfx::kBlendSrcAlpha, dest = gfx::kBlendOne;
      break;
    case BlendMode::kSubtractive:
      op = gfx::kBlendOpRevSubtract, src = gfx::kBlendSrcAlpha, dest = gfx::kBlendOne;
      break;
    case BlendMode::kInvertedAlphaBlend:
      // The colour becomes white minus the texture, then is blended like an ordinary alpha blend.
      invertColour();
      op = gfx::kBlendOpAdd, src = gfx::kBlendSrcAlpha, dest = gfx::kBlendInvSrcAlpha;
      break;
    case BlendMode::kSourceMinusDestination:
      op = gfx::kBlendOpSubtract, src = gfx::kBlendSrcAlpha, dest = gfx::kBlendInvSrcAlpha;
      break;
    case BlendMode::kInverseAlpha:
      // Example: level 200 stores 55 in the alpha byte, and BlendColor keeps this inverted value
      // afterwards.
      BlendColor = (BlendColor & 0x00FFFFFFu) | ((255u - level) << 24);
      gpu->SetRenderState(RenderState::kTextureFactor, BlendColor);
      op = gfx::kBlendOpAdd, src = gfx::kBlendBothInvSrcAlpha, dest = gfx::kBlendInvSrcAlpha;
      break;
    case BlendMode::kInvertedSubtractive:
      // The factor is set to white with the plain level as alpha, without storing it in
      // BlendColor. The subtraction that invertColour sets up needs white colour bits whatever
      // BlendColor holds.
      gpu->SetRenderState(RenderState::kTextureFactor, (level << 24) | 0x00FFFFFFu);
      invertColour();
      op = gfx::kBlendOpRevSubtract, src = gfx::kBlendSrcAlpha, dest = gfx::kBlendOne;
      break;
    default:  // any other number: drawn with the blend states in force
      return;
  }
  gpu->SetRenderState(RenderState::kBlendOp, op);
  gpu->SetRenderState(RenderState::kSrcBlend, src);
  gpu->SetRenderState(RenderState::kDestBlend, dest);
  // Blending is enabled only after the operation and both factors are set.
  gpu->SetRenderState(RenderState::kAlphaBlendEnable, 1);
}
