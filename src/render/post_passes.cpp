/*
 * Implements the post-pass pool and the passes that run on an FX's render target.
 * PostPasses::Create scales and creates six render targets and loads three effects in a
 * ResourceManager, and Release hands them back. The free functions reach the pool through
 * RenderContext::Posts. Each pass reads the source target into one or more pool targets,
 * shrinking, thresholding or blurring it on the way, then blends the pool result back over the
 * source with an opacity taken from `amount`. Passes share the device's render states, so a caller
 * cannot count on states surviving a pass. Create must run before any pass, and Release while the
 * resource manager still lives.
 */
#include "render/post_passes.h"

#include <algorithm>
#include <cmath>

#include "common/asset_resolver.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"
#include "render/shader_resource.h"

namespace {

// At 640 x 480; scaled with the picture.
const int kPostTargetSizes[kPostTargetCount][2] = {{1024, 1024}, {320, 240}, {128, 128},
                                                   {128, 128},   {128, 128}, {128, 128}};

using gfx::RenderState;
using gfx::StageState;

void SetState(RenderContext& device, RenderState state, uint32_t value) {
  device.Device()->SetRenderState(state, value);
}

void SetStage(RenderContext& device, int stage, StageState state, uint32_t value) {
  device.Device()->SetTextureStageState(stage, state, value);
}

void Bind(RenderContext& device, TextureId texture, int stage) {
  device.Resources().BindTexture(texture, stage);
}

// Scales the 0..1 opacity to 0..255 and moves it into the top byte, where the texture factor
// carries alpha. For example, 0.5 gives 127.5, truncated to 127, so the factor is 0x7F000000 with
// colour bytes 0.
uint32_t AlphaFactor(float amount) { return static_cast<uint32_t>(static_cast<int>(amount * 255.0f)) << 24; }

// Runs every pass of an effect around one quad; an effect that did not load draws nothing.
void RunEffect(RenderContext& device, ShaderId effectId, const float c0[2], const float c1[2]) {
  // Begin gives the effect's pass count. The same quad c0..c1 is drawn once per pass between
  // BeginPass and EndPass, and End closes the effect even when it reports zero passes.
  ShaderResource* effect = device.Resources().FindShader(effectId);
  if (!effect) return;
  const unsigned passes = effect->Begin();
  for (unsigned pass = 0; pass < passes; ++pass) {
    effect->BeginPass(pass);
    DrawQuad(device, c0, c1);
    effect->EndPass();
  }
  effect->End();
}

gfx::Surface* SurfaceOf(RenderContext& device, TextureId textureId) {
  TextureResource* texture = device.Resources().FindTexture(textureId);
  // Gives level 0 of the texture's device texture. It is null when the id is not found or has no
  // device texture, and CopySurface relies on that null to skip the copy.
  return texture && texture->DeviceTexture() ? texture->DeviceTexture()->Level0() : nullptr;
}

void CopySurface(RenderContext& device, TextureId from, const gfx::Rect* fromArea, TextureId to,
                 const gfx::Rect* toArea) {
  gfx::Surface* source = SurfaceOf(device, from);
  gfx::Surface* destination = SurfaceOf(device, to);
  if (source && destination) {
    // The copy is point-filtered. Null areas mean whole surfaces, so surfaces of different sizes
    // are stretched to fit. When either surface is missing, nothing is copied and nothing is
    // reported.
    device.Device()->StretchRect(source, fromArea, destination, toArea, gfx::kFilterPoint);
  }
}

// With the add operation the written colour is source × srcBlend + destination × destBlend.
// One/One adds the two, and SrcAlpha/InvSrcAlpha mixes them by the source alpha.
void BlendOver(RenderContext& device, uint32_t srcBlend, uint32_t destBlend) {
  SetState(device, RenderState::kAlphaBlendEnable, 1);
  SetState(device, RenderState::kBlendOp, gfx::kBlendOpAdd);
  SetState(device, RenderState::kSrcBlend, srcBlend);
  SetState(device, RenderState::kDestBlend, destBlend);
}

}  // namespace

PostPasses::PostPasses() = default;

PostPasses::~PostPasses() { Release(); }

