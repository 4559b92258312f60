#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/random.h"
#include "filters/filter_factory.h"
#include "fx/fx_color.h"
#include "fx/fx_screen.h"
#include "gfx/image.h"
#include "player/engine.h"
#include "render/frame_dump.h"
#include "render/render_fixture.h"
#include "render/shader_constants.h"
#include "support/random_sequence.h"

namespace {

class Composition : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    device().EndScene();  // Engine::Render opens its own scene
    DisplayMode mode;
    engine.Init(8, mode);
    engine.UseFixedStepClock(25);
  }
  void TearDown() override {
    engine.Shutdown();
    device().BeginScene();
    RenderTest::TearDown();
  }

  // A colour FX instance with the plain filter, not yet on a layer.
  int32_t AddColour(float r, float g, float b) {
    auto fx = std::make_unique<FXColor>();
    fx->Load(nullptr);
    fx->SetVariable(-1, 0, 0, &r);
    fx->SetVariable(-1, 0, 1, &g);
    fx->SetVariable(-1, 0, 2, &b);
    return Add(std::move(fx));
  }
  int32_t Add(std::unique_ptr<FX> fx) {
    if (!fx->Resources) fx->Resources = &resources();
    return engine.Layers().Add(std::move(fx), LoadFilterFile(AssetFolder(), "none", &resources()));
  }
  // Advances the fixed-step clock by `frames` frames.
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) engine.Update(engine.Clock() + engine.Timer().FrameStep());
  }
  float Constant(int index) {
    float value = 0;
    constants().GetConstant(index, &value);
    return value;
  }
  // The shared device, with the frame dump of the test.
  static EngineContext Context() {
    EngineContext context;
    context.device = &device();
    context.frameDump = &Dump();
    return context;
  }
  static FrameDump& Dump() {
    static FrameDump dump;
    return dump;
  }

  Engine engine{Context()};
};

