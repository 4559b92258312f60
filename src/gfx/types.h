#pragma once
// The vocabulary of the graphics device: state identifiers, state values, formats, primitive
// types and the small records (rectangles, viewports, colours, lights, materials).
//
// State identifiers (RenderState, SamplerState, StageState) are our own compact numbering; use
// them only through these names. State *values* keep the numbers that definition files and
// effect files store (a ZFUNC of LESSEQUAL is 4, a SRCBLEND of INVSRCALPHA is 6, a COLOROP of
// MODULATE is 4, ...), so a value read from a file is passed to the device unchanged. Float
// states (point sizes and scales, bump-map matrix) carry the float's bits in the uint32_t.

#include <cstdint>
#include <cstring>

#include "common/bits.h"
#include "common/math.h"

namespace gfx {

// ---- Render states -----------------------------------------------------------------------

enum class RenderState : uint32_t {
  kZEnable,           // ZBuffer: 0 off, 1 on, 2 w-buffer (treated as on)
  kFillMode,          // FillMode
  kShadeMode,         // ShadeMode
  kZWriteEnable,      // bool
  kAlphaTestEnable,   // bool
  kSrcBlend,          // Blend
  kDestBlend,         // Blend
  kCullMode,          // Cull
  kZFunc,             // Compare
  kAlphaRef,          // 0..255 (only the low 8 bits count)
  kAlphaFunc,         // Compare
  kAlphaBlendEnable,  // bool
  kTextureFactor,     // ARGB
  kClipping,          // bool (clipping to the view volume is always on; kept for state blocks)
  kLighting,          // bool
  kAmbient,           // ARGB, global ambient light
  kColorVertex,       // bool: vertex colours feed the material sources
  kNormalizeNormals,  // bool
  kDiffuseMaterialSource,   // MaterialSource
  kSpecularMaterialSource,  // MaterialSource
  kAmbientMaterialSource,   // MaterialSource
  kEmissiveMaterialSource,  // MaterialSource
  kPointSize,         // float bits, pixels
  kPointSizeMin,      // float bits
  kPointSizeMax,      // float bits
  kPointSpriteEnable, // bool
  kPointScaleEnable,  // bool
  kPointScaleA,       // float bits
  kPointScaleB,       // float bits
  kPointScaleC,       // float bits
  kColorWriteEnable,  // bit 0 red, 1 green, 2 blue, 3 alpha
  kBlendOp,           // BlendOp
  kScissorTestEnable, // bool
  kBlendFactor,       // ARGB
  kSeparateAlphaBlendEnable,  // bool
  kSrcBlendAlpha,     // Blend
  kDestBlendAlpha,    // Blend
  kBlendOpAlpha,      // BlendOp
  kSpecularEnable,    // bool (accepted; the fixed-function stage adds no specular light)
  kFogEnable,         // bool (accepted; fog is not drawn)
  kStencilEnable,     // bool (accepted; there is no stencil buffer)
  kDitherEnable,      // bool (accepted; no effect)
  kCount
};

enum ZBuffer : uint32_t { kZBufferFalse = 0, kZBufferTrue = 1, kZBufferUseW = 2 };
enum FillMode : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum ShadeMode : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
// Culling in screen space, y down: kCullClockwise removes triangles whose corners run clockwise
// on screen, kCullCounterClockwise those that run counter-clockwise.
enum Cull : uint32_t { kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3 };
enum Compare : uint32_t {
  kCompareNever = 1,
  kCompareLess = 2,
  kCompareEqual = 3,
  kCompareLessEqual = 4,
  kCompareGreater = 5,
  kCompareNotEqual = 6,
  kCompareGreaterEqual = 7,
  kCompareAlways = 8
};
enum Blend : uint32_t {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcColor = 3,
  kBlendInvSrcColor = 4,
  kBlendSrcAlpha = 5,
  kBlendInvSrcAlpha = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestAlpha = 8,
  kBlendDestColor = 9,
  kBlendInvDestColor = 10,
  kBlendSrcAlphaSat = 11,
  kBlendBothSrcAlpha = 12,     // source As, destination 1 - As (the destination factor is ignored)
  kBlendBothInvSrcAlpha = 13,  // source 1 - As, destination As
  kBlendBlendFactor = 14,
  kBlendInvBlendFactor = 15
};
enum BlendOp : uint32_t {
  kBlendOpAdd = 1,
  kBlendOpSubtract = 2,     // source - destination
  kBlendOpRevSubtract = 3,  // destination - source
  kBlendOpMin = 4,
  kBlendOpMax = 5
};
enum MaterialSource : uint32_t {
  kMaterialSourceMaterial = 0,
  kMaterialSourceColor1 = 1,  // vertex diffuse colour
  kMaterialSourceColor2 = 2   // vertex specular colour
};

// ---- Sampler states (per sampler stage 0..15) -----------------------------------------------

enum class SamplerState : uint32_t {
  kAddressU,       // Address
  kAddressV,       // Address
  kAddressW,       // Address
  kBorderColor,    // ARGB
  kMagFilter,      // TextureFilter
  kMinFilter,      // TextureFilter
  kMipFilter,      // TextureFilter (kFilterNone: level 0 only)
  kMipMapLodBias,  // float bits
  kMaxMipLevel,    // the most detailed level used
  kMaxAnisotropy,  // 1..16
  kCount
};

enum Address : uint32_t {
  kAddressWrap = 1,
  kAddressMirror = 2,
  kAddressClamp = 3,
  kAddressBorder = 4,
  kAddressMirrorOnce = 5
};
enum TextureFilter : uint32_t {
  kFilterNone = 0,
  kFilterPoint = 1,
  kFilterLinear = 2,
  kFilterAnisotropic = 3
};

// ---- Texture-stage states (fixed-function stages 0..3) ---------------------------------------

enum class StageState : uint32_t {
  kColorOp,        // TextureOp
  kColorArg1,      // StageArgument
  kColorArg2,
  kColorArg0,      // third argument of kOpMultiplyAdd and kOpLerp
  kAlphaOp,
  kAlphaArg1,
  kAlphaArg2,
  kAlphaArg0,
  kResultArg,      // kArgCurrent or kArgTemp: where the stage's result goes
  kConstant,       // ARGB, read by kArgConstant
  kTexCoordIndex,  // vertex texture-coordinate set read by this stage (low 16 bits)
  kBumpEnvMat00,   // float bits
  kBumpEnvMat01,
  kBumpEnvMat10,
  kBumpEnvMat11,
  kBumpEnvLScale,
  kBumpEnvLOffset,
  kCount
};

enum TextureOp : uint32_t {
  kOpDisable = 1,
  kOpSelectArg1 = 2,
  kOpSelectArg2 = 3,
  kOpModulate = 4,
  kOpModulate2x = 5,
  kOpModulate4x = 6,
  kOpAdd = 7,
  kOpAddSigned = 8,
  kOpAddSigned2x = 9,
  kOpSubtract = 10,
  kOpAddSmooth = 11,
  kOpBlendDiffuseAlpha = 12,
  kOpBlendTextureAlpha = 13,
  kOpBlendFactorAlpha = 14,
  kOpBlendTextureAlphaPM = 15,
  kOpBlendCurrentAlpha = 16,
  kOpPremodulate = 17,
  kOpModulateAlphaAddColor = 18,
  kOpModulateColorAddAlpha = 19,
  kOpModulateInvAlphaAddColor = 20,
  kOpModulateInvColorAddAlpha = 21,
  kOpBumpEnvMap = 22,
  kOpBumpEnvMapLuminance = 23,
  kOpDotProduct3 = 24,
  kOpMultiplyAdd = 25,
  kOpLerp = 26
};

// An argument is a source in the low 4 bits plus modifier bits. The complement (1 - x) is
// applied before the alpha replication.
enum StageArgument : uint32_t {
  kArgDiffuse = 0,
  kArgCurrent = 1,
  kArgTexture = 2,
  kArgTFactor = 3,
  kArgSpecular = 4,
  kArgTemp = 5,
  kArgConstant = 6,
  kArgSelectMask = 15,
  kArgComplement = 0x10,
  kArgAlphaReplicate = 0x20
};

// ---- Transforms, formats, primitives ----------------------------------------------------------

enum class TransformType : uint32_t { kWorld, kView, kProjection, kCount };

// Pixel formats, numbered as texture and FX definition files store them.
enum class Format : uint32_t {
  kUnknown = 0,
  kA8R8G8B8 = 21,
  kX8R8G8B8 = 22,
  kR5G6B5 = 23,
  kX1R5G5B5 = 24,  // a copy target of video frames only; the device makes no textures of it
  kA1R5G5B5 = 25,
  kA4R4G4B4 = 26,
  kD16 = 80,
  kDxt1 = 0x31545844,  // 'DXT1'
  kDxt3 = 0x33545844,  // 'DXT3'
  kDxt5 = 0x35545844,  // 'DXT5'
};

// Bytes per pixel of an uncompressed colour format, 0 for the block-compressed ones.
int BytesPerPixel(Format format);
bool IsCompressed(Format format);

// CPU access to a rectangle of a texture level: what Texture::Lock hands out, and what CPU
// writers (video frame copies) fill.
struct LockedRect {
  uint8_t* bits = nullptr;  // first byte of the rectangle's top row
  int32_t pitch = 0;        // bytes from one row to the next
  int32_t width = 0;        // texels per row that may be written
  int32_t height = 0;       // rows that may be written
  Format format = Format::kUnknown;
};

// How a picture is scaled when it is shown at another size: a back buffer smaller or larger
// than the window is drawn at the largest size that keeps its aspect ratio, centred, with black
// bars.
enum class ScaleFilter { kNearest, kLinear };

enum class PrimitiveType : uint32_t {
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6
};

// Flexible vertex format bits. A layout is read in this order: position (3 floats, or 4 with
// reciprocal w), normal (3 floats), point size (1 float), diffuse (4 bytes B, G, R, A), specular
// (4 bytes), then kFvfTexCountShift-coded texture-coordinate sets of 2 floats each.
enum Fvf : uint32_t {
  kFvfXyz = 0x002,
  kFvfXyzRhw = 0x004,
  kFvfPositionMask = 0x00E,
  kFvfNormal = 0x010,
  kFvfPointSize = 0x020,
  kFvfDiffuse = 0x040,
  kFvfSpecular = 0x080,
  kFvfTexCountMask = 0xF00,
  kFvfTexCountShift = 8,
};
// Size in bytes of one vertex of the layout; 0 for a layout we cannot read (no position or a
// position kind other than xyz / xyzrhw).
uint32_t FvfStride(uint32_t fvf);

enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

enum LockFlags : uint32_t {
  kLockNone = 0,
  kLockDiscard = 0x2000,      // previous contents may be thrown away; never waits for the GPU
  kLockNoOverwrite = 0x1000,  // the caller promises not to touch data a pending draw still reads
  kLockReadOnly = 0x10,
};

// ---- Records -----------------------------------------------------------------------------

struct Rect {  // left/top inclusive, right/bottom exclusive, pixels, y down
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Viewport {
  int32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
  bool operator==(const Viewport&) const = default;
};

struct ColorValue {  // floats, r g b a
  float r = 0, g = 0, b = 0, a = 0;
};

// Vectors and matrices are the GL-free maths types shared with the layers above.
using math::Matrix;
using math::Vector3;

enum class LightType : uint32_t { kPoint = 1, kSpot = 2, kDirectional = 3 };

struct Light {
  LightType type = LightType::kPoint;
  ColorValue diffuse, specular, ambient;
  Vector3 position, direction;
  float range = 0, falloff = 0;
  float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
  float theta = 0, phi = 0;
};

struct Material {
  ColorValue diffuse, ambient, specular, emissive;
  float power = 0;
};

// A float's bit pattern, as render states store it (common/bits.h).
using ::BitsToFloat;
using ::FloatBits;

}  // namespace gfx