void PostPasses::Create(ResourceManager& resources, const AssetFolder& effectFolder,
                        float pixelScale, int maxSide) {
  // Releasing first lets Create be called again, for instance with a new pixel scale, without
  // keeping the previous pool's ids.
  Release();
  resources_ = &resources;
  for (int i = 0; i < kPostTargetCount; ++i) {
    for (int axis = 0; axis < 2; ++axis) {
      // Each side is scaled and rounded, capped by maxSide when that is positive, and kept at
      // least 1. At pixelScale 1.5 the first target becomes 1536 x 1536, or 1024 x 1024 with
      // maxSide 1024, and 320 x 240 becomes 480 x 360.
      int side = static_cast<int>(std::lround(kPostTargetSizes[i][axis] * pixelScale));
      if (maxSide > 0) side = std::min(side, maxSide);
      sizes_[i][axis] = std::max(side, 1);
    }
    targets_[i] = resources.CreateTexture(sizes_[i][0], sizes_[i][1], gfx::Format::kA8R8G8B8,
                                          false, true, false, 0);
  }
  // A folder that does not exist is skipped as a whole, silently: the passes then draw nothing.
  if (!effectFolder.Exists()) return;
  effects_[kGlowEffect] = resources.LoadShader(effectFolder, "blurxglow.fx");
  effects_[kBlurXEffect] = resources.LoadShader(effectFolder, "blurx.fx");
  effects_[kBlurYEffect] = resources.LoadShader(effectFolder, "blury.fx");
}

void PostPasses::Release() {
  // Without a manager nothing was created, so a second Release, or the destructor after Release,
  // does nothing. Each id is reset to none so later lookups find nothing.
  if (!resources_) return;
  for (TextureId& id : targets_) {
    resources_->ReleaseTexture(id);
    id = TextureId::None();
  }
  for (ShaderId& id : effects_) {
    resources_->ReleaseShader(id);
    id = ShaderId::None();
  }
  resources_ = nullptr;
}

TextureId PostPasses::Target(int poolIndex) const {
  // Out-of-range indices give none instead of reading past the array; the passes use fixed indices
  // 0 to 5.
  if (poolIndex < 0 || poolIndex >= kPostTargetCount) return TextureId::None();
  return targets_[poolIndex];
}

int PostPasses::TargetWidth(int poolIndex) const {
  return poolIndex < 0 || poolIndex >= kPostTargetCount ? 0 : sizes_[poolIndex][0];
}

int PostPasses::TargetHeight(int poolIndex) const {
  return poolIndex < 0 || poolIndex >= kPostTargetCount ? 0 : sizes_[poolIndex][1];
}

ShaderId PostPasses::Effect(int index) const {
  if (index < 0 || index >= kEffectCount) return ShaderId::None();
  return effects_[index];
}

