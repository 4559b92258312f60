// The fixed-function pipeline against its formulas: texture-stage operations and arguments, the
// back buffer's destination alpha, culling, and the orientation of pictures through render
// targets. (Blend factors, the alpha test and stages without a texture: conformance_test.cpp.)

#include <algorithm>
#include <cmath>
#include <functional>

#include "gfx_fixture.h"
#include "support/device_model.h"

namespace gfx::testing {
namespace {

// Adds to DeviceTest a small render target, created on first use and then reused for every
// RenderOnePixel call in the same test, so a test can read back exact ARGB values, alpha included.
class PipelineTest : public DeviceTest {
 protected:
  // Renders into a small A8R8G8B8 target (so alpha survives) and returns pixel (1, 1).
  uint32_t RenderOnePixel(const std::function<void()>& draw, uint32_t clearColor = 0) {
    // Created lazily, only once per test; every later call takes the Clear below, so one call's
    // pixels never reach the next.
    if (!target_)
      target_ = device().CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kA8R8G8B8);
    // Drawing happens off screen; the back buffer is bound again before the lock, so draws and
    // ReadBack after this call land where the other tests expect.
    device().SetRenderTarget(target_->Level0());
    device().Clear(kClearTarget, clearColor, 1.0f);
    draw();
    device().SetRenderTarget(device().BackBuffer());
    LockedRect locked;
    EXPECT_TRUE(target_->Lock(nullptr, &locked, kLockReadOnly));
    uint32_t value;
    // One pitch down is row 1 and 4 bytes across is column 1, since A8R8G8B8 has 4 bytes per
    // pixel; a pixel inside the 4x4 quad keeps clear of edge sampling.
    std::memcpy(&value, static_cast<uint8_t*>(locked.bits) + locked.pitch + 4, 4);
    target_->Unlock();
    return value;
  }
  // Owned by the fixture; it lives for one test and is freed with it.
  std::unique_ptr<Texture> target_;
};

// Compares the byte lanes at shifts 16, 8, 0 and 24 (red, green, blue, alpha of an ARGB word)
// against the expected channels turned to bytes, with a default slack of 1 for rounding; failures
// print the pixel in hex.
void ExpectNear(uint32_t actual, Rgba expected, int tolerance = 1) {
  EXPECT_NEAR(Channel(actual, 16), Byte(expected.r), tolerance) << std::hex << actual;
  EXPECT_NEAR(Channel(actual, 8), Byte(expected.g), tolerance) << std::hex << actual;
  EXPECT_NEAR(Channel(actual, 0), Byte(expected.b), tolerance) << std::hex << actual;
  EXPECT_NEAR(Channel(actual, 24), Byte(expected.a), tolerance) << std::hex << actual;
}

// Known inputs: the vertex colour, the texel and the texture factor.
constexpr uint32_t kDiffuse = 0xCC3399FF;
constexpr uint32_t kTexel = 0x66E64D80;
constexpr uint32_t kFactor = 0x4080B31A;
// Stage 0's own constant, which the parameterised test sets so that kArgConstant has a known
// value.
constexpr uint32_t kConstant = 0x20406080;

// One stage-operation case; the same op and arguments go to both the colour and the alpha side of
// stage 0, so one formula is checked on all four channels.
struct StageCase {
  const char* name;
  uint32_t op;
  // Stored in the order the formula takes its parameters: arg1, arg2, then arg0.
  uint32_t arg1, arg2, arg0;
  // The documented formula on one channel; d, t, c are the alphas of diffuse, texel and
  // current (for the blend-by-alpha operations).
  std::function<float(float a1, float a2, float a0)> formula;
};

// Float forms of the inputs; the blend-by-alpha formulas read these alphas directly instead of
// going through their arguments.
const Rgba kD = FromArgb(kDiffuse), kT = FromArgb(kTexel), kF = FromArgb(kFactor);

// Each row becomes its own named test; BlendCurrentAlpha uses the diffuse alpha because on stage 0
// current is the vertex colour, and MultiplyAdd and Lerp put the texture factor in arg0.
const StageCase kStageCases[] = {
    {"SelectArg1", kOpSelectArg1, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float, float) { return a1; }},
    {"SelectArg2", kOpSelectArg2, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float, float a2, float) { return a2; }},
    {"Modulate", kOpModulate, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return a1 * a2; }},
    {"Modulate2x", kOpModulate2x, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(2 * a1 * a2); }},
    {"Modulate4x", kOpModulate4x, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(4 * a1 * a2); }},
    {"Add", kOpAdd, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 + a2); }},
    {"AddSigned", kOpAddSigned, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 + a2 - 0.5f); }},
    {"AddSigned2x", kOpAddSigned2x, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(2 * (a1 + a2 - 0.5f)); }},
    {"Subtract", kOpSubtract, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 - a2); }},
    {"AddSmooth", kOpAddSmooth, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 + a2 - a1 * a2); }},
    {"BlendDiffuseAlpha", kOpBlendDiffuseAlpha, kArgTexture, kArgTFactor, kArgCurrent,
     [](float a1, float a2, float) { return a1 * kD.a + a2 * (1 - kD.a); }},
    {"BlendTextureAlpha", kOpBlendTextureAlpha, kArgDiffuse, kArgTFactor, kArgCurrent,
     [](float a1, float a2, float) { return a1 * kT.a + a2 * (1 - kT.a); }},
    {"BlendFactorAlpha", kOpBlendFactorAlpha, kArgTexture, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return a1 * kF.a + a2 * (1 - kF.a); }},
    {"BlendTextureAlphaPM", kOpBlendTextureAlphaPM, kArgTFactor, kArgDiffuse, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 + a2 * (1 - kT.a)); }},
    {"BlendCurrentAlpha", kOpBlendCurrentAlpha, kArgTexture, kArgTFactor, kArgCurrent,
     [](float a1, float a2, float) { return a1 * kD.a + a2 * (1 - kD.a); }},
    {"MultiplyAdd", kOpMultiplyAdd, kArgTexture, kArgDiffuse, kArgTFactor,
     [](float a1, float a2, float a0) { return Sat(a0 + a1 * a2); }},
    {"Lerp", kOpLerp, kArgTexture, kArgDiffuse, kArgTFactor,
     [](float a1, float a2, float a0) { return a0 * a1 + (1 - a0) * a2; }},
    // Argument modifiers: the complement comes before the alpha replication.
    {"ComplementTexture", kOpSelectArg1, kArgTexture | kArgComplement, kArgDiffuse, kArgCurrent,
     [](float a1, float, float) { return a1; }},
    {"AlphaReplicateDiffuse", kOpSelectArg1, kArgDiffuse | kArgAlphaReplicate, kArgDiffuse,
     kArgCurrent, [](float a1, float, float) { return a1; }},
    {"ComplementThenReplicate", kOpSelectArg1,
     kArgTexture | kArgComplement | kArgAlphaReplicate, kArgDiffuse, kArgCurrent,
     [](float a1, float, float) { return a1; }},
    {"TFactor", kOpSelectArg1, kArgTFactor, kArgDiffuse, kArgCurrent,
     [](float a1, float, float) { return a1; }},
    {"CurrentStartsAsDiffuse", kOpSelectArg1, kArgCurrent, kArgTexture, kArgCurrent,
     [](float a1, float, float) { return a1; }},
    {"TempStartsAsZero", kOpAdd, kArgTemp, kArgTexture, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 + a2); }},
    {"SpecularWithoutVertexSpecularIsZero", kOpAdd, kArgSpecular, kArgTexture, kArgCurrent,
     [](float a1, float a2, float) { return Sat(a1 + a2); }},
    {"Constant", kOpSelectArg1, kArgConstant, kArgTexture, kArgCurrent,
     [](float a1, float, float) { return a1; }},
};

