// The same FX and filter drawn at 640 x 480 and at 1280 x 960 (two pixels of the picture for one
// of the 640 x 480 screen): averaged 2 x 2 down, the large frame is the small one, and what the
// content gives in pixels (a position, a channel shift, a block, a window) lands at twice the
// place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "common/random.h"
#include "filters/filter.h"
#include "filters/filter_blur.h"
#include "filters/filter_pixelate.h"
#include "filters/filter_rgb.h"
#include "filters/filter_scanner.h"
#include "fx/fx.h"
#include "fx/fx_cube_grid.h"
#include "fx/fx_factory.h"
#include "fx/fx_image.h"
#include "fx/fx_screen.h"
#include "gfx/image.h"
#include "render/render_fixture.h"
#include "scene/scene_description.h"
#include "scene/scene_file.h"
#include "scene/scene_material.h"

namespace {

// Rectangles of one colour on opaque black, given in pixels of a 512 x 512 target at 640 x 480
// and painted TargetScale() times larger.
struct Rect {
  int x, y, w, h;
  uint32_t argb;
};

class ShapesFx : public FX {
 public:
  explicit ShapesFx(std::vector<Rect> rects) : rects_(std::move(rects)) {}
  bool Load(const XmlElement* element) override { return FX::Load(element); }
  void Render(RenderContext& device) override {
    AdoptPixelScale(device);
    device.SelectTarget(RenderTarget);
    device.Clear(true, false, 0xFF000000u, 1.0f);
    const float s = TargetScale();
    auto scaled = [s](int v) { return static_cast<int>(std::lround(static_cast<float>(v) * s)); };
    for (const Rect& r : rects_) {
      device.SetViewport(scaled(r.x), scaled(r.y), scaled(r.w), scaled(r.h), 0.0f, 1.0f);
      device.Clear(true, false, r.argb, 1.0f);
    }
    device.SetViewport(0, 0, ScaledTargetWidth(), ScaledTargetHeight(), 0.0f, 1.0f);
  }

 private:
  std::vector<Rect> rects_;
};

// Vertical stripes one target pixel wide (at 640 x 480), every third one white: finer than any
// block a pixelation makes, so which stripe a block shows tells where it sampled.
std::vector<Rect> ThirdStripes() {
  std::vector<Rect> rects;
  for (int x = 0; x < 512; x += 3) rects.push_back({x, 0, 1, 512, 0xFFFFFFFFu});
  return rects;
}

// Two white blocks and a grey one: edges to follow through the shifts and windows.
std::vector<Rect> Blocks() {
  return {{96, 100, 160, 220, 0xFFFFFFFFu}, {300, 160, 90, 120, 0xFF808080u},
          {330, 360, 120, 60, 0xFFFFFFFFu}};
}

// A draw of one layer: the FX made on the context's resources (loaded, target prepared), the
// filter loaded; `paintScreen` draws what the back buffer holds before the FX renders.
struct Layer {
  std::function<std::unique_ptr<FX>(RenderContext&)> makeFx;
  std::function<std::unique_ptr<Filter>()> makeFilter;
  std::function<void(RenderContext&)> paintScreen;
};

struct Frame {
  int width = 0, height = 0;
  int targetWidth = 0;  // of the FX's render target, as drawn
  std::vector<uint32_t> pixels;
  int Channel(int x, int y, int shift) const {
    return static_cast<int>((pixels[static_cast<size_t>(y) * width + x] >> shift) & 0xFF);
  }
};

class DrawnLarger : public RenderFolderTest {
 protected:
  // A second context at 1280 x 960, made once for the program.
  static RenderContext& Large() {
    static RenderContext* large = [] {
      auto* context = new RenderContext;
      DisplayMode mode{0, 1280, 960, false};
      EXPECT_TRUE(context->Create(mode, nullptr, AssetFolder(InstalledResourcesDirectory()),
                                  scene::MakeSceneMaterial));
      return context;
    }();
    return *large;
  }

  void TearDown() override {
    ASSERT_TRUE(device().Device()->MakeCurrent());
    RenderFolderTest::TearDown();
  }

