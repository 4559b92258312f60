// Cost of one 3D scene frame, headless: 20,000 faces in 10 materials, a camera moving along its
// spline path, two point lights. "Update" is the time step alone (tracks, vertex frames in
// place, deformation); "UpdateAndDraw" adds the drawing of the frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "render/render_device.h"
#include "render/resource_manager.h"
#include "scene/scene3d.h"
#include "scene/scene_material.h"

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

void SceneFrames(benchmark::State& state, bool draw) {
  RenderDevice device;
  DisplayMode mode;
  if (!device.IsCreated() && !device.Create(mode, nullptr)) {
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
  scene::InstallSceneMaterials();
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
    for (auto _ : state) {
      scene.AddTime(0.04f);
      if (draw) {
        device.BeginFrame();
        device.BeginScene();
        device.Clear(true, true, 0, 1.0f);
        scene.Render(device, device.Resources());
        device.EndScene();
        device.Present();
      }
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