// The value of an argument on each channel, with its modifiers.
Rgba ArgumentValue(uint32_t arg) {
  Rgba v;
  // The low four bits pick the source; kArgComplement and kArgAlphaReplicate are flags above them
  // and are applied after.
  switch (arg & 0xF) {
    case kArgDiffuse:
    // Stage 0 has no earlier stage, so current reads as the diffuse colour.
    case kArgCurrent:
      v = kD;
      break;
    case kArgTexture:
      v = kT;
      break;
    case kArgTFactor:
      v = kF;
      break;
    case kArgConstant:
      v = FromArgb(kConstant);
      break;
    default:
      // Temp, and specular when the vertices carry none, read as zero, which the TempStartsAsZero
      // and Specular cases rely on.
      v = {0, 0, 0, 0};
  }
  // Complement first, then replication: with both flags the texel gives 1 - kT.a on every channel,
  // not kT.a complemented channel by channel.
  if (arg & kArgComplement) v = {1 - v.r, 1 - v.g, 1 - v.b, 1 - v.a};
  if (arg & kArgAlphaReplicate) v = {v.a, v.a, v.a, v.a};
  return v;
}

class StageOperationTest : public PipelineTest,
                           public ::testing::WithParamInterface<StageCase> {};

// Builds the stage from the case, draws a quad in kDiffuse over the whole target, and checks the
// pixel against the formula fed with the modelled argument values.
TEST_P(StageOperationTest, ColorAndAlphaFollowTheFormula) {
  const StageCase& c = GetParam();
  auto texture = MakeTexture(1, 1, {kTexel});
  ShowTexture(texture.get());
  device().SetRenderState(RenderState::kTextureFactor, kFactor);
  device().SetTextureStageState(0, StageState::kConstant, kConstant);
  // Colour and alpha states are written from one loop so both sides run the same case.
  for (auto [op, a1, a2, a0] : {std::tuple{StageState::kColorOp, StageState::kColorArg1,
                                           StageState::kColorArg2, StageState::kColorArg0},
                                std::tuple{StageState::kAlphaOp, StageState::kAlphaArg1,
                                           StageState::kAlphaArg2, StageState::kAlphaArg0}}) {
    device().SetTextureStageState(0, op, c.op);
    device().SetTextureStageState(0, a1, c.arg1);
    device().SetTextureStageState(0, a2, c.arg2);
    device().SetTextureStageState(0, a0, c.arg0);
  }
  // The quad covers the whole 4x4 target, so pixel (1, 1) is surely covered.
  uint32_t pixel = RenderOnePixel([&] { DrawQuad(0, 0, 4, 4, kDiffuse); });
  Rgba x = ArgumentValue(c.arg1), y = ArgumentValue(c.arg2), z = ArgumentValue(c.arg0);
  // Clamped again because some formulas, such as Modulate or Lerp, do not saturate themselves.
  Rgba expected{Sat(c.formula(x.r, y.r, z.r)), Sat(c.formula(x.g, y.g, z.g)),
                Sat(c.formula(x.b, y.b, z.b)), Sat(c.formula(x.a, y.a, z.a))};
  ExpectNear(pixel, expected);
}

