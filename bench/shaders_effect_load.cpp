// Load-and-compile time of effect files: cold (nothing cached), warm (the in-memory program
// cache answers), and the start-up of a performance that loads ten effects on a headless device.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/effect/effect.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "install_paths.h"

namespace {

std::string Corpus(const char* name) {
  return std::string(FERROWANE_DATA_DIR) + "/../tests/shaders/data/corpus/" + name;
}

const char* const kEffects[] = {
    "post_sepia.fx",       "bloom_multipass.fx", "textured_lighting.fx", "fixed_function.fx",
    "multipass_passes.fx", "include_macros.fx",  "compile_arguments.fx", "dx9_idioms.fx",
    "kaleidoscope.fx",     "asm_and_hlsl.fx"};

gfx::Device* SharedDevice() {
  static std::unique_ptr<gfx::Device> device = gfx::Device::Create(gfx::DeviceDesc{});
  return device.get();
}

// Nothing cached: both programs translated.
void BM_LoadEffectCold(benchmark::State& state) {
  const std::string path = Corpus("textured_lighting.fx");
  gfx::hlsl::SetShaderDiskCache("");
  for (auto _ : state) {
    gfx::hlsl::ClearCompileCache();
    std::string error;
    auto effect = gfx::effect::Effect::Load(nullptr, path, &error);
    benchmark::DoNotOptimize(effect);
  }
}
BENCHMARK(BM_LoadEffectCold)->Unit(benchmark::kMillisecond);

// A later start: the programs come from the disk cache.
void BM_LoadEffectFromDiskCache(benchmark::State& state) {
  const std::string path = Corpus("textured_lighting.fx");
  const std::string directory = std::filesystem::temp_directory_path() / "fw_bench_shader_cache";
  gfx::hlsl::SetShaderDiskCache(directory);
  std::string error;
  gfx::effect::Effect::Load(nullptr, path, &error);
  for (auto _ : state) {
    gfx::hlsl::ClearCompileCache();
    auto effect = gfx::effect::Effect::Load(nullptr, path, &error);
    benchmark::DoNotOptimize(effect);
  }
  gfx::hlsl::SetShaderDiskCache("");
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_LoadEffectFromDiskCache)->Unit(benchmark::kMillisecond);

void BM_LoadEffectCached(benchmark::State& state) {
  const std::string path = Corpus("textured_lighting.fx");
  std::string error;
  gfx::effect::Effect::Load(nullptr, path, &error);
  for (auto _ : state) {
    auto effect = gfx::effect::Effect::Load(nullptr, path, &error);
    benchmark::DoNotOptimize(effect);
  }
}
BENCHMARK(BM_LoadEffectCached)->Unit(benchmark::kMillisecond);

// Ten effects loaded with their programs created on the device: the first start (nothing
// cached) and a later one (programs from the disk cache).
void BM_StartUpTenEffects(benchmark::State& state) {
  gfx::Device* device = SharedDevice();
  if (!device) {
    state.SkipWithError("no headless device");
    return;
  }
  const bool later = state.range(0) != 0;
  const std::string directory = std::filesystem::temp_directory_path() / "fw_bench_shader_cache";
  gfx::hlsl::SetShaderDiskCache(later ? directory : "");
  if (later) {  // an earlier start filled the disk cache
    for (const char* name : kEffects) {
      std::string error;
      gfx::effect::Effect::Load(device, Corpus(name), &error);
    }
  }
  for (auto _ : state) {
    gfx::hlsl::ClearCompileCache();
    std::vector<std::unique_ptr<gfx::effect::Effect>> effects;
    for (const char* name : kEffects) {
      std::string error;
      effects.push_back(gfx::effect::Effect::Load(device, Corpus(name), &error));
    }
    benchmark::DoNotOptimize(effects);
  }
  gfx::hlsl::SetShaderDiskCache("");
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_StartUpTenEffects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
