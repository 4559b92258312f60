#pragma once
// Every part of the device's settable state, listed once. A field says where its entries are
// kept in a DeviceState, which bit of a DeviceStateMask says that a state block holds an entry,
// and which dirty groups a change of an entry marks. The setters store through
// Device::Impl::Store, and StateBlock::Capture, StateBlock::Apply and DeviceStateMask::SetAll
// walk ForEachField: a new part of the device state is added here and nowhere else.
// Internal to src/gfx.

#include <cstring>

#include "gfx/device_impl.h"

namespace gfx {

// Entries compare by their bits: every entry is made of 32-bit words and pointers with no
// padding between them (-0 against 0 counts as a change, which only costs an update).
template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}
static_assert(sizeof(Light) == sizeof(LightType) + 3 * sizeof(ColorValue) +
                                   2 * sizeof(Vector3) + 7 * sizeof(float));
static_assert(sizeof(Material) == 4 * sizeof(ColorValue) + sizeof(float));
static_assert(sizeof(Viewport) == 6 * 4);
static_assert(sizeof(Rect) == 4 * 4);
static_assert(sizeof(Matrix) == 16 * sizeof(float));

// A field kept as std::array<T, N> in DeviceState, with a std::bitset<N> in DeviceStateMask.
template <typename T, size_t N, std::array<T, N> DeviceState::*Values,
          std::bitset<N> DeviceStateMask::*Bits>
struct ArrayField {
  using Entry = T;
  static constexpr int kCount = static_cast<int>(N);
  static T& At(DeviceState& s, int i) { return (s.*Values)[i]; }
  static bool Held(const DeviceStateMask& m, int i) { return (m.*Bits)[i]; }
  static void Hold(DeviceStateMask& m, int i) { (m.*Bits).set(i); }
};

// A field kept per unit (sampler or stage) as std::array<std::array<uint32_t, States>, Units>,
// entry i being state i % States of unit i / States.
template <size_t States, size_t Units,
          std::array<std::array<uint32_t, States>, Units> DeviceState::*Values,
          std::array<std::bitset<States>, Units> DeviceStateMask::*Bits>
struct UnitField {
  using Entry = uint32_t;
  static constexpr int kCount = static_cast<int>(States * Units);
  static constexpr int Index(int unit, int state) { return unit * static_cast<int>(States) + state; }
  static uint32_t& At(DeviceState& s, int i) { return (s.*Values)[i / States][i % States]; }
  static bool Held(const DeviceStateMask& m, int i) { return (m.*Bits)[i / States][i % States]; }
  static void Hold(DeviceStateMask& m, int i) { (m.*Bits)[i / States].set(i % States); }
};

// A field of one entry.
template <typename T, T DeviceState::*Value, bool DeviceStateMask::*Bit>
struct SingleField {
  using Entry = T;
  static constexpr int kCount = 1;
  static T& At(DeviceState& s, int) { return s.*Value; }
  static bool Held(const DeviceStateMask& m, int) { return m.*Bit; }
  static void Hold(DeviceStateMask& m, int) { m.*Bit = true; }
};

