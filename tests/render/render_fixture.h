#pragma once
// A headless render context shared by the tests of one program, and pixel read-back helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/render_context.h"
#include "render/resource_manager.h"
#include "scene/scene_material.h"
#include "support/temp_directory.h"

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RenderContext& device = SharedDevice();
    if (!device.IsCreated()) {
      DisplayMode mode;
      ASSERT_TRUE(device.Create(mode, nullptr, AssetFolder(InstalledResourcesDirectory()),
                                scene::MakeSceneMaterial))
          << "no headless device";
    }
  }

  void SetUp() override {
    ASSERT_TRUE(SharedDevice().IsCreated());
    // Another context of the program may have been current since.
    ASSERT_TRUE(device().Device()->MakeCurrent());
    device().BeginFrame();
    device().RestoreDefaultStates();
    if (!device().InScene()) device().BeginScene();
  }

  void TearDown() override {
    if (device().InScene()) device().EndScene();
    for (TextureId id : created_) resources().ReleaseTexture(id);
  }

  // Created on first use, kept until the program ends.
  static RenderContext& SharedDevice() {
    static RenderContext* shared = new RenderContext;
    return *shared;
  }
  static RenderContext& device() { return SharedDevice(); }
  static ResourceManager& resources() { return SharedDevice().Resources(); }
  static ShaderConstants& constants() { return SharedDevice().Constants(); }

  // A render target released at the end of the test.
  TextureId MakeTarget(int width, int height, gfx::Format format = gfx::Format::kA8R8G8B8) {
    TextureId id = resources().CreateTexture(width, height, format, false, true, false, 0);
    EXPECT_TRUE(id.Valid());
    created_.push_back(id);
    return id;
  }

  // Fills a whole render target with one ARGB colour (alpha included).
  void FillTarget(TextureId id, uint32_t argb) {
    RenderTarget previous = device().CurrentTarget();
    device().SelectTarget(id);
    device().Clear(true, false, argb, 1.0f);
    device().SelectTarget(previous);
  }

  // The back buffer as ARGB words, rows top first.
  std::vector<uint32_t> BackBuffer() {
    const int width = device().Mode().width, height = device().Mode().height;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    EXPECT_TRUE(device().Device()->ReadBackBuffer(pixels.data(), width * 4));
    return pixels;
  }
  uint32_t BackPixel(int x, int y) { return BackBuffer()[y * device().Mode().width + x]; }

  // A render target's A8R8G8B8 texels, rows top first.
  std::vector<uint32_t> Target(TextureId id) {
    TextureResource* texture = resources().FindTexture(id);
    std::vector<uint32_t> pixels;
    if (!texture) {
      ADD_FAILURE() << "no texture " << id.value;
      return pixels;
    }
    gfx::LockedRect area;
    if (!texture->Lock(&area)) {
      ADD_FAILURE() << "cannot lock " << id.value;
      return pixels;
    }
    pixels.resize(static_cast<size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y) {
      std::memcpy(&pixels[y * area.width], area.bits + y * area.pitch, area.width * 4);
    }
    texture->Unlock();
    return pixels;
  }

  std::vector<TextureId> created_;
};

// A render test with a fresh folder for the files it loads (removed after the test), which also
// checks that the test leaves the working directory where it was: loading never changes it.
class RenderFolderTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    previous_ = std::filesystem::current_path().string();
  }
  void TearDown() override {
    EXPECT_EQ(std::filesystem::current_path().string(), previous_);
    RenderTest::TearDown();
  }
  // The path of `relative` in the folder.
  std::string Path(const std::string& relative) const { return folder_.File(relative); }

  TempDirectory folder_{"ferrowane_render"};
  const std::string directory_ = folder_.Path();
  std::string previous_;
};

inline int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// Expects each of R, G, B (and A when checkAlpha) within `tolerance` of the expected colour.
#define EXPECT_COLOR_NEAR(actual, expected, tolerance)                                         \
  do {                                                                                         \
    const uint32_t a_ = (actual), e_ = (expected);                                             \
    for (int shift_ : {16, 8, 0}) {                                                            \
      EXPECT_NEAR(Channel(a_, shift_), Channel(e_, shift_), tolerance)                         \
          << std::hex << "actual 0x" << a_ << " expected 0x" << e_ << " channel shift "       \
          << std::dec << shift_;                                                               \
    }                                                                                          \
  } while (0)
