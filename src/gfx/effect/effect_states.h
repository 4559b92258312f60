#pragma once
// The state vocabulary of effect passes and sampler_state blocks: each state name (compared
// without regard to case, as the effect language does) with the device state it sets and the
// value words it accepts. The device's own states and their words come from gfx/state_words.h;
// this adds what only effects name (textures, samplers, programs, constants, ignored states).

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/state_words.h"
#include "gfx/types.h"

namespace gfx::effect {

enum class StateTarget {
  kRender,         // a render state
  kSampler,        // a sampler state of stage [n] (pass) or of the sampler's stage
  kStage,          // a texture-stage state of stage [n]
  kTexture,        // Texture[n] in a pass, Texture in a sampler_state
  kSamplerObject,  // Sampler[n] = sampler
  kVertexShader,
  kPixelShader,
  kVertexConstants,  // VertexShaderConstantF[n] and the like
  kPixelConstants,
  kIgnored,  // a state this device does not model (fog colour, stencil ops, ...)
};

using ValueKind = StateValueKind;

struct StateInfo {
  const char* name;
  StateTarget target;
  uint32_t id;  // RenderState, SamplerState or StageState
  ValueKind kind;
  StateWords words;  // kEnum (and kDword words such as RED|GREEN)
};

// Null when the name is no state of the effect language.
const StateInfo* FindState(const std::string& name);

// Looks `word` up in `info`'s value words, also with a Direct3D prefix such as D3DBLEND_.
bool FindValueWord(const StateInfo& info, const std::string& word, uint32_t* value);

}  // namespace gfx::effect
