#include "player/engine.h"

#include <chrono>

#include "filters/filter_factory.h"
#include "fx/fx_factory.h"
#include "render/frame_dump.h"
#include "render/render_device.h"
#include "render/shader_constants.h"
#include "shell/app_shell.h"
#include "common/log.h"

int64_t Engine::SteadyCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Engine::Engine(EngineContext context) : context_(std::move(context)) {
  if (RenderDevice* device = DrawingDevice()) {
    if (!context_.resources) context_.resources = &device->Resources();
    if (!context_.constants) context_.constants = &device->Constants();
  }
}

RenderDevice* Engine::DrawingDevice() const {
  return context_.device && context_.device->IsCreated() ? context_.device : nullptr;
}

bool Engine::Init(int count, const DisplayMode& mode) {
  mode_ = mode;
  layerCount = count > 0 ? count : 0;
  layers.assign(static_cast<size_t>(layerCount), LayerSlot());
  counterFrequency = 1000000000;  // the counter counts nanoseconds
  // Without a device (tests without the shell) there is nothing to draw the overlay with.
  if (RenderDevice* device = DrawingDevice()) font.Create(*device, "Arial", 24, false, false);
  statsFrequency = counterFrequency;
  framesPerSecond = 0.0f;
  framesCounted = 0;
  statsReference = static_cast<float>(static_cast<double>(readCounter()) * 1000.0 /
                                      static_cast<double>(statsFrequency));
  recordedTime = false;
  showOverlay = false;
  timeFlag = false;
  Reset();
  for (float& level : wave) level = 0.0f;
  LogMessage("Solvo Corvane v0.6.5\n");
  initialised = true;
  return true;
}

void Engine::Shutdown() {
  if (!initialised) return;
  initialised = false;
  // Filters first: a filter may still refer to its FX's render target.
  for (FxInstance& instance : instances) {
    instance.filter.reset();
    instance.fx.reset();
  }
  // The last frame's read-back needs the device, which the shell closes below.
  frameOutput.Flush();
  StopRecording();
  frameOutput.RemoveAllSinks();
  recorder.reset();
  layers.clear();
  instances.clear();
  font.Release();
}

void Engine::ReleaseSlot(FxInstance*& slot) {
  if (!slot) return;
  slot->fx->ReleaseRenderTarget();
  slot = nullptr;
}

void Engine::Reset() {
  lastUpdateTime = 0.0f;
  clockStart = 0.0f;
  clockStart = Clock();
  recordedClock = 0.0f;
  recordedFrames = 0;
  nextInstanceId = 0;
  for (int i = 0; i + 1 < layerCount; ++i) {
    ReleaseSlot(layers[i].current);
    ReleaseSlot(layers[i].fadingOut);
  }
}

float Engine::Clock() {
  if (recordedTime) return recordedClock;
  // The absolute time is formed in double; the float start only shifts the clock by a constant.
  double seconds =
      static_cast<double>(readCounter()) / static_cast<double>(counterFrequency);
  return static_cast<float>(seconds - static_cast<double>(clockStart));
}

void Engine::Update(float now) {
  if (ShaderConstants* constants = context_.constants) {
    for (int i = 0; i < 6; ++i) constants->SetConstant(CONST_WAVE + i, &wave[i]);
  }
  for (LayerSlot& layer : layers) {
    float dt = now - lastUpdateTime;
    if (FxInstance* current = layer.current) {
      if (current->alpha < 1.0f) {
        current->alpha += dt * kCrossfadeRate;
        if (current->alpha > 1.0f) current->alpha = 1.0f;
      }
      current->fx->Update(dt);
      current->filter->Update(dt);
    }
    if (FxInstance* leaving = layer.fadingOut) {
      if (leaving->alpha > 0.0f) {
        leaving->alpha -= dt * kCrossfadeRate;
        if (leaving->alpha < 0.0f) leaving->alpha = 0.0f;
      }
      if (leaving->alpha > 0.0f) {
        leaving->fx->Update(dt);
        leaving->filter->Update(dt);
      } else {
        ReleaseSlot(layer.fadingOut);
      }
    }
  }
  lastUpdateTime = now;
  if (recordedTime) {
    // Counted in whole frames rather than summed: adding a float step drifts away from k / fps
    // after a few hundred frames, and frame k must show the performance at k / fps exactly.
    ++recordedFrames;
    recordedClock = static_cast<float>(static_cast<double>(recordedFrames) / recordedFps);
  }
  PumpMessages();
}

void Engine::PumpMessages() {
  if (context_.shell && context_.shell->IsOpen()) context_.shell->PumpMessages();
}

bool Engine::StartSound() {
  return context_.shell && context_.shell->IsOpen() && context_.shell->StartSound();
}

int32_t Engine::LoadFx(const char* fileName) { return LoadFx(context_.assets.Current(), fileName); }

