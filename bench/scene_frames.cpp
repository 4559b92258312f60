// Cost of one 3D scene frame, headless: 20,000 faces in 10 materials, a camera moving along its
// spline path, two point lights. "Update" is the time step alone (tracks, vertex frames in
// place, deformation); "UpdateAndDraw" adds the drawing of the frame.
//
// The figure that matters is the CPU time per frame spent outside the OpenGL driver, on the
// thread that runs the frame. llvmpipe does its vertex work inside the draw calls, on the
// calling thread, and rasterises on worker threads, so neither the process's CPU time nor the
// thread's says how much is ours. "UpdateAndDraw" therefore routes the OpenGL entry points
// where the driver works (draws, clears, buffer maps and uploads, waits) through wrappers that
// read the thread's CPU clock before and after the real call (libepoxy dispatches through
// writable function pointers, so the wrappers sit between our code and the driver without
// changing either). Per frame it reports:
//   thread_ms  the calling thread's CPU time for the whole frame;
//   driver_ms  the part of it spent inside those calls;
//   ours_ms    thread_ms - driver_ms: our own code (scene update, vertex writing into the
//              mapped buffers, the device layer's state tracking and program cache) plus the
//              driver's cheap state-setting calls, which are not wrapped;
//   gl_calls   wrapped calls per frame, and clock_us the thread CPU time of one pair of clock
//              reads, which each wrapped call adds (split between the two sides), so
//              gl_calls x clock_us bounds how far the split can be off.
// Both approximations can only overstate our share. news counts our heap allocations
// (operator new) per frame, which should be none.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "gfx/image.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "scene/scene3d.h"
#include "scene/scene_material.h"

// Every operator new of the program, counted.
std::atomic<int64_t> g_allocations{0};

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// GCC pairs the free below with the operator new it is inlined against and warns, not knowing
// that this operator new is the malloc above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kGrid = 100;  // 100 x 100 quads, two faces each
constexpr int kMaterials = 10;

scene::SceneFile MakeScene() {
  scene::SceneFile file;
  file.startTime = 0;
  file.endTime = 10;
  file.keyRate = 30;
  for (int m = 0; m < kMaterials; ++m) file.materials.push_back("m" + std::to_string(m) + ".png");
  scene::SceneFileObject& grid = file.objects.emplace_back();
  grid.name = "Grid";
  const int side = kGrid + 1;
  grid.vertexCount = static_cast<uint16_t>(side * side);
  grid.frameTimes = {0, 150, 300};
  for (int frame = 0; frame < 3; ++frame) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        float height = 20.0f * std::sin(0.3f * static_cast<float>(x + frame * 7)) *
                       std::cos(0.2f * static_cast<float>(y));
        grid.framePoints.push_back({static_cast<float>(x - kGrid / 2) * 10.0f, height,
                                    static_cast<float>(y - kGrid / 2) * 10.0f});
      }
    }
  }
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      auto at = [side](int vx, int vy) { return static_cast<uint16_t>(vy * side + vx); };
      uint16_t slot = static_cast<uint16_t>((y * kGrid + x) % kMaterials);
      grid.faces.push_back({{at(x, y), at(x, y + 1), at(x + 1, y)}, slot});
      grid.faces.push_back({{at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}, slot});
      for (auto uv : {std::array<float, 2>{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        grid.uvs.push_back(uv);
      }
    }
  }
  grid.rotation.times = {0, 300};
  grid.rotation.values = {{0, 0, 0, 1}, {0, 0.3826834f, 0, 0.9238795f}};
  scene::SceneFileCamera& camera = file.cameras.emplace_back();
  camera.position.times = {0, 100, 200, 300};
  camera.position.values = {{0, 300, -700}, {500, 200, -300}, {0, 400, 600}, {-500, 250, 0}};
  camera.target.times = {0};
  camera.target.values = {{0, 0, 0}};
  camera.fov.times = {0};
  camera.fov.values = {{0.9f}};
  for (float x : {-300.0f, 300.0f}) {
    scene::SceneFileLight& light = file.lights.emplace_back();
    light.red = light.green = light.blue = 1;
    light.range = 3000;
    light.position.times = {0};
    light.position.values = {{x, 400, -200}};
  }
  return file;
}

int64_t ThreadNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Thread CPU time spent inside OpenGL calls, and their number.
struct DriverTime {
  static inline int64_t nanoseconds = 0;
  static inline int64_t calls = 0;
};

// Puts a timing wrapper into libepoxy's dispatch pointer `Slot`. Installed only after the
// pointer was resolved (a call made before), since libepoxy's first-call resolver would
// overwrite the wrapper with the driver's function.
template <auto* Slot, typename Pointer>
struct TimedCall;

template <auto* Slot, typename Result, typename... Args>
struct TimedCall<Slot, Result (*)(Args...)> {
  static inline Result (*real)(Args...) = nullptr;
  static Result Call(Args... args) {
    const int64_t start = ThreadNanoseconds();
    if constexpr (std::is_void_v<Result>) {
      real(args...);
      Finish(start);
    } else {
      Result result = real(args...);
      Finish(start);
      return result;
    }
  }
  static void Finish(int64_t start) {
    DriverTime::nanoseconds += ThreadNanoseconds() - start;
    ++DriverTime::calls;
  }
  static void Install() {
    if (*Slot == &Call) return;
    real = *Slot;
    *Slot = &Call;
  }
  static void Remove() {
    if (*Slot == &Call) *Slot = real;
  }
};