  static Frame Draw(RenderContext& context, const Layer& layer) {
    Frame frame;
    EXPECT_TRUE(context.IsCreated());
    if (!context.IsCreated() || !context.Device()->MakeCurrent()) return frame;
    if (context.InScene()) context.EndScene();
    context.BeginFrame();
    context.RestoreDefaultStates();
    context.BeginScene();
    context.SelectTarget(kBackBuffer);
    context.Clear(true, true, 0xFF000000u, 1.0f);
    if (layer.paintScreen) layer.paintScreen(context);
    std::unique_ptr<FX> fx = layer.makeFx(context);
    EXPECT_TRUE(fx);
    if (!fx) return frame;
    fx->Render(context);
    if (TextureResource* target = context.Resources().FindTexture(fx->RenderTarget)) {
      frame.targetWidth = target->width;
    }
    context.SelectTarget(kBackBuffer);
    context.Clear(true, true, 0xFF000000u, 1.0f);
    std::unique_ptr<Filter> filter = layer.makeFilter();
    filter->PrepareComposite(SharedRandomSequence());
    filter->Composite(context, *fx, 1.0f);
    context.EndScene();
    frame.width = context.Mode().width;
    frame.height = context.Mode().height;
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    EXPECT_TRUE(context.ReadBackBuffer(frame.pixels.data(), frame.width * 4));
    fx->Unload();
    return frame;
  }

  // The same layer at 640 x 480 and at 1280 x 960.
  std::pair<Frame, Frame> DrawBoth(const Layer& layer) {
    Frame small = Draw(device(), layer);
    Frame large = Draw(Large(), layer);
    EXPECT_TRUE(device().Device()->MakeCurrent());
    device().BeginFrame();
    device().BeginScene();
    return {std::move(small), std::move(large)};
  }

  // Per channel, |small - (2 x 2 average of large)|: the mean and the 99th percentile.
  struct Difference {
    double mean = 0.0;
    int p99 = 0;
  };
  static Difference Compare(const Frame& small, const Frame& large) {
    std::vector<int> differences;
    differences.reserve(small.pixels.size() * 3);
    double sum = 0.0;
    for (int y = 0; y < small.height; ++y) {
      for (int x = 0; x < small.width; ++x) {
        for (int shift : {16, 8, 0}) {
          const int average = (large.Channel(2 * x, 2 * y, shift) +
                               large.Channel(2 * x + 1, 2 * y, shift) +
                               large.Channel(2 * x, 2 * y + 1, shift) +
                               large.Channel(2 * x + 1, 2 * y + 1, shift) + 2) / 4;
          const int d = std::abs(small.Channel(x, y, shift) - average);
          differences.push_back(d);
          sum += d;
        }
      }
    }
    Difference result;
    EXPECT_FALSE(differences.empty());
    if (differences.empty()) return result;
    result.mean = sum / static_cast<double>(differences.size());
    std::nth_element(differences.begin(), differences.begin() + differences.size() * 99 / 100,
                     differences.end());
    result.p99 = differences[differences.size() * 99 / 100];
    std::printf("difference: mean %.3f, 99th percentile %d\n", result.mean, result.p99);
    return result;
  }

  // The large frame averaged down is within `maxMean` of the small one on average, and within
  // `maxP99` for 99 in 100 channel values.
  static void ExpectAlike(const Frame& small, const Frame& large, double maxMean, int maxP99) {
    const Difference d = Compare(small, large);
    EXPECT_LT(d.mean, maxMean);
    EXPECT_LE(d.p99, maxP99);
  }

  // Where one channel crosses 128 along row y, left to right.
  static std::vector<int> Crossings(const Frame& frame, int y, int shift) {
    std::vector<int> positions;
    for (int x = 1; x < frame.width; ++x) {
      if ((frame.Channel(x - 1, y, shift) >= 128) != (frame.Channel(x, y, shift) >= 128)) {
        positions.push_back(x);
      }
    }
    return positions;
  }

  // Every crossing of the large frame's row 2y is within a pixel of the small frame (two of the
  // large one) of twice one of the small frame's row y, and there are as many.
  static void ExpectCrossingsDoubled(const Frame& small, const Frame& large, int y, int shift) {
    const std::vector<int> a = Crossings(small, y, shift);
    const std::vector<int> b = Crossings(large, 2 * y, shift);
    ASSERT_FALSE(a.empty()) << "row " << y;
    ASSERT_EQ(a.size(), b.size()) << "row " << y << " shift " << shift;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(b[i], 2 * a[i], 2) << "crossing " << i << " of row " << y;
    }
  }

