/*
 * Exercises FX drawing: FXColor's variables and clear colour, FXImage's loading, stretching,
 * motion and load errors, and FXScreen's copy of the back buffer and its pixelation. Most tests
 * follow one order: Load (or LoadFxFile, which loads from a definition), optional size or variable
 * changes, Prepare, Render into the FX's target, then read the target back with Target(). Image
 * tests write a one-effect XML definition into the fixture's folder and load it with the fixture's
 * resources.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "common/asset_resolver.h"
#include "fx/fx_color.h"
#include "fx/fx_factory.h"
#include "fx/fx_image.h"
#include "fx/fx_screen.h"
#include "gfx/image.h"
#include "render/post_passes.h"
#include "render/render_fixture.h"
#include "common/log.h"

namespace {

// Each channel is scaled by 255 and truncated, then wrapped rather than clamped: 0.5 gives 127.5,
// truncated to 0x7F; -0.1 gives -25.5, truncated to -25.
TEST(FxColorValues, ClearColourTruncatesEachChannel) {
  const struct {
    float r, g, b;
    uint32_t argb;
  } cases[] = {
      {1.0f, 0.5f, 0.0f, 0xFFFF7F00u},
      {0.0f, 0.0f, 0.0f, 0xFF000000u},
      {2.0f, -0.1f, 0.999f, 0xFFFEE7FEu},  // 510 mod 256 = 254; -25 mod 256 = 231; 254
  };
  for (const auto& c : cases) {
    FXColor fx;
    fx.Load(nullptr);
    // The test expects Load to set Length to 1.
    EXPECT_EQ(fx.Length, 1.0f);
    fx.SetVariable(-1, 0, 0, &c.r);
    fx.SetVariable(5, 9, 1, &c.g);  // class and index are ignored
    fx.SetVariable(-1, 0, 2, &c.b);
    EXPECT_EQ(fx.ClearColor(), c.argb) << std::hex << fx.ClearColor();
    // Green set with class 5 and index 9 reads back with class -1 and index 0, exactly as set.
    EXPECT_EQ(*static_cast<const float*>(fx.GetVariable(-1, 0, 1)), c.g);
  }
  FXColor fx;
  // Entry 2 is Blue and entry 3 ends the table, so the colour has three variables.
  EXPECT_STREQ(fx.GetVariableTable(3)[2].Name, "Blue");
  EXPECT_EQ(fx.GetVariableTable(-1)[3].Kind, VAR_END);
}

class FxDraw : public RenderFolderTest {
 protected:
  // Each call rewrites image.xml, so only the last file named is in the definition; the file is
  // resolved in the fixture's folder.
  std::unique_ptr<FX> LoadImageFx(const char* file) {
    std::ofstream(Path("image.xml")) << "<layer><effect fxclass=\"FXImage\"><fxfile>" << file
                                     << "</fxfile></effect></layer>";
    return LoadFxFile(AssetFolder(directory_), "image.xml", &resources());
  }
};

TEST_F(FxDraw, ColourFillsItsTarget) {
  FXColor fx;
  fx.Resources = &resources();
  fx.Load(nullptr);
  // The size must be set between Load and Prepare for Prepare to make a 32 x 16 target.
  fx.TargetWidth = 32;
  fx.TargetHeight = 16;
  fx.Prepare();
  const float green = 0.5f;
  fx.SetVariable(-1, 0, 1, &green);
  fx.Render(device());
  // The expected colour implies red and blue are at full after Load; green 0.5 truncates to 0x7F.
  for (uint32_t texel : Target(fx.RenderTarget)) ASSERT_EQ(texel, 0xFFFF7FFFu);
}

// The image of an FX with an `fxdir` is found in that folder, below the definition's folder;
// an `fxdir` that is no directory leaves the content in the definition's folder. The working
// directory is never involved.
TEST_F(FxDraw, ImageIsFoundInTheFxdirOfItsDefinition) {
  std::filesystem::create_directories(Path("effects/pictures"));
  std::vector<uint32_t> green(8 * 8, 0xFF00FF00u), blue(4 * 4, 0xFF0000FFu);
  ASSERT_TRUE(gfx::WritePng(Path("effects/pictures/pic.png"), green.data(), 8, 8, 8 * 4));
  ASSERT_TRUE(gfx::WritePng(Path("effects/pic2.png"), blue.data(), 4, 4, 4 * 4));
  std::ofstream(Path("effects/in_dir.xml"))
      << "<layer><effect fxclass=\"FXImage\"><fxdir>pictures</fxdir><fxfile>pic.png</fxfile>"
         "</effect></layer>";
  std::ofstream(Path("effects/no_dir.xml"))
      << "<layer><effect fxclass=\"FXImage\"><fxdir>nowhere</fxdir><fxfile>pic2.png</fxfile>"
         "</effect></layer>";
  const AssetFolder effects(Path("effects"));
  std::unique_ptr<FX> inDir = LoadFxFile(effects, "in_dir.xml", &resources());
  ASSERT_TRUE(inDir);
  // The FX's folder and the texture's directory both become effects/pictures.
  EXPECT_EQ(inDir->Folder.Path(), Path("effects/pictures"));
  const TextureId texture = static_cast<FXImage*>(inDir.get())->Images[0].texture;
  ASSERT_NE(resources().FindTexture(texture), nullptr);
  EXPECT_EQ(resources().FindTexture(texture)->width, 8);
  EXPECT_EQ(resources().FindTexture(texture)->directory, Path("effects/pictures"));

  std::unique_ptr<FX> noDir = LoadFxFile(effects, "no_dir.xml", &resources());
  ASSERT_TRUE(noDir);
  // "nowhere" is not a directory, so the folder stays that of the definition and pic2.png is found
  // there.
  EXPECT_EQ(noDir->Folder, effects);
  const TextureId other = static_cast<FXImage*>(noDir.get())->Images[0].texture;
  ASSERT_NE(resources().FindTexture(other), nullptr);
  EXPECT_EQ(resources().FindTexture(other)->width, 4);

  // From the working directory the definitions are not found at all.
  EXPECT_EQ(LoadFxFile(AssetFolder(), "in_dir.xml", &resources()), nullptr);
}

TEST_F(FxDraw, ImageStretchModes) {
  std::vector<uint32_t> red(256 * 128, 0xFFFF0000u);
  ASSERT_TRUE(gfx::WritePng(Path("pic.png"), red.data(), 256, 128, 256 * 4));
  std::unique_ptr<FX> fx = LoadImageFx("pic.png");
  ASSERT_TRUE(fx);
  auto* image = dynamic_cast<FXImage*>(fx.get());
  ASSERT_TRUE(image);
  EXPECT_STREQ(image->GetObjectName(0, 0), "pic.png");
  EXPECT_STREQ(image->GetObjectClassName(0), "Image");
  EXPECT_EQ(image->GetObjectName(0, 1), nullptr);
  fx->Prepare();

  // From 256 x 128: to width scales by 2 (512 x 256); to height scales by 4 (1024 x 512, cropped
  // to 512); fill covers the target; the unknown mode 9 draws at natural size.
  const struct {
    int32_t mode;
    int width, height;  // expected drawn extent, cropped to the 512 x 512 target
  } cases[] = {{STRETCH_NONE, 256, 128},
               {STRETCH_TO_WIDTH, 512, 256},
               {STRETCH_TO_HEIGHT, 512, 512},
               {STRETCH_FILL, 512, 512},
               {9, 256, 128}};
  for (const auto& c : cases) {
    fx->SetVariable(0, 0, 0, &c.mode);
    fx->Render(device());
    std::vector<uint32_t> texels = Target(fx->RenderTarget);
    ASSERT_EQ(texels.size(), 512u * 512u);
    auto at = [&](int x, int y) { return texels[y * 512 + x] & 0xFFFFFF; };
    EXPECT_EQ(at(0, 0), 0xFF0000u) << c.mode;
    EXPECT_EQ(at(c.width - 1, c.height - 1), 0xFF0000u) << c.mode;
    // The texel just past the drawn extent, in row 0 or column 0, must be cleared to zero.
    if (c.width < 512) {
      EXPECT_EQ(texels[c.width], 0u) << c.mode;
    }
    if (c.height < 512) {
      EXPECT_EQ(texels[c.height * 512], 0u) << c.mode;
    }
  }
  fx->ReleaseRenderTarget();
}

TEST_F(FxDraw, ImageMovesAtItsOwnSpeed) {
  std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
  ASSERT_TRUE(gfx::WritePng(Path("dot.png"), white.data(), 16, 16, 16 * 4));
  std::unique_ptr<FX> fx = LoadImageFx("dot.png");
  ASSERT_TRUE(fx);
  // The position is given as text and reads back formatted with six decimals.
  const char posX[4] = {'1', '2', '.', '5'};
  const char speedX[4] = {'1', '0', '0', '\0'};
  fx->SetVariable(0, 0, 1, posX);
  fx->SetVariable(0, 0, 3, speedX);
  EXPECT_STREQ(static_cast<const char*>(fx->GetVariable(0, 0, 1)), "12.500000");
  // Class -1 and index 8 have no image variable, so both give null.
  EXPECT_EQ(fx->GetVariable(-1, 0, 1), nullptr);
  EXPECT_EQ(fx->GetVariable(0, 0, 8), nullptr);

  float speed = 2.0f;
  // Parameter 3 set to 2 runs the FX clock twice as fast: four steps of 0.5 give Time 4.
  fx->SetParam(3, &speed);
  fx->Prepare();
  fx->Reset();  // the new start position applies from the next Reset
  for (int i = 0; i < 4; ++i) fx->Update(StepOf(0.5f));
  EXPECT_EQ(fx->Time, 4.0f);
  auto* image = static_cast<FXImage*>(fx.get());
  // X moves 100 pixels per second of step, not of FX time: 12.5 + 100 x 2 = 212.5.
  EXPECT_FLOAT_EQ(image->Images[0].X, 212.5f);

  // Move to a whole pixel so that the edge is sharp: X = 40.
  image->Images[0].X = 40.0f;
  fx->Render(device());
  std::vector<uint32_t> texels = Target(fx->RenderTarget);
  // The 16-pixel dot at X = 40 covers columns 40 to 55 of row 0.
  EXPECT_EQ(texels[39], 0u);
  EXPECT_EQ(texels[40], 0xFFFFFFFFu);
  EXPECT_EQ(texels[55], 0xFFFFFFFFu);
  EXPECT_EQ(texels[56], 0u);
  fx->ReleaseRenderTarget();
}

TEST_F(FxDraw, ImageLoadFailuresAreReported) {
  std::ofstream(Path("broken.png")) << "not an image";
  const struct {
    const char* xml;
    std::string log;
  } cases[] = {
      {"<layer><effect fxclass=\"FXImage\"/></layer>",
       "ERR: Image file not specified por an FXImage\nERR: Can't load FXClass FXImage\n"},
      {"<layer><effect fxclass=\"FXImage\"><fxfile>broken.png</fxfile></effect></layer>",
       "ERR: Can't initialize Image file broken.png\nERR: Can't load FXClass FXImage\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(Path("f.xml")) << c.xml;
    // The count before loading lets the test check that a failed load leaves no texture in the
    // resources.
    const int textures = resources().TextureCount();
    LogCaptureBegin();
    EXPECT_EQ(LoadFxFile(AssetFolder(directory_), "f.xml", &resources()), nullptr);
    std::string log = LogCaptureEnd();
    // The decoder may add its own reason before our messages.
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(resources().TextureCount(), textures);
  }
}

// Vertical stripes of 8 pixels, alternating two colours, over the whole back buffer.
void PaintStripes(RenderContext& device, uint32_t first, uint32_t second) {
  // Stripe x / 8 even takes the first colour: 80 stripes across 640.
  device.SelectTarget(kBackBuffer);
  for (int x = 0; x < 640; x += 8) {
    device.SetViewport(x, 0, 8, 480, 0.0f, 1.0f);
    device.Clear(true, false, (x / 8) % 2 ? second : first, 1.0f);
  }
  device.SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
}

TEST_F(FxDraw, ScreenCopiesTheBackBuffer) {
  FXScreen fx;
  fx.Resources = &resources();
  fx.Load(nullptr);
  fx.Prepare();
  device().SelectTarget(kBackBuffer);
  // Left half red, right half blue; the 512-wide target maps column 256 to screen column 320, the
  // first blue one.
  device().SetViewport(0, 0, 320, 480, 0.0f, 1.0f);
  device().Clear(true, false, 0xFFFF0000u, 1.0f);
  device().SetViewport(320, 0, 320, 480, 0.0f, 1.0f);
  device().Clear(true, false, 0xFF0000FFu, 1.0f);
  device().SetViewport(0, 0, 640, 480, 0.0f, 1.0f);
  fx.Render(device());
  std::vector<uint32_t> texels = Target(fx.RenderTarget);
  EXPECT_EQ(texels[0] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(texels[255] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(texels[256] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(texels[511 * 512 + 511] & 0xFFFFFF, 0x0000FFu);
  fx.ReleaseRenderTarget();
}

TEST_F(FxDraw, ScreenPixelatesInBlocks) {
  FXScreen fx;
  fx.Resources = &resources();
  fx.Load(nullptr);
  fx.Prepare();
  const uint8_t on = 1;
  const float half = 0.5f;
  fx.SetVariable(-1, 0, 2, &on);
  fx.SetVariable(-1, 0, 3, &half);
  // The factor is min(1 - 0.5, 0.95) squared = 0.25, so the copy is a quarter size.
  EXPECT_FLOAT_EQ(fx.PixelationScale(), 0.25f);
  PaintStripes(device(), 0xFFFFFFFFu, 0xFF000000u);
  fx.Render(device());

  // A quarter-size copy enlarged back with point sampling: 4 x 4 blocks of one colour.
  std::vector<uint32_t> texels = Target(fx.RenderTarget);
  std::set<uint32_t> colours;
  // 1 / 0.25 = 4, so each 4 x 4 block must hold one texel value.
  for (int by = 0; by < 512; by += 4) {
    for (int bx = 0; bx < 512; bx += 4) {
      const uint32_t block = texels[by * 512 + bx];
      colours.insert(block & 0xFFFFFF);
      for (int y = by; y < by + 4; ++y) {
        for (int x = bx; x < bx + 4; ++x) {
          ASSERT_EQ(texels[y * 512 + x], block) << x << "," << y;
        }
      }
    }
  }
  // Point sampling keeps exactly the two painted colours, with no blend between stripes.
  EXPECT_EQ(colours, (std::set<uint32_t>{0x000000u, 0xFFFFFFu}));

  // Full intensity shrinks the picture to nothing: one colour everywhere.
  const float full = 1.0f;
  fx.SetVariable(-1, 0, 3, &full);
  // Intensity 1 gives min(0, 0.95) squared = 0, so every texel equals the first.
  EXPECT_EQ(fx.PixelationScale(), 0.0f);
  PaintStripes(device(), 0xFFFFFFFFu, 0xFF000000u);
  fx.Render(device());
  texels = Target(fx.RenderTarget);
  for (uint32_t texel : texels) ASSERT_EQ(texel, texels[0]);

  FXScreen weakest;
  weakest.Resources = &resources();
  weakest.Load(nullptr);
  const uint8_t pixelate = 1;
  weakest.SetVariable(-1, 0, 2, &pixelate);
  // PixIntens 0: the factor is min(1 - 0, 0.95) squared, so it still pixelates a little.
  const float capped = std::min(1.0f - 0.0f, 0.95f);
  EXPECT_FLOAT_EQ(weakest.PixelationScale(), capped * capped);
  fx.ReleaseRenderTarget();
}

}  // namespace
