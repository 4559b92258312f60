#pragma once
// The FX family: visual generators. An FX draws its picture into a render target of its own every
// frame; its instance's Filter then composites that target onto the screen. The Engine loads FX
// from definition files (fx_factory.h), places instances on layers, forwards commands, variables
// and parameters, advances them and asks them to render.
//
// Subclasses implement Load (calling FX::Load first) and Render, and extend the others. Each
// subclass destructor calls its own Unload, which releases the class's resources (only if Loaded)
// and then calls FX::Unload.

#include <cstdint>
#include <vector>

#include "common/asset_resolver.h"
#include "common/command.h"
#include "common/variable_info.h"
#include "common/variable_table.h"
#include "common/xml_fwd.h"
#include "fx/update_context.h"
#include "gfx/types.h"
#include "render/resource_id.h"

class RenderContext;
class ResourceManager;

// The largest side of an FX's render target at a scaled size: the smallest maximum texture size
// OpenGL 4.5 guarantees.
constexpr int kMaxTargetSide = 16384;

// How a filter blends an FX's picture onto what is already drawn (the FX's BlendMode). The
// script may store any number; one outside these seven sets no blend state at all.
enum class BlendMode : int32_t {
  kAlphaBlend = 0,
  kAdditive = 1,
  kSubtractive = 2,              // destination minus source
  kInvertedAlphaBlend = 3,       // the picture's colours inverted, then alpha blended
  kSourceMinusDestination = 4,
  kInverseAlpha = 5,             // the composite alpha inverted
  kInvertedSubtractive = 6,      // the picture's colours inverted, then subtracted
};

class FX {
 public:
  FX() = default;
  virtual ~FX();
  FX(const FX&) = delete;
  FX& operator=(const FX&) = delete;

  // Subclasses call FX::Load first: it sets every field to its default and reads `commands`.
  // Returns Loaded. A class whose own part fails calls its own Unload and returns false.
  virtual bool Load(const XmlElement* element) = 0;
  // If Loaded: releases RenderTarget, drops the commands and clears Loaded. May be called again.
  virtual void Unload();
  // Time = 0. Classes extend it.
  virtual void Reset();
  // "SetTime" sets Time from the first argument; other verbs do nothing.
  virtual void ExecuteCommand(const Command& command);
  // Advances by one step: Time += dt * Speed. Classes extend it. Everything that changes with
  // time changes here; Render only draws the state an update left.
  virtual void Update(const UpdateContext& context);
  // Draws the picture into RenderTarget, which the class selects itself; may leave any render
  // state changed. The caller selects the back buffer again afterwards. Only called while the
  // FX holds a render target (between Prepare and ReleaseRenderTarget).
  virtual void Render(RenderContext& device) = 0;
  // Whether Render draws over the picture the last Render left rather than replacing it, so
  // that the picture depends on earlier frames (seeking must draw a warm-up before the first
  // frame shown). Base: false.
  virtual bool DrawsOverEarlierPicture() const { return false; }
  // Sub-object classes (classIndex 0 and up) and their members; -1 is the FX itself.
  virtual const char* GetObjectClassName(int classIndex);
  virtual const char* GetObjectName(int classIndex, int index);
  // `value` points to the stored form of the variable's kind (VariableInfo); values from the
  // script are 4 bytes, so an EDIT_BOX value is read with EditBoxText. Stores through the
  // bindings of Variables(classIndex, index).
  virtual void SetVariable(int classIndex, int index, int variable, const void* value);
  // Address of the stored value (or text) in this object; null for a variable the class does not
  // have. An answer stays valid until the next GetVariable of the same variable of this object.
  virtual const void* GetVariable(int classIndex, int index, int variable);
  // The rows of Variables(classIndex, 0); null when there are none (the base FX has none).
  virtual const VariableInfo* GetVariableTable(int classIndex);

