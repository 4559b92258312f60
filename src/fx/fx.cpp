/*
 * Implements the FX base. Load resets every field and reads the commands, Update advances Time,
 * and variables and parameters are routed through the overridable Variables table and SetParam.
 * The render target's lifetime runs from Prepare, or PrepareLater then EnsureRenderTarget, to
 * ReleaseRenderTarget or Unload. Its size is TargetWidth x TargetHeight times TargetScale. A
 * change of pixel scale or of size makes a held target again and keeps Time.
 */
#include "fx/fx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/compare.h"
#include "common/xml.h"
#include "render/render_context.h"
#include "render/resource_manager.h"

FX::~FX() { FX::Unload(); }

bool FX::Load(const XmlElement* element) {
  Enabled = true;
  NeedsClear = true;
  ClearEachFrame = true;
  Speed = 1.0f;
  Time = 0.0f;
  Length = 0.0f;
  LoopStart = 0.0f;
  LoopEnd = 1.0f;
  RenderTarget = TextureId::None();
  TargetFormat = gfx::Format::kA8R8G8B8;
  BlendMode = 0;
  TargetWidth = 512;
  TargetHeight = 512;
  // TexRect starts as (0, 1, 1, 0) and maps the whole target, with V running from 1 at the bottom
  // to 0 at the top.
  TexRect[0] = 0.0f;
  TexRect[1] = 1.0f;
  TexRect[2] = 1.0f;
  TexRect[3] = 0.0f;
  Commands.clear();
  // A null element still loads, with no commands.
  if (element) AppendCommands(XmlFirstChild(element, "commands"), Commands);
  Loaded = true;
  return true;
}

void FX::Unload() {
  // This guard makes a second call harmless, as the destructor calls Unload again after an
  // explicit one.
  if (!Loaded) return;
  ReleaseRenderTarget();
  Commands.clear();
  Loaded = false;
}

void FX::Reset() { Time = 0.0f; }

void FX::ExecuteCommand(const Command& command) {
  if (!EqualsNoCase(command.Verb, "SetTime")) return;
  // A command without a first argument has nothing to set the clock to; it is ignored.
  if (const char* text = command.Arg(0)) Time = static_cast<float>(std::atof(text));
}

void FX::Update(const UpdateContext& context) { Time += context.dt * Speed; }

const char* FX::GetObjectClassName(int) { return nullptr; }

const char* FX::GetObjectName(int, int) { return nullptr; }

VariableTable* FX::Variables(int, int) { return &variables; }

void FX::SetVariable(int classIndex, int index, int variable, const void* value) {
  if (VariableTable* table = Variables(classIndex, index)) table->Set(variable, value);
}

const void* FX::GetVariable(int classIndex, int index, int variable) {
  VariableTable* table = Variables(classIndex, index);
  return table ? table->Get(variable) : nullptr;
}

const VariableInfo* FX::GetVariableTable(int classIndex) {
  const VariableTable* table = Variables(classIndex, 0);
  return table ? table->Rows() : nullptr;
}

Command* FX::FindCommand(const char* name) { return FindCommandIn(Commands, name); }

void FX::Prepare() {
  PrepareLater();
  EnsureRenderTarget();
}

void FX::PrepareLater() {
  if (Resources && RenderTarget.Valid()) Resources->ReleaseTexture(RenderTarget);
  RenderTarget = TextureId::None();
  // Without a manager no target is promised, so EnsureRenderTarget never reaches the Resources
  // dereference.
  targetPending_ = Resources != nullptr;
  NeedsClear = true;
  Time = 0.0f;
}

void FX::EnsureRenderTarget() {
  if (!targetPending_) return;
  // The flag is cleared before creating, so a second call makes no second target even when
  // creation fails.
  targetPending_ = false;
  RenderTarget = Resources->CreateTexture(ScaledTargetWidth(), ScaledTargetHeight(), TargetFormat,
                                          /*dynamic=*/false, /*renderTarget=*/true,
                                          /*depthStencil=*/false, /*flags=*/0);
}

