// Cost of one composite per filter class, and of one cube-grid frame, headless: a 512 x 512 FX
// target drawn onto the back buffer, as Engine::Render does for each layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "filters/filter_blur.h"
#include "filters/filter_glow.h"
#include "filters/filter_pixelate.h"
#include "filters/filter_rgb.h"
#include "filters/filter_scanner.h"
#include "fx/fx_cube_grid.h"
#include "render/render_context.h"
#include "render/resource_manager.h"

namespace {

// One render context for the whole program.
RenderContext& BenchDevice() {
  static RenderContext device;
  return device;
}

bool EnsureDevice(benchmark::State& state) {
  RenderContext& device = BenchDevice();
  DisplayMode mode;
  if (device.IsCreated() || device.Create(mode, nullptr)) return true;
  state.SkipWithError("no headless device");
  return false;
}

// Waits for the frame to finish so that the time counts the drawing, not just its submission.
void Finish(RenderContext& device) {
  static std::vector<uint32_t> pixels(640 * 480);
  device.EndScene();
  device.Device()->ReadBackBuffer(pixels.data(), 640 * 4);
  benchmark::DoNotOptimize(pixels.data());
  device.BeginScene();
}

template <typename FilterClass>
void Composite(benchmark::State& state) {
  if (!EnsureDevice(state)) return;
  RenderContext& device = BenchDevice();
  FXCubeGrid source;
  source.Resources = &device.Resources();
  source.Load(nullptr);
  source.Prepare();
  device.BeginFrame();
  device.BeginScene();
  source.Render(device);
  FilterClass filter;
  filter.Resources = &device.Resources();
  filter.Load(nullptr);
  for (auto _ : state) {
    device.SelectTarget(kBackBuffer);
    filter.Composite(device, source, 1.0f);
    Finish(device);
  }
  device.EndScene();
  source.Unload();
}

void CubeGridRender(benchmark::State& state) {
  if (!EnsureDevice(state)) return;
  RenderContext& device = BenchDevice();
  FXCubeGrid grid;
  grid.Resources = &device.Resources();
  grid.Load(nullptr);
  grid.Prepare();
  for (auto _ : state) {
    device.BeginFrame();
    device.BeginScene();
    grid.Render(device);
    Finish(device);
    device.EndScene();
  }
  grid.Unload();
}

BENCHMARK(Composite<Filter>)->Unit(benchmark::kMillisecond);
BENCHMARK(Composite<FilterGlow>)->Unit(benchmark::kMillisecond);
BENCHMARK(Composite<FilterBlur>)->Unit(benchmark::kMillisecond);
BENCHMARK(Composite<FilterPixelate>)->Unit(benchmark::kMillisecond);
BENCHMARK(Composite<FilterScanner>)->Unit(benchmark::kMillisecond);
BENCHMARK(Composite<FilterRGB>)->Unit(benchmark::kMillisecond);
BENCHMARK(CubeGridRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
