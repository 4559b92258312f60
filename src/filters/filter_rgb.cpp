/*
 * Splits the FX's picture into red, green and blue copies, each shifted by its own offset. The
 * copies are added together in post-pass target 0, and that target is then composited onto the
 * back buffer. PrepareComposite takes six numbers from the shared random sequence before the
 * frame. ChannelOrigins turns them, the Random jitter and the per-channel IntensX and IntensY
 * steps into each copy's corner, scaled to target pixels. Composite reads draws_ as stored, so a
 * frame drawn without PrepareComposite reuses the previous numbers.
 */
#include "filters/filter_rgb.h"

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

// Each row's number matches the Bind index in the constructor.
const VariableInfo kRgbVariables[] = {
    {SLIDER, 0, "IntensX", 1, 0, {}},
    {SLIDER, 1, "IntensY", 1, 0, {}},
    {SLIDER, 2, "Random", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

// 15 / 64: a draw's low 7 bits less 64 spans -64..63, so the jitter reaches 15 pixels x Random.
constexpr float kJitterScale = 0.234375f;

}  // namespace

FilterRGB::FilterRGB() {
  variables = VariableTable(kRgbVariables);
  variables.Bind(0, &IntensX);
  variables.Bind(1, &IntensY);
  variables.Bind(2, &Random);
}

bool FilterRGB::Load(const XmlElement* element) {
  // With all three at zero there is no step and no jitter, so the three copies line up.
  const bool loaded = Filter::Load(element);
  IntensX = 0.0f;
  IntensY = 0.0f;
  Random = 0.0f;
  return loaded;
}

void FilterRGB::PrepareComposite(RandomGenerator& random) {
  // The draws are made in this order (x then y, red, green, blue) because the sequence is shared
  // with everything else that draws from it.
  for (auto& draw : draws_) {
    // Two draws per channel are made whether or not Random is zero, so the sequence advances the
    // same amount every frame.
    draw[0] = random.Next();
    draw[1] = random.Next();
  }
}

void FilterRGB::ChannelOrigins(float x, float y, float origins[3][2], const float* scale) const {
  // A null scale means offsets stay in 640 x 480 pixels.
  const float sx = scale ? scale[0] : 1.0f, sy = scale ? scale[1] : 1.0f;
  for (int channel = 0; channel < 3; ++channel) {
    // Example: a draw of 200 gives 200 % 128 - 64 = 8; with Random 1 that is 8 * 0.234375 = 1.875
    // pixels, times sx.
    const int r1 = draws_[channel][0];
    origins[channel][0] = x + static_cast<float>((r1 % 128) - 64) * Random * kJitterScale * sx +
                          kRgbChannelStep[channel] * IntensX * sx;
    const int r2 = draws_[channel][1];
    origins[channel][1] = y + static_cast<float>((r2 % 128) - 64) * Random * kJitterScale * sy +
                          kRgbChannelStep[channel] * IntensY * sy;
  }
}

void FilterRGB::Composite(RenderContext& device, const FX& source, float alpha) {
  using gfx::RenderState;
  using gfx::StageState;
  ResourceManager& resources = device.Resources();
  const TextureId scratch = device.Posts().Target(0);
  device.SelectTarget(scratch);
  // The target is cleared to transparent black because the copies are summed onto it with ONE/ONE
  // blending.
  device.Clear(true, true, 0x00000000u, 1.0f);
  device.RestoreDefaultStates();
  resources.BindTexture(source.RenderTarget, 0);

  // Texture minus a diffuse colour with one channel at 0 keeps that channel; the three copies
  // are added together.
  gfx::Device* gpu = device.Device();
  gpu->SetTextureStageState(0, StageState::kColorOp, gfx::kOpSubtract);
  gpu->SetTextureStageState(0, StageState::kColorArg1, gfx::kArgTexture);
  gpu->SetTextureStageState(0, StageState::kColorArg2, gfx::kArgDiffuse);
  // The copy's alpha is the texture alpha times the diffuse alpha.
  gpu->SetTextureStageState(0, StageState::kAlphaOp, gfx::kOpModulate);
  gpu->SetTextureStageState(0, StageState::kAlphaArg1, gfx::kArgTexture);
  gpu->SetTextureStageState(0, StageState::kAlphaArg2, gfx::kArgDiffuse);
  gpu->SetRenderState(RenderState::kAlphaBlendEnable, 1);
  gpu->SetRenderState(RenderState::kBlendOp, gfx::kBlendOpAdd);
  gpu->SetRenderState(RenderState::kSrcBlend, gfx::kBlendOne);
  gpu->SetRenderState(RenderState::kDestBlend, gfx::kBlendOne);

  // 18 vertices: three channels, each a two-triangle quad of six. If the lock fails, nothing is
  // drawn, but the cleared target is still composited.
  auto* vertices = static_cast<ScreenVertex*>(device.LockVertices(XYZRHW_DIFFUSE_TEX1, 18));
  if (vertices) {
    const float width = static_cast<float>(device.ViewportWidth());
    const float height = static_cast<float>(device.ViewportHeight());
    float origins[3][2], scale[2];
    ScratchPixelScale(device, scale);
    ChannelOrigins(static_cast<float>(device.ViewportX()), static_cast<float>(device.ViewportY()),
                   origins, scale);
    for (int channel = 0; channel < 3; ++channel) {
      // Each copy keeps the viewport's size, so moving its origin shifts the whole copy.
      const float c1[2] = {origins[channel][0] + width, origins[channel][1] + height};
      FillQuadList(vertices + channel * 6, origins[channel], c1, kRgbChannelMask[channel]);
    }
    device.UnlockVertices(XYZRHW_DIFFUSE_TEX1);
    device.DrawVertices(XYZRHW_DIFFUSE_TEX1, gfx::PrimitiveType::kTriangleList, 6);
  }

  BackBufferQuad quad;
  quad.texture = scratch;
  // The scratch target is stretched over the viewport, so it is sampled linearly.
  quad.linearFiltering = true;
  // restoreStates stays true, so the additive states set above are dropped before the composite.
  DrawOnBackBuffer(device, source, alpha, quad);
}
