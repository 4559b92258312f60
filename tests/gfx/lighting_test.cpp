// Transformed geometry: point lights against the lighting formula, scaled point-sprite sizes,
// indexed draws with a base vertex.

#include <cmath>

#include "gfx_fixture.h"
#include "support/device_model.h"

namespace gfx::testing {
namespace {

using namespace math;

class LightingTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (!lit_) lit_ = device().CreateVertexBuffer(4096, kLitFvf);
    device().SetRenderState(RenderState::kCullMode, kCullNone);
    device().SetRenderState(RenderState::kZEnable, 0);
    device().SetTextureStageState(0, StageState::kColorOp, kOpSelectArg1);
    device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
    device().SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg1);
    device().SetTextureStageState(0, StageState::kAlphaArg1, kArgDiffuse);
    device().SetTransform(TransformType::kView, Matrix::Identity());
    device().SetTransform(TransformType::kProjection,
                          MatrixPerspectiveFovLH(3.14159265f / 2, 640.0f / 480, 1, 1000));
  }
  void DrawLit(const std::vector<LitVertex>& vertices, PrimitiveType type, uint32_t count) {
    void* p = lit_->Lock(0, 0, kLockDiscard);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(LitVertex));
    lit_->Unlock();
    device().SetFvf(kLitFvf);
    device().SetStreamSource(lit_.get(), 0, sizeof(LitVertex));
    EXPECT_TRUE(device().DrawPrimitive(type, 0, count));
  }
  // A square facing the camera at depth 100, corners symmetric about the view axis so that a
  // light on that axis gives every corner the same n·l.
  void DrawSquare(uint32_t color) {
    DrawLit({{-10, -10, 100, 0, 0, -1, color},
             {10, -10, 100, 0, 0, -1, color},
             {10, 10, 100, 0, 0, -1, color},
             {-10, 10, 100, 0, 0, -1, color}},
            PrimitiveType::kTriangleFan, 2);
  }
  std::unique_ptr<VertexBuffer> lit_;
};