// The case name becomes the test name, so every name in the table must be distinct and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Operations, StageOperationTest, ::testing::ValuesIn(kStageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, ColorOnlyOperationsAndDotProduct) {
  auto texture = MakeTexture(1, 1, {kTexel});
  ShowTexture(texture.get());
  // Alpha always selects the diffuse alpha here, so kD.a is the expected alpha for the colour-only
  // operations.
  auto run = [&](uint32_t op, uint32_t alphaOp) {
    device().SetTextureStageState(0, StageState::kColorOp, op);
    device().SetTextureStageState(0, StageState::kColorArg1, kArgTexture);
    device().SetTextureStageState(0, StageState::kColorArg2, kArgDiffuse);
    device().SetTextureStageState(0, StageState::kAlphaOp, alphaOp);
    device().SetTextureStageState(0, StageState::kAlphaArg1, kArgDiffuse);
    return RenderOnePixel([&] { DrawQuad(0, 0, 4, 4, kDiffuse); });
  };
  // Arg1 colour plus arg1 alpha times arg2 colour, clamped per channel.
  ExpectNear(run(kOpModulateAlphaAddColor, kOpSelectArg1),
             {Sat(kT.r + kT.a * kD.r), Sat(kT.g + kT.a * kD.g), Sat(kT.b + kT.a * kD.b), kD.a});
  ExpectNear(run(kOpModulateColorAddAlpha, kOpSelectArg1),
             {Sat(kT.r * kD.r + kT.a), Sat(kT.g * kD.g + kT.a), Sat(kT.b * kD.b + kT.a), kD.a});
  ExpectNear(run(kOpModulateInvAlphaAddColor, kOpSelectArg1),
             {Sat((1 - kT.a) * kD.r + kT.r), Sat((1 - kT.a) * kD.g + kT.g),
              Sat((1 - kT.a) * kD.b + kT.b), kD.a});
  // The complement applies to the texel colour, channel by channel, while the texel alpha is
  // added.
  ExpectNear(run(kOpModulateInvColorAddAlpha, kOpSelectArg1),
             {Sat((1 - kT.r) * kD.r + kT.a), Sat((1 - kT.g) * kD.g + kT.a),
              Sat((1 - kT.b) * kD.b + kT.a), kD.a});
  // The dot product fills all four channels, whatever the alpha operation.
  float dot = Sat(4 * ((kT.r - 0.5f) * (kD.r - 0.5f) + (kT.g - 0.5f) * (kD.g - 0.5f) +
                       (kT.b - 0.5f) * (kD.b - 0.5f)));
  // Dot product overrides the alpha operation: alpha gets the dot too, not kD.a.
  ExpectNear(run(kOpDotProduct3, kOpSelectArg1), {dot, dot, dot, dot});
}

