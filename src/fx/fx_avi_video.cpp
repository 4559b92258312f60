/*
 * Plays an AVI clip as an FX. Load opens an AviReader and an A1R5G5B5 source texture of the clip's
 * size. Update turns Time into a frame inside the loop window. Render copies that frame into the
 * source texture when it changed and draws it into the render target tinted by Colour. Variable 0
 * is ClearEachFrame, 1-3 are the bytes of Colour as levels from 0 to 1, and 4-5 are LoopStart and
 * LoopEnd. ShownFrame records the frame already in the texture, which lets Render skip decoding.
 */
#include "fx/fx_avi_video.h"

#include <cmath>

#include "common/xml.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"
#include "common/log.h"

namespace {

const VariableInfo kAviVideoVariables[] = {
    {CHECK_BOX, 0, "Clear", 1, 0, {}}, {SLIDER, 1, "Red", 1, 0, {}},
    {SLIDER, 2, "Green", 1, 0, {}},    {SLIDER, 3, "Blue", 1, 0, {}},
    {SLIDER, 4, "Start", 0, 0, {}},    {SLIDER, 5, "End", 0, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

// Bit position in Colour of variable 1 (red), 2 (green) or 3 (blue).
int ChannelShift(int variable) { return (3 - variable) * 8; }

}  // namespace

FXAviVideo::FXAviVideo() {
  variables = VariableTable(kAviVideoVariables);
  variables.Bind(0, &ClearEachFrame);
  for (int channel = 1; channel <= 3; ++channel) {
    // Red (variable 1) gets shift 16, green 8 and blue 0, so Colour's top byte is never touched by
    // these variables.
    const int shift = ChannelShift(channel);
    variables.Bind(
        channel,
        [this, shift](float level) {
          // A level is scaled to 0-255 and truncated, then only the low byte is kept. Example: 0.5
          // gives 127, and 1.5 gives 382 & 0xFF = 126.
          const uint32_t byte = static_cast<uint32_t>(static_cast<int32_t>(level * 255.0f)) & 0xFFu;
          Colour = (Colour & ~(0xFFu << shift)) | (byte << shift);
        },
        [this, shift] { return static_cast<float>((Colour >> shift) & 0xFFu) * (1.0f / 255.0f); });
  }
  variables.Bind(4, &LoopStart);
  variables.Bind(5, &LoopEnd);
}

FXAviVideo::~FXAviVideo() { FXAviVideo::Unload(); }

bool FXAviVideo::Load(const XmlElement* element) {
  FX::Load(element);
  const char* fileName = XmlChildText(element, "fxfile", nullptr);
  if (!fileName) {
    LogMessage("ERR: FXFile not specified for an FXAviVideo instance\n");
    Loaded = false;
  } else {
    Reader = std::make_unique<AviReader>();
    if (!Reader->Open(Folder.Resolve(fileName).c_str(), 16, fileName)) {
      LogMessage("ERR: Can't initialize AVI file %s\n", fileName);
      Loaded = false;
    } else {
      VideoWidth = Reader->Width();
      VideoHeight = Reader->Height();
      // The texture is not dynamic, not a render target and has no depth stencil. Decoded frames
      // are copied into it. Without a manager the load fails.
      SourceTexture = Resources ? Resources->CreateTexture(VideoWidth, VideoHeight,
                                                           gfx::Format::kA1R5G5B5, false, false,
                                                           false, 0)
                                : TextureId::None();
      if (!SourceTexture.Valid()) {
        LogMessage("ERR: Can't initialize source texture for AVI file %s\n", fileName);
        Loaded = false;
      }
    }
  }
  if (Loaded) {
    // Length becomes the clip's duration, so LoopStart and LoopEnd act as fractions of it.
    Length = Reader->Duration();
    LoopStart = 0.0f;
    LoopEnd = 1.0f;
    Reset();
    return true;
  }
  // Whatever part did open is given back, although the FX never counted as loaded.
  ReleaseClip();
  return false;
}

void FXAviVideo::ReleaseClip() {
  if (SourceTexture.Valid() && Resources) Resources->ReleaseTexture(SourceTexture);
  SourceTexture = TextureId::None();
  if (Reader) Reader->Close();
  Reader.reset();
}

void FXAviVideo::Unload() {
  // ReleaseClip also runs from a failed Load, so this guard keeps Unload from repeating it for an
  // FX that never loaded.
  if (!Loaded) return;
  ReleaseClip();
  FX::Unload();
}

void FXAviVideo::Reset() {
  FX::Reset();
  // Opaque white: the tint leaves the picture's colours as they are and draws it fully opaque.
  Colour = 0xFFFFFFFFu;
  // -1 matches no frame, so the next Render copies CurrentFrame even if the texture already held
  // it.
  ShownFrame = -1;
  CurrentFrame = 0;
  PositionClip();
}

void FXAviVideo::Update(const UpdateContext& context) {
  FX::Update(context);
  // A negative Time, as under a negative Speed, is wrapped up by whole Lengths. With no positive
  // Length it stops at 0 instead of looping forever.
  if (Time < 0.0f) {
    if (!(Length > 0.0f)) {
      Time = 0.0f;
    } else {
      while (Time < 0.0f) Time += Length;
    }
  }
  PositionClip();
}

void FXAviVideo::PositionClip() {
  if (Reader) CurrentFrame = Reader->FrameAtTime(PlayingTime());
}

float FXAviVideo::PlayingTime() const {
  // Example: Length 10, LoopStart 0.2 and LoopEnd 0.7 give span 5 and start 2, so Time 12 plays at
  // fmod(12, 5) + 2 = 4. A zero span holds at start rather than taking fmod by zero.
  const float span = (LoopEnd - LoopStart) * Length;
  const float start = LoopStart * Length;
  if (span == 0.0f) return start;
  return std::fmod(Time, span) + start;
}

bool FXAviVideo::UpdateSourceTexture() {
  if (!Reader) return false;
  // The frame already in the texture is not decoded again.
  if (CurrentFrame == ShownFrame) return true;
  // On failure ShownFrame keeps the old value, so the next Render tries this frame again.
  if (!CopyFrameToTexture(CurrentFrame)) return false;
  ShownFrame = CurrentFrame;
  return true;
}

bool FXAviVideo::CopyFrameToTexture(int frame) {
  TextureResource* texture =
      Resources ? Resources->FindTexture(SourceTexture) : nullptr;
  if (!texture || !Reader->DecodeFrame(frame)) return false;
  // A texture smaller than the clip could not hold the locked area, so the frame is refused.
  if (texture->width < VideoWidth || texture->height < VideoHeight) return false;
  const int32_t area[4] = {0, 0, VideoWidth, VideoHeight};
  gfx::LockedRect locked;
  if (!texture->Lock(&locked, area)) return true;
  const bool copied = Reader->CopyFrame(frame, locked);
  texture->Unlock();
  return copied;
}

void FXAviVideo::Render(RenderContext& device) {
  // This runs first, so a changed pixel scale makes the target again before it is selected.
  AdoptPixelScale(device);
  device.SelectTarget(RenderTarget);
  // A frame that cannot be decoded leaves the target with its previous picture.
  if (!UpdateSourceTexture()) return;
  device.Resources().BindTexture(SourceTexture, 0);
  device.RestoreDefaultStates();
  gfx::Device& d = *device.Device();
  d.SetRenderState(gfx::RenderState::kClipping, 0);
  // The texture factor carries Colour. With the stage states below, colour is texture times Colour
  // and alpha is Colour's alpha alone.
  d.SetRenderState(gfx::RenderState::kTextureFactor, Colour);
  d.SetRenderState(gfx::RenderState::kZWriteEnable, 0);
  d.SetRenderState(gfx::RenderState::kBlendOp, gfx::kBlendOpAdd);
  d.SetTextureStageState(0, gfx::StageState::kColorOp, gfx::kOpModulate);
  d.SetTextureStageState(0, gfx::StageState::kColorArg1, gfx::kArgTexture);
  d.SetTextureStageState(0, gfx::StageState::kColorArg2, gfx::kArgTFactor);
  d.SetTextureStageState(0, gfx::StageState::kAlphaOp, gfx::kOpSelectArg1);
  d.SetTextureStageState(0, gfx::StageState::kAlphaArg1, gfx::kArgTFactor);
  // Stage 1 is disabled, so only stage 0 shapes the pixel.
  d.SetTextureStageState(1, gfx::StageState::kColorOp, gfx::kOpDisable);
  d.SetTextureStageState(1, gfx::StageState::kAlphaOp, gfx::kOpDisable);
  d.SetSamplerState(0, gfx::SamplerState::kMagFilter, gfx::kFilterLinear);
  d.SetSamplerState(0, gfx::SamplerState::kMinFilter, gfx::kFilterLinear);
  // Without vertex or pixel programs the fixed-function stage states above take effect.
  d.SetVertexProgram(nullptr);
  d.SetPixelProgram(nullptr);
  // Blending by Colour's alpha lets the target's earlier picture show through when that alpha is
  // below 0xFF.
  d.SetRenderState(gfx::RenderState::kAlphaBlendEnable, 1);
  d.SetRenderState(gfx::RenderState::kSrcBlend, gfx::kBlendSrcAlpha);
  d.SetRenderState(gfx::RenderState::kDestBlend, gfx::kBlendInvSrcAlpha);
  // The texture holds the clip bottom row first: drawn upside down, the picture is upright.
  DrawViewportQuad(device, true);
}
