#pragma once
// The names of the device's render, sampler and texture-stage states and the value words each
// accepts, one table for every reader of state text (effect passes and sampler_state blocks,
// shader definition files). Names are spelled as in the effect language and compared without
// regard to case; value words likewise.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gfx/types.h"

namespace gfx {

struct StateWord {
  const char* word;
  uint32_t value;
};
using StateWords = std::span<const StateWord>;

enum class StateGroup { kRender, kSampler, kStage };
enum class StateValueKind { kEnum, kBool, kDword, kFloat };

struct StateName {
  const char* name;
  StateGroup group;
  uint32_t id;  // the RenderState, SamplerState or StageState
  StateValueKind kind;
  StateWords words;  // kEnum and kBool states (and kDword words such as RED|GREEN)
};

const StateName& NameOf(RenderState state);
const StateName& NameOf(SamplerState state);
const StateName& NameOf(StageState state);
// Every state of the three groups, render states first, each group in the order of its enum.
std::span<const StateName> StateNames();
// The state called `name`, null when no state of the device is.
const StateName* FindStateName(std::string_view name);

// The value of `word` among `words`; none when it is not there.
std::optional<uint32_t> FindStateWord(StateWords words, std::string_view word);

// The texture-stage argument words without the modifiers COMPLEMENT and ALPHAREPLICATE.
StateWords StageArgumentBaseWords();

}  // namespace gfx
