// Frames per second of frame composition, headless: a colour layer, a moving image layer with
// an alpha-blended filter, and a pixelating screen copy on the screen layer, as a recorded
// performance of those FX would keep the renderer busy.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "common/asset_resolver.h"
#include "filters/filter_factory.h"
#include "fx/fx_color.h"
#include "fx/fx_image.h"
#include "fx/fx_screen.h"
#include "gfx/image.h"
#include "player/engine.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "common/xml.h"

namespace {

// Adds the FX to the engine's layer list with the "none" filter file loaded from the asset root,
// places the new instance on the given layer and sets its alpha to 1.0, returning the instance id.
int32_t Add(Engine& engine, std::unique_ptr<FX> fx, int layer) {
  const int32_t id = engine.Layers().Add(
      std::move(fx), LoadFilterFile(engine.Assets().Root(), "none", engine.Resources()));
  engine.PlaceOnLayer(layer, id);
  engine.FindInstance(id)->alpha = 1.0f;
  return id;
}

// The device is static, so it is created once and shared by both benchmarks; later calls see
// IsCreated() and reuse it.
void ComposeFrames(benchmark::State& state, bool withScreen) {
  static RenderContext device;
  DisplayMode mode;
  if (!device.IsCreated() && !device.Create(mode, nullptr)) {
    state.SkipWithError("no headless device");
    return;
  }
  // Both benchmarks use the same folder, which each run creates here and removes at the end.
  const std::string directory = std::filesystem::temp_directory_path() / "ferrowane_bench";
  std::filesystem::create_directories(directory);
  std::vector<uint32_t> pixels(256 * 256);
  // The alpha byte is forced to 0xFF and the 32-bit wrapped product is shifted right by 8, so only
  // 24 bits fill the colour channels; for example, i = 0 gives 0xFF000000.
  for (int i = 0; i < 256 * 256; ++i) pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
  gfx::WritePng(directory + "/pattern.png", pixels.data(), 256, 256, 256 * 4);
  {
    EngineContext context;
    context.device = &device;
    context.assets = AssetResolver(directory);
    Engine engine(context);
    engine.Init(8, mode);
    engine.UseFixedStepClock(25);
    auto colour = std::make_unique<FXColor>();
    colour->Resources = &device.Resources();
    colour->Load(nullptr);
    Add(engine, std::move(colour), 0);

    XmlDocument document;
    document.Parse("<effect><fxfile>pattern.png</fxfile></effect>");
    auto image = std::make_unique<FXImage>();
    image->Resources = &device.Resources();
    image->Folder = engine.Assets().Root();
    image->Load(document.RootElement());
    // The value is handed over as the text "40", padded with zero bytes to four.
    const char speed[4] = {'4', '0', '\0', '\0'};
    image->SetVariable(0, 0, 3, speed);
    Add(engine, std::move(image), 1);

    if (withScreen) {
      auto screen = std::make_unique<FXScreen>();
      screen->Resources = &device.Resources();
      screen->Load(nullptr);
      const uint8_t on = 1;
      const float amount = 0.5f;
      screen->SetVariable(-1, 0, 2, &on);
      screen->SetVariable(-1, 0, 3, &amount);
      Add(engine, std::move(screen), 7);
    }

    for (auto _ : state) {
      // Each iteration moves the engine forward by exactly one frame step from its current clock,
      // then renders that frame.
      engine.Update(engine.Clock() + engine.Timer().FrameStep());
      engine.Render();
    }
    // Wait for the last frames so that their cost is counted.
    std::vector<uint32_t> frame(640 * 480);
    device.Device()->ReadBackBuffer(frame.data(), 640 * 4);
    // kIsRate divides the iteration count by the measured time, which is wall time because of
    // UseRealTime: 500 frames in 2 s give 250.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    engine.Shutdown();
  }
  // This runs only after the block above has closed, so the engine that loaded pattern.png is
  // already destroyed before its folder is removed.
  std::filesystem::remove_all(directory);
}

void BM_ColourAndImageLayers(benchmark::State& state) { ComposeFrames(state, false); }
void BM_WithPixelatedScreenLayer(benchmark::State& state) { ComposeFrames(state, true); }

BENCHMARK(BM_ColourAndImageLayers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WithPixelatedScreenLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
