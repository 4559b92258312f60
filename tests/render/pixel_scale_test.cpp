// A picture larger than 640 x 480: what the render context and the device scale by the pixel
// scale k (the shared depth surface, the post passes' targets, point sizes, line widths, the
// overlay font) and what they leave in pixels of the target (positions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/bits.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/screen_quads.h"

namespace {

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

class PixelScale : public ::testing::Test {
 protected:
  // A headless context drawing a picture of width x height.
  std::unique_ptr<RenderContext> Make(int width, int height) {
    auto context = std::make_unique<RenderContext>();
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    EXPECT_TRUE(context->Create(mode, nullptr)) << "no headless device";
    return context;
  }

  // Clears the back buffer to black and opens a scene with the default states.
  static void Begin(RenderContext& context) {
    ASSERT_TRUE(context.MakeCurrent());
    context.BeginFrame();
    context.RestoreDefaultStates();
    context.Clear(true, true, 0xFF000000u, 1.0f);
    context.BeginScene();
    context.Device()->SetRenderState(gfx::RenderState::kZEnable, gfx::kZBufferFalse);
  }

  // The box around the back buffer's pixels that are not black.
  static Box LitBox(RenderContext& context) {
    const int width = context.Mode().width, height = context.Mode().height;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    EXPECT_TRUE(context.ReadBackBuffer(pixels.data(), width * 4));
    Box box;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu) != 0) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x + 1);
          box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
  }

  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
  };
  static_assert(sizeof(Vertex) == 20);

  static void Draw(RenderContext& context, gfx::PrimitiveType type, const Vertex* vertices,
                   int count, int primitives) {
    auto* locked = static_cast<Vertex*>(context.LockVertices(XYZRHW_DIFFUSE, count));
    ASSERT_NE(locked, nullptr);
    std::copy(vertices, vertices + count, locked);
    context.UnlockVertices(XYZRHW_DIFFUSE);
    context.DrawVertices(XYZRHW_DIFFUSE, type, primitives);
  }
};

TEST_F(PixelScale, TheSharedDepthAndThePostPassTargetsScaleWithThePicture) {
  struct Case {
    int width, height, depth, pool0, poolWidth1, poolHeight1, small;
  } cases[] = {
      {640, 480, 1024, 1024, 320, 240, 128},
      {1440, 1080, 2304, 2304, 720, 540, 288},
      {1280, 960, 2048, 2048, 640, 480, 256},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RenderContext> context = Make(c.width, c.height);
    ASSERT_TRUE(context->IsCreated());
    EXPECT_EQ(context->TargetDepthSize(), c.depth) << c.height;
    const PostPasses& posts = context->Posts();
    EXPECT_EQ(posts.TargetWidth(0), c.pool0);
    EXPECT_EQ(posts.TargetHeight(0), c.pool0);
    EXPECT_EQ(posts.TargetWidth(1), c.poolWidth1);
    EXPECT_EQ(posts.TargetHeight(1), c.poolHeight1);
    for (int i = 2; i < kPostTargetCount; ++i) {
      EXPECT_EQ(posts.TargetWidth(i), c.small) << i;
      EXPECT_EQ(posts.TargetHeight(i), c.small) << i;
    }
    // A target of 512k x 512k renders with the shared depth surface.
    const int side = 512 * c.height / 480;
    const TextureId target =
        context->Resources().CreateTexture(side, side, gfx::Format::kA8R8G8B8, false, true,
                                           false, 0);
    ASSERT_TRUE(target.Valid());
    context->SelectTarget(target);
    EXPECT_EQ(context->ViewportWidth(), side);
    EXPECT_EQ(context->ViewportHeight(), side);
    context->SelectTarget(kBackBuffer);
    context->Resources().ReleaseTexture(target);
  }
}

// Points and lines are given in pixels of the 640 x 480 screen: k times as wide on the picture,
// at the positions the vertices give in its own pixels.
TEST_F(PixelScale, PointsAndLinesAreKTimesAsWide) {
  for (int k : {1, 2}) {
    std::unique_ptr<RenderContext> context = Make(640 * k, 480 * k);
    ASSERT_TRUE(context->IsCreated());
    gfx::Device& device = *context->Device();
    Begin(*context);
    const float size = 4.0f;
    device.SetRenderState(gfx::RenderState::kPointSize, FloatBits(size));
    const Vertex point = {200.0f, 200.0f, 0.5f, 1.0f, 0xFFFFFFFFu};
    Draw(*context, gfx::PrimitiveType::kPointList, &point, 1, 1);
    context->EndScene();
    const Box dot = LitBox(*context);
    EXPECT_EQ(dot.Width(), 4 * k) << k;
    EXPECT_EQ(dot.Height(), 4 * k) << k;
    EXPECT_NEAR((dot.left + dot.right) / 2.0, 200.0, 1.0) << k;

    Begin(*context);
    const Vertex line[2] = {{100.0f, 300.0f, 0.5f, 1.0f, 0xFFFFFFFFu},
                            {500.0f, 300.0f, 0.5f, 1.0f, 0xFFFFFFFFu}};
    Draw(*context, gfx::PrimitiveType::kLineList, line, 2, 1);
    context->EndScene();
    const Box stroke = LitBox(*context);
    EXPECT_EQ(stroke.Height(), k) << k;
    EXPECT_NEAR(stroke.Width(), 400, 2) << k;
  }
}

// The overlay font places and sizes its text in pixels of the 640 x 480 screen.
TEST_F(PixelScale, TheOverlayFontScalesItsPlaceAndHeight) {
  Box boxes[2];
  for (int k : {1, 2}) {
    std::unique_ptr<RenderContext> context = Make(640 * k, 480 * k);
    ASSERT_TRUE(context->IsCreated());
    OverlayFont font;
    ASSERT_TRUE(font.Create(*context, "Arial", 24, false, false));
    Begin(*context);
    font.DrawText(*context, "H", 20.0f, 30.0f, 0xFFFFFFFFu, 0);
    context->EndScene();
    boxes[k - 1] = LitBox(*context);
    ASSERT_GT(boxes[k - 1].Height(), 0) << k;
  }
  // Within what the glyphs' hinting at the two heights moves them by.
  EXPECT_NEAR(boxes[1].left, 2 * boxes[0].left, 4);
  EXPECT_NEAR(boxes[1].top, 2 * boxes[0].top, 4);
  EXPECT_NEAR(boxes[1].Height(), 2 * boxes[0].Height(), 4);
  EXPECT_NEAR(boxes[1].Width(), 2 * boxes[0].Width(), 4);
}

}  // namespace
