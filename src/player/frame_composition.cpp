// One frame from the Engine's layers: every ordinary layer's FX draws into its own render
// target, each instance's filter composites it onto the back buffer, the screen layer's FX work
// on the composed picture, the overlay is drawn, the frame is handed to the outputs and shown.

#include <cmath>
#include <cstdio>

#include "common/random.h"
#include "player/engine.h"
#include "player/frame_stats.h"
#include "render/render_device.h"
#include "render/shader_constants.h"

namespace {

// The RAND constants take the low byte of the shared sequence, scaled to 0..1.
constexpr float kRandomScale = 0.003921569f;

void SetScalar(RenderDevice& device, int index, float value) {
  device.Constants().SetConstant(index, &value);
}

void Composite(RenderDevice& device, const FxInstance& instance, bool clampAlpha) {
  Filter& filter = *instance.filter;
  float alpha = filter.FadeLevel * filter.Opacity * instance.alpha;
  // The screen layer's filters see the unclamped product, so an opacity above 1 can boost
  // their shaders there.
  if (clampAlpha) alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
  SetScalar(device, CONST_ALPHA, alpha);
  SetScalar(device, CONST_TIME, filter.Clock);
  SetScalar(device, CONST_SINTIME, std::sin(filter.Clock));
  SetScalar(device, CONST_RAND1, static_cast<float>(RandomNext() & 0xFF) * kRandomScale);
  SetScalar(device, CONST_RAND2, static_cast<float>(RandomNext() & 0xFF) * kRandomScale);
  SetScalar(device, CONST_RAND3, static_cast<float>(RandomNext() & 0xFF) * kRandomScale);
  filter.Composite(device, *instance.fx, instance.alpha);
}

bool Shown(const FxInstance* instance) {
  return instance && instance->fx && instance->filter && instance->fx->Enabled;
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

void CompositeLayer(RenderDevice& device, FrameStats* stats, int layer,
                    const FxInstance& instance, bool clampAlpha) {
  StatsSection section(stats, layer, *instance.filter);
  Composite(device, instance, clampAlpha);
}

}  // namespace

void Engine::Render() {
  if (!DrawingDevice()) return;
  RenderDevice& device = *DrawingDevice();

  ++framesCounted;
  const long double nowMs =
      static_cast<long double>(readCounter()) * 1000.0L / static_cast<long double>(statsFrequency);
  const long double elapsed = nowMs - static_cast<long double>(statsReference);
  if (elapsed >= 1000.0L) {
    framesPerSecond = static_cast<float>(static_cast<long double>(framesCounted) * 1000.0L / elapsed);
    framesCounted = 0;
    statsReference = static_cast<float>(nowMs);
  }

  if (stats) stats->BeginFrame();
  device.Clear(true, false, 0x00000000u, 1.0f);
  device.BeginFrame();
  device.BeginScene();

  const int screenLayer = layerCount - 1;
  for (int i = 0; i < screenLayer; ++i) {
    FxInstance* current = layers[i].current;
    if (!Shown(current)) continue;
    StatsSection section(stats, i, *current->fx);
    current->fx->Render(device);
  }
  device.SelectTarget(BACK_BUFFER);

  for (int i = 0; i < screenLayer; ++i) {
    if (Shown(layers[i].fadingOut)) CompositeLayer(device, stats, i, *layers[i].fadingOut, true);
    if (Shown(layers[i].current)) CompositeLayer(device, stats, i, *layers[i].current, true);
  }

  if (screenLayer >= 0) {
    for (FxInstance* instance : {layers[screenLayer].fadingOut, layers[screenLayer].current}) {
      if (!Shown(instance)) continue;
      {
        StatsSection section(stats, screenLayer, *instance->fx);
        instance->fx->Render(device);
      }
      device.SelectTarget(BACK_BUFFER);
      CompositeLayer(device, stats, screenLayer, *instance, false);
    }
  }

  if (showOverlay) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.2ffps", static_cast<double>(framesPerSecond));
    font.DrawText(device, text, 5.0f, 5.0f, 0xFFFFFFFFu, 0);
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(lastUpdateTime));
    font.DrawText(device, text, 5.0f, 25.0f, 0xFFFFFFFFu, 0);
  }

  device.EndScene();
  RecordFrame();
  device.Present();
  if (stats) stats->EndFrame();
}

void Engine::PresentBlankFrame() {
  if (!DrawingDevice()) return;
  RenderDevice& device = *DrawingDevice();
  device.BeginFrame();
  device.BeginScene();
  device.Clear(true, true, 0x00000000u, 1.0f);
  device.EndScene();
  device.Present();
}
