// Direct3D 9 behaviours the device must reproduce, each with the pixels it gives. Expected
// values come from the documented rules; where Windows' results are on public record (Wine's
// dlls/d3d9/tests/visual.c records them), the same inputs and tolerances are used and the test
// is named in a comment.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "gfx_fixture.h"
#include "support/device_model.h"

namespace gfx::testing {
namespace {

// Channels of `actual` within `tolerance` of `expected` (alpha only when `alpha`).
::testing::AssertionResult Near(uint32_t actual, Rgba expected, int tolerance, bool alpha = true) {
  const int want[4] = {Byte(expected.r), Byte(expected.g), Byte(expected.b), Byte(expected.a)};
  const int have[4] = {Channel(actual, 16), Channel(actual, 8), Channel(actual, 0),
                       Channel(actual, 24)};
  for (int i = 0; i < (alpha ? 4 : 3); ++i) {
    if (std::abs(want[i] - have[i]) > tolerance) {
      char text[96];
      std::snprintf(text, sizeof text, "got %08x, expected %02x%02x%02x%02x (+-%d)", actual,
                    want[3], want[0], want[1], want[2], tolerance);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

struct PointVertex {  // XYZRHW | PSIZE | DIFFUSE
  float x, y, z, rhw, size;
  uint32_t diffuse;
};
constexpr uint32_t kPointFvf = kFvfXyzRhw | kFvfPointSize | kFvfDiffuse;

class ConformanceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    device().SetRenderState(RenderState::kLighting, 0);
    device().SetRenderState(RenderState::kCullMode, kCullNone);
    device().SetRenderState(RenderState::kZEnable, 0);
    for (TransformType t :
         {TransformType::kWorld, TransformType::kView, TransformType::kProjection})
      device().SetTransform(t, Matrix::Identity());
  }

  template <typename Vertex>
  void DrawAny(uint32_t fvf, PrimitiveType type, const std::vector<Vertex>& vertices,
               uint32_t count) {
    if (!any_) any_ = device().CreateVertexBuffer(64 * 1024, 0);
    void* p = any_->Lock(0, 0, kLockDiscard);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
    any_->Unlock();
    device().SetFvf(fvf);
    device().SetStreamSource(any_.get(), 0, sizeof(Vertex));
    EXPECT_TRUE(device().DrawPrimitive(type, 0, count));
  }

  // A colour render target of `format`, made current (with a viewport over all of it).
  Texture* Target(Format format, int w = 32, int h = 32) {
    targets_.push_back(device().CreateTexture(w, h, 1, kUsageRenderTarget, format));
    EXPECT_NE(targets_.back(), nullptr);
    device().SetRenderTarget(targets_.back()->Level0());
    device().Clear(kClearTarget, 0, 1.0f);
    return targets_.back().get();
  }
  // The pixels of a target texture (null: the back buffer), ARGB rows top first.
  std::vector<uint32_t> Pixels(Texture* target) {
    if (!target) return ReadBack();
    std::vector<uint32_t> out(static_cast<size_t>(target->Width()) * target->Height());
    LockedRect locked;
    EXPECT_TRUE(target->Lock(nullptr, &locked, kLockReadOnly));
    if (!locked.bits) return out;
    for (int y = 0; y < target->Height(); ++y)
      std::memcpy(&out[static_cast<size_t>(y) * target->Width()],
                  static_cast<uint8_t*>(locked.bits) + y * locked.pitch, target->Width() * 4);
    target->Unlock();
    return out;
  }
  // Rows of '#' (RGB not black) and '.' over [0, w) x [0, h) of an image `width` wide.
  static std::string Map(const std::vector<uint32_t>& pixels, int width, int w, int h) {
    std::string map;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) map += (pixels[y * width + x] & 0xFFFFFF) ? '#' : '.';
      map += '\n';
    }
    return map;
  }
  // Untextured drawing by the diffuse colour, whatever stage 0 holds.
  void DiffuseOnly() {
    device().SetTextureStageState(0, StageState::kColorOp, kOpSelectArg1);
    device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
    device().SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg1);
    device().SetTextureStageState(0, StageState::kAlphaArg1, kArgDiffuse);
  }

  std::unique_ptr<VertexBuffer> any_;
  std::vector<std::unique_ptr<Texture>> targets_;
};

// ---- Texture stages --------------------------------------------------------------------------

// Wine's texop_test: a texel 0x9900ff00, vertex colour 0x55ff0000 and texture factor 0xdd333333
// as arguments 1 (texture), 2 (factor) and 0 (diffuse) of stage 0; Windows' colours within 3.
TEST_F(ConformanceTest, EveryStageOperationOnKnownInputs) {
  auto texture = MakeTexture(1, 1, {0x9900FF00});
  device().SetTexture(0, texture.get());
  device().SetTextureStageState(0, StageState::kColorArg0, kArgDiffuse);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgTexture);
  device().SetTextureStageState(0, StageState::kColorArg2, kArgTFactor);
  device().SetRenderState(RenderState::kTextureFactor, 0xDD333333);
  const struct {
    uint32_t op;
    uint32_t rgb;
  } cases[] = {{kOpSelectArg1, 0x00FF00},
               {kOpSelectArg2, 0x333333},
               {kOpModulate, 0x003300},
               {kOpModulate2x, 0x006600},
               {kOpModulate4x, 0x00CC00},
               {kOpAdd, 0x33FF33},
               {kOpAddSigned, 0x00B200},
               {kOpAddSigned2x, 0x00FF00},
               {kOpSubtract, 0x00CC00},
               {kOpAddSmooth, 0x33FF33},
               {kOpBlendDiffuseAlpha, 0x227722},
               {kOpBlendTextureAlpha, 0x14AD14},
               {kOpBlendFactorAlpha, 0x07E407},
               {kOpBlendTextureAlphaPM, 0x14FF14},
               {kOpBlendCurrentAlpha, 0x227722},
               {kOpModulateAlphaAddColor, 0x1FFF1F},
               {kOpModulateColorAddAlpha, 0x99CC99},
               {kOpModulateInvAlphaAddColor, 0x14FF14},
               {kOpModulateInvColorAddAlpha, 0xCC99CC},
               {kOpDotProduct3, 0x999999},
               {kOpMultiplyAdd, 0xFF3300},
               {kOpLerp, 0x003333}};
  for (const auto& c : cases) {
    device().SetTextureStageState(0, StageState::kColorOp, c.op);
    DrawQuad(0, 0, 8, 8, 0x55FF0000);
    EXPECT_TRUE(Near(At(ReadBack(), 4, 4), FromArgb(c.rgb), 3, false)) << "operation " << c.op;
  }
}

