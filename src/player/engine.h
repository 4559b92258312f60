#pragma once
// The Engine: the performance's state and the frames drawn from it, in three parts with private
// state:
//   - the clock (EngineClock): real time, or fixed steps while rendering offline;
//   - the layer stack (LayerStack): the loaded FX instances, the layers that show them, their
//     crossfades;
//   - the output (EngineOutput): the recorder, the frame sinks, the statistics and the overlay.
// The Engine also holds the music levels of the last WAVE_LEVELS record. The performance script
// drives it; each main-loop pass calls Update with Clock() (advancing: every change of state)
// and then Render (drawing: reads the state, changes none of it), so a run may advance any
// number of steps between two drawn frames.

#include <cstdint>
#include <functional>

#include "common/asset_resolver.h"
#include "common/display_mode.h"
#include "fx/update_context.h"
#include "player/engine_clock.h"
#include "player/engine_output.h"
#include "player/layer_stack.h"
#include "render/render_context.h"

class AppShell;
class FrameDump;
class ResourceManager;
class ShaderConstants;

// What an Engine works with. The player fills it from the render context it created after the
// shell opened; tests give only what they use. Everything must outlive the Engine.
struct EngineContext {
  RenderContext* device = nullptr;        // draws the frames; none (or not created): no drawing
  ResourceManager* resources = nullptr;  // FX and filters load into it; the device's when null
  AppShell* shell = nullptr;             // pumped for window events; none: nothing to pump
  AssetResolver assets;                  // the performance's folders and current asset folder
  FrameDump* frameDump = nullptr;        // receives every frame shown while open
  FrameDump* imageFiles = nullptr;       // the still or PNG sequence: the same, while open
};

class Engine {
 public:
  explicit Engine(EngineContext context = {});
  ~Engine() { Shutdown(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Allocates `layerCount` empty layers, creates the overlay font on the device, resets the
  // clock and the ids, logs the banner. Always returns true.
  bool Init(int layerCount, const DisplayMode& mode);
  // Destroys every instance (filter, then FX), the recorder, the layers and the font. Does
  // nothing unless initialised. The shell and the device are their owner's to close.
  void Shutdown();
  // Restarts the clock at 0 and the ids at 0, and empties the ordinary layers, giving back their
  // instances' render targets. The screen layer is left as it is.
  void Reset();
  // Seconds since the last Reset: real time, or the fixed-step clock.
  float Clock() const { return clock_.Now(); }

  // Advances the performance by one step to `now`: crossfades and every current and fading-out
  // instance by now - the last step's time (each FX and filter gets an UpdateContext with that
  // step, the music levels and the shared random sequence), then what the next frame's
  // composites draw from the shared sequence; then the fixed-step clock moves one frame on and
  // the window messages are pumped. Every change of the performance's state happens here.
  void Update(float now);
  // Draws one frame (frame composition) from the state the last Update left: the music levels
  // to the shader constants, the FX into their targets, the composites, the overlay; hands the
  // frame to the outputs and presents it.
  void Render();
  // Draws the frame as Render does, into the FX's render targets and the back buffer, but hands
  // it to no output, presents nothing and measures nothing: a frame before the first one shown,
  // drawn for the pictures it leaves behind (see Warmup).
  void DrawUnseen();
  // Draws one black frame, used while the performance preloads.
  void PresentBlankFrame();
  // Drawn on the screen only, on every frame Render shows and on every PresentAgain: after the
  // frame went to the outputs (recordings and dumped frames never get it), before it is
  // presented, on the back buffer inside a scene. Empty: nothing.
  void SetScreenDecoration(std::function<void(RenderContext&, bool again)> decoration) {
    screenDecoration_ = std::move(decoration);
  }
  // Presents the last frame drawn again (a paused replay, a window resized meanwhile) after
  // the screen decoration (`again` true); no output gets it.
  void PresentAgain();
  // Destroys every instance and empties every layer, and restarts the shared random sequence
  // and the music levels, as in a fresh process: the script preloads again after it.
  void Unload();

  // Loads an FX definition (relative to `folder`, the current asset folder when not given) with
  // the filter "none" of the same folder (as long as there is no such file, the plain filter).
  // Returns the new instance's id, or -1 (logged) when it cannot be loaded; a failed load takes
  // no id.
  int32_t LoadFx(const char* fileName);
  int32_t LoadFx(const AssetFolder& folder, const char* fileName);
  // The layer stack's operations (LayerStack::Remove, Find, Place, FadeOut).
  void RemoveFx(int32_t id) { layers_.Remove(id); }
  FxInstance* FindInstance(int32_t id) { return layers_.Find(id); }
  void PlaceOnLayer(int layer, int32_t id) { layers_.Place(layer, id); }
  void FadeOutLayer(int layer) { layers_.FadeOut(layer); }
  // Replaces the instance's filter with one read from `fileName` in the `filters` folder of the
  // current asset folder. False when there is no such instance or no such folder.
  bool ChangeFilter(int32_t id, const char* fileName);
  // The music levels (WAVE, WAVEFREQ1..5) from the next Update on.
  void SetMusicLevels(const MusicLevelArray& levels) { musicLevels_ = levels; }
  const MusicLevelArray& MusicLevels() const { return musicLevels_; }

  // Switches the clock to fixed steps of 1 / framesPerSecond and opens the video output at the
  // display mode's frame size with Output().Settings(). Returns whether the output opened; the recorder and
  // the fixed-step clock stay in place either way.
  bool StartRecording(const char* fileName, int framesPerSecond);
  // Hands the last frame to the outputs, then finalises the video output. The clock stays in
  // fixed steps.
  void StopRecording() { output_.StopRecording(); }
  // The video output could not be opened or written: the run cannot produce a complete file.
  bool RecordingFailed() const { return output_.RecordingFailed(); }
  // Hands the finished back buffer to the outputs (the recorder while recording, and every
  // open frame sink); frame composition calls it after the scene and before presenting.
  void RecordFrame();
  // The fixed-step clock without a video file: frame k after Reset shows k / framesPerSecond.
  void UseFixedStepClock(int framesPerSecond) { clock_.UseFixedStep(framesPerSecond); }
  // Leaves the fixed-step clock: real time from here on, from where the steps left it.
  void ResumeRealTime() { clock_.ResumeRealTime(); }
  bool UsesRecordedClock() const { return clock_.FixedStep(); }
  // Handles pending window events (Escape, quit) when the shell is open.
  void PumpMessages();
  // Starts the shell's sound output for music (AppShell::StartSound); false without a shell.
  bool StartSound();

  // The parts.
  EngineClock& Timer() { return clock_; }
  const EngineClock& Timer() const { return clock_; }
  LayerStack& Layers() { return layers_; }
  const LayerStack& Layers() const { return layers_; }
  EngineOutput& Output() { return output_; }
  const EngineOutput& Output() const { return output_; }

  bool Initialised() const { return initialised_; }
  int LayerCount() const { return layers_.Count(); }
  AssetResolver& Assets() { return context_.assets; }
  RenderContext* Device() const { return context_.device; }
  ResourceManager* Resources() const { return context_.resources; }

 private:
  // The device when it can draw, else null.
  RenderContext* DrawingDevice() const;
  // Frame composition (frame_composition.cpp); `shown`: the frame goes to the outputs and the
  // screen.
  void Compose(bool shown);

  EngineContext context_;
  DisplayMode mode_;
  bool initialised_ = false;
  EngineClock clock_;
  LayerStack layers_;
  EngineOutput output_;
  MusicLevelArray musicLevels_{};
  std::function<void(RenderContext&, bool)> screenDecoration_;
};
