// The Engine gives render targets back at the right moments: a fresh one at every placing (made
// when the instance is first drawn), the old one when a fade-out ends, those of the ordinary
// layers at a reset, and every one when the instance is removed. Runs on the headless device.
#include <gtest/gtest.h>
#include <unistd.h>

#include "player/engine.h"
#include "player/player_fixture.h"
#include "render/render_context.h"
#include "render/resource_manager.h"

namespace {

class RenderTargetTest : public PerformanceDirectory {
 protected:
  void SetUp() override {
    PerformanceDirectory::SetUp();
    ASSERT_TRUE(device_.IsCreated()) << "no headless device";
    engine_.Init(8, DisplayMode());
    ASSERT_TRUE(engine_.Assets().PushDirectory("effects"));
  }
  void TearDown() override {
    engine_.Shutdown();
    device_.Destroy();
    PerformanceDirectory::TearDown();
  }
  // The performance's folders with a device of its own, whose manager the FX load into.
  EngineContext DeviceContext() {
    device_.Create(DisplayMode(), nullptr);
    EngineContext context = Context();
    context.device = &device_;
    context.resources = nullptr;
    return context;
  }
  TextureId Target(int32_t id) { return engine_.FindInstance(id)->fx->RenderTarget; }
  bool Held(TextureId texture) { return device_.Resources().FindTexture(texture) != nullptr; }

  RenderContext device_;
  Engine engine_{DeviceContext()};
};

TEST_F(RenderTargetTest, TargetsLiveWhileTheInstanceIsOnALayer) {
  int32_t a = engine_.LoadFx("a.xml"), b = engine_.LoadFx("b.xml");
  EXPECT_FALSE(Target(a).Valid());  // loaded, on no layer: no video memory
  engine_.PlaceOnLayer(0, a);
  EXPECT_FALSE(Target(a).Valid());  // placed, not drawn yet: none either
  engine_.Render();
  TextureId first = Target(a);
  ASSERT_TRUE(first.Valid());
  ASSERT_TRUE(Held(first));
  EXPECT_EQ(device_.Resources().FindTexture(first)->width, 512);

  // Placing it again gives back the old target, and drawing makes a fresh one.
  engine_.PlaceOnLayer(0, a);
  EXPECT_FALSE(Held(first));
  engine_.Render();
  TextureId second = Target(a);
  EXPECT_NE(second, first);
  EXPECT_FALSE(Held(first));
  EXPECT_TRUE(Held(second));

  // Crossfade to B: A keeps its target until its alpha reaches 0.
  engine_.Update(0.5f);
  engine_.PlaceOnLayer(0, b);
  engine_.Render();
  float now = 0.5f;
  for (int frame = 0; frame < 3; ++frame) {
    now += 0.125f;
    engine_.Update(now);
    EXPECT_TRUE(Held(second)) << frame;
  }
  engine_.Update(now + 0.125f);
  EXPECT_FALSE(Held(second));
  EXPECT_TRUE(Held(Target(b)));

  // A reset empties the ordinary layers; the screen layer keeps its instance and target.
  engine_.PlaceOnLayer(7, a);
  engine_.Render();
  TextureId screen = Target(a);
  TextureId shown = Target(b);
  engine_.Reset();
  EXPECT_FALSE(Held(shown));
  EXPECT_TRUE(Held(screen));
  // Removing the instance gives back what it still holds.
  engine_.RemoveFx(a);
  EXPECT_FALSE(Held(screen));
  EXPECT_EQ(engine_.Layers().Slot(7).current, nullptr);
}

}  // namespace