uint32_t Level(float alpha) {
  return static_cast<uint32_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

TEST_F(Composition, EmptyLayersGiveABlackFrame) {
  device().SelectTarget(kBackBuffer);
  device().Clear(true, false, 0xFFFFFFFFu, 1.0f);
  engine.Render();
  for (uint32_t pixel : BackBuffer()) ASSERT_EQ(pixel & 0xFFFFFF, 0u);
}

TEST_F(Composition, FilterFadeInScalesTheLayer) {
  int32_t id = AddColour(1.0f, 0.0f, 0.0f);
  engine.PlaceOnLayer(0, id);
  FxInstance* instance = engine.FindInstance(id);
  instance->alpha = 1.0f;
  instance->filter = LoadFilterFile(AssetFolder(), "none", &resources());
  instance->filter->ExecuteCommand(Command::BuiltIn("FadeIn", "FadeIn"));
  for (int i = 0; i < 5; ++i) instance->filter->Update(StepOf(0.04f));
  EXPECT_NEAR(instance->filter->FadeLevel, 0.6f, 1e-5f);
  engine.Render();
  const uint32_t red = Level(instance->filter->FadeLevel);
  EXPECT_COLOR_NEAR(BackPixel(320, 240), red << 16, 1);
  EXPECT_COLOR_NEAR(BackPixel(0, 479), red << 16, 1);
  EXPECT_NEAR(Constant(CONST_ALPHA), instance->filter->FadeLevel, 1e-6f);
  // Five updates of 0.04 s: the filter's clock is at 0.2 s.
  EXPECT_NEAR(Constant(CONST_TIME), 0.2f, 1e-5f);
  EXPECT_NEAR(Constant(CONST_SINTIME), std::sin(0.2), 1e-6);
}

TEST_F(Composition, CrossfadeFreezesTheOutgoingPicture) {
  int32_t red = AddColour(1.0f, 0.0f, 0.0f);
  int32_t blue = AddColour(0.0f, 0.0f, 1.0f);
  engine.PlaceOnLayer(0, red);
  Step(10);  // fully in after 0.4 s
  engine.Render();
  EXPECT_COLOR_NEAR(BackPixel(10, 10), 0xFF0000u, 1);

  engine.PlaceOnLayer(0, blue);
  // The outgoing FX changes colour but is no longer rendered: its last picture stays.
  const float green = 1.0f;
  engine.FindInstance(red)->fx->SetVariable(-1, 0, 1, &green);
  Step(4);
  const float in = engine.FindInstance(blue)->alpha;
  const float out = engine.FindInstance(red)->alpha;
  EXPECT_NEAR(in, 0.4f, 1e-5f);
  EXPECT_NEAR(out, 0.6f, 1e-5f);
  engine.Render();

  const float a = Level(out) / 255.0f, b = Level(in) / 255.0f;
  const int expectedRed = static_cast<int>(std::lround(255 * a * (1 - b)));
  const int expectedBlue = static_cast<int>(std::lround(255 * b));
  const uint32_t pixel = BackPixel(320, 240);
  EXPECT_NEAR(Channel(pixel, 16), expectedRed, 2);
  EXPECT_EQ(Channel(pixel, 8), 0);
  EXPECT_NEAR(Channel(pixel, 0), expectedBlue, 2);
}

TEST_F(Composition, OpacityAboveOneIsClampedOnlyBelowTheScreenLayer) {
  int32_t id = AddColour(0.0f, 1.0f, 0.0f);
  engine.PlaceOnLayer(0, id);
  engine.FindInstance(id)->alpha = 1.0f;
  const float two = 2.0f;
  engine.FindInstance(id)->filter->SetParam(0, &two);
  engine.Render();
  EXPECT_EQ(Constant(CONST_ALPHA), 1.0f);
  EXPECT_COLOR_NEAR(BackPixel(5, 5), 0x00FF00u, 0);

  engine.FadeOutLayer(0);  // placing it on the screen layer takes it off layer 0 at once
  engine.PlaceOnLayer(7, id);
  engine.FindInstance(id)->alpha = 1.0f;
  engine.Render();
  EXPECT_EQ(Constant(CONST_ALPHA), 2.0f);
  EXPECT_COLOR_NEAR(BackPixel(5, 5), 0x00FF00u, 0);
}

TEST_F(Composition, EachCompositeDrawsThreeRandomBytes) {
  int32_t id = AddColour(1.0f, 1.0f, 1.0f);
  engine.PlaceOnLayer(2, id);
  engine.FindInstance(id)->alpha = 1.0f;
  RandomReset();
  RandomSequence sequence;
  auto next = [&sequence] { return sequence.Next(); };
  // The update draws what the next frame's composite uses; drawing draws nothing.
  Step(1);
  next(), next(), next();  // the first frame's composite
  engine.Render();
  engine.Render();
  Step(1);
  const int r1 = next(), r2 = next(), r3 = next();
  engine.Render();
  // Each is (r mod 256) / 255.
  EXPECT_NEAR(Constant(CONST_RAND1), (r1 % 256) / 255.0, 2e-7);
  EXPECT_NEAR(Constant(CONST_RAND2), (r2 % 256) / 255.0, 2e-7);
  EXPECT_NEAR(Constant(CONST_RAND3), (r3 % 256) / 255.0, 2e-7);
  EXPECT_EQ(RandomNext(), next());  // nothing else drew from the sequence
}

TEST_F(Composition, DrawingSendsTheMusicLevelsToTheConstants) {
  const float unset = -1.0f;
  for (int i = 0; i < 6; ++i) constants().SetConstant(CONST_WAVE + i, &unset);
  MusicLevelArray levels;
  for (int i = 0; i < 6; ++i) levels[i] = 0.2f * static_cast<float>(i);
  engine.SetMusicLevels(levels);
  Step(1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Constant(CONST_WAVE + i), unset) << "updated only";
  engine.Render();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Constant(CONST_WAVE + i), levels[i]) << i;
  engine.SetMusicLevels({});
  engine.Render();
}