// Checks that a stage can write into temp instead of current, that a later stage reads both, and
// that a disabled stage ends the chain.
TEST_F(PipelineTest, StagesCascadeThroughTempAndStopAtDisable) {
  auto texture = MakeTexture(1, 1, {kTexel});
  ShowTexture(texture.get());
  device().SetTexture(1, texture.get());
  device().SetRenderState(RenderState::kTextureFactor, kFactor);
  // Stage 0: texture x diffuse into TEMP; current stays the diffuse colour.
  device().SetTextureStageState(0, StageState::kColorOp, kOpModulate);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgTexture);
  device().SetTextureStageState(0, StageState::kColorArg2, kArgDiffuse);
  device().SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg1);
  device().SetTextureStageState(0, StageState::kAlphaArg1, kArgTFactor);
  // Stage 0's result goes to temp, so current is still the diffuse colour when stage 1 runs.
  device().SetTextureStageState(0, StageState::kResultArg, kArgTemp);
  // Stage 1: temp + current.
  device().SetTextureStageState(1, StageState::kColorOp, kOpAdd);
  device().SetTextureStageState(1, StageState::kColorArg1, kArgTemp);
  device().SetTextureStageState(1, StageState::kColorArg2, kArgCurrent);
  device().SetTextureStageState(1, StageState::kAlphaOp, kOpSelectArg1);
  // Stage 1's alpha is temp's alpha, which stage 0 set to the texture factor's alpha: hence kF.a
  // in the expected pixel.
  device().SetTextureStageState(1, StageState::kAlphaArg1, kArgTemp);
  // Stage 2 is disabled, so stage 3 must not count.
  device().SetTextureStageState(2, StageState::kColorOp, kOpDisable);
  // If stage 3 ran, colour would be replaced by the texture factor, which the expected value rules
  // out.
  device().SetTextureStageState(3, StageState::kColorOp, kOpSelectArg1);
  device().SetTextureStageState(3, StageState::kColorArg1, kArgTFactor);
  uint32_t pixel = RenderOnePixel([&] { DrawQuad(0, 0, 4, 4, kDiffuse); });
  ExpectNear(pixel, {Sat(kT.r * kD.r + kD.r), Sat(kT.g * kD.g + kD.g), Sat(kT.b * kD.b + kD.b),
                     kF.a});
}

