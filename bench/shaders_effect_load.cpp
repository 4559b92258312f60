// Load-and-compile time of effect files: cold (nothing cached), warm (the in-memory program
// cache answers), and the start-up of a performance that loads ten effects on a headless device.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// Milliseconds per iteration spent in each step (the translations' own times add up across the
// compiler processes that run side by side).
void ReportBreakdown(benchmark::State& state, const gfx::hlsl::CompileTimes& before) {
  const gfx::hlsl::CompileTimes& after = gfx::hlsl::CompileTimesSoFar();
  const double iterations = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  auto ms = [&](double seconds) { return seconds * 1000.0 / iterations; };
  state.counters["parse_ms"] = ms(after.parseSeconds - before.parseSeconds);
  // Paid once per process, by its first translation (so by whichever benchmark ran first),
  // on top of every cold start: glslang's tables, before the compiler processes fork.
  state.counters["translator_start_ms"] = after.translatorStartSeconds * 1000.0;
  state.counters["hlsl_spirv_ms"] = ms(after.hlslToSpirvSeconds - before.hlslToSpirvSeconds);
  state.counters["spirv_glsl_ms"] = ms(after.spirvToGlslSeconds - before.spirvToGlslSeconds);
  state.counters["gl_compile_ms"] = ms(after.glCompileSeconds - before.glCompileSeconds);
}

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
  if (later) {                       // an earlier start filled the disk cache
    gfx::hlsl::ClearCompileCache();  // else the programs come from memory and never reach disk
    for (const char* name : kEffects) {
      std::string error;
      gfx::effect::Effect::Load(device, Corpus(name), &error);
    }
  }
  std::vector<std::string> paths;
  for (const char* name : kEffects) paths.push_back(Corpus(name));
  const gfx::hlsl::CompileTimes before = gfx::hlsl::CompileTimesSoFar();
  const int compilesBefore = gfx::hlsl::CompileCount();
  for (auto _ : state) {
    gfx::hlsl::ClearCompileCache();
    // As a performance's preload does: every shader of the ten files first, side by side.
    gfx::effect::PrecompileEffectFiles(paths);
    std::vector<std::unique_ptr<gfx::effect::Effect>> effects;
    for (const std::string& path : paths) {
      std::string error;
      effects.push_back(gfx::effect::Effect::Load(device, path, &error));
    }
    benchmark::DoNotOptimize(effects);
  }
  ReportBreakdown(state, before);
  state.counters["translations"] = static_cast<double>(gfx::hlsl::CompileCount() - compilesBefore) /
                                   static_cast<double>(std::max<int64_t>(1, state.iterations()));
  gfx::hlsl::SetShaderDiskCache("");
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_StartUpTenEffects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first draw of each of the ten effects (every pass over a small quad), which links their
// programs: from the sources (0) or from the driver binaries an earlier start kept (1).
void BM_FirstDrawTenEffects(benchmark::State& state) {
  gfx::Device* device = SharedDevice();
  if (!device) {
    state.SkipWithError("no headless device");
    return;
  }
  const bool later = state.range(0) != 0;
  const std::string directory =
      std::filesystem::temp_directory_path() / "fw_bench_program_binaries";
  std::filesystem::remove_all(directory);
  if (!device->SetProgramBinaryCache(later ? directory : "") && later) {
    state.SkipWithError("the driver offers no program binary formats");
    return;
  }
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
  };
  const uint32_t fvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse | (1 << gfx::kFvfTexCountShift);
  auto buffer = device->CreateVertexBuffer(4 * sizeof(Vertex), fvf);
  const Vertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                          {8, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                          {8, 8, 0, 1, 0xFFFFFFFF, 1, 1},
                          {0, 8, 0, 1, 0xFFFFFFFF, 0, 1}};
  std::memcpy(buffer->Lock(0, sizeof(quad), gfx::kLockDiscard), quad, sizeof(quad));
  buffer->Unlock();
  auto drawAll = [&] {
    std::vector<std::unique_ptr<gfx::effect::Effect>> effects;
    for (const char* name : kEffects) {
      std::string error;
      effects.push_back(gfx::effect::Effect::Load(device, Corpus(name), &error));
    }
    device->SetFvf(fvf);
    device->SetStreamSource(buffer.get(), 0, sizeof(Vertex));
    const auto started = std::chrono::steady_clock::now();
    for (auto& effect : effects) {
      if (!effect) continue;
      unsigned passes = effect->Begin(0);
      for (unsigned pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        device->DrawPrimitive(gfx::PrimitiveType::kTriangleFan, 0, 2);
        effect->EndPass();
      }
      effect->End();
    }
    uint32_t pixel = 0;
    device->ReadBackBuffer(&pixel, 4);  // waits for the draws
    device->SetStreamSource(nullptr, 0, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  if (later) drawAll();  // an earlier start linked them and kept the binaries
  const uint64_t linkedBefore = device->Stats().programsLinked;
  for (auto _ : state) state.SetIterationTime(drawAll());
  state.counters["links_from_source"] =
      static_cast<double>(device->Stats().programsLinked - linkedBefore) /
      static_cast<double>(std::max<int64_t>(1, state.iterations()));
  device->SetProgramBinaryCache("");
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_FirstDrawTenEffects)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
