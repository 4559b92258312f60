#include "player/engine.h"

#include "common/log.h"
#include "common/random.h"
#include "filters/filter_factory.h"
#include "fx/fx_factory.h"
#include "render/render_context.h"
#include "shell/app_shell.h"

Engine::Engine(EngineContext context) : context_(std::move(context)) {
  if (RenderContext* device = DrawingDevice()) {
    if (!context_.resources) context_.resources = &device->Resources();
  }
  output_.AddFileSinks(context_.frameDump, context_.imageFiles);
}

RenderContext* Engine::DrawingDevice() const {
  return context_.device && context_.device->IsCreated() ? context_.device : nullptr;
}

bool Engine::Init(int count, const DisplayMode& mode) {
  mode_ = mode;
  output_.SetFrameSize(mode.FrameWidth(), mode.FrameHeight());
  // Real time until a recording or --fps says otherwise.
  const EngineClock::CounterFunction counter = clock_.Counter();
  clock_ = EngineClock();
  clock_.SetCounter(counter);
  layers_.Init(count);
  // Without a device (tests without the shell) there is nothing to draw the overlay with.
  if (RenderContext* device = DrawingDevice()) output_.CreateOverlayFont(*device);
  output_.StartFrameRate(clock_.Counter()());
  output_.ShowOverlay(false);
  Reset();
  musicLevels_.fill(0.0f);
  LogMessage("Solvo Corvane v0.6.5\n");
  initialised_ = true;
  return true;
}

void Engine::Shutdown() {
  if (!initialised_) return;
  initialised_ = false;
  layers_.Clear();
  output_.Shutdown();
}

void Engine::Unload() {
  layers_.Init(layers_.Count());
  musicLevels_.fill(0.0f);
  RandomReset();
}

void Engine::Reset() {
  clock_.Restart();
  layers_.Reset();
}

void Engine::Update(float now) {
  UpdateContext context;
  context.musicLevels = musicLevels_;
  layers_.Advance(now, context);
  clock_.Step();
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
  // The target is made at the picture's scale on first use, not once at 640 x 480 and again.
  if (context_.device) fx->SetPixelScale(context_.device->PixelScale());
  // As long as no file named "none" exists here, this is the plain filter.
  return layers_.Add(std::move(fx), LoadFilterFile(folder, kNoFilterFile, context_.resources));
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
  clock_.UseFixedStep(framesPerSecond);
  return output_.StartRecording(fileName, clock_.Fps(), mode_.FrameWidth(), mode_.FrameHeight());
}
