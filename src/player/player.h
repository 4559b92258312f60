#pragma once
// The player's outer control flow: start-up, the main loop and shutdown.

#include "player/options.h"

class Engine;
class PerformanceScript;

inline constexpr int kPlayerLayerCount = 8;

// One pass per frame: apply the due records, update the Engine with its clock, render. Stops
// after the pass in which the script ends, when QuitRequested is set (skipping the loop when it
// already is), after options.frames passes, or once the clock has passed options.until. Returns
// the number of passes.
long RunMainLoop(Engine& engine, PerformanceScript& script, const PlayerOptions& options);

// Runs the performance in the current directory: Engine start-up, the script, the main loop and
// shutdown. Returns the process exit status: 0, or 1 when no script could be opened.
int RunPerformance(const PlayerOptions& options);
