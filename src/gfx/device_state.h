#pragma once
// The complete settable state of a Device, and the mask that says which parts a recorded state
// block holds. Internal to src/gfx.

#include <array>
#include <bitset>
#include <cstdint>

#include "common/math.h"
#include "gfx/shader_interface.h"
#include "gfx/types.h"

namespace gfx {

class Texture;
class Program;

constexpr int kRenderStateCount = static_cast<int>(RenderState::kCount);
constexpr int kSamplerStateCount = static_cast<int>(SamplerState::kCount);
constexpr int kStageStateCount = static_cast<int>(StageState::kCount);
constexpr int kTransformCount = static_cast<int>(TransformType::kCount);

// One four-float shader constant register.
using ConstantRegister = std::array<float, 4>;
static_assert(sizeof(ConstantRegister) == 4 * sizeof(float));

struct DeviceState {
  std::array<uint32_t, kRenderStateCount> render{};
  std::array<std::array<uint32_t, kSamplerStateCount>, kMaxSamplers> sampler{};
  std::array<std::array<uint32_t, kStageStateCount>, kMaxStages> stage{};
  std::array<Texture*, kMaxSamplers> textures{};
  std::array<Matrix, kTransformCount> transforms{};
  std::array<Light, kMaxLights> lights{};
  std::array<bool, kMaxLights> lightEnabled{};
  Material material{};
  Program* vertexProgram = nullptr;
  Program* pixelProgram = nullptr;
  Viewport viewport{};
  Rect scissor{};
  uint32_t fvf = 0;
  std::array<ConstantRegister, kVertexConstantRegisters> vertexConstants{};
  std::array<ConstantRegister, kPixelConstantRegisters> pixelConstants{};

  // The values a freshly created device has.
  static DeviceState Defaults();
};

// Which entries of a DeviceState a state block holds (device_fields.h pairs each with its values).
struct DeviceStateMask {
  std::bitset<kRenderStateCount> render;
  std::array<std::bitset<kSamplerStateCount>, kMaxSamplers> sampler;
  std::array<std::bitset<kStageStateCount>, kMaxStages> stage;
  std::bitset<kMaxSamplers> textures;
  std::bitset<kTransformCount> transforms;
  std::bitset<kMaxLights> lights;
  std::bitset<kMaxLights> lightEnabled;
  bool material = false;
  bool vertexProgram = false;
  bool pixelProgram = false;
  bool viewport = false;
  bool scissor = false;
  bool fvf = false;
  std::bitset<kVertexConstantRegisters> vertexConstants;
  std::bitset<kPixelConstantRegisters> pixelConstants;

  void SetAll();
};

}  // namespace gfx
