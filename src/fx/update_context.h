#pragma once
// What an FX or a filter is handed to advance by one step of the performance. The Engine fills
// one per step; nothing an update needs is read back from where another layer stored it (the
// shader constants, a global).

#include <array>

#include "common/random.h"

// The six levels of the music's analysis: WAVE, WAVEFREQ1..5, each 0..1.
using MusicLevelArray = std::array<float, 6>;

struct UpdateContext {
  float dt = 0.0f;                // seconds since the previous step (may be 0 or negative)
  MusicLevelArray musicLevels{};  // the levels in force during this step
  // The process's shared sequence: an update that draws from it draws in replay order.
  RandomGenerator* random = &SharedRandomSequence();
};

// A context with only a time step, the levels at 0 and the shared sequence.
inline UpdateContext StepOf(float dt) {
  UpdateContext context;
  context.dt = dt;
  return context;
}