  static std::function<std::unique_ptr<FX>(RenderContext&)> Shapes(std::vector<Rect> rects) {
    return [rects](RenderContext& context) -> std::unique_ptr<FX> {
      auto fx = std::make_unique<ShapesFx>(rects);
      fx->Resources = &context.Resources();
      fx->Load(nullptr);
      fx->Prepare();
      return fx;
    };
  }

  template <class FilterClass>
  static std::function<std::unique_ptr<Filter>()> MakeFilter(
      std::function<void(FilterClass&)> set = nullptr) {
    return [set]() -> std::unique_ptr<Filter> {
      auto filter = std::make_unique<FilterClass>();
      filter->Load(nullptr);
      if (set) set(*filter);
      return filter;
    };
  }
};

TEST_F(DrawnLarger, TheTargetIsMadeAtTheDevicesScaleOnItsFirstRender) {
  const auto [small, large] = DrawBoth({Shapes(Blocks()), MakeFilter<Filter>(), nullptr});
  EXPECT_EQ(small.targetWidth, 512);
  EXPECT_EQ(large.targetWidth, 1024);
  ExpectAlike(small, large, 0.5, 2);
  ExpectCrossingsDoubled(small, large, 200, 8);
}

// An image placed at (100, 60), moving 40 pixels a second and drawn at its natural size, is at
// the same place of the picture and as large: in its target at twice the position and size.
TEST_F(DrawnLarger, ImagePositionSpeedAndNaturalSizeScale) {
  std::vector<uint32_t> white(32 * 16, 0xFFFFFFFFu);
  ASSERT_TRUE(gfx::WritePng(Path("dot.png"), white.data(), 32, 16, 32 * 4));
  std::ofstream(Path("image.xml")) << "<layer><effect fxclass=\"FXImage\"><fxfile>dot.png"
                                   << "</fxfile></effect></layer>";
  const std::string folder = directory_;
  std::vector<uint32_t> texels[2];
  int index = 0;
  const auto makeImage = [&](RenderContext& context) {
    std::unique_ptr<FX> fx = LoadFxFile(AssetFolder(folder), "image.xml", &context.Resources());
    EXPECT_TRUE(fx);
    if (!fx) return fx;
    const char posX[4] = {'1', '0', '0', '\0'}, posY[4] = {'6', '0', '\0', '\0'};
    const char speedX[4] = {'4', '0', '\0', '\0'};
    fx->SetVariable(0, 0, 1, posX);
    fx->SetVariable(0, 0, 2, posY);
    fx->SetVariable(0, 0, 3, speedX);
    fx->Prepare();
    fx->Reset();
    fx->Update(StepOf(0.5f));  // X = 120
    return fx;
  };
  const Layer layer{makeImage, MakeFilter<Filter>(), nullptr};
  for (RenderContext* context : {&device(), &Large()}) {
    ASSERT_TRUE(context->Device()->MakeCurrent());
    context->BeginFrame();
    std::unique_ptr<FX> fx = makeImage(*context);
    ASSERT_TRUE(fx);
    fx->Render(*context);
    context->SelectTarget(kBackBuffer);
    TextureResource* target = context->Resources().FindTexture(fx->RenderTarget);
    ASSERT_TRUE(target);
    gfx::LockedRect area;
    ASSERT_TRUE(target->Lock(&area));
    texels[index].resize(static_cast<size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y) {
      std::memcpy(&texels[index][static_cast<size_t>(y) * area.width], area.bits + y * area.pitch,
                  static_cast<size_t>(area.width) * 4);
    }
    target->Unlock();
    fx->Unload();
    ++index;
  }
  ASSERT_TRUE(device().Device()->MakeCurrent());
  ASSERT_EQ(texels[0].size(), 512u * 512u);
  ASSERT_EQ(texels[1].size(), 1024u * 1024u);
  for (int k : {1, 2}) {
    const std::vector<uint32_t>& t = texels[k - 1];
    const int side = 512 * k;
    auto at = [&](int x, int y) { return t[static_cast<size_t>(y) * side + x] & 0xFFFFFFu; };
    const int x0 = 120 * k, y0 = 60 * k, x1 = (120 + 32) * k, y1 = (60 + 16) * k;
    EXPECT_EQ(at(x0 - 1, y0 + 2), 0u) << k;
    EXPECT_EQ(at(x0, y0 + 2), 0xFFFFFFu) << k;
    EXPECT_EQ(at(x1 - 1, y1 - 1), 0xFFFFFFu) << k;
    EXPECT_EQ(at(x1, y0 + 2), 0u) << k;
    EXPECT_EQ(at(x0 + 2, y0 - 1), 0u) << k;
    EXPECT_EQ(at(x0 + 2, y1), 0u) << k;
  }
  device().BeginFrame();
  const auto [small, large] = DrawBoth(layer);
  ExpectAlike(small, large, 0.5, 2);
}