// A stage whose operation reads the texture of a stage that has none passes the current value
// on, colour and alpha separately; operations that do not read the texture still work there.
struct MissingTextureCase {
  const char* name;
  uint32_t colorOp, colorArg1, colorArg2, colorArg0;
  uint32_t alphaOp, alphaArg1;
  bool stage1;     // stage 1 is MODULATE(texture, current) / SELECTARG1(texture)
  bool textured0;  // stage 0 has a texture (texel kTexel)
  uint32_t expected;
};

constexpr uint32_t kVertex = 0x80C04020;
constexpr uint32_t kTexel = 0xFF2060A0;
constexpr uint32_t kFactor = 0x40FF8000;

const MissingTextureCase kMissingTextureCases[] = {
    // Default stage states: untextured geometry keeps its colour and its alpha.
    {"DefaultStates", kOpModulate, kArgTexture, kArgCurrent, kArgCurrent, kOpSelectArg1,
     kArgTexture, false, false, kVertex},
    {"ModulateTheMissingTextureWithDiffuse", kOpModulate, kArgTexture, kArgDiffuse, kArgCurrent,
     kOpSelectArg1, kArgTexture, false, false, kVertex},
    {"SelectArg1Texture", kOpSelectArg1, kArgTexture, kArgTFactor, kArgCurrent, kOpSelectArg1,
     kArgTexture, false, false, kVertex},
    // SELECTARG2 does not read argument 1, so the stage works.
    {"SelectArg2IgnoresTheTexture", kOpSelectArg2, kArgTexture, kArgTFactor, kArgCurrent,
     kOpSelectArg2, kArgTexture, false, false, 0x40FF8000},
    {"TextureAsArgument0OfLerp", kOpLerp, kArgTFactor, kArgDiffuse, kArgTexture, kOpSelectArg1,
     kArgTFactor, false, false, 0x40C04020},
    {"AlphaAloneReadsTheTexture", kOpSelectArg1, kArgTFactor, kArgCurrent, kArgCurrent,
     kOpSelectArg1, kArgTexture | kArgComplement, false, false, 0x80FF8000},
    // A later stage without a texture passes on what the earlier ones made.
    {"SecondStageWithoutTexture", kOpSelectArg1, kArgTFactor, kArgCurrent, kArgCurrent,
     kOpSelectArg1, kArgTFactor, true, false, kFactor},
    {"SecondStageAfterATexturedOne", kOpModulate, kArgTexture, kArgDiffuse, kArgCurrent,
     kOpSelectArg1, kArgTexture, true, true, 0xFF181814},
};

class MissingTextureTest : public ConformanceTest,
                           public ::testing::WithParamInterface<MissingTextureCase> {};