  // The first command whose Name equals `name` without regard to case, or null.
  Command* FindCommand(const char* name);
  // Gives back any render target and creates a fresh one of TargetWidth x TargetHeight in
  // TargetFormat; sets NeedsClear and Time = 0. Called when the instance is placed on a layer.
  void Prepare();
  // Prepare without making the target yet: the old one is given back, RenderTarget is none until
  // EnsureRenderTarget makes the fresh one. The Engine places instances this way, so that
  // placings the run advances over without drawing cost no video memory.
  void PrepareLater();
  // Makes the target a PrepareLater promised (nothing otherwise). Called before drawing.
  void EnsureRenderTarget();
  // Gives back RenderTarget. The id stays in the field; ids are never reused, so releasing it
  // again does nothing.
  void ReleaseRenderTarget();
  // 0: Reset. 1 (one byte): enable (restarting Time when it was disabled) or disable.
  // 2 (two int32): target size, recreating a held render target. 3 (float): Speed.
  // 4 (int32): BlendMode. Others are ignored.
  void SetParam(int index, const void* value);
  // How many pixels of the picture one pixel of the 640 x 480 screen spans
  // (RenderContext::PixelScale). The render target is made TargetScale() times TargetWidth x
  // TargetHeight, and whatever a class gives in pixels of its target (positions, speeds, sizes)
  // is drawn TargetScale() times larger, so that the composited picture looks the same at any
  // size. Every Render adopts the drawing device's scale first (AdoptPixelScale); a target made
  // at another scale is then made again. Whoever places the FX may set it earlier, so that the
  // first target is already made at the right size.
  void SetPixelScale(float scale);
  float PixelScale() const { return pixelScale_; }
  // PixelScale, lowered where the larger side of the target would exceed kMaxTargetSide; never
  // below 1, so a target drawn at 640 x 480 is always TargetWidth x TargetHeight.
  float TargetScale() const;
  // The size the render target is made at: TargetWidth x TargetHeight times TargetScale(),
  // rounded.
  int ScaledTargetWidth() const;
  int ScaledTargetHeight() const;
  // The typed forms of parameters 3 and 4.
  void SetSpeed(float speed) { Speed = speed; }
  void SetBlendMode(::BlendMode mode) { BlendMode = static_cast<int32_t>(mode); }

  bool Loaded = false;
  bool Enabled = true;
  bool NeedsClear = true;
  bool ClearEachFrame = true;
  float Speed = 1.0f;
  float Time = 0.0f;
  float Length = 0.0f;
  float LoopStart = 0.0f;  // fraction of Length
  float LoopEnd = 1.0f;    // fraction of Length
  TextureId RenderTarget;
  gfx::Format TargetFormat = gfx::Format::kA8R8G8B8;
  int32_t BlendMode = 0;  // a ::BlendMode, or any other number the script stored
  int32_t TargetWidth = 512;
  int32_t TargetHeight = 512;
  // U0, V0 at the bottom-left and U1, V1 at the top-right of the composited quad.
  float TexRect[4] = {0.0f, 1.0f, 1.0f, 0.0f};
  std::vector<Command> Commands;

  // Where the FX creates its render target and loads its content, and the folder its content
  // names are relative to (its `fxdir`). Set before Load (the factory does) and kept for the
  // FX's life; Load does not reset them. Without a manager the FX makes no render target.
  ResourceManager* Resources = nullptr;
  AssetFolder Folder;

 protected:
  bool targetPending_ = false;  // PrepareLater was called; EnsureRenderTarget makes the target
  // Called first by every Render: takes the device's pixel scale, making a held render target
  // again (marked for clearing, Time kept) when it was made at another scale.
  void AdoptPixelScale(const RenderContext& device);
  // The variables that SetVariable, GetVariable and GetVariableTable address for sub-object
  // `index` of class `classIndex`; null when there are none. Base: `variables`, whatever the
  // numbers.
  virtual VariableTable* Variables(int classIndex, int index);
  // The class's rows bound to this object's fields, set up by the class's constructor.
  VariableTable variables;

 private:
  float pixelScale_ = 1.0f;
};