void FX::SetPixelScale(float scale) {
  // A zero, negative, infinite or NaN scale is ignored and the previous one stays.
  if (scale > 0.0f && std::isfinite(scale)) pixelScale_ = scale;
}

float FX::TargetScale() const {
  const int side = std::max(TargetWidth, TargetHeight);
  // Example: a 512 x 256 target at pixel scale 40 gives limit 16384 / 512 = 32, so the scale is 32
  // and the target 16384 x 8192. At pixel scale 0.5 the scale is 1.
  if (pixelScale_ <= 1.0f || side <= 0) return 1.0f;
  const float limit = static_cast<float>(kMaxTargetSide) / static_cast<float>(side);
  return std::max(1.0f, std::min(pixelScale_, limit));
}

namespace {

int ScaleSide(int32_t side, float scale) {
  // Example: side 512 at scale 1.5 gives lround(768.0) = 768. Sides of zero or less pass through
  // unscaled.
  if (scale == 1.0f || side <= 0) return side;
  return static_cast<int>(std::lround(static_cast<float>(side) * scale));
}

}  // namespace

int FX::ScaledTargetWidth() const { return ScaleSide(TargetWidth, TargetScale()); }

int FX::ScaledTargetHeight() const { return ScaleSide(TargetHeight, TargetScale()); }

void FX::AdoptPixelScale(const RenderContext& device) {
  const float scale = device.PixelScale();
  if (scale == pixelScale_) return;
  const int oldWidth = ScaledTargetWidth(), oldHeight = ScaledTargetHeight();
  SetPixelScale(scale);
  // Only a change of the made size recreates the target. With a 10000-pixel side, scales 2 and 3
  // both clamp to 1.6384 and give the same size.
  if (ScaledTargetWidth() == oldWidth && ScaledTargetHeight() == oldHeight) return;
  // A target made at the old size is made again at the new one.
  if (RenderTarget.Valid() && Resources && Resources->FindTexture(RenderTarget)) {
    // Prepare zeroes Time, so Time is saved and put back to keep the FX at its place.
    const float time = Time;
    Prepare();
    Time = time;
  }
}

void FX::ReleaseRenderTarget() {
  // Cancels a pending PrepareLater, so no target is made after the release.
  targetPending_ = false;
  if (RenderTarget.Valid() && Resources) Resources->ReleaseTexture(RenderTarget);
}

void FX::SetParam(int index, const void* value) {
  switch (index) {
    case 0:
      Reset();
      break;
    case 1: {
      if (!value) return;
      uint8_t enable;
      // Only the first byte is read, and any nonzero byte enables.
      std::memcpy(&enable, value, 1);
      if (enable) {
        // Enabling an FX that is already enabled keeps its Time.
        if (!Enabled) {
          Enabled = true;
          Time = 0.0f;
        }
      } else {
        Enabled = false;
      }
      break;
    }
    case 2: {
      if (!value) return;
      int32_t size[2];
      std::memcpy(size, value, sizeof(size));
      TargetWidth = size[0];
      TargetHeight = size[1];
      // Only a render target that is still held is recreated: after ReleaseRenderTarget the
      // field keeps the old id, and recreating from it would give an FX off any layer a target
      // that nothing releases.
      if (RenderTarget.Valid() && Resources && Resources->FindTexture(RenderTarget)) {
        float time = Time;
        Prepare();
        Time = time;
      }
      break;
    }
    case 3:
      if (value) {
        float speed;
        std::memcpy(&speed, value, sizeof(speed));
        SetSpeed(speed);
      }
      break;
    case 4:
      if (value) {
        int32_t mode;
        std::memcpy(&mode, value, sizeof(mode));
        // Any number is stored, even one outside the seven modes.
        SetBlendMode(static_cast<::BlendMode>(mode));
      }
      break;
    default:
      break;
  }
}