TEST_P(MissingTextureTest, StagePassesTheCurrentValueOn) {
  const MissingTextureCase& c = GetParam();
  auto texture = MakeTexture(1, 1, {kTexel});
  device().SetTexture(0, c.textured0 ? texture.get() : nullptr);
  device().SetRenderState(RenderState::kTextureFactor, kFactor);
  device().SetTextureStageState(0, StageState::kColorOp, c.colorOp);
  device().SetTextureStageState(0, StageState::kColorArg1, c.colorArg1);
  device().SetTextureStageState(0, StageState::kColorArg2, c.colorArg2);
  device().SetTextureStageState(0, StageState::kColorArg0, c.colorArg0);
  device().SetTextureStageState(0, StageState::kAlphaOp, c.alphaOp);
  device().SetTextureStageState(0, StageState::kAlphaArg1, c.alphaArg1);
  device().SetTextureStageState(0, StageState::kAlphaArg2, kArgTFactor);
  if (c.stage1) {
    device().SetTextureStageState(1, StageState::kColorOp, kOpModulate);
    device().SetTextureStageState(1, StageState::kAlphaOp, kOpSelectArg1);
  }
  Texture* target = Target(Format::kA8R8G8B8, 8, 8);
  DrawQuad(0, 0, 8, 8, kVertex);
  EXPECT_TRUE(Near(Pixels(target)[4 * 8 + 4], FromArgb(c.expected), 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingTextureTest, ::testing::ValuesIn(kMissingTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several stages: argument modifiers, per-stage constants, the temporary register, clamping of
// every stage's result, and PREMODULATE (stage n gives arg 1, and the current value stage n + 1
// reads is multiplied by stage n + 1's texture).
TEST_F(ConformanceTest, StageCascades) {
  auto texture = MakeTexture(1, 1, {kTexel});
  const Rgba v = FromArgb(kVertex), t = FromArgb(kTexel), f = FromArgb(kFactor);
  const Rgba k0 = FromArgb(0x80402010), k1 = FromArgb(0xFF808040);
  struct Setting {
    int stage;
    StageState state;
    uint32_t value;
  };
  const struct {
    const char* name;
    std::vector<Setting> settings;
    bool texture1;
    Rgba expected;
  } cases[] = {
      {"ComplementThenAlphaReplicate",
       {{0, StageState::kColorArg1, kArgDiffuse | kArgComplement | kArgAlphaReplicate},
        {0, StageState::kAlphaArg1, kArgDiffuse | kArgComplement}},
       false,
       {1 - v.a, 1 - v.a, 1 - v.a, 1 - v.a}},
      // Wine's tssargtemp_test: a result kept in TEMP while CURRENT goes on.
      {"TemporaryRegister",
       {{0, StageState::kColorArg1, kArgTFactor},
        {0, StageState::kResultArg, kArgTemp},
        {1, StageState::kColorOp, kOpSelectArg1},
        {1, StageState::kColorArg1, kArgDiffuse},
        {1, StageState::kAlphaOp, kOpSelectArg1},
        {1, StageState::kAlphaArg1, kArgDiffuse},
        {2, StageState::kColorOp, kOpAdd},
        {2, StageState::kColorArg1, kArgTemp},
        {2, StageState::kColorArg2, kArgCurrent},
        {2, StageState::kAlphaOp, kOpSelectArg1},
        {2, StageState::kAlphaArg1, kArgTemp}},
       false,
       {Sat(f.r + v.r), Sat(f.g + v.g), Sat(f.b + v.b), v.a}},
      // Wine's test_per_stage_constant: each stage reads its own constant.
      {"PerStageConstants",
       {{0, StageState::kConstant, 0x80402010},
        {1, StageState::kConstant, 0xFF808040},
        {0, StageState::kColorArg1, kArgConstant},
        {0, StageState::kAlphaArg1, kArgConstant},
        {1, StageState::kColorOp, kOpModulate},
        {1, StageState::kColorArg1, kArgConstant},
        {1, StageState::kColorArg2, kArgCurrent},
        {1, StageState::kAlphaOp, kOpModulate},
        {1, StageState::kAlphaArg1, kArgConstant},
        {1, StageState::kAlphaArg2, kArgCurrent}},
       false,
       {k0.r * k1.r, k0.g * k1.g, k0.b * k1.b, k0.a * k1.a}},
      // Stage 0 saturates at 1, so stage 1 takes the factor from 1, not from vertex + factor.
      {"ClampedAboveBetweenStages",
       {{0, StageState::kColorOp, kOpAdd},
        {0, StageState::kColorArg2, kArgTFactor},
        {1, StageState::kColorOp, kOpSubtract},
        {1, StageState::kColorArg1, kArgCurrent},
        {1, StageState::kColorArg2, kArgTFactor},
        {1, StageState::kAlphaOp, kOpSelectArg1},
        {1, StageState::kAlphaArg1, kArgCurrent}},
       false,
       {Sat(Sat(v.r + f.r) - f.r), Sat(Sat(v.g + f.g) - f.g), Sat(Sat(v.b + f.b) - f.b), v.a}},
      {"ClampedBelowBetweenStages",
       {{0, StageState::kColorOp, kOpSubtract},
        {0, StageState::kColorArg2, kArgTFactor},
        {1, StageState::kColorOp, kOpAdd},
        {1, StageState::kColorArg1, kArgCurrent},
        {1, StageState::kColorArg2, kArgTFactor},
        {1, StageState::kAlphaOp, kOpSelectArg1},
        {1, StageState::kAlphaArg1, kArgCurrent}},
       false,
       {Sat(Sat(v.r - f.r) + f.r), Sat(Sat(v.g - f.g) + f.g), Sat(Sat(v.b - f.b) + f.b), v.a}},
      {"PremodulateWithTheNextStagesTexture",
       {{0, StageState::kColorOp, kOpPremodulate},
        {0, StageState::kAlphaOp, kOpPremodulate},
        {1, StageState::kColorOp, kOpSelectArg1},
        {1, StageState::kColorArg1, kArgCurrent},
        {1, StageState::kAlphaOp, kOpSelectArg1},
        {1, StageState::kAlphaArg1, kArgCurrent}},
       true,
       {v.r * t.r, v.g * t.g, v.b * t.b, v.a * t.a}},
      {"PremodulateWithoutANextTexture",
       {{0, StageState::kColorOp, kOpPremodulate},
        {0, StageState::kAlphaOp, kOpPremodulate},
        {1, StageState::kColorOp, kOpSelectArg1},
        {1, StageState::kColorArg1, kArgCurrent},
        {1, StageState::kAlphaOp, kOpSelectArg1},
        {1, StageState::kAlphaArg1, kArgCurrent}},
       false,
       v},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device().ResetStates();
    SetUp();
    DiffuseOnly();
    device().SetRenderState(RenderState::kTextureFactor, kFactor);
    device().SetTexture(1, c.texture1 ? texture.get() : nullptr);
    for (const Setting& s : c.settings) device().SetTextureStageState(s.stage, s.state, s.value);
    Texture* target = Target(Format::kA8R8G8B8, 8, 8);
    DrawQuad(0, 0, 8, 8, kVertex);
    EXPECT_TRUE(Near(Pixels(target)[4 * 8 + 4], c.expected, 1));
  }
}

// ---- Alpha test and blending -------------------------------------------------------------------

// Untextured draws under the default stage states keep their vertex alpha, so the alpha test
// sees it (Wine's alphatest_test draws this way); it compares the 8-bit values.
TEST_F(ConformanceTest, AlphaTestOfUntexturedGeometryWithEachComparison) {
  device().SetRenderState(RenderState::kAlphaTestEnable, 1);
  device().SetRenderState(RenderState::kAlphaRef, 0x80);
  for (const AlphaTestCase& c : kAlphaTestCases) {
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    device().SetRenderState(RenderState::kAlphaFunc, c.func);
    DrawQuad(0, 0, 2, 2, 0x7F00FF00);
    DrawQuad(2, 0, 4, 2, 0x8000FF00);
    DrawQuad(4, 0, 6, 2, 0x8100FF00);
    auto pixels = ReadBack();
    EXPECT_EQ(At(pixels, 0, 0) == 0xFF00FF00u, c.below) << c.func;
    EXPECT_EQ(At(pixels, 2, 0) == 0xFF00FF00u, c.equal) << c.func;
    EXPECT_EQ(At(pixels, 4, 0) == 0xFF00FF00u, c.above) << c.func;
  }
  // Off: everything is drawn, whatever the function.
  device().SetRenderState(RenderState::kAlphaTestEnable, 0);
  device().SetRenderState(RenderState::kAlphaFunc, kCompareNever);
  DrawQuad(0, 0, 2, 2, 0x0000FF00);
  EXPECT_EQ(At(ReadBack(), 0, 0), 0xFF00FF00u);
}

// Every factor as source and as destination, and every operation, on a target with alpha and
// on one without (whose alpha reads as 1). The source is untextured geometry under the default
// stage states, so its alpha is the vertex alpha.
TEST_F(ConformanceTest, EveryBlendFactorAndOperationWithAndWithoutDestinationAlpha) {
  const uint32_t source = 0x99CC6633, destination = 0x66336699, constant = 0x80406020;
  const Rgba s = FromArgb(source), c = FromArgb(constant);
  struct Case {
    uint32_t src, dst, op;
  };
  std::vector<Case> cases;
  for (uint32_t f = kBlendZero; f <= kBlendInvBlendFactor; ++f) {
    cases.push_back({f, kBlendZero, kBlendOpAdd});
    if (f != kBlendBothSrcAlpha && f != kBlendBothInvSrcAlpha)
      cases.push_back({kBlendOne, f, kBlendOpAdd});
  }
  for (uint32_t op = kBlendOpAdd; op <= kBlendOpMax; ++op)
    cases.push_back({kBlendSrcAlpha, kBlendInvDestColor, op});
  // Pairs as effects and filters set them.
  const Case pairs[] = {{kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd},
                        {kBlendDestAlpha, kBlendInvDestAlpha, kBlendOpAdd},
                        {kBlendInvDestColor, kBlendSrcColor, kBlendOpAdd},
                        {kBlendSrcAlphaSat, kBlendOne, kBlendOpAdd},
                        {kBlendBlendFactor, kBlendInvBlendFactor, kBlendOpAdd},
                        {kBlendOne, kBlendSrcAlpha, kBlendOpSubtract},
                        {kBlendSrcAlpha, kBlendOne, kBlendOpRevSubtract},
                        {kBlendZero, kBlendZero, kBlendOpMin},
                        {kBlendZero, kBlendZero, kBlendOpMax}};
  cases.insert(cases.end(), std::begin(pairs), std::end(pairs));
  for (Format format : {Format::kA8R8G8B8, Format::kX8R8G8B8}) {
    const bool hasAlpha = format == Format::kA8R8G8B8;
    Rgba d = FromArgb(destination);
    if (!hasAlpha) d.a = 1;
    for (const Case& k : cases) {
      Texture* target = Target(format, 4, 4);
      device().Clear(kClearTarget, destination, 1.0f);
      device().SetRenderState(RenderState::kAlphaBlendEnable, 1);
      device().SetRenderState(RenderState::kSrcBlend, k.src);
      device().SetRenderState(RenderState::kDestBlend, k.dst);
      device().SetRenderState(RenderState::kBlendOp, k.op);
      device().SetRenderState(RenderState::kBlendFactor, constant);
      DrawQuad(0, 0, 4, 4, source);
      device().SetRenderState(RenderState::kAlphaBlendEnable, 0);
      const Rgba expected = BlendModel(k.src, k.dst, k.op, s, d, c);
      EXPECT_TRUE(Near(Pixels(target)[5], expected, 1, hasAlpha))
          << (hasAlpha ? "A8R8G8B8" : "X8R8G8B8") << " src " << k.src << " dst " << k.dst << " op "
          << k.op;
    }
  }
}

// ---- Fill convention ---------------------------------------------------------------------------

struct Point2 {
  double x, y;
};

// The top-left rule on pixel centres at integer coordinates: a centre inside a triangle is
// drawn; one exactly on an edge only when that edge is a top edge (horizontal, interior below)
// or a left edge (interior to its right).
bool Covers(Point2 a, Point2 b, Point2 c, double px, double py) {
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0) return false;
  if (area < 0) std::swap(b, c);
  const Point2 v[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    Point2 p = v[i], q = v[(i + 1) % 3];
    double dx = q.x - p.x, dy = q.y - p.y;
    double e = dx * (py - p.y) - dy * (px - p.x);
    if (e < 0) return false;
    if (e == 0 && !((dy == 0 && dx > 0) || dy < 0)) return false;
  }
  return true;
}

std::string ExpectedMap(const std::vector<std::array<Point2, 3>>& triangles, int w, int h) {
  std::string map;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool in = false;
      for (const auto& t : triangles) in = in || Covers(t[0], t[1], t[2], x, y);
      map += in ? '#' : '.';
    }
    map += '\n';
  }
  return map;
}

struct Shape {
  const char* name;
  std::vector<std::array<Point2, 3>> triangles;
};

Shape Quad(const char* name, double x0, double y0, double x1, double y1) {
  return {name,
          {{Point2{x0, y0}, Point2{x1, y0}, Point2{x1, y1}},
           {Point2{x0, y0}, Point2{x1, y1}, Point2{x0, y1}}}};
}

const double kNear = 1.0 / 16;

std::vector<Shape> FillShapes() {
  return {
      Quad("QuadOnCentres", 4, 4, 12, 10),
      Quad("QuadWithHalfPixelShift", 3.5, 3.5, 11.5, 9.5),
      Quad("QuadJustInsideCentres", 4 + kNear, 4 + kNear, 12 - kNear, 10 - kNear),
      Quad("QuadJustOutsideCentres", 4 - kNear, 4 - kNear, 12 + kNear, 10 + kNear),
      Quad("OneRowTall", 2, 5, 14, 6),
      {"RightEdgeThroughCentres", {{Point2{2, 2}, Point2{14, 2}, Point2{2, 14}}}},
      {"LeftEdgeThroughCentres", {{Point2{14, 2}, Point2{14, 14}, Point2{2, 14}}}},
      {"ShallowEdges", {{Point2{1, 3}, Point2{15, 5}, Point2{3, 11}}}},
      {"BottomLeftEdgeThroughCentres",
       {{Point2{1, 1}, Point2{10, 1}, Point2{1, 10}},
        {Point2{1, 10}, Point2{10, 1}, Point2{15, 12}}}},
      {"ThinSliver", {{Point2{1, 7}, Point2{15, 7}, Point2{8, 8}}}},
  };
}

// Small triangles and quads with edges on and near pixel centres, drawn pre-transformed and
// transformed, on the back buffer and on render targets: the map of drawn pixels is compared
// whole.
TEST_F(ConformanceTest, FillConventionIsTopLeft) {
  DiffuseOnly();
  const int w = 16, h = 16;
  for (int where = 0; where < 3; ++where) {
    for (bool transformed : {false, true}) {
      for (const Shape& shape : FillShapes()) {
        Texture* target = nullptr;
        int width = 640;
        if (where == 0) {
          device().SetRenderTarget(device().BackBuffer());
          device().SetViewport({0, 0, w, h, 0, 1});
          device().Clear(kClearTarget, 0xFF000000, 1.0f);
          device().SetViewport({0, 0, 640, 480, 0, 1});
        } else {
          target = Target(where == 1 ? Format::kA8R8G8B8 : Format::kX8R8G8B8, w, h);
          width = w;
        }
        // Transformed vertices run through a viewport the size of the map.
        if (transformed) device().SetViewport({0, 0, w, h, 0, 1});
        for (const auto& t : shape.triangles) {
          if (transformed) {
            std::vector<LitVertex> v;
            for (const Point2& p : t)
              v.push_back({static_cast<float>(p.x * 2 / w - 1), static_cast<float>(1 - p.y * 2 / h),
                           0.5f, 0, 0, -1, 0xFFFFFFFF});
            DrawAny(kLitFvf, PrimitiveType::kTriangleList, v, 1);
          } else {
            std::vector<ScreenVertex> v;
            for (const Point2& p : t)
              v.push_back(
                  {static_cast<float>(p.x), static_cast<float>(p.y), 0, 1, 0xFFFFFFFF, 0, 0});
            Draw(PrimitiveType::kTriangleList, v, 1);
          }
        }
        EXPECT_EQ(Map(Pixels(target), width, w, h), ExpectedMap(shape.triangles, w, h))
            << shape.name << (transformed ? ", transformed" : ", pre-transformed") << " on "
            << (where == 0   ? "the back buffer"
                : where == 1 ? "A8R8G8B8"
                             : "X8R8G8B8");
      }
    }
  }
  device().SetRenderTarget(device().BackBuffer());
}

TEST_F(ConformanceTest, FullTargetQuadOnPixelCentresCoversEveryRowOnce) {
  DiffuseOnly();
  Draw(PrimitiveType::kTriangleFan,
       {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
        {640, 0, 0, 1, 0xFFFFFFFF, 0, 0},
        {640, 480, 0, 1, 0xFFFFFFFF, 0, 0},
        {0, 480, 0, 1, 0xFFFFFFFF, 0, 0}},
       2);
  auto pixels = ReadBack();
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFFFFFFFFu), 640 * 480);
  // The quad from (10, 10) to (20, 20) covers rows and columns 10..19.
  device().Clear(kClearTarget, 0xFF000000, 1.0f);
  Draw(PrimitiveType::kTriangleFan,
       {{10, 10, 0, 1, 0xFFFFFFFF, 0, 0},
        {20, 10, 0, 1, 0xFFFFFFFF, 0, 0},
        {20, 20, 0, 1, 0xFFFFFFFF, 0, 0},
        {10, 20, 0, 1, 0xFFFFFFFF, 0, 0}},
       2);
  pixels = ReadBack();
  EXPECT_EQ(Map(pixels, 640, 24, 24), ExpectedMap(Quad("", 10, 10, 20, 20).triangles, 24, 24));
}