// With no alpha channel in the back buffer, destination alpha reads as 1: a source factor of
// DestAlpha and a destination factor of zero leave the source colour exactly, despite the clear
// writing alpha 0.
TEST_F(PipelineTest, DestinationAlphaOfTheBackBufferIsOne) {
  ShowTexture(nullptr);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  device().Clear(kClearTarget, 0x00000000, 1.0f);  // alpha 0 written, but there is no alpha
  device().SetRenderState(RenderState::kAlphaBlendEnable, 1);
  device().SetRenderState(RenderState::kSrcBlend, kBlendDestAlpha);
  device().SetRenderState(RenderState::kDestBlend, kBlendZero);
  DrawQuad(0, 0, 4, 4, 0xFF804020);
  EXPECT_EQ(At(ReadBack(), 1, 1), 0xFF804020u);
}

TEST_F(PipelineTest, CullModesJudgeWindingOnScreen) {
  ShowTexture(nullptr);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  // Clockwise on screen (y down): right, then down-left.
  std::vector<ScreenVertex> clockwise = {{10, 10, 0, 1, 0xFFFFFFFF, 0, 0},
                                         {50, 10, 0, 1, 0xFFFFFFFF, 0, 0},
                                         {10, 50, 0, 1, 0xFFFFFFFF, 0, 0}};
  // Swapping two vertices reverses the winding of the same triangle, which covers the same pixels.
  std::vector<ScreenVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  struct {
    uint32_t mode;
    bool clockwiseDrawn, counterDrawn;
  } cases[] = {{kCullNone, true, true},
               {kCullClockwise, false, true},
               {kCullCounterClockwise, true, false}};
  // Black clear before every draw, so a white pixel at (15, 15), inside both triangles since 15 +
  // 15 < 60, can only come from that draw.
  for (const auto& c : cases) {
    device().SetRenderState(RenderState::kCullMode, c.mode);
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    Draw(PrimitiveType::kTriangleList, clockwise, 1);
    EXPECT_EQ(At(ReadBack(), 15, 15) == 0xFFFFFFFFu, c.clockwiseDrawn) << c.mode;
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    Draw(PrimitiveType::kTriangleList, counter, 1);
    EXPECT_EQ(At(ReadBack(), 15, 15) == 0xFFFFFFFFu, c.counterDrawn) << c.mode;
  }
}

// ---- Orientation --------------------------------------------------------------------------

TEST_F(PipelineTest, PictureKeepsItsOrientationThroughTargets) {
  // Four distinct texels: the first row of the texture is its top.
  auto source = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  // Different shapes, wide then tall, so a swap of axes or a flip in either pass would move the
  // corners.
  auto first = device().CreateTexture(64, 32, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  auto second = device().CreateTexture(32, 64, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  ShowTexture(source.get());
  device().SetRenderTarget(first->Level0());
  DrawQuad(0, 0, 64, 32);
  device().SetTexture(0, first.get());
  device().SetRenderTarget(second->Level0());
  DrawQuad(0, 0, 32, 64);
  device().SetTexture(0, second.get());
  device().SetRenderTarget(device().BackBuffer());
  // The 100x100 quad maps each source texel to a 50x50 quarter; the points at 110 and 190 sit well
  // inside each quarter.
  DrawQuad(100, 100, 200, 200);
  auto pixels = ReadBack();
  EXPECT_EQ(At(pixels, 110, 110), 0xFFFF0000u);  // top left
  EXPECT_EQ(At(pixels, 190, 110), 0xFF00FF00u);  // top right
  EXPECT_EQ(At(pixels, 110, 190), 0xFF0000FFu);  // bottom left
  EXPECT_EQ(At(pixels, 190, 190), 0xFFFFFFFFu);  // bottom right
  // Locking the render target reads its rows top first too.
  LockedRect locked;
  ASSERT_TRUE(second->Lock(nullptr, &locked, kLockReadOnly));
  uint32_t topLeft, bottomRight;
  std::memcpy(&topLeft, locked.bits, 4);
  // 63 rows down and 31 pixels across is the last pixel of the 32x64 target, which should hold the
  // bottom-right texel.
  std::memcpy(&bottomRight, static_cast<uint8_t*>(locked.bits) + 63 * locked.pitch + 31 * 4, 4);
  second->Unlock();
  EXPECT_EQ(topLeft, 0xFFFF0000u);
  EXPECT_EQ(bottomRight, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace gfx::testing
