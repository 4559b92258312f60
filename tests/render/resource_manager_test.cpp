#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/directory.h"
#include "gfx/image.h"
#include "render/render_fixture.h"

namespace {

class ResourceTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char pattern[] = "/tmp/ferrowane_resources_XXXXXX";
    directory_ = std::filesystem::canonical(mkdtemp(pattern)).string();
    previous_ = CurrentDirectory();
  }
  void TearDown() override {
    ChangeDirectory(previous_);
    std::filesystem::remove_all(directory_);
    RenderTest::TearDown();
  }
  // A width x height PNG of one colour.
  void WriteImage(const std::string& path, int width, int height, uint32_t argb) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
    ASSERT_TRUE(gfx::WritePng(path, pixels.data(), width, height, width * 4));
  }
  std::string directory_, previous_;
};

TEST_F(ResourceTest, FileTexturesAreSharedByNameFirstDirectoryWins) {
  std::filesystem::create_directories(directory_ + "/a");
  std::filesystem::create_directories(directory_ + "/b");
  WriteImage(directory_ + "/a/pic.png", 8, 4, 0xFFFF0000u);
  WriteImage(directory_ + "/b/pic.png", 16, 16, 0xFF00FF00u);

  ChangeDirectory(directory_ + "/a");
  int first = resources().LoadTexture("pic.png", 2);
  ASSERT_GE(first, 0);
  EXPECT_EQ(resources().FindTexture(first)->width, 8);
  EXPECT_EQ(resources().FindTexture(first)->height, 4);

  ChangeDirectory(directory_ + "/b");
  EXPECT_EQ(resources().LoadTexture("PIC.PNG", 7), first);  // same name, any case
  EXPECT_EQ(resources().FindTexture(first)->width, 8);       // the first file stays
  EXPECT_EQ(resources().FindTexture(first)->flags, 2);       // and the first flags

  resources().ReleaseTexture(first);
  EXPECT_NE(resources().FindTexture(first), nullptr);
  resources().ReleaseTexture(first);
  EXPECT_EQ(resources().FindTexture(first), nullptr);
  resources().ReleaseTexture(first);  // unknown ids are ignored

  // A missing file fails without consuming an id and leaves the directory alone.
  EXPECT_EQ(resources().LoadTexture("missing.png", 0), -1);
  EXPECT_EQ(CurrentDirectory(), directory_ + "/b");
  int next = resources().LoadTexture("pic.png", 0);  // now from b
  EXPECT_EQ(next, first + 1);
  EXPECT_EQ(resources().FindTexture(next)->width, 16);
  resources().ReleaseTexture(next);
}

TEST_F(ResourceTest, CreatedTexturesTakeNewIdsAndRefuseOtherFormats) {
  int a = MakeTarget(64, 48);
  int b = MakeTarget(64, 48);
  EXPECT_NE(a, b);
  EXPECT_EQ(resources().CreateTexture(64, 48, FORMAT_X8R8G8B8, false, true, false, 0), -1);
  int c = MakeTarget(8, 8, FORMAT_R5G6B5);
  EXPECT_EQ(c, b + 1);  // the refused request took no id

  TextureResource* plain = resources().FindTexture(
      resources().CreateTexture(4, 4, FORMAT_A1R5G5B5, false, false, false, 3));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pool, POOL_MANAGED);
  EXPECT_EQ(plain->usage, 0u);
  EXPECT_EQ(resources().FindTexture(a)->pool, POOL_DEFAULT);
  EXPECT_EQ(resources().FindTexture(a)->usage, static_cast<uint32_t>(USAGE_RENDERTARGET));
  created_.push_back(plain->id);

  // Created textures start transparent black.
  for (uint32_t texel : Target(a)) ASSERT_EQ(texel, 0u);
}

TEST_F(ResourceTest, LockIsExclusiveUntilUnlock) {
  int id = MakeTarget(4, 4);
  TextureResource* texture = resources().FindTexture(id);
  LockedArea area;
  ASSERT_TRUE(texture->Lock(&area));
  EXPECT_EQ(area.width, 4);
  EXPECT_GE(area.pitch, 16);
  LockedArea second;
  EXPECT_FALSE(texture->Lock(&second));
  EXPECT_TRUE(texture->locked);
  EXPECT_TRUE(texture->Unlock());
  EXPECT_FALSE(texture->Unlock());
}

TEST_F(ResourceTest, BindTextureClearsForNegativeIdsAndIgnoresUnknownOnes) {
  int id = MakeTarget(4, 4);
  gfx::Texture* texture = resources().FindTexture(id)->DeviceTexture();
  resources().BindTexture(id, 2);
  EXPECT_EQ(device().Device()->GetTexture(2), texture);
  resources().BindTexture(987654, 2);
  EXPECT_EQ(device().Device()->GetTexture(2), texture);
  resources().BindTexture(-1, 2);
  EXPECT_EQ(device().Device()->GetTexture(2), nullptr);
}

}  // namespace
