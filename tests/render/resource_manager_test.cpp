/*
 * Tests the shared resource manager against files written into a fresh temporary folder. Textures
 * loaded from files are shared by case-insensitive name and counted per load, shader definitions
 * find their programs relative to their own folder, created textures take consecutive ids and
 * start cleared, locking is exclusive, and binding follows the id given. The folder fixture also
 * checks that each test leaves the working directory where it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fstream>

#include "common/asset_resolver.h"
#include "common/log.h"
#include "gfx/image.h"
#include "render/render_fixture.h"
#include "render/shader_resource.h"

namespace {

class ResourceTest : public RenderFolderTest {
 protected:
  // A width x height PNG of one colour.
  void WriteImage(const std::string& path, int width, int height, uint32_t argb) {
    // The pixels are packed tightly, so the row pitch passed on is width x 4 bytes.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, argb);
    ASSERT_TRUE(gfx::WritePng(path, pixels.data(), width, height, width * 4));
  }
};

TEST_F(ResourceTest, FileTexturesAreSharedByNameFirstDirectoryWins) {
  std::filesystem::create_directories(directory_ + "/a");
  std::filesystem::create_directories(directory_ + "/b");
  WriteImage(directory_ + "/a/pic.png", 8, 4, 0xFFFF0000u);
  WriteImage(directory_ + "/b/pic.png", 16, 16, 0xFF00FF00u);

  const AssetFolder a(directory_ + "/a"), b(directory_ + "/b");
  TextureId first = resources().LoadTexture(a, "pic.png", 2);
  ASSERT_TRUE(first.Valid());
  EXPECT_EQ(resources().FindTexture(first)->width, 8);
  EXPECT_EQ(resources().FindTexture(first)->height, 4);

  // The second load returns the existing id, so b's 16 x 16 picture and its flags 7 play no part.
  EXPECT_EQ(resources().LoadTexture(b, "PIC.PNG", 7), first);  // same name, any case
  EXPECT_EQ(resources().FindTexture(first)->width, 8);       // the first file stays
  EXPECT_EQ(resources().FindTexture(first)->flags, 2);       // and the first flags

  // Two loads took two references: the first release leaves the texture in place, the second
  // removes it.
  resources().ReleaseTexture(first);
  EXPECT_NE(resources().FindTexture(first), nullptr);
  resources().ReleaseTexture(first);
  EXPECT_EQ(resources().FindTexture(first), nullptr);
  resources().ReleaseTexture(first);  // unknown ids are ignored

  // A missing file fails without consuming an id and leaves the directory alone.
  EXPECT_FALSE(resources().LoadTexture(b, "missing.png", 0).Valid());
  EXPECT_EQ(std::filesystem::current_path().string(), previous_);
  TextureId next = resources().LoadTexture(b, "pic.png", 0);  // now from b
  // The failed load took no id and the released id is not handed out again, so the new texture
  // gets the number after first.
  EXPECT_EQ(next.value, first.value + 1);
  EXPECT_EQ(resources().FindTexture(next)->width, 16);
  resources().ReleaseTexture(next);
}

// A shader definition names its HLSL files relative to the folder the shader was requested in;
// the working directory plays no part, and names in messages stay as written.
TEST_F(ResourceTest, ShaderDefinitionsFindTheirProgramsInTheirOwnFolder) {
  std::filesystem::create_directories(directory_ + "/filters/hlsl");
  auto write = [&](const std::string& relative, const std::string& text) {
    std::ofstream(directory_ + "/" + relative) << text;
  };
  write("filters/hlsl/tint.psh",
        "sampler2D image : register(s0);\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(image, uv) * 0.5; }\n");
  write("filters/tint.xml",
        "<shader><pixelshader file=\"hlsl/tint.psh\" version=\"ps_2_0\" function=\"main\"/>"
        "</shader>");
  write("filters/broken.xml",
        "<shader><pixelshader file=\"hlsl/none.psh\" version=\"ps_2_0\" function=\"main\"/>"
        "</shader>");
  const AssetFolder filters(directory_ + "/filters");
  LogCaptureBegin();
  ShaderId tint = resources().LoadShader(filters, "tint.xml");
  std::string log = LogCaptureEnd();
  ASSERT_TRUE(tint.Valid()) << log;
  EXPECT_EQ(log, "");
  ShaderResource* shader = resources().FindShader(tint);
  EXPECT_EQ(shader->kind, ShaderKind::kDefinition);
  // The directory recorded is the folder the shader was requested from, not the working directory.
  EXPECT_EQ(shader->directory, directory_ + "/filters");
  EXPECT_NE(shader->pixelShader, nullptr);

  LogCaptureBegin();
  ShaderId broken = resources().LoadShader(filters, "broken.xml");
  log = LogCaptureEnd();
  // A definition whose program file is missing still yields a valid id, with no pixel shader and
  // two error lines that name the file as written in the definition.
  ASSERT_TRUE(broken.Valid());
  EXPECT_EQ(resources().FindShader(broken)->pixelShader, nullptr);
  EXPECT_NE(log.find("ERR: Can't load PixelShader from hlsl/none.psh\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ERR: hlsl/none.psh: cannot open file\n"), std::string::npos) << log;
  // The same name from the working directory is not there.
  EXPECT_EQ(resources().LoadShader(AssetFolder(), "tint.xml"), tint);  // shared by name
  // The name lookup counted a second user of the shader loaded earlier; two releases take the
  // count down to 0.
  EXPECT_EQ(resources().ShaderUsers(tint), 2);
  // An unknown name in the default folder fails.
  EXPECT_FALSE(resources().LoadShader(AssetFolder(), "other.xml").Valid());
  resources().ReleaseShader(tint);
  EXPECT_EQ(resources().ShaderUsers(tint), 1);
  resources().ReleaseShader(tint);
  EXPECT_EQ(resources().ShaderUsers(tint), 0);
  resources().ReleaseShader(broken);
}

TEST_F(ResourceTest, CreatedTexturesTakeNewIdsAndRefuseOtherFormats) {
  TextureId a = MakeTarget(64, 48);
  TextureId b = MakeTarget(64, 48);
  EXPECT_NE(a, b);
  // A render target in X8R8G8B8 is refused, while R5G6B5 is accepted.
  EXPECT_FALSE(
      resources().CreateTexture(64, 48, gfx::Format::kX8R8G8B8, false, true, false, 0).Valid());
  TextureId c = MakeTarget(8, 8, gfx::Format::kR5G6B5);
  EXPECT_EQ(c.value, b.value + 1);  // the refused request took no number

  // A plain texture goes to the managed pool with no usage flags, while render targets go to the
  // default pool with the render-target usage; it is added to created_ so TearDown releases it.
  const TextureId plainId =
      resources().CreateTexture(4, 4, gfx::Format::kA1R5G5B5, false, false, false, 3);
  created_.push_back(plainId);
  TextureResource* plain = resources().FindTexture(plainId);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->pool, POOL_MANAGED);
  EXPECT_EQ(plain->usage, 0u);
  EXPECT_EQ(resources().FindTexture(a)->pool, POOL_DEFAULT);
  EXPECT_EQ(resources().FindTexture(a)->usage, static_cast<uint32_t>(USAGE_RENDERTARGET));

  // Created textures start transparent black.
  for (uint32_t texel : Target(a)) ASSERT_EQ(texel, 0u);
}

TEST_F(ResourceTest, LockIsExclusiveUntilUnlock) {
  TextureId id = MakeTarget(4, 4);
  TextureResource* texture = resources().FindTexture(id);
  gfx::LockedRect area;
  // While the texture is locked, a second Lock fails and the texture stays marked locked; the
  // first Unlock succeeds and a second has nothing to unlock.
  ASSERT_TRUE(texture->Lock(&area));
  EXPECT_EQ(area.width, 4);
  // Four 32-bit texels need at least 16 bytes per row.
  EXPECT_GE(area.pitch, 16);
  gfx::LockedRect second;
  EXPECT_FALSE(texture->Lock(&second));
  EXPECT_TRUE(texture->locked);
  EXPECT_TRUE(texture->Unlock());
  EXPECT_FALSE(texture->Unlock());
}

TEST_F(ResourceTest, BindTextureClearsForNoneAndIgnoresUnknownIds) {
  TextureId id = MakeTarget(4, 4);
  gfx::Texture* texture = resources().FindTexture(id)->DeviceTexture();
  resources().BindTexture(id, 2);
  EXPECT_EQ(device().Device()->GetTexture(2), texture);
  // An id the manager does not know leaves the texture already bound to stage 2; TextureId::None()
  // clears the stage.
  resources().BindTexture(TextureId{987654}, 2);
  EXPECT_EQ(device().Device()->GetTexture(2), texture);
  resources().BindTexture(TextureId::None(), 2);
  EXPECT_EQ(device().Device()->GetTexture(2), nullptr);
}

}  // namespace
