// Graphics device costs on the machine at hand: full-screen textured passes at 640 x 480 (the
// unit a frame's cost is counted in) and what a state change adds to a draw.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gfx/device.h"

namespace {

using namespace gfx;

struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
constexpr uint32_t kFvf = kFvfXyzRhw | kFvfDiffuse | (1 << kFvfTexCountShift);

struct Fixture {
  std::unique_ptr<Device> device;
  std::unique_ptr<VertexBuffer> buffer;
  std::unique_ptr<Texture> picture, target, probe;
  uint32_t position = 0;

  static Fixture& Get() {
    static Fixture fixture;
    return fixture;
  }
  Fixture() {
    device = Device::Create(DeviceDesc{});
    if (!device) return;
    buffer = device->CreateVertexBuffer(1 << 20, kFvf);
    picture = device->CreateTexture(640, 480, 1, kUsageNone, Format::kA8R8G8B8);
    LockedRect locked;
    picture->Lock(nullptr, &locked, kLockDiscard);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch)[x] =
            0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x ^ y) & 0xFF);
    picture->Unlock();
    target = device->CreateTexture(640, 480, 1, kUsageRenderTarget, Format::kA8R8G8B8);
    probe = device->CreateTexture(1, 1, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  }
  void Quad(float x0, float y0, float x1, float y1) {
    const ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                               {x1 - 0.5f, y0 - 0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                               {x1 - 0.5f, y1 - 0.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                               {x0 - 0.5f, y1 - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
    uint32_t flags = kLockNoOverwrite;
    if (position + sizeof v > buffer->SizeBytes()) {
      position = 0;
      flags = kLockDiscard;
    }
    void* p = buffer->Lock(position, sizeof v, flags);
    std::memcpy(p, v, sizeof v);
    buffer->Unlock();
    device->SetStreamSource(buffer.get(), position, sizeof(ScreenVertex));
    position += sizeof v;
    device->DrawPrimitive(PrimitiveType::kTriangleFan, 0, 2);
  }
  // Waits for every queued pass: a lock of a target reads it back after the pending work.
  void Finish() {
    device->StretchRect(target->Level0(), nullptr, probe->Level0(), nullptr, kFilterPoint);
    LockedRect locked;
    probe->Lock(nullptr, &locked, kLockReadOnly);
    probe->Unlock();
  }
  void TexturedState() {
    device->ResetStates();
    device->SetFvf(kFvf);
    device->SetRenderState(RenderState::kLighting, 0);
    device->SetRenderState(RenderState::kZEnable, 0);
    device->SetRenderState(RenderState::kCullMode, kCullNone);
    device->SetTexture(0, picture.get());
    device->SetTextureStageState(0, StageState::kColorOp, kOpSelectArg1);
  }
};

// One full-screen point-sampled textured pass into a 640 x 480 target.
void BM_FullScreenTexturedPass(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.device) {
    state.SkipWithError("no device");
    return;
  }
  f.TexturedState();
  f.device->SetRenderTarget(f.target->Level0());
  f.device->SetSamplerState(0, SamplerState::kMinFilter,
                            state.range(0) ? kFilterLinear : kFilterPoint);
  f.device->SetSamplerState(0, SamplerState::kMagFilter,
                            state.range(0) ? kFilterLinear : kFilterPoint);
  constexpr int kBatch = 8;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) f.Quad(0, 0, 640, 480);
    f.Finish();
  }
  state.counters["passes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate);
  f.device->SetRenderTarget(f.device->BackBuffer());
}
BENCHMARK(BM_FullScreenTexturedPass)->Arg(0)->Arg(1)->ArgNames({"linear"})->UseRealTime();

// A one-pixel draw, alone or after changing the blend state, a texture-stage operation (which
// selects another generated program) or a redundant state. The difference to "none" is the
// state change's cost.
void BM_DrawAfterStateChange(benchmark::State& state) {
  Fixture& f = Fixture::Get();
  if (!f.device) {
    state.SkipWithError("no device");
    return;
  }
  f.TexturedState();
  const int kind = static_cast<int>(state.range(0));
  uint32_t toggle = 0;
  for (auto _ : state) {
    toggle ^= 1;
    switch (kind) {
      case 1:  // blend on/off
        f.device->SetRenderState(RenderState::kAlphaBlendEnable, toggle);
        break;
      case 2:  // another generated program (cached)
        f.device->SetTextureStageState(0, StageState::kColorOp,
                                       toggle ? kOpModulate : kOpSelectArg1);
        break;
      case 3:  // the same value again
        f.device->SetRenderState(RenderState::kAlphaBlendEnable, 0);
        break;
      default:
        break;
    }
    f.Quad(0, 0, 1, 1);
  }
  f.Finish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawAfterStateChange)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgNames({"change"});  // 0 none, 1 blend, 2 stage op, 3 redundant

}  // namespace

BENCHMARK_MAIN();