// The channels are shifted 13, 7 and -10 pixels of the scratch target: at 640 x 480 about 8, 4
// and -6 screen pixels, at 1280 x 960 twice that.
TEST_F(DrawnLarger, RgbShiftsScale) {
  const auto [small, large] = DrawBoth({Shapes(Blocks()), MakeFilter<FilterRGB>([](FilterRGB& f) {
                                          f.IntensX = 1.0f;
                                          f.IntensY = 0.5f;
                                        }),
                                        nullptr});
  for (int shift : {16, 8, 0}) {
    ExpectCrossingsDoubled(small, large, 200, shift);
  }
  // The red copy's left edge is 13 x 640 / 1024 = 8.125 pixels right of the blue one's plus 10.
  const int redEdge = Crossings(small, 200, 16).front();
  const int blueEdge = Crossings(small, 200, 0).front();
  EXPECT_NEAR(redEdge - blueEdge, (13.0 + 10.0) * 640.0 / 1024.0, 1.0);
  ExpectAlike(small, large, 1.0, 8);
}

// Blocks of the pixelation keep their size in the picture: one block shows the same stripe, twice
// as wide.
TEST_F(DrawnLarger, PixelateBlocksScale) {
  const auto [small, large] =
      DrawBoth({Shapes(ThirdStripes()), MakeFilter<FilterPixelate>(), nullptr});
  ExpectCrossingsDoubled(small, large, 100, 8);
  ExpectAlike(small, large, 1.0, 2);
}

// The screen FX copies the 640 x 480 picture into its 512 x 512 target before it shrinks it, so a
// block's sample lands a screen pixel apart at the two sizes (the copy's point sampling meets
// the finer grid off its centre): the stripes have their edges on block edges (every 5 screen
// pixels), where that does not change what a block shows.
TEST_F(DrawnLarger, ScreenPixelationScales) {
  const auto paint = [](RenderContext& context) {
    const int k = context.Mode().height / 480;
    for (int x = 0; x < 640; x += 25) {
      context.SetViewport(x * k, 0, 10 * k, 480 * k, 0.0f, 1.0f);
      context.Clear(true, false, 0xFFFFFFFFu, 1.0f);
    }
    context.SetViewport(0, 0, 640 * k, 480 * k, 0.0f, 1.0f);
  };
  const auto makeScreen = [](RenderContext& context) -> std::unique_ptr<FX> {
    auto fx = std::make_unique<FXScreen>();
    fx->Resources = &context.Resources();
    fx->Load(nullptr);
    const uint8_t on = 1;
    const float half = 0.5f;
    fx->SetVariable(-1, 0, 2, &on);
    fx->SetVariable(-1, 0, 3, &half);
    fx->Prepare();
    return fx;
  };
  const auto [small, large] = DrawBoth({makeScreen, MakeFilter<Filter>(), paint});
  ExpectCrossingsDoubled(small, large, 100, 8);
  // The 512 x 512 target is stretched over 640 x 480 with linear filtering: the blocks' edges
  // blur differently at the two sizes.
  ExpectAlike(small, large, 3.0, 24);
}

// The window rectangle is drawn at the same place of the picture.
TEST_F(DrawnLarger, ScannerWindowScales) {
  const auto [small, large] = DrawBoth({Shapes(Blocks()), MakeFilter<FilterScanner>(), nullptr});
  for (int row : {100, 120, 200}) ExpectCrossingsDoubled(small, large, row, 8);
  ExpectAlike(small, large, 1.0, 8);
}

// The zoom blurs spread as far over the picture.
TEST_F(DrawnLarger, BlurSpreadScales) {
  for (int32_t type : {BLUR_RADIAL_DOUBLING, BLUR_RADIAL_STEPS}) {
    const auto [small, large] = DrawBoth(
        {Shapes(Blocks()), MakeFilter<FilterBlur>([type](FilterBlur& f) {
           f.Type = type;
           f.Anim = false;
           f.Radio = 1.0f;
           f.Intensity = 0.5f;
           f.Update(StepOf(0.0f));
         }),
         nullptr});
    SCOPED_TRACE(type);
    ExpectAlike(small, large, 1.0, 8);
  }
}