int32_t Engine::LoadFx(const AssetFolder& folder, const char* fileName) {
  std::unique_ptr<FX> fx = LoadFxFile(folder, fileName, context_.resources);
  if (!fx) {
    LogMessage("ERR: Can't load FX %s\n", fileName ? fileName : "");
    return -1;
  }
  FxInstance& instance = instances.emplace_back();
  instance.fx = std::move(fx);
  // As long as no file named "none" exists here, this is the plain filter.
  instance.filter = LoadFilterFile(folder, kNoFilterFile, context_.resources);
  instance.id = nextInstanceId++;
  instance.alpha = 0.0f;
  return instance.id;
}

FxInstance* Engine::FindInstance(int32_t id) {
  for (FxInstance& instance : instances) {
    if (instance.id == id) return &instance;
  }
  return nullptr;
}

void Engine::RemoveFx(int32_t id) {
  for (auto it = instances.begin(); it != instances.end(); ++it) {
    if (it->id != id) continue;
    FxInstance* instance = &*it;
    // Current slots are cleared too: a layer must never refer to a destroyed instance.
    for (LayerSlot& layer : layers) {
      if (layer.fadingOut == instance) layer.fadingOut = nullptr;
      if (layer.current == instance) layer.current = nullptr;
    }
    instance->fx.reset();
    instance->filter.reset();
    instances.erase(it);
    return;
  }
}

void Engine::PlaceOnLayer(int layer, int32_t id) {
  if (layer < 0 || layer >= layerCount) return;
  FxInstance* instance = FindInstance(id);
  if (!instance) return;
  LayerSlot& slot = layers[layer];
  if (slot.current) {
    // Whatever was fading out here is dropped at once, without giving back its target.
    slot.fadingOut = slot.current;
    slot.current->alpha = 1.0f;
  }
  slot.current = instance;
  instance->fx->Prepare();
  instance->fx->Reset();
  bool wasFadingOut = false;
  for (LayerSlot& other : layers) {
    if (other.fadingOut == instance) {
      other.fadingOut = nullptr;
      wasFadingOut = true;
    }
  }
  if (!wasFadingOut) instance->alpha = 0.0f;
}

void Engine::FadeOutLayer(int layer) {
  if (layer < 0 || layer >= layerCount) return;
  LayerSlot& slot = layers[layer];
  if (!slot.current) return;
  slot.fadingOut = slot.current;
  slot.fadingOut->alpha = 1.0f;
  slot.current = nullptr;
}

bool Engine::ChangeFilter(int32_t id, const char* fileName) {
  FxInstance* instance = FindInstance(id);
  if (!instance) return false;
  // Entered and left on the current asset folder, as a change of directory would be.
  const std::optional<AssetFolder> filters = context_.assets.Current().Enter("filters");
  if (!filters) {
    LogMessage("ERR!!! Should not be here!\n");
    return false;
  }
  instance->filter = LoadFilterFile(*filters, fileName ? fileName : "", context_.resources);
  return true;
}

bool Engine::StartRecording(const char* fileName, int framesPerSecond) {
  // Frames rendered before this call are not part of the recording.
  frameOutput.Flush();
  if (recorder) {
    frameOutput.RemoveSink(recorder.get());
    recorder->Close();
    recorder.reset();
  }
  UseFixedStepClock(framesPerSecond);
  recorder = std::make_unique<AviRecorder>();
  const bool opened = recorder->Open(fileName ? fileName : "", recordedFps, mode_.width,
                                     mode_.height, recorderSettings);
  recordingFailed_ = !opened;
  if (opened) frameOutput.AddSink(recorder.get());
  return opened;
}

void Engine::StopRecording() {
  if (!recorder || !recorder->Ready()) return;
  frameOutput.Flush();
  frameOutput.RemoveSink(recorder.get());
  if (!recorder->Close()) recordingFailed_ = true;
}

void Engine::RecordFrame() {
  // The back buffer is read while the next frame renders; the sinks receive it then. The dump
  // joins the sinks once it is open.
  if (context_.frameDump && context_.frameDump->IsOpen()) frameOutput.AddSink(context_.frameDump);
  if (RenderDevice* device = DrawingDevice()) frameOutput.Capture(*device->Device());
}

bool Engine::RecordingFailed() const {
  return recorder && (recordingFailed_ || recorder->Failed());
}

void Engine::UseFixedStepClock(int framesPerSecond) {
  if (framesPerSecond <= 0) {
    LogMessage("INF: %d frames per second is not usable, recording at %d\n", framesPerSecond,
               kDefaultRecordingFps);
    framesPerSecond = kDefaultRecordingFps;
  }
  recordedTime = true;
  recordedFps = framesPerSecond;
  frameStep = 1.0f / static_cast<float>(static_cast<unsigned>(framesPerSecond));
}