// ---- Points ------------------------------------------------------------------------------------

// A point of size s at (x, y) is the square [x - s/2, x + s/2) x [y - s/2, y + s/2) under the
// same rule; sizes are clamped to [minimum, maximum] and a size of 0 draws nothing.
TEST_F(ConformanceTest, PointSizesAndCoverage) {
  DiffuseOnly();
  const struct {
    const char* name;
    float x, y, size;  // size < 0: taken from the render state
    float state, minimum, maximum;
    int expected;  // side in pixels, or -1 for the square test below
  } cases[] = {
      {"EvenOnCentre", 8, 8, 4, 1, 1, 64, 4},
      {"OddOnCentre", 8, 8, 3, 1, 1, 64, 3},
      {"EvenOffCentre", 8.5f, 8.5f, 2, 1, 1, 64, 2},
      {"FromRenderState", 8, 8, -1, 6, 1, 64, 6},
      {"Minimum", 8, 8, 2, 1, 5, 64, 5},
      {"Maximum", 8, 8, 12, 1, 1, 7, 7},
      {"SizeZero", 8, 8, -1, 0, 0, 64, 0},
      {"PerVertexZero", 8, 8, 0, 1, 0, 64, 0},
      {"ZeroRaisedByMinimum", 8, 8, 0, 1, 2, 64, 2},
  };
  for (bool sprite : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sprite ? " sprite" : ""));
      device().Clear(kClearTarget, 0xFF000000, 1.0f);
      device().SetRenderState(RenderState::kPointSpriteEnable, sprite);
      device().SetRenderState(RenderState::kPointSize, FloatBits(c.state));
      device().SetRenderState(RenderState::kPointSizeMin, FloatBits(c.minimum));
      device().SetRenderState(RenderState::kPointSizeMax, FloatBits(c.maximum));
      if (c.size >= 0)
        DrawAny(kPointFvf, PrimitiveType::kPointList,
                std::vector<PointVertex>{{c.x, c.y, 0, 1, c.size, 0xFFFFFFFF}}, 1);
      else
        Draw(PrimitiveType::kPointList, {{c.x, c.y, 0, 1, 0xFFFFFFFF, 0, 0}}, 1);
      double half = c.expected / 2.0;
      Shape square = Quad("", c.x - half, c.y - half, c.x + half, c.y + half);
      EXPECT_EQ(Map(ReadBack(), 640, 16, 16), ExpectedMap(square.triangles, 16, 16));
    }
  }
}