TEST_F(DrawnLarger, CubeGridLooksTheSame) {
  std::vector<float> heights;
  const auto makeGrid = [&heights](RenderContext& context) -> std::unique_ptr<FX> {
    auto fx = std::make_unique<FXCubeGrid>();
    fx->Resources = &context.Resources();
    fx->Load(nullptr);
    // The same field of heights in both pictures.
    if (heights.empty()) heights = fx->Heights;
    fx->Heights = heights;
    fx->Prepare();
    return fx;
  };
  const auto [small, large] = DrawBoth({makeGrid, MakeFilter<Filter>(), nullptr});
  EXPECT_EQ(large.targetWidth, 1024);
  ExpectAlike(small, large, 1.0, 8);
}

// Where one channel of row y passes from dark to light: how many pixels lie between 32 and 223.
int EdgeWidth(const Frame& frame, int y, int shift) {
  int count = 0;
  for (int x = 0; x < frame.width; ++x) {
    const int v = frame.Channel(x, y, shift);
    if (v > 32 && v < 223) ++count;
  }
  return count;
}

// A white quad turned 20 degrees about the view axis, seen by the scene's camera: the same
// picture, its edges as many pixels wide at either size (so twice as sharp in the larger one).
TEST_F(DrawnLarger, SceneLooksTheSameWithSharperEdges) {
  std::vector<uint32_t> white(4 * 4, 0xFFFFFFFFu);
  ASSERT_TRUE(gfx::WritePng(Path("white.png"), white.data(), 4, 4, 4 * 4));
  const float c = std::cos(0.349f) * 50.0f, sn = std::sin(0.349f) * 50.0f;
  char vertices[256];
  std::snprintf(vertices, sizeof vertices, "[[%f, %f, 0], [%f, %f, 0], [%f, %f, 0], [%f, %f, 0]]",
                -c - sn, c - sn, c - sn, sn + c, -c + sn, -sn - c, c + sn, sn - c);
  const std::string json = std::string(R"({"startTime": 0, "endTime": 1, "keyRate": 1,
    "materials": ["white.png"],
    "objects": [{"name": "Quad", "faces": [[0, 2, 1, 0], [1, 2, 3, 0]],
      "uvs": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],
      "frames": [{"time": 0, "vertices": )") + vertices + R"(}]}],
    "cameras": [{"position": [{"time": 0, "value": [0, 0, -100]}],
      "target": [{"time": 0, "value": [0, 0, 0]}], "fov": [{"time": 0, "value": 1.5707964}]}],
    "lights": []})";
  scene::SceneFile file;
  std::string error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(scene::SceneFromDescription(json, &file, &error)) << error;
  ASSERT_TRUE(scene::WriteSceneFile(file, &bytes, &error)) << error;
  std::ofstream(Path("show.scn"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(Path("scene.xml")) << "<layer><effect fxclass=\"FXEscena3D\"><fxfile>show.scn"
                                   << "</fxfile></effect></layer>";
  const std::string folder = directory_;
  const auto makeScene = [folder](RenderContext& context) {
    std::unique_ptr<FX> fx = LoadFxFile(AssetFolder(folder), "scene.xml", &context.Resources());
    if (fx) fx->Prepare();
    return fx;
  };
  const auto [small, large] = DrawBoth({makeScene, MakeFilter<Filter>(), nullptr});
  EXPECT_EQ(large.targetWidth, 1024);
  ExpectAlike(small, large, 1.0, 8);
  for (int row : {200, 240, 280}) ExpectCrossingsDoubled(small, large, row, 8);
  // Summed over the rows the quad crosses: the larger picture's edges take as many of its
  // pixels as the smaller one's do of its own (an enlarged copy would take about twice as many).
  int narrow = 0, wide = 0;
  for (int row = 160; row < 320; row += 4) {
    narrow += EdgeWidth(small, row, 8);
    wide += EdgeWidth(large, 2 * row, 8);
  }
  std::printf("edge pixels: %d at 640 x 480, %d at 1280 x 960\n", narrow, wide);
  EXPECT_GT(narrow, 40);
  EXPECT_LT(wide, narrow * 13 / 10);
}

}  // namespace
