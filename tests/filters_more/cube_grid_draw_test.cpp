// Pixels of the cube grid, checked against the projection of its own geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fx/fx_cube_grid.h"
#include "fx/fx_factory.h"
#include "common/math.h"
#include "render/render_fixture.h"

namespace {

// The side of the grid's square target: both the clip-to-pixel mapping and the indexing into the
// read-back pixels use it.
constexpr int kSize = 512;

class CubeGridDraw : public RenderTest {
 protected:
  void TearDown() override {
    grid_.Unload();
    RenderTest::TearDown();
  }

  // The scene is ended so the target can be read back, then begun again for whatever draws next.
  std::vector<uint32_t> Render() {
    grid_.Resources = &resources();
    grid_.Prepare();
    EXPECT_TRUE(grid_.RenderTarget.Valid());
    grid_.Render(device());
    device().SelectTarget(kBackBuffer);
    device().EndScene();
    std::vector<uint32_t> pixels = Target(grid_.RenderTarget);
    device().BeginScene();
    return pixels;
  }

  // The screen rectangle that holds every projected corner of every box.
  struct Box {
    // Starts inverted, so the first corner sets all four edges.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  };
  // Rebuilds the same geometry the grid draws and maps clip space to pixels. x/w = -1..1 covers
  // 0..512, and y is flipped because rows run downwards; for example x/w = 0 lands at 256. Each
  // corner must have w > 0, that is, lie in front of the eye.
  Box ProjectedBounds() {
    std::vector<CubeGridVertex> vertices(grid_.BoxCount() * kCubeGridVerticesPerBox);
    std::vector<uint16_t> indices(grid_.BoxCount() * kCubeGridIndicesPerBox);
    grid_.BuildGeometry(vertices.data(), indices.data());
    const math::Matrix viewProjection =
        math::MatrixMultiply(grid_.ViewMatrix(), grid_.ProjectionMatrix());
    Box box;
    for (const CubeGridVertex& v : vertices) {
      const math::Vector4 clip = math::Vec4Transform({v.x, v.y, v.z, 1.0f}, viewProjection);
      EXPECT_GT(clip.w, 0.0f);
      const float x = (clip.x / clip.w + 1.0f) * 0.5f * kSize;
      const float y = (1.0f - clip.y / clip.w) * 0.5f * kSize;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
    return box;
  }

  FXCubeGrid grid_;
};

TEST_F(CubeGridDraw, DrawsWithinItsProjectionAdditivelyInWhiteToRed) {
  struct Camera {
    float fov, x, y, z;
  };
  const Camera cameras[] = {
      {60.0f / 255.0f, 1.0f, 1.0f, 1.0f},  // the defaults: eye (512, 512, 512)
      {60.0f / 255.0f, 0.5f, 0.2f, 0.9f},
      {0.2f, 0.8f, 0.5f, 1.0f}};
  ASSERT_TRUE(grid_.Load(nullptr));
  for (const Camera& camera : cameras) {
    SCOPED_TRACE(std::to_string(camera.x) + " " + std::to_string(camera.y));
    // Indices 0-3 set Fov, X, Y and Z; the other arguments are ignored.
    grid_.SetVariable(-1, 0, 0, &camera.fov);
    grid_.SetVariable(-1, 0, 1, &camera.x);
    grid_.SetVariable(-1, 0, 2, &camera.y);
    grid_.SetVariable(-1, 0, 3, &camera.z);
    const std::vector<uint32_t> pixels = Render();
    const Box box = ProjectedBounds();
    // The bounds must be wide enough for the test of the outside pixels to mean anything.
    ASSERT_GT(box.right - box.left, 60.0f);
    ASSERT_GT(box.bottom - box.top, 60.0f);

    int lit = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const uint32_t pixel = pixels[y * kSize + x];
        // A margin of 2 pixels allows for rasterisation at the edges of the bounds.
        const bool outside =
            x < box.left - 2 || x > box.right + 2 || y < box.top - 2 || y > box.bottom + 2;
        if (outside) {
          ASSERT_EQ(pixel & 0xFFFFFFu, 0u) << x << "," << y;
          continue;
        }
        // Black feet and white-to-red tops: red never below green, green equal to blue.
        ASSERT_GE(Channel(pixel, 16), Channel(pixel, 8)) << x << "," << y;
        ASSERT_NEAR(Channel(pixel, 8), Channel(pixel, 0), 1) << x << "," << y;
        if (pixel & 0xFFFFFFu) ++lit;
      }
    }
    // Guards against an empty render passing every per-pixel check.
    EXPECT_GT(lit, 1000);
    // From the default camera the middle of the field glows through several half-transparent
    // tops at once: more red than one top at alpha 128 could give.
    if (&camera == &cameras[0]) {
      EXPECT_GT(Channel(pixels[(kSize / 2) * kSize + kSize / 2], 16), 128);
    }
  }
}

TEST_F(CubeGridDraw, FactoryBuildsTheGridFromADefinitionFile) {
  // The lower-case class name still gives the cube grid.
  std::unique_ptr<FX> fx = CreateFx("fxcubegrid");
  ASSERT_NE(dynamic_cast<FXCubeGrid*>(fx.get()), nullptr);
}

}  // namespace