// Extracts the bright parts of source into pool target 1 and strengthens them with repeated
// additive copies. It then box-blurs target 1 in four iterations and adds the result back over the
// source.
void GlowFixed(RenderContext& device, TextureId source, float amount) {
  gfx::Device* gpu = device.Device();
  gpu->EndScene();
  gpu->BeginScene();
  device.SelectTarget(device.Posts().Target(1));
  device.Clear(true, false, 0x00000000u, 1.0f);
  device.RestoreDefaultStates();

  // Compared as unsigned, so a negative result also falls back to full alpha.
  uint32_t alpha = static_cast<uint32_t>(static_cast<int>(amount * 200.0f));
  // For example, amount 1.0 gives 200, while 2.0 gives 400, which is clamped to 255. The value
  // becomes the top byte of the texture factor, which both stages select as alpha.
  if (alpha > 255) alpha = 255;
  BlendOver(device, gfx::kBlendOne, gfx::kBlendOne);
  SetState(device, RenderState::kCullMode, gfx::kCullNone);
  SetState(device, RenderState::kZEnable, gfx::kZBufferFalse);
  SetState(device, RenderState::kTextureFactor, (alpha << 24) | 0xF5F5F5u);
  SetStage(device, 0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  SetStage(device, 0, StageState::kAlphaArg1, gfx::kArgTFactor);
  SetStage(device, 1, StageState::kAlphaOp, gfx::kOpSelectArg1);
  SetStage(device, 1, StageState::kAlphaArg1, gfx::kArgTFactor);
  // 2 x texel - 0xF5/255 per channel, clamped at 0: only the bright parts survive.
  SetStage(device, 0, StageState::kColorOp, gfx::kOpModulate2x);
  SetStage(device, 0, StageState::kColorArg1, gfx::kArgTexture);
  SetStage(device, 0, StageState::kColorArg2, gfx::kArgDiffuse);
  SetStage(device, 1, StageState::kColorOp, gfx::kOpSubtract);
  SetStage(device, 1, StageState::kColorArg1, gfx::kArgCurrent);
  SetStage(device, 1, StageState::kColorArg2, gfx::kArgTFactor);

  // The quad spans target 1's full size from the origin, so the whole source is drawn shrunk into
  // target 1.
  const float size[2] = {static_cast<float>(device.Posts().TargetWidth(1)),
                         static_cast<float>(device.Posts().TargetHeight(1))};
  Bind(device, source, 0);
  // Five additive copies multiply the surviving brightness by five.
  constexpr int kCopies = 5;
  auto* vertices =
      static_cast<ScreenVertex*>(device.LockVertices(XYZRHW_DIFFUSE_TEX1, 6 * kCopies));
  // When the ring cannot be locked, the copies are skipped, but the blur and lay-back still run on
  // the cleared target.
  if (vertices) {
    const float origin[2] = {0.0f, 0.0f};
    for (int i = 0; i < kCopies; ++i) FillQuadList(vertices + 6 * i, origin, size, 0xFFFFFFFFu);
    device.UnlockVertices(XYZRHW_DIFFUSE_TEX1);
    device.DrawVertices(XYZRHW_DIFFUSE_TEX1, gfx::PrimitiveType::kTriangleList, 2 * kCopies);
  }
  // Stage 1 was set to subtract. Switching it off here makes the blur and lay-back that follow
  // sample only stage 0.
  device.DisableTextureStage(1);

  BoxBlur(device, device.Posts().Target(1), 4.0f);

  // After RestoreDefaultStates, stage 0 takes colour and alpha straight from pool target 1, and
  // One/One blending adds them onto the source.
  device.SelectTarget(source);
  device.RestoreDefaultStates();
  BlendOver(device, gfx::kBlendOne, gfx::kBlendOne);
  Bind(device, device.Posts().Target(1), 0);
  DrawViewportQuad(device, false);
}

// Each iteration copies target into pool target 4 as scratch. It then draws the scratch four times
// over target, shifted left, right, up and down by d, with alpha from the texture factor, so the
// blur widens with every iteration.
void BoxBlur(RenderContext& device, TextureId target, float iterations) {
  device.SelectTarget(target);
  device.RestoreDefaultStates();
  BlendOver(device, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha);
  SetState(device, RenderState::kCullMode, gfx::kCullNone);
  SetState(device, RenderState::kZEnable, gfx::kZBufferFalse);
  SetStage(device, 0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  SetStage(device, 0, StageState::kAlphaArg1, gfx::kArgTFactor);
  const TextureId scratch = device.Posts().Target(4);
  Bind(device, scratch, 0);

  // The corners use the size of pool target 1, which is the only target blurred here; each
  // iteration shifts by 2 more pixels of the 640 x 480 screen.
  const float w = static_cast<float>(device.Posts().TargetWidth(1));
  const float h = static_cast<float>(device.Posts().TargetHeight(1));
  // The count is truncated: 4.0 and 4.9 both run four iterations, with d equal to 2, 4, 6 and 8
  // times PixelScale. Any value below 1 runs none.
  const int count = static_cast<int>(iterations);
  for (int i = 1; i <= count; ++i) {
    const float d = 2.0f * static_cast<float>(i) * device.PixelScale();
    // The scratch copy is taken fresh each iteration, so each iteration blurs the result of the
    // one before. The stretch fits the whole target into the scratch's size.
    CopySurface(device, target, nullptr, scratch, nullptr);
    const struct {
      uint32_t factor;
      float c0[2], c1[2];
    } copies[4] = {
        {0x80000000u, {-d, 0.0f}, {w - d, h}},
        {0x54000000u, {d, 0.0f}, {w + d, h}},
        {0x80000000u, {0.0f, -d}, {w, h - d}},
        {0x54000000u, {0.0f, d}, {w, h + d}},
    };
    // The top byte of each factor is the alpha that stage 0 selects. The negative shift on each
    // axis uses 0x80 and the positive shift uses 0x54, so the second copy is mixed in less
    // strongly over what the first already changed.
    for (const auto& copy : copies) {
      SetState(device, RenderState::kTextureFactor, copy.factor);
      DrawQuad(device, copy.c0, copy.c1);
    }
  }
}

namespace {

// Lays the 128 x 128 (128k x 128k) result of an effect pass over the whole source with opacity
// `amount`.
void LayBack(RenderContext& device, TextureId source, TextureId result, float amount, uint32_t destBlend) {
  device.RestoreDefaultStates();
  device.SelectTarget(source);
  Bind(device, result, 0);
  SetState(device, RenderState::kCullMode, gfx::kCullNone);
  SetState(device, RenderState::kZEnable, gfx::kZBufferFalse);
  // Alpha comes only from the texture factor, so `amount` alone sets the opacity. A destBlend of
  // One adds the result to the picture, as GlowEffect does, while InvSrcAlpha mixes it in, as
  // BlurEffect does.
  SetState(device, RenderState::kTextureFactor, AlphaFactor(amount));
  BlendOver(device, gfx::kBlendSrcAlpha, destBlend);
  SetState(device, RenderState::kLighting, 0);
  SetStage(device, 0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  SetStage(device, 0, StageState::kAlphaArg1, gfx::kArgTFactor);
  DrawViewportQuad(device, false);
}

const float kSmallOrigin[2] = {0.0f, 0.0f};

}  // namespace

// The glow effect reads source into pool target 2, and the y blur effect blurs that into target 3.
// Target 3 is then added over the source with opacity `amount`.
void GlowEffect(RenderContext& device, TextureId source, float amount) {
  // Pool targets 2 to 5 share one size.
  const float smallSize[2] = {static_cast<float>(device.Posts().TargetWidth(2)),
                               static_cast<float>(device.Posts().TargetHeight(2))};
  device.RestoreDefaultStates();
  device.SelectTarget(device.Posts().Target(2));
  Bind(device, source, 0);
  RunEffect(device, device.Posts().Effect(PostPasses::kGlowEffect), kSmallOrigin, smallSize);

  device.SelectTarget(device.Posts().Target(3));
  Bind(device, device.Posts().Target(2), 0);
  RunEffect(device, device.Posts().Effect(PostPasses::kBlurYEffect), kSmallOrigin, smallSize);

  LayBack(device, source, device.Posts().Target(3), amount, gfx::kBlendOne);
}

// Runs a separable blur: the x blur effect shrinks source into pool target 4, and the y blur
// effect blurs target 4 into target 5. Target 5 is then mixed over the source, so `amount` fades
// between the sharp and the blurred picture.
void BlurEffect(RenderContext& device, TextureId source, float amount) {
  const float smallSize[2] = {static_cast<float>(device.Posts().TargetWidth(4)),
                               static_cast<float>(device.Posts().TargetHeight(4))};
  device.SelectTarget(device.Posts().Target(4));
  device.RestoreDefaultStates();
  Bind(device, source, 0);
  RunEffect(device, device.Posts().Effect(PostPasses::kBlurXEffect), kSmallOrigin, smallSize);

  device.SelectTarget(device.Posts().Target(5));
  device.RestoreDefaultStates();
  Bind(device, device.Posts().Target(4), 0);
  RunEffect(device, device.Posts().Effect(PostPasses::kBlurYEffect), kSmallOrigin, smallSize);

  LayBack(device, source, device.Posts().Target(5), amount, gfx::kBlendInvSrcAlpha);
}

namespace {

struct ZoomSetup {
  float width = 0, height = 0;  // of the source
  float u = 0, v = 0;           // the source's extent inside pool target 0
  gfx::Rect area;               // the source's whole area
  bool valid = false;
};

// Sets the states every zoom pass shares: drawing into source, alpha from the texture factor,
// alpha blending, linear filtering and pool target 0 as the texture. These states are set even
// when a texture is missing and the setup comes back invalid.
ZoomSetup PrepareZoom(RenderContext& device, TextureId source) {
  ZoomSetup setup;
  ResourceManager& resources = device.Resources();
  TextureResource* texture = resources.FindTexture(source);
  TextureResource* pool = resources.FindTexture(device.Posts().Target(0));
  device.SelectTarget(source);
  device.RestoreDefaultStates();
  SetStage(device, 0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  SetStage(device, 0, StageState::kAlphaArg1, gfx::kArgTFactor);
  BlendOver(device, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha);
  device.SetTextureFiltering(0, true);
  Bind(device, device.Posts().Target(0), 0);
  if (!texture || !pool) return setup;
  setup.width = static_cast<float>(texture->width);
  setup.height = static_cast<float>(texture->height);
  // u and v are the part of pool target 0 that the source covers. For example, a 640 x 480 source
  // in a 1024 x 1024 target gives 0.625 x 0.46875.
  setup.u = setup.width / static_cast<float>(pool->width);
  setup.v = setup.height / static_cast<float>(pool->height);
  setup.area.right = texture->width;
  setup.area.bottom = texture->height;
  setup.valid = true;
  return setup;
}

// One zoom pass: the current picture, enlarged by `offset` pixels on every side around a
// centre that keeps the chosen point in place, laid over itself.
void ZoomPass(RenderContext& device, TextureId source, const ZoomSetup& setup, uint32_t factor,
              float centerX, float centerY, float offset) {
  // Each pass copies the picture as it now stands, so every later pass enlarges a picture that
  // already holds the earlier passes. The copy lands at the same place in pool target 0, which the
  // setup's uv extent then addresses.
  device.EndScene();
  CopySurface(device, source, &setup.area, device.Posts().Target(0), &setup.area);
  device.BeginScene();
  SetState(device, RenderState::kTextureFactor, factor);
  const float halfW = setup.width / 2.0f, halfH = setup.height / 2.0f;
  const float c0[2] = {centerX - halfW - offset, centerY - halfH - offset};
  const float c1[2] = {centerX + halfW + offset, centerY + halfH + offset};
  const float uv0[2] = {0.0f, 0.0f};
  const float uv1[2] = {setup.u, setup.v};
  DrawQuadUV(device, c0, c1, uv0, uv1);
}

}  // namespace

void ZoomBlurDoubling(RenderContext& device, TextureId source, int maxOffset, float amount,
                      const float center[2]) {
  // A maxOffset below 1 counts as 1, which draws no pass. PrepareZoom still runs first, so its
  // states are left set.
  const int n = maxOffset < 1 ? 1 : maxOffset;
  const ZoomSetup setup = PrepareZoom(device, source);
  if (!setup.valid || n == 1) return;
  // kx makes each pass centred at cx = width/2 + kx·width·o/n. For centre x 0.5, kx is 0 and every
  // pass is centred. For centre x 0, kx is n/width, so cx = width/2 + o and the quad's left edge,
  // cx − width/2 − o, stays at 0.
  const float kx = 2.0f * n * (0.5f - center[0]) / setup.width;
  const float ky = 2.0f * n * (0.5f - center[1]) / setup.height;
  const uint32_t factor = AlphaFactor(amount);
  // Offsets double with each pass: maxOffset 8 gives passes of 1, 2 and 4 pixels, and 9 gives 1,
  // 2, 4 and 8.
  for (int o = 1; o < n; o *= 2) {
    const float cx = setup.width * (kx * o / n + 0.5f);
    const float cy = setup.height * (ky * o / n + 0.5f);
    ZoomPass(device, source, setup, factor, cx, cy, static_cast<float>(o));
  }
}

void ZoomBlurSteps(RenderContext& device, TextureId source, float spread, float amount, int steps,
                   const float center[2]) {
  // A spread below 1 counts as 1, which gives a step of 0, so every pass has offset 1.
  const float s = spread < 1.0f ? 1.0f : spread;
  const ZoomSetup setup = PrepareZoom(device, source);
  if (!setup.valid || steps <= 0) return;
  const float kx = 2.0f * s * (0.5f - center[0]) / setup.width;
  const float ky = 2.0f * s * (0.5f - center[1]) / setup.height;
  // For example, spread 5 with 4 steps gives a step of 1 and offsets 1, 2, 3 and 4. The last
  // offset is spread − step, not spread.
  const float step = (s - 1.0f) / static_cast<float>(steps);
  const uint32_t factor = AlphaFactor(amount);
  float o = 1.0f;
  for (int i = 0; i < steps; ++i) {
    const float cx = setup.width * (kx * o / s + 0.5f);
    const float cy = setup.height * (ky * o / s + 0.5f);
    ZoomPass(device, source, setup, factor, cx, cy, o);
    o += step;
  }
}

// For a 640 x 480 source at scale 0.25, the copy is 160 x 120 pixels, which in a 1024 x 1024 pool
// target gives extents 0.15625 x 0.1171875. When source is not found, the quad is empty and both
// extents are 0. When the pool is missing, the extents stay in pixels.
TextureId Downscale(RenderContext& device, TextureId source, float scale, float* uExtent, float* vExtent) {
  device.RestoreDefaultStates();
  ResourceManager& resources = device.Resources();
  TextureResource* texture = resources.FindTexture(source);
  TextureResource* pool = resources.FindTexture(device.Posts().Target(0));
  float u = texture ? static_cast<float>(texture->width) * scale : 0.0f;
  float v = texture ? static_cast<float>(texture->height) * scale : 0.0f;
  device.SelectTarget(device.Posts().Target(0));
  // Point sampling takes single source texels rather than averaging them, so each reduced pixel
  // keeps a plain source colour.
  device.SetTextureFiltering(0, false);
  Bind(device, source, 0);
  const float c0[2] = {0.0f, 0.0f};
  const float c1[2] = {u, v};
  DrawQuad(device, c0, c1);
  if (pool) {
    u /= static_cast<float>(pool->width);
    v /= static_cast<float>(pool->height);
  }
  if (uExtent) *uExtent = u;
  if (vExtent) *vExtent = v;
  return device.Posts().Target(0);
}