TEST_F(Composition, DisabledFxAreNeitherRenderedNorComposited) {
  int32_t id = AddColour(1.0f, 1.0f, 1.0f);
  engine.PlaceOnLayer(0, id);
  engine.FindInstance(id)->alpha = 1.0f;
  const uint8_t off = 0;
  engine.FindInstance(id)->fx->SetParam(1, &off);
  engine.Render();
  EXPECT_EQ(BackPixel(320, 240) & 0xFFFFFF, 0u);
  Step(1);
  EXPECT_NEAR(engine.FindInstance(id)->fx->Time, 0.04f, 1e-6f);  // still updated
}

TEST_F(Composition, ScreenFxWorksOnTheComposedPictureOnlyOnTheLastLayer) {
  int32_t red = AddColour(1.0f, 0.0f, 0.0f);
  auto screen = std::make_unique<FXScreen>();
  screen->Load(nullptr);
  int32_t copy = Add(std::move(screen));
  engine.PlaceOnLayer(0, red);
  engine.FindInstance(red)->alpha = 1.0f;

  // On a lower layer the copy is of the cleared back buffer: black over the red layer.
  engine.PlaceOnLayer(1, copy);
  engine.FindInstance(copy)->alpha = 1.0f;
  engine.Render();
  engine.Render();  // the first frame cleared a back buffer that held the previous test
  EXPECT_EQ(BackPixel(320, 240) & 0xFFFFFF, 0u);

  // On the screen layer it copies the composed picture.
  engine.FadeOutLayer(1);  // placing it on the screen layer takes it off layer 1 at once
  engine.PlaceOnLayer(7, copy);
  engine.FindInstance(copy)->alpha = 1.0f;
  engine.Render();
  EXPECT_COLOR_NEAR(BackPixel(320, 240), 0xFF0000u, 1);
}

TEST_F(Composition, OverlayShowsRateAndClock) {
  engine.Output().CreateOverlayFont(device());
  ASSERT_TRUE(engine.Output().Font().IsCreated());
  engine.Output().ShowOverlay(true);
  engine.Render();
  std::vector<uint32_t> pixels = BackBuffer();
  int lit = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 120; ++x) lit += (pixels[y * 640 + x] & 0xFF) > 128;
  }
  EXPECT_GT(lit, 30);
  for (int y = 100; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(pixels[y * 640 + x] & 0xFFFFFF, 0u);
  }
  engine.Output().Font().Release();
}

TEST_F(Composition, FrameDumpWritesEveryRenderedFrame) {
  char pattern[] = "/tmp/ferrowane_dump_XXXXXX";
  std::string directory = mkdtemp(pattern);
  ASSERT_TRUE(Dump().Open(directory + "/frames"));
  int32_t id = AddColour(0.0f, 0.0f, 1.0f);
  engine.PlaceOnLayer(0, id);
  engine.FindInstance(id)->alpha = 1.0f;
  engine.Render();
  engine.Render();
  // The second frame is still being read back until the output is flushed.
  EXPECT_FALSE(std::filesystem::exists(directory + "/frames/frame_000001.png"));
  engine.Output().Flush();
  Dump().Close();
  EXPECT_TRUE(std::filesystem::exists(directory + "/frames/frame_000000.png"));
  std::ifstream file(directory + "/frames/frame_000001.png", std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  gfx::ImageInfo info;
  std::unique_ptr<gfx::Texture> texture =
      gfx::CreateTextureFromImage(*device().Device(), data.data(), data.size(), &info);
  ASSERT_TRUE(texture);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.format, gfx::Format::kX8R8G8B8);  // RGB, no alpha channel
  gfx::LockedRect area;
  ASSERT_TRUE(texture->Lock(nullptr, &area));
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(area.bits) & 0xFFFFFF, 0x0000FFu);
  texture->Unlock();
  std::filesystem::remove_all(directory);
}

}  // namespace