// Sprites replace the coordinates of every stage (Wine's test_pointsize draws sprites with two
// textured stages): stage 0 gives the corner texel, stage 1 modulates by its own.
TEST_F(ConformanceTest, SpriteCoordinatesReachBothStages) {
  auto quadrants = MakeTexture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
  auto halves = MakeTexture(2, 1, {0xFFFFFFFF, 0xFF808080});
  ShowTexture(quadrants.get());
  device().SetTexture(1, halves.get());
  device().SetTextureStageState(1, StageState::kColorOp, kOpModulate);
  device().SetTextureStageState(1, StageState::kColorArg1, kArgTexture);
  device().SetTextureStageState(1, StageState::kColorArg2, kArgCurrent);
  device().SetRenderState(RenderState::kPointSpriteEnable, 1);
  device().SetRenderState(RenderState::kPointSize, FloatBits(16.0f));
  Draw(PrimitiveType::kPointList, {{100, 100, 0, 1, 0xFFFFFFFF, 0.9f, 0.9f}}, 1);
  auto pixels = ReadBack();
  EXPECT_TRUE(Near(At(pixels, 94, 94), FromArgb(0xFFFF0000), 1));
  EXPECT_TRUE(Near(At(pixels, 105, 94), FromArgb(0xFF008000), 1));
  EXPECT_TRUE(Near(At(pixels, 94, 105), FromArgb(0xFF0000FF), 1));
  EXPECT_TRUE(Near(At(pixels, 105, 105), FromArgb(0xFF808080), 1));
}