namespace field {

inline constexpr StateGroups kVertexBlock =
    Groups({StateGroup::kVertexUniforms, StateGroup::kLights});

struct RenderStates : ArrayField<uint32_t, kRenderStateCount, &DeviceState::render,
                                 &DeviceStateMask::render> {
  // Every render state chooses programs and feeds the pipeline; some also feed uniforms.
  static constexpr StateGroups Changes(int i, uint32_t, uint32_t) {
    using G = StateGroup;
    switch (static_cast<RenderState>(i)) {
      case RenderState::kAmbient:
      case RenderState::kPointSize:
      case RenderState::kPointSizeMin:
      case RenderState::kPointSizeMax:
      case RenderState::kPointScaleA:
      case RenderState::kPointScaleB:
      case RenderState::kPointScaleC:
        return Groups({G::kProgram, G::kPipeline, G::kVertexUniforms, G::kLights});
      case RenderState::kTextureFactor:
      case RenderState::kAlphaRef:
      case RenderState::kAlphaFunc:
      case RenderState::kAlphaTestEnable:
        return Groups({G::kProgram, G::kPipeline, G::kPixelUniforms});
      default:
        return Groups({G::kProgram, G::kPipeline});
    }
  }
};

struct SamplerStates : UnitField<kSamplerStateCount, kMaxSamplers, &DeviceState::sampler,
                                 &DeviceStateMask::sampler> {
  static constexpr StateGroups Changes(int, uint32_t, uint32_t) {
    return Groups({StateGroup::kSamplers});
  }
};

struct StageStates : UnitField<kStageStateCount, kMaxStages, &DeviceState::stage,
                               &DeviceStateMask::stage> {
  static constexpr StateGroups Changes(int, uint32_t, uint32_t) {
    return Groups({StateGroup::kProgram, StateGroup::kPixelUniforms});
  }
};

struct Textures : ArrayField<Texture*, kMaxSamplers, &DeviceState::textures,
                             &DeviceStateMask::textures> {
  // Binding or unbinding a texture also chooses programs; swapping one for another does not.
  static StateGroups Changes(int, Texture* before, Texture* after) {
    StateGroups groups = Groups({StateGroup::kSamplers});
    if ((before == nullptr) != (after == nullptr)) groups.set(size_t(StateGroup::kProgram));
    return groups;
  }
};

struct Transforms : ArrayField<Matrix, kTransformCount, &DeviceState::transforms,
                               &DeviceStateMask::transforms> {
  static constexpr StateGroups Changes(int, const Matrix&, const Matrix&) { return kVertexBlock; }
};

struct Lights
    : ArrayField<Light, kMaxLights, &DeviceState::lights, &DeviceStateMask::lights> {
  // A light whose type changes also chooses programs.
  static StateGroups Changes(int, const Light& before, const Light& after) {
    StateGroups groups = kVertexBlock;
    if (before.type != after.type) groups.set(size_t(StateGroup::kProgram));
    return groups;
  }
};

struct LightEnables : ArrayField<bool, kMaxLights, &DeviceState::lightEnabled,
                                 &DeviceStateMask::lightEnabled> {
  static constexpr StateGroups Changes(int, bool, bool) { return Groups({StateGroup::kProgram}); }
};

struct MaterialField
    : SingleField<Material, &DeviceState::material, &DeviceStateMask::material> {
  static constexpr StateGroups Changes(int, const Material&, const Material&) {
    return kVertexBlock;
  }
};

struct VertexProgram
    : SingleField<Program*, &DeviceState::vertexProgram, &DeviceStateMask::vertexProgram> {
  static constexpr StateGroups Changes(int, Program*, Program*) {
    return Groups({StateGroup::kProgram});
  }
};

struct PixelProgram
    : SingleField<Program*, &DeviceState::pixelProgram, &DeviceStateMask::pixelProgram> {
  static constexpr StateGroups Changes(int, Program*, Program*) {
    return Groups({StateGroup::kProgram});
  }
};

struct ViewportField
    : SingleField<Viewport, &DeviceState::viewport, &DeviceStateMask::viewport> {
  static constexpr StateGroups Changes(int, const Viewport&, const Viewport&) {
    return Groups({StateGroup::kVertexUniforms, StateGroup::kLights, StateGroup::kPipeline,
                   StateGroup::kViewport});
  }
};

struct Scissor : SingleField<Rect, &DeviceState::scissor, &DeviceStateMask::scissor> {
  static constexpr StateGroups Changes(int, const Rect&, const Rect&) {
    return Groups({StateGroup::kPipeline});
  }
};

struct Fvf : SingleField<uint32_t, &DeviceState::fvf, &DeviceStateMask::fvf> {
  static constexpr StateGroups Changes(int, uint32_t, uint32_t) {
    return Groups({StateGroup::kProgram});
  }
};

struct VertexConstants
    : ArrayField<ConstantRegister, kVertexConstantRegisters, &DeviceState::vertexConstants,
                 &DeviceStateMask::vertexConstants> {
  static constexpr StateGroups Changes(int, const ConstantRegister&, const ConstantRegister&) {
    return Groups({StateGroup::kVertexConstants});
  }
};

struct PixelConstants
    : ArrayField<ConstantRegister, kPixelConstantRegisters, &DeviceState::pixelConstants,
                 &DeviceStateMask::pixelConstants> {
  static constexpr StateGroups Changes(int, const ConstantRegister&, const ConstantRegister&) {
    return Groups({StateGroup::kPixelConstants});
  }
};

}  // namespace field

// Calls visit(Field{}) for every field, in the order a state block applies them.
template <typename Visit>
void ForEachField(Visit&& visit) {
  visit(field::RenderStates{});
  visit(field::SamplerStates{});
  visit(field::StageStates{});
  visit(field::Textures{});
  visit(field::Transforms{});
  visit(field::Lights{});
  visit(field::LightEnables{});
  visit(field::MaterialField{});
  visit(field::VertexProgram{});
  visit(field::PixelProgram{});
  visit(field::ViewportField{});
  visit(field::Scissor{});
  visit(field::Fvf{});
  visit(field::VertexConstants{});
  visit(field::PixelConstants{});
}

template <typename Field>
void Device::Impl::Keep(int index, const typename Field::Entry& value) {
  typename Field::Entry& now = Field::At(state, index);
  if (SameBits(now, value)) return;
  const StateGroups changed = Field::Changes(index, now, value);
  now = value;
  Mark(changed);
}

template <typename Field>
void Device::Impl::Store(int index, const typename Field::Entry& value) {
  if (recording) {
    Field::At(recording->contents_->values, index) = value;
    Field::Hold(recording->contents_->mask, index);
    return;
  }
  Keep<Field>(index, value);
}

}  // namespace gfx