template <typename... Calls>
struct TimedCalls {
  static void Install() { (Calls::Install(), ...); }
  static void Remove() { (Calls::Remove(), ...); }
};

#define FERROWANE_TIMED(name) TimedCall<&epoxy_##name, decltype(epoxy_##name)>

// The OpenGL entry points where the driver does the frame's work: draws (llvmpipe's vertex
// processing and the state validation it puts off until a draw), clears, buffer mapping and
// uploads, waits and copies. The graphics layer's other calls only set state; they stay on our
// side of the split, which can therefore only overstate our share.
using DriverCalls =
    TimedCalls<FERROWANE_TIMED(glDrawArrays), FERROWANE_TIMED(glDrawElementsBaseVertex),
               FERROWANE_TIMED(glClear), FERROWANE_TIMED(glMapBufferRange),
               FERROWANE_TIMED(glUnmapBuffer), FERROWANE_TIMED(glBufferData),
               FERROWANE_TIMED(glTexImage2D), FERROWANE_TIMED(glTexSubImage2D),
               FERROWANE_TIMED(glFinish), FERROWANE_TIMED(glFlush), FERROWANE_TIMED(glReadPixels),
               FERROWANE_TIMED(glBlitFramebuffer)>;

#undef FERROWANE_TIMED

// The thread CPU time the two clock reads of a wrapped call add.
double ClockPairMicroseconds() {
  constexpr int kReads = 20000;
  const int64_t start = ThreadNanoseconds();
  int64_t sink = 0;
  for (int i = 0; i < kReads; ++i) sink += ThreadNanoseconds() - ThreadNanoseconds();
  benchmark::DoNotOptimize(sink);
  return static_cast<double>(ThreadNanoseconds() - start) / kReads * 1e-3;
}

void SceneFrames(benchmark::State& state, bool draw) {
  RenderContext device;
  DisplayMode mode;
  if (!device.IsCreated() && !device.Create(mode, nullptr,
                                            AssetFolder(InstalledResourcesDirectory()),
                                            scene::MakeSceneMaterial)) {
    state.SkipWithError("no headless device");
    return;
  }
  const std::string directory = std::filesystem::temp_directory_path() / "ferrowane_bench_scene";
  std::filesystem::create_directories(directory);
  std::vector<uint32_t> pixels(64 * 64);
  for (int m = 0; m < kMaterials; ++m) {
    for (int i = 0; i < 64 * 64; ++i) pixels[i] = 0xFF000000u | ((i * 2654435761u + m * 977u) >> 8);
    gfx::WritePng(directory + "/m" + std::to_string(m) + ".png", pixels.data(), 64, 64, 64 * 4);
  }
  std::vector<uint8_t> bytes;
  scene::WriteSceneFile(MakeScene(), &bytes, nullptr);
  {
    scene::Scene3D scene;
    if (!scene.LoadFromMemory(bytes.data(), bytes.size(), "bench.bin")) {
      state.SkipWithError("scene did not load");
      return;
    }
    scene.ResolveMaterials(device.Resources(), AssetFolder(directory));
    int32_t morph = static_cast<int32_t>(scene::MorphMode::kMorphA);
    scene.Objects()[0].SetVariable(scene::kMorphMode, &morph);
    auto frame = [&] {
      scene.AddTime(0.04f);
      if (draw) {
        device.BeginFrame();
        device.BeginScene();
        device.Clear(true, true, 0, 1.0f);
        scene.Render(device, device.Resources());
        device.EndScene();
        device.Present();
      }
    };
    // Programs compiled, buffers grown and every dispatch pointer resolved before timing.
    for (int i = 0; i < 3; ++i) frame();
    if (draw) DriverCalls::Install();
    DriverTime::nanoseconds = DriverTime::calls = 0;
    int64_t threadNanoseconds = 0;
    const int64_t allocationsBefore = g_allocations.load();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
      const int64_t start = ThreadNanoseconds();
      frame();
      threadNanoseconds += ThreadNanoseconds() - start;
    }
    const int64_t allocations = g_allocations.load() - allocationsBefore;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    if (draw) DriverCalls::Remove();
    const double frames = static_cast<double>(state.iterations());
    if (frames > 0) {
      const double driver = static_cast<double>(DriverTime::nanoseconds);
      const double thread = static_cast<double>(threadNanoseconds);
      state.counters["fps"] = frames / wall.count();
      state.counters["news"] = static_cast<double>(allocations) / frames;
      state.counters["thread_ms"] = thread / frames * 1e-6;
      state.counters["driver_ms"] = driver / frames * 1e-6;
      state.counters["ours_ms"] = (thread - driver) / frames * 1e-6;
      state.counters["gl_calls"] = static_cast<double>(DriverTime::calls) / frames;
      if (draw) state.counters["clock_us"] = ClockPairMicroseconds();
    }
  }
  state.counters["faces"] = kGrid * kGrid * 2;
}

void BM_SceneUpdate(benchmark::State& state) { SceneFrames(state, false); }
void BM_SceneUpdateAndDraw(benchmark::State& state) { SceneFrames(state, true); }

BENCHMARK(BM_SceneUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneUpdateAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
