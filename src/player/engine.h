#pragma once
// The Engine: owner of every loaded FX instance (an FX paired with the Filter that composites
// it), of the layers that show them, of the clock, the music levels and, while rendering
// offline, the fixed-step recorded clock. The performance script drives it; each main-loop pass
// calls Update with Clock() and then Render.
//
// Layers: index 0 is composited first; the last layer is the screen layer, whose FX work on the
// composed picture. A layer shows one current instance and, during a crossfade, one fading-out
// instance; alphas move at kCrossfadeRate per second. Layer slots only refer to instances; the
// instance list owns them.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "common/asset_resolver.h"
#include "common/display_mode.h"
#include "filters/filter.h"
#include "fx/fx.h"
#include "render/frame_output.h"
#include "render/render_device.h"
#include "video/avi_recorder.h"

// Crossfade speed in alpha per second: a full fade takes 0.4 s.
inline constexpr float kCrossfadeRate = 2.5f;
// Frame rate of the fixed-step clock when the configuration gives none that can be used.
inline constexpr int kDefaultRecordingFps = 25;

struct FxInstance {
  int32_t id = -1;
  float alpha = 0.0f;  // fade level 0..1, multiplied into the composite alpha
  std::unique_ptr<FX> fx;
  std::unique_ptr<Filter> filter;
};

struct LayerSlot {
  FxInstance* current = nullptr;    // the instance shown on the layer
  FxInstance* fadingOut = nullptr;  // the instance leaving the layer
};

class AppShell;
class FrameDump;
class FrameStats;
class ResourceManager;
class ShaderConstants;

// What an Engine works with. The player fills it from the render device it created after the
// shell opened; tests give only what they use. Everything must outlive the Engine.
struct EngineContext {
  RenderDevice* device = nullptr;        // draws the frames; none (or not created): no drawing
  ResourceManager* resources = nullptr;  // FX and filters load into it; the device's when null
  ShaderConstants* constants = nullptr;  // receives the music levels; the device's when null
  AppShell* shell = nullptr;             // pumped for window events; none: nothing to pump
  AssetResolver assets;                  // the performance's folders and current asset folder
  FrameDump* frameDump = nullptr;        // receives every finished frame while open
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
  // Seconds since the last Reset: real time, or the fixed-step recorded clock while recording.
  float Clock();
  // Sends the music levels to the shader constants, advances crossfades and every current and
  // fading-out instance by now - lastUpdateTime, advances the recorded clock by one frame step
  // when it is in use, and pumps the window messages.
  void Update(float now);
  // Draws one frame (frame composition).
  void Render();
  // Draws one black frame, used while the performance preloads.
  void PresentBlankFrame();

  // Loads an FX definition (relative to `folder`, the current asset folder when not given) with
  // the filter "none" of the same folder (as long as there is no such file, the plain filter).
  // Returns the new instance's id, or -1 (logged) when it cannot be loaded; a failed load takes
  // no id.
  int32_t LoadFx(const char* fileName);
  int32_t LoadFx(const AssetFolder& folder, const char* fileName);
  // Destroys the instance (FX, then filter) after clearing every layer slot that refers to it.
  void RemoveFx(int32_t id);
  FxInstance* FindInstance(int32_t id);
  // Makes the instance current on the layer, restarting it; the previous current instance
  // fades out from 1. Requests naming an unknown id or layer do nothing.
  void PlaceOnLayer(int layer, int32_t id);
  // Starts fading out the layer's current instance from 1.
  void FadeOutLayer(int layer);
  // Replaces the instance's filter with one read from `fileName` in the `filters` folder of the
  // current asset folder. False when there is no such instance or no such folder.
  bool ChangeFilter(int32_t id, const char* fileName);
  // Switches the clock to fixed steps of 1 / framesPerSecond and opens the video output at the
  // display size with recorderSettings. Returns whether the output opened; the recorder and the
  // fixed-step clock stay in place either way.
  bool StartRecording(const char* fileName, int framesPerSecond);
  // Hands the last frame to the outputs, then finalises the video output. The clock stays in
  // recorded time.
  void StopRecording();
  // Hands the finished back buffer to frameOutput (the recorder while recording, and any other
  // sink attached); frame composition calls it after the scene and before presenting.
  void RecordFrame();
  // The video output could not be opened or written: the run cannot produce a complete file.
  bool RecordingFailed() const;
  // The fixed-step clock without a video file: frame k after Reset shows k / framesPerSecond.
  void UseFixedStepClock(int framesPerSecond);
  // True while the clock runs in fixed frame steps.
  bool UsesRecordedClock() const { return recordedTime; }
  // Handles pending window events (Escape, quit) when the shell is open.
  void PumpMessages();
  // Starts the shell's sound output for music (AppShell::StartSound); false without a shell.
  bool StartSound();

  int LayerCount() const { return layerCount; }
  AssetResolver& Assets() { return context_.assets; }
  RenderDevice* Device() const { return context_.device; }
  ResourceManager* Resources() const { return context_.resources; }

  // Reads the monotonic counter; tests replace it to drive the real-time clock.
  using CounterFunction = int64_t (*)();
  CounterFunction readCounter = &SteadyCounter;
  static int64_t SteadyCounter();

  bool initialised = false;
  bool showOverlay = false;   // draw the statistics overlay
  bool timeFlag = false;      // configuration `time`; stored only
  float lastUpdateTime = 0.0f;
  float clockStart = 0.0f;    // absolute counter seconds at the last Reset
  float recordedClock = 0.0f; // the clock while in recorded time
  float wave[6] = {};         // WAVE, WAVEFREQ1..5 levels, 0..1
  int64_t counterFrequency = 1;
  int64_t statsFrequency = 1;
  float framesPerSecond = 0.0f;
  uint32_t framesCounted = 0;
  float statsReference = 0.0f;  // milliseconds of the counter at the last measurement
  int32_t nextInstanceId = 0;
  float frameStep = 0.0f;       // 1 / frames per second of the recorded clock
  int32_t recordedFps = 0;      // frames per second of the recorded clock
  int64_t recordedFrames = 0;   // frames since the last Reset; recordedClock = frames / fps
  bool recordedTime = false;    // the clock is recordedClock (recording, or a fixed step given)
  std::unique_ptr<AviRecorder> recorder;  // present from StartRecording to Shutdown
  // Reads each rendered frame back once for its sinks. Shutdown delivers the last frame and
  // detaches every sink.
  FrameOutput frameOutput;
  OverlayFont font;                       // the statistics overlay's font
  RecorderSettings recorderSettings;      // encoder and music for the next StartRecording
  int32_t layerCount = 0;
  std::vector<LayerSlot> layers;
  // Measures every frame Render draws while set (--stats); not owned.
  FrameStats* stats = nullptr;
  std::list<FxInstance> instances;  // load order; addresses stay valid while listed

 private:
  void ReleaseSlot(FxInstance*& slot);
  // The device when it can draw, else null.
  RenderDevice* DrawingDevice() const;
  EngineContext context_;
  DisplayMode mode_;
  bool recordingFailed_ = false;
};
