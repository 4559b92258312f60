#pragma once
// The filter family. Every FX instance owns one Filter, which draws (composites) the FX's render
// target onto the current render target with an alpha formed from its fade envelope, its Opacity
// and the instance's crossfade alpha, in one of seven blend modes chosen by the FX.
//
// This base class is also the concrete plain filter, FilterBasic: one textured quad over the
// viewport. Subclasses override some of the virtual operations; each subclass destructor calls
// its own Unload (which ends by calling Filter::Unload).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/asset_resolver.h"
#include "common/command.h"
#include "common/variable_info.h"
#include "common/variable_table.h"
#include "common/xml_fwd.h"
#include "fx/update_context.h"
#include "render/resource_id.h"

class FX;
class RenderContext;
class ResourceManager;

class Filter {
 public:
  Filter() = default;
  virtual ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // Reads the `filter` element, which may be null (then the filter has no name and no commands).
  // With an element: Name (default "Unnamed"), the built-in commands FadeIn and FadeOut, then the
  // declared commands in document order. Returns Loaded.
  virtual bool Load(const XmlElement* element);
  // If Loaded: drops the commands and the name and clears Loaded. May be called again.
  virtual void Unload();
  // Acts on the verb (case-insensitive): "Reset", "FadeIn", "FadeOut"; others do nothing.
  virtual void ExecuteCommand(const Command& command);
  // Advances the fade envelope by FadeSpeed * dt (clamped to 0..1) and Clock by dt.
  virtual void Update(const UpdateContext& context);
  // Called once for each composite the next frame will draw, in composite order, after every
  // update of the step: a class that draws from the shared random sequence for its composite
  // draws here, so that the sequence advances as a replay's does whether or not the frame is
  // drawn. Base: nothing.
  virtual void PrepareComposite(RandomGenerator& random);
  // Draws source's render target onto the current render target with source's TexRect; `alpha`
  // is the instance's crossfade alpha. Does not change the render target.
  virtual void Composite(RenderContext& device, const FX& source, float alpha);
  // `value` points to the stored form of the variable (VariableInfo), stored through the
  // bindings of `variables`. Base: nothing.
  virtual void SetVariable(int index, const void* value);
  // Address of the variable's stored value in this object, or null. Base: null.
  virtual const void* GetVariable(int index);
  // The class's variable table. Base: the empty table.
  virtual const VariableInfo* GetVariableTable();
  // Texture factor, culling, depth and blend states for one composite quad; every class's
  // Composite calls it once per quad it draws onto the screen.
  virtual void ApplyBlendStates(RenderContext& device, const FX& source, float alpha);

  // The first command whose Name equals `name` without regard to case, or null.
  Command* FindCommand(const char* name);
  // Index 0: Opacity = *(const float*)value. Other indexes are ignored.
  void SetParam(int index, const void* value);
  // The typed form of parameter 0.
  void SetOpacity(float opacity) { Opacity = opacity; }

  // FadeLevel * Opacity * alpha, clamped to 0..1: the alpha of one composite.
  float CompositeAlpha(float alpha) const;

  bool Loaded = false;
  std::optional<std::string> Name;  // absent when loaded without a definition
  float Clock = 0.0f;               // seconds; feeds the TIME and SINTIME constants
  float Opacity = 1.0f;
  float FadeLevel = 1.0f;
  float FadeSpeed = 0.0f;  // +3 fading in, -3 fading out, 0 steady
  uint32_t BlendColor = 0xFFFFFFFFu;  // ARGB texture factor; only its alpha byte changes
  std::vector<Command> Commands;

  // Where the filter loads what its definition names (shaders, textures), and the folder those
  // names are relative to. Set before Load (the factory does) and kept for the filter's life.
  // Drawing uses the device's manager, which is the same one.
  ResourceManager* Resources = nullptr;
  AssetFolder Folder;

 protected:
  // The "Reset" verb: steady, fully visible, clock at 0.
  void ResetEnvelope();

  // The last quad of a composite that ran passes of its own: how it is drawn onto the back
  // buffer.
  struct BackBufferQuad {
    TextureId texture;                     // resource-manager texture bound on stage 0
    bool restoreStates = true;             // false: keep the states the passes left
    bool compositeAlphaOnly = false;       // alpha from the composite alpha, not the texture's
    std::optional<bool> linearFiltering;   // stage 0 filtering; unset: as the states say
    // Texture coordinates at the viewport's bottom-left and top-right corners; null: the
    // texture upright over the viewport.
    const float* uv0 = nullptr;
    const float* uv1 = nullptr;
  };
  // Selects the back buffer, restores the default states (if asked), binds the texture, applies
  // the blend states and the quad's own stage-0 choices, and draws the quad over the viewport.
  void DrawOnBackBuffer(RenderContext& device, const FX& source, float alpha,
                        const BackBufferQuad& quad);

  // The class's rows bound to this object's fields, set up by the class's constructor (or Load,
  // for a table read from the definition). Base: the empty table.
  VariableTable variables{EmptyVariableTable()};
};

// Fade envelope speed of the FadeIn and FadeOut verbs, per second.
constexpr float kFilterFadeSpeed = 3.0f;

// Side of post-pass target 0 when the picture is drawn at 640 x 480. The filters that draw into
// that target give their offsets and rectangles in its pixels at that size; ScratchPixelScale
// answers, per axis, how many of its pixels one of those spans now (its size over 1024), so that
// the target, stretched over the screen, shows them at the same place whatever its size.
constexpr int kScratchSideAt640 = 1024;
void ScratchPixelScale(RenderContext& device, float scale[2]);
