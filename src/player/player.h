#pragma once
// The player's outer control flow: start-up, the main loop and shutdown.

#include <functional>

#include "player/options.h"

class AssetResolver;
class Engine;
class FrameDump;
class PerformanceScript;
class ProgressReport;

inline constexpr int kPlayerLayerCount = 8;

// One pass per frame: apply the due records, update the Engine with its clock, render. Frames
// before options.range.first are only advanced (fixed steps at the performance's rate, real time
// resuming at the first frame shown when the clock is not fixed), except the warm-up before it,
// which is drawn without being shown (see Warmup). Stops after the pass in which the script
// ends, after options.range.last, when QuitRequested is set (skipping the loop when it already
// is), after options.frames frames shown, or once the clock has passed options.until. Returns
// the number of frames shown. While a video file is recorded, `report` (when given) gets each
// frame shown; its final block is the caller's, once the file is finalised.
// A replay on screen (a window, no video file or images written) takes the window's keys
// (PlaybackControl): a seek starts the performance again from its beginning (Restart) and
// shows it from the frame asked for exactly as a run from there would, warm-up included; with
// options.loop the end of the script starts it again from the beginning. `afterFrame`, when
// given, is called after each frame shown and each pass of a pause with the frames shown.
long RunMainLoop(Engine& engine, PerformanceScript& script, const PlayerOptions& options,
                 ProgressReport* report = nullptr,
                 const std::function<void(Engine&, long)>& afterFrame = {});

// Runs the performance whose folders `assets` gives. Opens the shell (log, window) and
// then creates the render context on its window; the Engine, the script and the frame outputs
// are handed what they use. Runs the main loop, then releases everything in reverse and closes
// the shell. `frameDump` and `imageFiles` (a still or a PNG sequence), when given and open,
// receive every frame shown. Returns the process exit
// status: 0; 1 when no device or no script could be had, the video could not be written or a
// frame could not be dumped; 128 + the signal (130, 143) when SIGINT or SIGTERM ended the run,
// after everything written has been finalised. While it runs, SIGUSR1 makes the next main-loop
// pass log one line, "INF: Live GL objects: ..." with the counts of gfx/live_objects.h, so that
// a long run can be watched for leaks from outside. `afterFrame` goes to RunMainLoop.
int RunPerformance(const PlayerOptions& options, const AssetResolver& assets,
                   FrameDump* frameDump = nullptr, FrameDump* imageFiles = nullptr,
                   const std::function<void(Engine&, long)>& afterFrame = {});
