#include "filters/filter_blur.h"

#include <cmath>
#include <cstring>

#include "fx/fx.h"
#include "render/post_passes.h"
#include "render/render_device.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

const VariableInfo kBlurVariables[] = {
    {COMBO_BOX, 0, "BlurType", 1, 3, {"Radial2", "RadialSteps", "Box"}},
    {CHECK_BOX, 1, "Highlights", 1, 0, {}},
    {SLIDER, 2, "Radio", 1, 0, {}},
    {CHECK_BOX, 3, "Anim", 1, 0, {}},
    {SLIDER, 4, "AnimHRange", 1, 0, {}},
    {SLIDER, 5, "AnimVRange", 1, 0, {}},
    {SLIDER, 6, "AnimSpeed", 1, 0, {}},
    {SLIDER, 7, "FXFadeSpeed", 1, 0, {}},
    {SLIDER, 8, "Intensity", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

void FilterBlur::SetDefaults() {
  Type = BLUR_RADIAL_STEPS;
  Highlights = false;
  Anim = true;
  Steps = 12;
  Radio = 0.5f;
  FXFadeSpeed = 0.1f;
  Intensity = 0.5f;
  AnimSpeed = 1.0f;
  AnimHRange = 1.0f;
  AnimVRange = 1.0f;
  RestCenter[0] = RestCenter[1] = 0.5f;
  Center[0] = RestCenter[0];
  Center[1] = RestCenter[1];
}

bool FilterBlur::Load(const TiXmlElement* element) {
  const bool loaded = Filter::Load(element);
  SetDefaults();
  return loaded;
}

void FilterBlur::Update(float dt) {
  Filter::Update(dt);
  if (!Anim) {
    Center[0] = RestCenter[0];
    Center[1] = RestCenter[1];
    return;
  }
  const float t = AnimSpeed * Clock;
  Center[0] = (std::sin(6.2f * t) * 0.28f + std::cos(5.4f * t) * 0.2f) * AnimHRange + RestCenter[0];
  Center[1] =
      (std::cos(4.7f * t) * 0.17f + std::sin(6.7f * t) * 0.26f) * AnimVRange + RestCenter[1];
}

int FilterBlur::DoublingMaxOffset() const { return static_cast<int>(Radio) * 80; }

float FilterBlur::StepsSpread() const { return Radio * 80.0f; }

void FilterBlur::SetVariable(int index, const void* value) {
  if (!value) return;
  switch (index) {
    case 0:
      std::memcpy(&Type, value, sizeof(Type));
      break;
    case 1:
      Highlights = *static_cast<const uint8_t*>(value) != 0;
      break;
    case 2:
      std::memcpy(&Radio, value, sizeof(float));
      break;
    case 3:
      Anim = *static_cast<const uint8_t*>(value) != 0;
      break;
    case 4:
      std::memcpy(&AnimHRange, value, sizeof(float));
      break;
    case 5:
      std::memcpy(&AnimVRange, value, sizeof(float));
      break;
    case 6:
      std::memcpy(&AnimSpeed, value, sizeof(float));
      break;
    case 7:
      std::memcpy(&FXFadeSpeed, value, sizeof(float));
      break;
    case 8:
      std::memcpy(&Intensity, value, sizeof(float));
      break;
    default:
      break;
  }
}

const void* FilterBlur::GetVariable(int index) {
  switch (index) {
    case 0:
      return &Type;
    case 1:
      return &Highlights;
    case 2:
      return &Radio;
    case 3:
      return &Anim;
    case 4:
      return &AnimHRange;
    case 5:
      return &AnimVRange;
    case 6:
      return &AnimSpeed;
    case 7:
      return &FXFadeSpeed;
    case 8:
      return &Intensity;
    default:
      return nullptr;
  }
}

const VariableInfo* FilterBlur::GetVariableTable() { return kBlurVariables; }

void FilterBlur::Composite(RenderDevice& device, const FX& source, float alpha) {
  switch (Type) {
    case BLUR_RADIAL_DOUBLING:
      ZoomBlurDoubling(device, source.RenderTarget, DoublingMaxOffset(), Intensity, Center);
      break;
    case BLUR_RADIAL_STEPS:
      ZoomBlurSteps(device, source.RenderTarget, StepsSpread(), Intensity, Steps, Center);
      break;
    case BLUR_BOX:
      BlurEffect(device, source.RenderTarget, Intensity);
      break;
    default:
      break;
  }
  device.SelectTarget(BACK_BUFFER);
  device.RestoreDefaultStates();
  device.Resources().BindTexture(source.RenderTarget, 0);
  ApplyBlendStates(device, source, alpha);
  gfx::Device* gpu = device.Device();
  gpu->SetTextureStageState(0, gfx::StageState::kAlphaOp, gfx::kOpSelectArg1);
  gpu->SetTextureStageState(0, gfx::StageState::kAlphaArg1, gfx::kArgTFactor);
  const float uv0[2] = {source.TexRect[0], source.TexRect[1]};
  const float uv1[2] = {source.TexRect[2], source.TexRect[3]};
  DrawViewportQuadUV(device, uv0, uv1);
}
