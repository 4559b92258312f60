/*
 * Builds the state a new device starts with, and fills a state mask with every entry. Defaults
 * starts from a value-initialised DeviceState, so every number is zero and every pointer null, and
 * then writes its defaults by enum index through small lambdas. The sampler, stage, transform and
 * light arrays are filled element by element. SetAll walks each field type that ForEachField
 * yields and holds every index below that type's kCount, so a state block using this mask covers
 * all of DeviceState.
 */
#include "gfx/device_state.h"

#include "gfx/device_fields.h"

namespace gfx {

DeviceState DeviceState::Defaults() {
  DeviceState s;
  // The lambda turns the enum into its array index. Render states not named below keep the zero of
  // the value-initialised array. Float-valued states such as the point sizes are stored as their
  // bit pattern through FloatBits, because every render state is a uint32_t word.
  auto set = [&s](RenderState state, uint32_t value) { s.render[static_cast<int>(state)] = value; };
  set(RenderState::kZEnable, kZBufferTrue);
  set(RenderState::kFillMode, kFillSolid);
  set(RenderState::kShadeMode, kShadeGouraud);
  set(RenderState::kZWriteEnable, 1);
  set(RenderState::kAlphaTestEnable, 0);
  set(RenderState::kSrcBlend, kBlendOne);
  set(RenderState::kDestBlend, kBlendZero);
  set(RenderState::kCullMode, kCullCounterClockwise);
  set(RenderState::kZFunc, kCompareLessEqual);
  set(RenderState::kAlphaRef, 0);
  set(RenderState::kAlphaFunc, kCompareAlways);
  set(RenderState::kAlphaBlendEnable, 0);
  set(RenderState::kTextureFactor, 0xFFFFFFFF);
  set(RenderState::kClipping, 1);
  set(RenderState::kLighting, 1);
  set(RenderState::kAmbient, 0);
  set(RenderState::kColorVertex, 1);
  set(RenderState::kNormalizeNormals, 0);
  set(RenderState::kDiffuseMaterialSource, kMaterialSourceColor1);
  set(RenderState::kSpecularMaterialSource, kMaterialSourceColor2);
  set(RenderState::kAmbientMaterialSource, kMaterialSourceMaterial);
  set(RenderState::kEmissiveMaterialSource, kMaterialSourceMaterial);
  set(RenderState::kPointSize, FloatBits(1.0f));
  set(RenderState::kPointSizeMin, FloatBits(1.0f));
  set(RenderState::kPointSizeMax, FloatBits(64.0f));
  set(RenderState::kPointSpriteEnable, 0);
  set(RenderState::kPointScaleEnable, 0);
  set(RenderState::kPointScaleA, FloatBits(1.0f));
  set(RenderState::kPointScaleB, FloatBits(0.0f));
  set(RenderState::kPointScaleC, FloatBits(0.0f));
  set(RenderState::kColorWriteEnable, 0xF);
  set(RenderState::kBlendOp, kBlendOpAdd);
  set(RenderState::kScissorTestEnable, 0);
  set(RenderState::kBlendFactor, 0xFFFFFFFF);
  set(RenderState::kSeparateAlphaBlendEnable, 0);
  set(RenderState::kSrcBlendAlpha, kBlendOne);
  set(RenderState::kDestBlendAlpha, kBlendZero);
  set(RenderState::kBlendOpAlpha, kBlendOpAdd);

  // Every sampler gets the same defaults: wrapping on all three axes, point filtering for
  // magnification and minification, and no mip filtering.
  for (auto& sampler : s.sampler) {
    auto setSampler = [&sampler](SamplerState state, uint32_t value) {
      sampler[static_cast<int>(state)] = value;
    };
    setSampler(SamplerState::kAddressU, kAddressWrap);
    setSampler(SamplerState::kAddressV, kAddressWrap);
    setSampler(SamplerState::kAddressW, kAddressWrap);
    setSampler(SamplerState::kBorderColor, 0);
    setSampler(SamplerState::kMagFilter, kFilterPoint);
    setSampler(SamplerState::kMinFilter, kFilterPoint);
    setSampler(SamplerState::kMipFilter, kFilterNone);
    setSampler(SamplerState::kMipMapLodBias, 0);
    setSampler(SamplerState::kMaxMipLevel, 0);
    setSampler(SamplerState::kMaxAnisotropy, 1);
  }
  // Stage 0 modulates the texture by the current colour and takes its alpha from arg1, the
  // texture. Every later stage is disabled, so the cascade ends after stage 0.
  for (int i = 0; i < kMaxStages; ++i) {
    auto& st = s.stage[i];
    auto setStage = [&st](StageState state, uint32_t value) {
      st[static_cast<int>(state)] = value;
    };
    setStage(StageState::kColorOp, i == 0 ? kOpModulate : kOpDisable);
    setStage(StageState::kAlphaOp, i == 0 ? kOpSelectArg1 : kOpDisable);
    setStage(StageState::kColorArg1, kArgTexture);
    setStage(StageState::kColorArg2, kArgCurrent);
    setStage(StageState::kColorArg0, kArgCurrent);
    setStage(StageState::kAlphaArg1, kArgTexture);
    setStage(StageState::kAlphaArg2, kArgCurrent);
    setStage(StageState::kAlphaArg0, kArgCurrent);
    setStage(StageState::kResultArg, kArgCurrent);
    setStage(StageState::kConstant, 0);
    // Each stage reads the texture coordinate set with its own number; stage 3, for example, gets
    // index 3.
    setStage(StageState::kTexCoordIndex, static_cast<uint32_t>(i));
  }
  // Transforms all start as identity.
  for (auto& m : s.transforms) m = Matrix::Identity();
  // Each light starts as a white directional light along +z. The lightEnabled flags stay false
  // from value-initialisation, so no light is on.
  for (auto& light : s.lights) {
    light = Light{};
    light.type = LightType::kDirectional;
    light.diffuse = {1, 1, 1, 0};
    light.direction = {0, 0, 1};
  }
  return s;
}

void DeviceStateMask::SetAll() {
  // The lambda's parameter only carries a type. Its kCount and static Hold say how many entries
  // that field has and mark one of them in the mask.
  ForEachField([this](auto field) {
    using Field = decltype(field);
    for (int i = 0; i < Field::kCount; ++i) Field::Hold(*this, i);
  });
}

}  // namespace gfx