int Expected(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

TEST_F(LightingTest, PointLightGivesDiffuseTimesNDotL) {
  device().SetRenderState(RenderState::kLighting, 1);
  device().SetLight(0, PointLight(1.0f, 0.5f, 0.25f, {0, 0, 50}, 1000));
  device().LightEnable(0, true);
  DrawSquare(0xFFFFFFFF);
  const float nDotL = 50.0f / std::sqrt(10 * 10 + 10 * 10 + 50 * 50.0f);
  uint32_t centre = At(ReadBack(), 320, 240);
  EXPECT_NEAR(Channel(centre, 16), Expected(1.0f * nDotL), 1);
  EXPECT_NEAR(Channel(centre, 8), Expected(0.5f * nDotL), 1);
  EXPECT_NEAR(Channel(centre, 0), Expected(0.25f * nDotL), 1);

  // The vertex colour is the material colour, and a second light adds.
  device().SetLight(1, PointLight(0.0f, 0.25f, 0.0f, {0, 0, 50}, 1000));
  device().LightEnable(1, true);
  DrawSquare(0xFF80FFFF);
  centre = At(ReadBack(), 320, 240);
  EXPECT_NEAR(Channel(centre, 16), Expected(128 / 255.0f * nDotL), 1);
  EXPECT_NEAR(Channel(centre, 8), Expected(0.75f * nDotL), 1);
}

// Setting a light or the material to the value it already has changes nothing the next draw
// has to update; another value does, and is drawn with.
TEST_F(LightingTest, TheSameLightOrMaterialAgainIsNoChange) {
  device().SetRenderState(RenderState::kLighting, 1);
  const Light light = PointLight(1.0f, 0.5f, 0.25f, {0, 0, 50}, 1000);
  Material material;
  material.diffuse = {1, 1, 1, 1};
  device().SetLight(0, light);
  device().LightEnable(0, true);
  device().SetMaterial(material);
  DrawSquare(0xFFFFFFFF);
  const uint64_t updates = device().Stats().stateUpdates;
  device().SetLight(0, light);
  device().SetMaterial(material);
  DrawSquare(0xFFFFFFFF);
  EXPECT_EQ(device().Stats().stateUpdates, updates);

  Light green = light;
  green.diffuse.g = 1.0f;
  device().SetLight(0, green);
  DrawSquare(0xFFFFFFFF);
  EXPECT_EQ(device().Stats().stateUpdates, updates + 1);
  const float nDotL = 50.0f / std::sqrt(10 * 10 + 10 * 10 + 50 * 50.0f);
  EXPECT_NEAR(Channel(At(ReadBack(), 320, 240), 8), Expected(nDotL), 1);
  material.ambient = {1, 1, 1, 1};
  device().SetMaterial(material);
  DrawSquare(0xFFFFFFFF);
  EXPECT_EQ(device().Stats().stateUpdates, updates + 2);
}

TEST_F(LightingTest, LightsOutOfRangeOrBehindGiveNothing) {
  device().SetRenderState(RenderState::kLighting, 1);
  // The corners are 51.96 from the light: a range of 50 cuts it off.
  device().SetLight(0, PointLight(1, 1, 1, {0, 0, 50}, 50));
  device().LightEnable(0, true);
  DrawSquare(0xFFFFFFFF);
  EXPECT_EQ(At(ReadBack(), 320, 240), 0xFF000000u);
  // Behind the square: max(0, n·l) is 0.
  device().SetLight(0, PointLight(1, 1, 1, {0, 0, 150}, 1000));
  DrawSquare(0xFFFFFFFF);
  EXPECT_EQ(At(ReadBack(), 320, 240), 0xFF000000u);
  // No light enabled with lighting on: black; lighting off: the vertex colour.
  device().LightEnable(0, false);
  DrawSquare(0xFFFFFFFF);
  EXPECT_EQ(At(ReadBack(), 320, 240), 0xFF000000u);
  device().SetRenderState(RenderState::kLighting, 0);
  DrawSquare(0xFF405060);
  EXPECT_EQ(At(ReadBack(), 320, 240), 0xFF405060u);
}

TEST_F(LightingTest, LightsFollowTheViewTransform) {
  device().SetRenderState(RenderState::kLighting, 1);
  // Move the camera 20 back: the world light at z = 30 is 50 in front of the camera plane...
  device().SetTransform(TransformType::kView, MatrixTranslation(0, 0, 20));
  device().SetLight(0, PointLight(1, 1, 1, {0, 0, 30}, 1000));
  device().LightEnable(0, true);
  DrawLit({{-10, -10, 80, 0, 0, -1, 0xFFFFFFFF},
           {10, -10, 80, 0, 0, -1, 0xFFFFFFFF},
           {10, 10, 80, 0, 0, -1, 0xFFFFFFFF},
           {-10, 10, 80, 0, 0, -1, 0xFFFFFFFF}},
          PrimitiveType::kTriangleFan, 2);
  // ...and the square (world z 80, view z 100) sees it at the same distance as before.
  const float nDotL = 50.0f / std::sqrt(10 * 10 + 10 * 10 + 50 * 50.0f);
  EXPECT_NEAR(Channel(At(ReadBack(), 320, 240), 16), Expected(nDotL), 1);
}

int RowCoverage(const std::vector<uint32_t>& pixels, int y) {
  int count = 0;
  for (int x = 0; x < 640; ++x) count += (pixels[y * 640 + x] & 0xFFFFFF) != 0;
  return count;
}

// Pre-transformed point sizes and sprite coordinates: conformance_test.cpp.
TEST_F(LightingTest, ScaledPointSpriteSizes) {
  device().SetRenderState(RenderState::kLighting, 0);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  // Scaled: size = viewport height × size × sqrt(1 / (A + B·De + C·De²)).
  device().SetRenderState(RenderState::kPointSpriteEnable, 1);
  device().SetRenderState(RenderState::kPointScaleEnable, 1);
  device().SetRenderState(RenderState::kPointSize, FloatBits(1.0f));
  device().SetRenderState(RenderState::kPointScaleA, FloatBits(0.0f));
  device().SetRenderState(RenderState::kPointScaleB, FloatBits(0.0f));
  device().SetRenderState(RenderState::kPointScaleC, FloatBits(1.0f));
  DrawLit({{0, 0, 60, 0, 0, -1, 0xFFFFFFFF}}, PrimitiveType::kPointList, 1);  // 480 / 60 = 8
  EXPECT_EQ(RowCoverage(ReadBack(), 240), 8);
  // The maximum size (64 by default) bounds it.
  device().Clear(kClearTarget, 0xFF000000, 1.0f);
  device().SetRenderState(RenderState::kPointSize, FloatBits(64.0f));
  DrawLit({{0, 0, 100, 0, 0, -1, 0xFFFFFFFF}}, PrimitiveType::kPointList, 1);  // 307 -> 64
  EXPECT_EQ(RowCoverage(ReadBack(), 240), 64);
}

TEST_F(LightingTest, IndexedDrawAddsTheBaseVertex) {
  device().SetRenderState(RenderState::kLighting, 0);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  auto indices = device().CreateIndexBuffer(64);
  auto* index = static_cast<uint16_t*>(indices->Lock(0, 0, kLockDiscard));
  ASSERT_NE(index, nullptr);
  const uint16_t values[] = {9, 9, 9, 0, 1, 2, 0, 2, 3};  // three junk, then two triangles
  std::memcpy(index, values, sizeof values);
  indices->Unlock();
  // Four junk vertices, then the quad.
  std::vector<ScreenVertex> vertices(4, ScreenVertex{0, 0, 0, 1, 0xFFFF0000, 0, 0});
  for (auto [x, y] : {std::pair{9.5f, 9.5f}, {19.5f, 9.5f}, {19.5f, 19.5f}, {9.5f, 19.5f}})
    vertices.push_back({x, y, 0, 1, 0xFF00FF00, 0, 0});
  if (!buffer_) buffer_ = device().CreateVertexBuffer(64 * 1024, kScreenFvf);
  void* p = buffer_->Lock(0, 0, kLockDiscard);
  std::memcpy(p, vertices.data(), vertices.size() * sizeof(ScreenVertex));
  buffer_->Unlock();
  device().SetFvf(kScreenFvf);
  device().SetStreamSource(buffer_.get(), 0, sizeof(ScreenVertex));
  device().SetIndices(indices.get());
  EXPECT_TRUE(device().DrawIndexedPrimitive(PrimitiveType::kTriangleList, 4, 0, 4, 3, 2));
  auto pixels = ReadBack();
  EXPECT_EQ(At(pixels, 10, 10), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 19, 19), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 20, 20), 0xFF000000u);
}

}  // namespace
}  // namespace gfx::testing
