// One frame from the Engine's layers: every ordinary layer's FX draws into its own render
// target, each instance's filter composites it onto the back buffer, the screen layer's FX work
// on the composed picture, the overlay is drawn, the frame is handed to the outputs and shown.

#include <cmath>
#include <cstdio>
#include <utility>

#include "player/engine.h"
#include "player/frame_stats.h"
#include "render/render_context.h"
#include "render/shader_constants.h"

namespace {

void SetScalar(RenderContext& device, int index, float value) {
  device.Constants().SetConstant(index, &value);
}

// `random`: the RAND1..RAND3 values Engine::Update drew for this composite.
void Composite(RenderContext& device, const FxInstance& instance, const float random[3],
               bool clampAlpha) {
  Filter& filter = *instance.filter;
  float alpha = filter.FadeLevel * filter.Opacity * instance.alpha;
  // The screen layer's filters see the unclamped product, so an opacity above 1 can boost
  // their shaders there.
  if (clampAlpha) alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
  SetScalar(device, CONST_ALPHA, alpha);
  SetScalar(device, CONST_TIME, filter.Clock);
  SetScalar(device, CONST_SINTIME, std::sin(filter.Clock));
  SetScalar(device, CONST_RAND1, random[0]);
  SetScalar(device, CONST_RAND2, random[1]);
  SetScalar(device, CONST_RAND3, random[2]);
  filter.Composite(device, *instance.fx, instance.alpha);
}

// Brackets one layer's FX drawing or one instance's compositing for --stats.
class StatsSection {
 public:
  template <typename Object>
  StatsSection(FrameStats* stats, int layer, const Object& object) : stats_(stats) {
    if (stats_) stats_->BeginSection(layer, FrameStats::ClassNameOf(typeid(object)));
  }
  ~StatsSection() {
    if (stats_) stats_->EndSection();
  }
  StatsSection(const StatsSection&) = delete;
  StatsSection& operator=(const StatsSection&) = delete;

 private:
  FrameStats* stats_;
};

void CompositeLayer(RenderContext& device, FrameStats* stats, int layer, const FxInstance& instance,
                    const float random[3], bool clampAlpha) {
  StatsSection section(stats, layer, *instance.filter);
  Composite(device, instance, random, clampAlpha);
}

}  // namespace

void Engine::Render() { Compose(true); }

void Engine::DrawUnseen() { Compose(false); }

void Engine::Compose(bool shown) {
  if (!DrawingDevice()) return;
  RenderContext& device = *DrawingDevice();
  // A frame drawn only for the pictures it leaves in the targets is not measured.
  FrameStats* stats = shown ? output_.Stats() : nullptr;
  if (shown) output_.CountFrame(clock_.Counter()());

  if (stats) stats->BeginFrame();
  for (int i = 0; i < 6; ++i) device.Constants().SetConstant(CONST_WAVE + i, &musicLevels_[i]);
  device.Clear(true, false, 0x00000000u, 1.0f);
  device.BeginFrame();
  device.BeginScene();

  // Targets of instances placed since the last frame drawn are made now.
  for (int i = 0; i < layers_.Count(); ++i) {
    for (const FxInstance* instance : {layers_.Slot(i).current, layers_.Slot(i).fadingOut}) {
      if (LayerStack::Shown(instance)) instance->fx->EnsureRenderTarget();
    }
  }

  const int screenLayer = layers_.Count() - 1;
  for (int i = 0; i < screenLayer; ++i) {
    const FxInstance* current = layers_.Slot(i).current;
    if (!LayerStack::Shown(current)) continue;
    StatsSection section(stats, i, *current->fx);
    current->fx->Render(device);
  }
  device.SelectTarget(kBackBuffer);

  for (int i = 0; i < screenLayer; ++i) {
    const LayerSlot& layer = layers_.Slot(i);
    if (LayerStack::Shown(layer.fadingOut))
      CompositeLayer(device, stats, i, *layer.fadingOut, layer.fadingOutRandom, true);
    if (LayerStack::Shown(layer.current))
      CompositeLayer(device, stats, i, *layer.current, layer.currentRandom, true);
  }

  if (screenLayer >= 0) {
    const LayerSlot& layer = layers_.Slot(screenLayer);
    const std::pair<FxInstance*, const float*> order[2] = {{layer.fadingOut, layer.fadingOutRandom},
                                                           {layer.current, layer.currentRandom}};
    for (const auto& [instance, random] : order) {
      if (!LayerStack::Shown(instance)) continue;
      {
        StatsSection section(stats, screenLayer, *instance->fx);
        instance->fx->Render(device);
      }
      device.SelectTarget(kBackBuffer);
      CompositeLayer(device, stats, screenLayer, *instance, random, false);
    }
  }

  if (output_.OverlayShown()) output_.DrawOverlay(device, layers_.LastStepTime());

  device.EndScene();
  if (!shown) return;
  RecordFrame();
  if (screenDecoration_) {
    device.BeginScene();
    screenDecoration_(device, false);
    device.EndScene();
  }
  device.Present();
  if (stats) stats->EndFrame();
}

void Engine::PresentAgain() {
  if (!DrawingDevice()) return;
  RenderContext& device = *DrawingDevice();
  device.BeginFrame();
  if (screenDecoration_) {
    device.BeginScene();
    screenDecoration_(device, true);
    device.EndScene();
  }
  device.Present();
}

void Engine::RecordFrame() {
  if (RenderContext* device = DrawingDevice()) output_.Capture(*device);
}

void Engine::PresentBlankFrame() {
  if (!DrawingDevice()) return;
  RenderContext& device = *DrawingDevice();
  device.BeginFrame();
  device.BeginScene();
  device.Clear(true, true, 0x00000000u, 1.0f);
  device.EndScene();
  device.Present();
}
