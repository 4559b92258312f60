#pragma once
// The device's documented arithmetic written out for the device tests: colours as four 0..1
// channels, the blend factors and operations, the alpha test's comparisons, the texel a point
// stretch copy takes, and the vertex layout and point light of the lighting tests. One place,
// so that every test file checks the device against the same rules.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gfx/device.h"

namespace gfx::testing {

struct Rgba {
  float r, g, b, a;
};
inline Rgba FromArgb(uint32_t c) {
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
          ((c >> 24) & 0xFF) / 255.0f};
}
inline float Sat(float v) { return std::clamp(v, 0.0f, 1.0f); }
// A 0..1 value as the 8-bit channel a target stores.
inline int Byte(float v) { return static_cast<int>(std::lround(Sat(v) * 255)); }

// The value of blend factor `blend` for source s, destination d and blend factor `constant`
// (BOTHSRCALPHA and BOTHINVSRCALPHA are resolved by BlendModel).
inline Rgba BlendFactorValue(uint32_t blend, const Rgba& s, const Rgba& d, const Rgba& constant) {
  switch (blend) {
    case kBlendZero:
      return {0, 0, 0, 0};
    case kBlendSrcColor:
      return s;
    case kBlendInvSrcColor:
      return {1 - s.r, 1 - s.g, 1 - s.b, 1 - s.a};
    case kBlendSrcAlpha:
      return {s.a, s.a, s.a, s.a};
    case kBlendInvSrcAlpha:
      return {1 - s.a, 1 - s.a, 1 - s.a, 1 - s.a};
    case kBlendDestAlpha:
      return {d.a, d.a, d.a, d.a};
    case kBlendInvDestAlpha:
      return {1 - d.a, 1 - d.a, 1 - d.a, 1 - d.a};
    case kBlendDestColor:
      return d;
    case kBlendInvDestColor:
      return {1 - d.r, 1 - d.g, 1 - d.b, 1 - d.a};
    case kBlendSrcAlphaSat: {
      const float x = std::min(s.a, 1 - d.a);
      return {x, x, x, 1};
    }
    case kBlendBlendFactor:
      return constant;
    case kBlendInvBlendFactor:
      return {1 - constant.r, 1 - constant.g, 1 - constant.b, 1 - constant.a};
    default:  // ONE
      return {1, 1, 1, 1};
  }
}

// The blended colour: source x its factor combined with destination x its factor by `op`
// (ADD, SUBTRACT, REVSUBTRACT clamped to 0..1; MIN and MAX ignore the factors). BOTHSRCALPHA as
// the source factor means SRCALPHA with INVSRCALPHA for the destination, BOTHINVSRCALPHA the
// reverse, whatever the destination factor says.
inline Rgba BlendModel(uint32_t src, uint32_t dst, uint32_t op, const Rgba& s, const Rgba& d,
                       const Rgba& constant) {
  Rgba fs, fd;
  if (src == kBlendBothSrcAlpha || src == kBlendBothInvSrcAlpha) {
    const bool inverse = src == kBlendBothInvSrcAlpha;
    fs = BlendFactorValue(inverse ? kBlendInvSrcAlpha : kBlendSrcAlpha, s, d, constant);
    fd = BlendFactorValue(inverse ? kBlendSrcAlpha : kBlendInvSrcAlpha, s, d, constant);
  } else {
    fs = BlendFactorValue(src, s, d, constant);
    fd = BlendFactorValue(dst, s, d, constant);
  }
  auto combine = [op](float sv, float f1, float dv, float f2) {
    switch (op) {
      case kBlendOpSubtract:
        return Sat(sv * f1 - dv * f2);
      case kBlendOpRevSubtract:
        return Sat(dv * f2 - sv * f1);
      case kBlendOpMin:
        return std::min(sv, dv);
      case kBlendOpMax:
        return std::max(sv, dv);
      default:
        return Sat(sv * f1 + dv * f2);
    }
  };
  return {combine(s.r, fs.r, d.r, fd.r), combine(s.g, fs.g, d.g, fd.g),
          combine(s.b, fs.b, d.b, fd.b), combine(s.a, fs.a, d.a, fd.a)};
}

// The alpha test's comparisons against a reference of 0x80: whether alphas 0x7F, 0x80 and 0x81
// pass.
struct AlphaTestCase {
  uint32_t func;
  bool below, equal, above;
};
inline constexpr AlphaTestCase kAlphaTestCases[] = {
    {kCompareNever, false, false, false},      {kCompareLess, true, false, false},
    {kCompareEqual, false, true, false},       {kCompareLessEqual, true, true, false},
    {kCompareGreater, false, false, true},     {kCompareNotEqual, true, false, true},
    {kCompareGreaterEqual, false, true, true}, {kCompareAlways, true, true, true}};

// The source texel a point-filtered stretch copy gives destination pixel `x`: the one under the
// pixel's centre, floor((x + 0.5) x sourceSize / destinationSize).
inline int NearestTexel(int x, int sourceSize, int destinationSize) {
  return (2 * x + 1) * sourceSize / (2 * destinationSize);
}

// Transformed, lit geometry: XYZ | NORMAL | DIFFUSE.
struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t diffuse;
};
inline constexpr uint32_t kLitFvf = kFvfXyz | kFvfNormal | kFvfDiffuse;

// A white-or-coloured point light with the given range and constant attenuation 1 (or the
// attenuation factors given).
inline Light PointLight(float r, float g, float b, math::Vector3 position, float range,
                        float attenuation0 = 1.0f, float attenuation1 = 0.0f,
                        float attenuation2 = 0.0f) {
  Light light;
  light.type = LightType::kPoint;
  light.diffuse = {r, g, b, 0};
  light.position = position;
  light.range = range;
  light.attenuation0 = attenuation0;
  light.attenuation1 = attenuation1;
  light.attenuation2 = attenuation2;
  return light;
}

}  // namespace gfx::testing