// ---- Viewport, scissor, clears, colour fill, stretch copies -----------------------------------

std::string RectMap(const Rect& r, int w, int h) {
  return ExpectedMap(Quad("", r.left, r.top, r.right, r.bottom).triangles, w, h);
}

TEST_F(ConformanceTest, ViewportScissorAndClears) {
  DiffuseOnly();
  const Rect viewport{3, 2, 13, 11}, scissor{6, 5, 15, 16};
  const Rect both{6, 5, 13, 11};
  auto fullQuad = [&] {  // the whole clip space, transformed
    DrawAny(kLitFvf, PrimitiveType::kTriangleStrip,
            std::vector<LitVertex>{{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                     {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                     {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                     {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF}},
            2);
  };
  auto setViewport = [&](const Rect& r) {
    device().SetViewport({r.left, r.top, r.Width(), r.Height(), 0, 1});
  };
  const struct {
    const char* name;
    std::function<void()> run;
    Rect expected;
  } cases[] = {
      {"DrawFillsTheViewport",
       [&] {
         setViewport(viewport);
         fullQuad();
       },
       viewport},
      {"ScissorLimitsDrawing",
       [&] {
         setViewport(viewport);
         device().SetScissorRect(scissor);
         device().SetRenderState(RenderState::kScissorTestEnable, 1);
         fullQuad();
       },
       both},
      {"ClearFillsTheViewport",
       [&] {
         setViewport(viewport);
         device().Clear(kClearTarget, 0xFFFFFFFF, 1.0f);
       },
       viewport},
      // Wine's clear_test: with the scissor test on, only the scissor rectangle is cleared.
      {"ClearInsideTheScissor",
       [&] {
         setViewport(viewport);
         device().SetScissorRect(scissor);
         device().SetRenderState(RenderState::kScissorTestEnable, 1);
         device().Clear(kClearTarget, 0xFFFFFFFF, 1.0f);
       },
       both},
      {"ScissorRectangleIgnoredWhileTheTestIsOff",
       [&] {
         setViewport(viewport);
         device().SetScissorRect(scissor);
         device().Clear(kClearTarget, 0xFFFFFFFF, 1.0f);
       },
       viewport},
      // Also clear_test: the colour-write mask does not limit a clear.
      {"ClearIgnoresTheColourWriteMask",
       [&] {
         device().SetRenderState(RenderState::kColorWriteEnable, 0);
         setViewport(viewport);
         device().Clear(kClearTarget, 0xFFFFFFFF, 1.0f);
       },
       viewport},
      {"ColorFillOfARectangle",
       [&] { device().ColorFill(targets_.back()->Level0(), &scissor, 0xFFFFFFFF); }, scissor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device().ResetStates();
    SetUp();
    DiffuseOnly();
    Texture* target = Target(Format::kA8R8G8B8, 16, 16);
    c.run();
    device().SetRenderState(RenderState::kColorWriteEnable, 0xF);
    EXPECT_EQ(Map(Pixels(target), 16, 16, 16), RectMap(c.expected, 16, 16));
  }
  device().SetRenderTarget(device().BackBuffer());
}

// Wine's np2_stretch_rect_test: four 50 x 50 quadrants of a 100 x 100 target copied with point
// filtering onto 25 x 25; then a 3 x 2 picture onto 7 x 4 and a 10 x 10 one onto 4 x 4, where
// each pixel takes the texel under its centre; a corner grown from 2 x 2 to 8 x 8; the back
// buffer both ways.
TEST_F(ConformanceTest, PointStretchCopiesTakeTheTexelUnderEachCentre) {
  auto source = device().CreateTexture(100, 100, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  auto small = device().CreateTexture(25, 25, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  const Rect quarters[4] = {{0, 0, 50, 50}, {50, 0, 100, 50}, {50, 50, 100, 100}, {0, 50, 50, 100}};
  const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(device().ColorFill(source->Level0(), &quarters[i], colours[i]));
  ASSERT_TRUE(
      device().StretchRect(source->Level0(), nullptr, small->Level0(), nullptr, kFilterPoint));
  auto pixels = Pixels(small.get());
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 25; ++x) {
      const bool right = NearestTexel(x, 100, 25) >= 50, bottom = NearestTexel(y, 100, 25) >= 50;
      const int quarter = bottom ? (right ? 2 : 3) : (right ? 1 : 0);
      ASSERT_EQ(pixels[y * 25 + x], colours[quarter]) << x << "," << y;
    }

  // A picture of distinct texels, w x h, copied whole onto dw x dh.
  for (auto [w, h, dw, dh] : {std::array{3, 2, 7, 4}, std::array{10, 10, 4, 4}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " onto " + std::to_string(dw) +
                 "x" + std::to_string(dh));
    std::vector<uint32_t> texels(static_cast<size_t>(w) * h);
    for (int i = 0; i < w * h; ++i) texels[i] = 0xFF000000u | (i % w) << 16 | (i / w) << 8 | 0x5A;
    auto from = MakeTexture(w, h, texels, Format::kA8R8G8B8, kUsageRenderTarget);
    auto to = device().CreateTexture(dw, dh, 1, kUsageRenderTarget, Format::kA8R8G8B8);
    ASSERT_TRUE(device().StretchRect(from->Level0(), nullptr, to->Level0(), nullptr, kFilterPoint));
    pixels = Pixels(to.get());
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        EXPECT_EQ(pixels[y * dw + x], texels[NearestTexel(y, h, dh) * w + NearestTexel(x, w, dw)])
            << x << "," << y;
  }

  // Growing a 2 x 2 corner to 8 x 8 repeats each texel 4 x 4 times.
  std::vector<uint32_t> texels(10 * 10);
  for (int i = 0; i < 100; ++i) texels[i] = 0xFF000000u | (i % 10) << 16 | (i / 10) << 8;
  auto tens = MakeTexture(10, 10, texels, Format::kA8R8G8B8, kUsageRenderTarget);
  auto big = device().CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  Rect corner{6, 0, 8, 2};
  ASSERT_TRUE(device().StretchRect(tens->Level0(), &corner, big->Level0(), nullptr, kFilterPoint));
  pixels = Pixels(big.get());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(pixels[y * 8 + x], texels[NearestTexel(y, 2, 8) * 10 + 6 + NearestTexel(x, 2, 8)]);
  // The back buffer both ways; its alpha reads as opaque.
  device().Clear(kClearTarget, 0x00336699, 1.0f);
  auto copy = device().CreateTexture(64, 48, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  ASSERT_TRUE(device().StretchRect(device().BackBuffer(), nullptr, copy->Level0(), nullptr,
                                   kFilterPoint));
  EXPECT_EQ(Pixels(copy.get())[0], 0xFF336699u);
  Rect where{10, 20, 12, 22};
  ASSERT_TRUE(
      device().StretchRect(tens->Level0(), &corner, device().BackBuffer(), &where, kFilterPoint));
  pixels = ReadBack();
  EXPECT_EQ(At(pixels, 10, 20), texels[6]);
  EXPECT_EQ(At(pixels, 11, 21), texels[17]);
  EXPECT_EQ(At(pixels, 12, 20), 0xFF336699u);
  // A surface is not copied onto itself.
  EXPECT_FALSE(
      device().StretchRect(tens->Level0(), nullptr, tens->Level0(), nullptr, kFilterPoint));
}

// ---- Lighting and shading ----------------------------------------------------------------------

// A point light with attenuation 1 / (a0 + a1 d + a2 d^2) and a range, lighting a square whose
// corners are all at the same distance from it: colour = vertex diffuse * N.L * attenuation.
TEST_F(ConformanceTest, PointLightAttenuationAndRange) {
  DiffuseOnly();
  device().SetRenderState(RenderState::kLighting, 1);
  Light light = PointLight(1, 1, 1, {0, 0, -1}, 10.0f, 0.25f, 0.5f, 0.125f);
  const float d = std::sqrt(0.5f * 0.5f * 2 + 1.5f * 1.5f);
  const float expected = (1.5f / d) / (0.25f + 0.5f * d + 0.125f * d * d);
  for (float range : {10.0f, d - 0.01f}) {
    light.range = range;
    device().SetLight(0, light);
    device().LightEnable(0, true);
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    DrawAny(kLitFvf, PrimitiveType::kTriangleStrip,
            std::vector<LitVertex>{{-0.5f, 0.5f, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                     {0.5f, 0.5f, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                     {-0.5f, -0.5f, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                                     {0.5f, -0.5f, 0.5f, 0, 0, -1, 0xFFFFFFFF}},
            2);
    float v = range > d ? expected : 0.0f;
    EXPECT_TRUE(Near(At(ReadBack(), 320, 240), {v, v, v, 1}, 1)) << "range " << range;
  }
}

// Wine's test_shademode: flat shading gives the whole triangle its first vertex's colour;
// Gouraud shading interpolates.
TEST_F(ConformanceTest, FlatAndGouraudShading) {
  DiffuseOnly();
  const std::vector<ScreenVertex> triangle = {{10, 10, 0, 1, 0xFFFF0000, 0, 0},
                                              {70, 10, 0, 1, 0xFF00FF00, 0, 0},
                                              {10, 70, 0, 1, 0xFF0000FF, 0, 0}};
  device().SetRenderState(RenderState::kShadeMode, kShadeFlat);
  Draw(PrimitiveType::kTriangleList, triangle, 1);
  auto pixels = ReadBack();
  for (auto [x, y] : {std::pair{11, 11}, {60, 12}, {12, 60}, {30, 30}})
    EXPECT_EQ(At(pixels, x, y), 0xFFFF0000u) << x << "," << y;
  device().SetRenderState(RenderState::kShadeMode, kShadeGouraud);
  Draw(PrimitiveType::kTriangleList, triangle, 1);
  pixels = ReadBack();
  // At (30, 30) the weights are 1/3 each (barycentric from the corners above).
  EXPECT_TRUE(Near(At(pixels, 30, 30), {1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1}, 2));
  EXPECT_TRUE(Near(At(pixels, 40, 10), {0.5f, 0.5f, 0, 1}, 2));
}

// ---- Mip levels and depth ----------------------------------------------------------------------

// Wine's maxmip_test in spirit: the level follows the minification, and MAXMIPLEVEL sets the
// most detailed level that may be used.
TEST_F(ConformanceTest, MipLevelChoice) {
  const uint32_t levelColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  auto texture = device().CreateTexture(32, 32, 4, kUsageNone, Format::kA8R8G8B8);
  ASSERT_NE(texture, nullptr);
  for (int level = 0; level < 4; ++level) {
    int size = 32 >> level;
    std::vector<uint32_t> texels(size * size, levelColours[level]);
    ASSERT_TRUE(texture->WriteLevel(level, texels.data(), size * 4));
  }
  ShowTexture(texture.get());
  device().SetSamplerState(0, SamplerState::kMipFilter, kFilterPoint);
  const struct {
    int size, maxLevel, level;
  } cases[] = {{32, 0, 0}, {16, 0, 1}, {8, 0, 2}, {4, 0, 3}, {32, 2, 2}, {8, 1, 2}};
  for (const auto& c : cases) {
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    device().SetSamplerState(0, SamplerState::kMaxMipLevel, c.maxLevel);
    DrawQuad(0, 0, c.size, c.size);
    EXPECT_EQ(At(ReadBack(), c.size / 2, c.size / 2), levelColours[c.level])
        << "drawn at " << c.size << " with maximum level " << c.maxLevel;
  }
}

// Each depth comparison against a quad already drawn at depth 0.5, and write enable (Wine's
// zwriteenable_test): with writes off the first quad leaves the depth buffer as it was.
TEST_F(ConformanceTest, DepthTestAndWriteEnable) {
  DiffuseOnly();
  device().SetRenderState(RenderState::kZEnable, kZBufferTrue);
  auto quad = [&](float z, uint32_t colour) {
    Draw(PrimitiveType::kTriangleFan,
         {{-0.5f, -0.5f, z, 1, colour, 0, 0},
          {7.5f, -0.5f, z, 1, colour, 0, 0},
          {7.5f, 7.5f, z, 1, colour, 0, 0},
          {-0.5f, 7.5f, z, 1, colour, 0, 0}},
         2);
  };
  const struct {
    uint32_t func;
    bool nearer, equal, farther;  // second quad at 0.25, 0.5, 0.75 drawn?
  } cases[] = {{kCompareNever, false, false, false},      {kCompareLess, true, false, false},
               {kCompareEqual, false, true, false},       {kCompareLessEqual, true, true, false},
               {kCompareGreater, false, false, true},     {kCompareNotEqual, true, false, true},
               {kCompareGreaterEqual, false, true, true}, {kCompareAlways, true, true, true}};
  for (const auto& c : cases) {
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    const bool drawn[3] = {c.nearer, c.equal, c.farther};
    for (int i = 0; i < 3; ++i) {
      device().Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
      device().SetRenderState(RenderState::kZFunc, kCompareAlways);
      quad(0.5f, 0xFFFF0000);
      device().SetRenderState(RenderState::kZFunc, c.func);
      quad(depths[i], 0xFF00FF00);
      EXPECT_EQ(At(ReadBack(), 4, 4) == 0xFF00FF00u, drawn[i])
          << "function " << c.func << " at " << depths[i];
    }
  }
  device().Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
  device().SetRenderState(RenderState::kZFunc, kCompareLessEqual);
  device().SetRenderState(RenderState::kZWriteEnable, 0);
  quad(0.25f, 0xFFFF0000);
  device().SetRenderState(RenderState::kZWriteEnable, 1);
  quad(0.75f, 0xFF00FF00);
  EXPECT_EQ(At(ReadBack(), 4, 4), 0xFF00FF00u);
}

}  // namespace
}  // namespace gfx::testing
