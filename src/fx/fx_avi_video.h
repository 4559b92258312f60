#pragma once
// An FX that plays a video clip: each frame it works out which video frame belongs to its
// Time, decodes that frame into a 16-bit texture when it changed, and draws the texture over its
// whole render target, tinted by Colour. It loops between LoopStart and LoopEnd (fractions of
// Length, the "Start" and "End" variables), follows Speed (negative speeds play backwards) and
// repeats forever. The target is never cleared: the opaque quad replaces the last picture.

#include <cstdint>
#include <memory>

#include "fx/fx.h"
#include "video/avi_reader.h"

class FXAviVideo : public FX {
 public:
  FXAviVideo();
  ~FXAviVideo() override;

  // Reads `fxfile` (relative to the current directory) and opens it; creates the source texture
  // of the clip's size in A1R5G5B5. Length becomes the clip's duration, the loop its whole span.
  bool Load(const XmlElement* element) override;
  // Releases the source texture and closes the clip, then the base Unload.
  void Unload() override;
  // Time 0, Colour opaque white, no frame shown yet (the next Render decodes again), the clip
  // positioned at Time 0.
  void Reset() override;
  // Time += dt × Speed; a negative Time wraps by whole Lengths until it is not negative (a clip of
  // length 0 stays at 0). Then the clip is positioned: CurrentFrame becomes the frame for Time.
  // Nothing is decoded here: Render decodes the frame it draws (the reader seeks to the key frame
  // before it and decodes forward), so steps that are not drawn cost no decoding.
  void Update(const UpdateContext& context) override;
  void Render(RenderContext& device) override;
  // Variables: 0 Clear (byte), 1-3 Red, Green, Blue (float 0..1 into Colour's bytes, read back
  // as the byte / 255), 4 Start, 5 End (float fractions of Length). Class and index numbers are
  // ignored.

  // Seconds into the clip that Time shows: Time's remainder by the loop span (with Time's
  // sign) plus the loop start; the loop start when the span is 0.
  float PlayingTime() const;
  // CurrentFrame <- the clip's frame for PlayingTime(). Update, Reset and "SetTime" call it.
  void PositionClip();
  // Render without drawing: decodes CurrentFrame into the source texture if it is not there
  // yet. False when the frame could not be decoded (nothing to draw).
  bool UpdateSourceTexture();

  std::unique_ptr<AviReader> Reader;
  int32_t CurrentFrame = 0;
  int32_t ShownFrame = -1;
  int32_t VideoWidth = 0;
  int32_t VideoHeight = 0;
  TextureId SourceTexture;
  uint32_t Colour = 0xFFFFFFFFu;  // ARGB texture factor

 private:
  void ReleaseClip();
  // Decodes frame `frame` into SourceTexture's top-left clip-sized rectangle. A texture that
  // cannot be locked is skipped and counts as success.
  bool CopyFrameToTexture(int frame);
};
