// Scene drawing checked by pixels: a textured quad seen upright, a lit quad against the point
// light formula, back-to-front order, point sprites, the untextured path, no camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/log.h"
#include "render/render_fixture.h"
#include "render/shader_constants.h"
#include "scene/scene3d.h"
#include "scene/scene_material.h"
#include "scene_fixture.h"

namespace {

namespace fs = std::filesystem;

// An uncompressed 32-bit TGA, rows top first, pixels ARGB.
void WriteTga(const fs::path& path, int width, int height, uint32_t (*pixel)(int x, int y)) {
  std::ofstream out(path, std::ios::binary);
  uint8_t header[18] = {0,
                        0,
                        2,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(width),
                        static_cast<uint8_t>(width >> 8),
                        static_cast<uint8_t>(height),
                        static_cast<uint8_t>(height >> 8),
                        32,
                        0x28};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t argb = pixel(x, y);
      uint8_t bgra[4] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                         static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
      out.write(reinterpret_cast<const char*>(bgra), 4);
    }
  }
}

// A quad of +-50 in the plane z = 0 (turned to face a camera on -z), texture (0, 0) top left.
std::string Quad(const char* name, int slot, bool uvs, const char* extra = "") {
  std::string s = std::string("{\"name\": \"") + name + "\", " + extra + "\"faces\": [[0, 2, 1, " +
                  std::to_string(slot) + "], [1, 2, 3, " + std::to_string(slot) + "]],";
  if (uvs) s += "\"uvs\": [[0, 0], [0, 1], [1, 0], [1, 0], [0, 1], [1, 1]],";
  s += "\"frames\": [{\"time\": 0, \"vertices\": [[-50, 50, 0], [50, 50, 0], [-50, -50, 0], "
       "[50, -50, 0]]}]}";
  return s;
}

// Camera at (0, 0, -100) looking at the origin with a 90 degree vertical field of view: the
// quad at z = 0 covers x 200..440, y 120..360 of the 640 x 480 picture.
const char* kCamera = R"("cameras": [{"position": [{"time": 0, "value": [0, 0, -100]}],
    "target": [{"time": 0, "value": [0, 0, 0]}], "fov": [{"time": 0, "value": 1.5707964}]}])";

class SceneDrawTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    dir_ = fs::temp_directory_path() / ("ferrowane_scene_draw_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    WriteTga(dir_ / "quadrants.tga", 64, 64, [](int x, int y) -> uint32_t {
      if (y < 32) return x < 32 ? 0xFFFF0000u : 0xFF00FF00u;
      return x < 32 ? 0xFF0000FFu : 0xFFFFFFFFu;
    });
    WriteTga(dir_ / "white.tga", 4, 4, [](int, int) -> uint32_t { return 0xFFFFFFFFu; });
    WriteTga(dir_ / "red.tga", 4, 4, [](int, int) -> uint32_t { return 0xFFFF0000u; });
    WriteTga(dir_ / "blue.tga", 4, 4, [](int, int) -> uint32_t { return 0xFF0000FFu; });
  }
  void TearDown() override {
    scene_.Unload();
    fs::remove_all(dir_);
    RenderTest::TearDown();
  }

  void Load(const std::string& json) {
    std::vector<uint8_t> bytes = scene_test::BuildScene(json);
    ASSERT_TRUE(scene_.LoadFromMemory(bytes.data(), bytes.size(), "draw.bin"));
    scene_.ResolveMaterials(resources(), AssetFolder(dir_.string()));
  }

  // Clears to `background` and draws the scene; the back buffer afterwards.
  std::vector<uint32_t> Draw(uint32_t background = 0xFF202020u) {
    device().Clear(true, true, background, 1.0f);
    scene_.Render(device(), resources());
    return BackBuffer();
  }

  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[y * 640 + x] & 0xFFFFFFu;
  }

  fs::path dir_;
  scene::Scene3D scene_;
};

void ExpectRgb(uint32_t pixel, int r, int g, int b, int tolerance, const char* where) {
  EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), r, tolerance) << where;
  EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), g, tolerance) << where;
  EXPECT_NEAR(static_cast<int>(pixel & 0xFF), b, tolerance) << where;
}

TEST_F(SceneDrawTest, UnlitTexturedQuadIsSeenUprightWithItsQuadrants) {
  Load(std::string("{\"materials\": [\"quadrants.tga\"], \"objects\": [") + Quad("Q", 0, true) +
       "], " + kCamera + "}");
  std::vector<uint32_t> pixels = Draw();
  ExpectRgb(At(pixels, 260, 180), 255, 0, 0, 2, "top left");
  ExpectRgb(At(pixels, 380, 180), 0, 255, 0, 2, "top right");
  ExpectRgb(At(pixels, 260, 300), 0, 0, 255, 2, "bottom left");
  ExpectRgb(At(pixels, 380, 300), 255, 255, 255, 2, "bottom right");
  // Outside the quad the background stays.
  ExpectRgb(At(pixels, 190, 240), 0x20, 0x20, 0x20, 0, "left of the quad");
  ExpectRgb(At(pixels, 320, 110), 0x20, 0x20, 0x20, 0, "above the quad");
  ExpectRgb(At(pixels, 205, 125), 255, 0, 0, 2, "inside the top left corner");

  // The camera constants are the matrices the picture was drawn with (rows of row vectors).
  // View, left-handed, from (0, 0, -100) to the origin with y up: the axes are x, y and z, and
  // the translation row is -(axis . eye) = (0, 0, 100).
  // Projection, field of view f = pi / 2 vertically, aspect 4 / 3, planes 10 and 10000:
  // y scale cot(f / 2) = 1, x scale 1 / (4 / 3) = 0.75, z scale zf / (zf - zn), z offset
  // -zn zf / (zf - zn), and w = z. The quad's world is the identity, so the world-view-projection
  // is view x projection: only the translation row mixes them, z = 100 zf / (zf - zn) - zn zf /
  // (zf - zn) and w = 100.
  const double zn = 10.0, zf = 10000.0, zScale = zf / (zf - zn), zOffset = -zn * zf / (zf - zn);
  const double viewRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1};
  const double wvpRows[16] = {0.75, 0, 0, 0, 0, 1, 0,       0, 0, 0, zScale, 1,
                              0,    0, 100 * zScale + zOffset, 100};
  float view[16], worldViewProjection[16];
  constants().GetConstant(CONST_VIEW, view);
  constants().GetConstant(CONST_WORLDVIEWPROJECTION, worldViewProjection);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(view[i], viewRows[i], 1e-5) << "view " << i;
    EXPECT_NEAR(worldViewProjection[i], wvpRows[i], 1e-4 * std::max(1.0, std::fabs(wvpRows[i])))
        << "world-view-projection " << i;
  }
}

TEST_F(SceneDrawTest, LitQuadFollowsThePointLightFormula) {
  Load(std::string("{\"materials\": [\"white.tga\"], \"objects\": [") + Quad("Q", 0, true) + "], " +
       kCamera +
       R"(, "lights": [{"colour": [1, 0.5, 0.25], "range": 5000,
           "position": [{"time": 0, "value": [0, 0, -1000]}]}]})");
  // Every corner is 50, 50 off the axis of the light: n . l = 1000 / sqrt(1000^2 + 2 * 50^2);
  // the light's diffuse colour times that, no ambient, no specular.
  const double lambert = 1000.0 / std::sqrt(1000.0 * 1000.0 + 2 * 50.0 * 50.0);
  std::vector<uint32_t> pixels = Draw();
  for (auto [x, y] : {std::pair{320, 240}, {210, 130}, {430, 350}}) {
    ExpectRgb(At(pixels, x, y), static_cast<int>(std::lround(255 * lambert)),
              static_cast<int>(std::lround(127.5 * lambert)),
              static_cast<int>(std::lround(63.75 * lambert)), 2, "lit");
  }
  // Intens 0 makes the light black; 2 doubles it (and saturates red).
  float two = 2;
  scene_.Lights()[0].SetVariable(0, &two);
  pixels = Draw();
  ExpectRgb(At(pixels, 320, 240), 255, static_cast<int>(std::lround(255 * lambert)),
            static_cast<int>(std::lround(127.5 * lambert)), 2, "twice as bright");
  float zero = 0;
  scene_.Lights()[0].SetVariable(0, &zero);
  pixels = Draw();
  ExpectRgb(At(pixels, 320, 240), 0, 0, 0, 1, "black light");
  // The light behind the quad lights nothing.
  scene_.Lights()[0].SetVariable(0, &two);
  scene_.Lights()[0].light.position = {0, 0, 1000};
  pixels = Draw();
  ExpectRgb(At(pixels, 320, 240), 0, 0, 0, 1, "light behind");
}

TEST_F(SceneDrawTest, ObjectsAreDrawnFarthestFirst) {
  // "Near" comes first in the file; "Far" sits 100 further away, four times as large, so it
  // shows around the near one.
  Load(std::string("{\"materials\": [\"red.tga\", \"blue.tga\"], \"objects\": [") +
       Quad("Near", 0, true, "\"position\": [{\"time\": 0, \"value\": [0, 0, 0]}],") + ", " +
       Quad("Far", 1, true,
            "\"position\": [{\"time\": 0, \"value\": [0, 0, 100]}], "
            "\"scale\": [{\"time\": 0, \"value\": [4, 4, 1]}],") +
       "], " + kCamera + "}");
  std::vector<uint32_t> pixels = Draw();
  EXPECT_EQ(scene_.DrawOrder(), (std::vector<int32_t>{1, 0}));
  EXPECT_GT(scene_.Objects()[1].depthKey, scene_.Objects()[0].depthKey);
  ExpectRgb(At(pixels, 320, 240), 255, 0, 0, 2, "near object in front");
  ExpectRgb(At(pixels, 320, 60), 0, 0, 255, 2, "far object around it");
}

TEST_F(SceneDrawTest, PointSpritesScaleWithDistance) {
  // One vertex 1000 from the eye: 480 x 64 / 1000 = 30.7 pixels wide, around the centre.
  Load(R"({"materials": ["white.tga"], "objects": [{"name": "P", "faces": [[0, 0, 0, 0]],
           "uvs": [[0, 0], [0, 0], [0, 0]],
           "frames": [{"time": 0, "vertices": [[0, 0, 900]]}]}], )" +
       std::string(kCamera) + "}");
  int32_t mode = static_cast<int32_t>(scene::RenderMode::kPointSprite);
  scene_.Objects()[0].SetVariable(scene::kRenderMode, &mode);
  std::vector<uint32_t> pixels = Draw(0xFF000000u);
  ExpectRgb(At(pixels, 320, 240), 255, 255, 255, 2, "centre");
  ExpectRgb(At(pixels, 320 + 13, 240), 255, 255, 255, 2, "inside");
  ExpectRgb(At(pixels, 320 + 18, 240), 0, 0, 0, 0, "outside");
  ExpectRgb(At(pixels, 320, 240 - 18), 0, 0, 0, 0, "outside above");
}

TEST_F(SceneDrawTest, UntexturedObjectsAndSkippedGroups) {
  // Slot 1 names a material that does not exist: its faces are skipped, logged once.
  LogCaptureBegin();
  Load(std::string("{\"materials\": [\"white.tga\", \"missing.tga\"], \"objects\": [") +
       Quad("U", 0, false) + ", " +
       Quad("Skipped", 1, true, "\"position\": [{\"time\": 0, \"value\": [0, 0, -20]}],") + "], " +
       kCamera + "}");
  std::string log = LogCaptureEnd();
  // Named as the scene names it, not by where its folder lies.
  EXPECT_NE(log.find("ERR: Can't load Material missing.tga\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ERR: Can't load material missing.tga\n"), std::string::npos) << log;
  std::vector<uint32_t> pixels = Draw();
  ExpectRgb(At(pixels, 320, 240), 255, 255, 255, 2, "untextured white quad");
}

TEST_F(SceneDrawTest, SceneWithoutCamerasDrawsNothing) {
  Load(std::string("{\"materials\": [\"white.tga\"], \"objects\": [") + Quad("Q", 0, true) + "]}");
  std::vector<uint32_t> pixels = Draw(0xFF123456u);
  ExpectRgb(At(pixels, 320, 240), 0x12, 0x34, 0x56, 0, "background");
}

}  // namespace

namespace {

// Red: the texture coordinate x of stage 0; green: that of stage 1. Drawn additively in each of
// its two passes at half strength, so the two passes together give the coordinates.
const char* kCoordinateEffect =
    "float4 Probe(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1) : COLOR\n"
    "{\n"
    "    return float4(uv0.x * 0.5, uv1.x * 0.5, 0, 1);\n"
    "}\n"
    "technique T\n"
    "{\n"
    "    pass P0 { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;\n"
    "              PixelShader = compile ps_2_0 Probe(); }\n"
    "    pass P1 { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;\n"
    "              PixelShader = compile ps_2_0 Probe(); }\n"
    "}\n";

class SceneMaterialTest : public SceneDrawTest {
 protected:
  void Write(const char* file, const std::string& text) { std::ofstream(dir_ / file) << text; }
};

TEST_F(SceneMaterialTest, DefinitionsReadTexturesFlagsAndShaderWithTheirMessages) {
  Write("six.xml",
        "<material><texture file=\"white.tga\" glow=\"1\"/><texture file=\"nothere.tga\"/>"
        "<texture/><texture file=\"red.tga\" envmap=\"1\" envmapflat=\"1\"/>"
        "<texture file=\"blue.tga\"/><texture file=\"blue.tga\"/>"
        "<shader file=\"nothere.fx\"/></material>");
  Write("flags.xml",
        "<material><texture file=\"blue.tga\" envmap=\"true\" ENVMAPFLAT=\"1\" envmapflat=\"2\"/>"
        "<shader/></material>");
  Write("empty.xml", "<material/>");
  LogCaptureBegin();
  Load(R"({"materials": ["six.xml", "flags.xml", "empty.xml"]})");
  // The shader cache adds lines of its own about the missing effect; the material's are these.
  std::string log, line;
  std::istringstream lines(LogCaptureEnd());
  while (std::getline(lines, line)) {
    if (line.find("Material") != std::string::npos) log += line + "\n";
  }
  const std::string six = "six.xml", flags = "flags.xml";
  EXPECT_EQ(log, "WAR: Material " + six + " specified more than 4 textures\n" +
                     "ERR: Can't load texture nothere.tga on Material " + six + "\n" +
                     "ERR: Texture file not specified on Material " + six + "\n" +
                     "ERR: Can't load Shader nothere.fx on Material " + six + "\n" +
                     "ERR: Shader file not specified on Material " + flags + "\n");
  ASSERT_EQ(scene_.MaterialIds().size(), 3u);
  auto material = [this](int slot) {
    return dynamic_cast<scene::SceneMaterial*>(
        resources().FindMaterial(scene_.MaterialIds()[slot]));
  };
  scene::SceneMaterial* first = material(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsDefinition());
  EXPECT_EQ(first->TextureCount(), 4);  // failed slots still count
  EXPECT_TRUE(first->Texture(0).Valid());
  EXPECT_FALSE(first->Texture(1).Valid());
  EXPECT_FALSE(first->Texture(2).Valid());
  EXPECT_EQ(first->TextureFlagsOf(0), scene::kTextureGlow);
  EXPECT_EQ(first->TextureFlagsOf(3), scene::kTextureEnvMap | scene::kTextureEnvMapFlat);
  EXPECT_FALSE(first->Shader().Valid());
  // Only the exact value "1" of an exactly spelt attribute sets a bit.
  ASSERT_NE(material(1), nullptr);
  EXPECT_EQ(material(1)->TextureFlagsOf(0), 0);
  ASSERT_NE(material(2), nullptr);
  EXPECT_EQ(material(2)->TextureCount(), 0);
  // The envmap texture makes every object compute both coordinate sets.
  EXPECT_TRUE(scene_.NeedsSphereMap());
  EXPECT_TRUE(scene_.NeedsFlatMap());
  // Unloading gives every texture back.
  int textures = resources().TextureCount();
  scene_.Unload();
  EXPECT_LT(resources().TextureCount(), textures);
}

TEST_F(SceneMaterialTest, ShaderPassesSeeEachSlotsCoordinateSet) {
  Write("probe.fx", kCoordinateEffect);
  Write("probe.xml",
        "<material><texture file=\"white.tga\"/><texture file=\"red.tga\" envmap=\"1\"/>"
        "<shader file=\"probe.fx\"/></material>");
  Load(std::string("{\"materials\": [\"probe.xml\"], \"objects\": [") + Quad("Q", 0, true) + "], " +
       kCamera + "}");
  ASSERT_GE(resources().FindMaterial(scene_.MaterialIds()[0]) ? 0 : -1, 0);
  // Slot 0: the file's coordinates, x from 0 at the left edge to 1 at the right. Slot 1: the
  // sphere map of the normal (0, 0, -1) seen straight on, 0.5 everywhere. Two passes add up.
  std::vector<uint32_t> pixels = Draw(0xFF000000u);
  ExpectRgb(At(pixels, 203, 240), 0, 128, 0, 4, "left edge");
  ExpectRgb(At(pixels, 320, 240), 128, 128, 0, 4, "middle");
  ExpectRgb(At(pixels, 437, 240), 255, 128, 0, 4, "right edge");
  // EnvMap mode takes the sphere map for every slot.
  int32_t envMap = static_cast<int32_t>(scene::RenderMode::kEnvMap);
  scene_.Objects()[0].SetVariable(scene::kRenderMode, &envMap);
  pixels = Draw(0xFF000000u);
  ExpectRgb(At(pixels, 203, 240), 128, 128, 0, 4, "left edge, EnvMap");
}

}  // namespace

namespace {

using SceneBatchTest = SceneMaterialTest;

TEST_F(SceneBatchTest, OneDrawPerMaterialGroupAndPass) {
  Write("probe.fx", kCoordinateEffect);
  Write("twopass.xml", "<material><shader file=\"probe.fx\"/></material>");
  // Faces in slots 0, 2, 1, 2 and 3 (two passes); slot 4 unused.
  Load(R"({"materials": ["white.tga", "red.tga", "blue.tga", "twopass.xml", "white.tga"],
           "objects": [{"name": "B", "faces": [[0, 1, 2, 0], [0, 1, 2, 2], [0, 1, 2, 1],
                                               [0, 1, 2, 2], [0, 1, 2, 3]],
             "frames": [{"time": 0, "vertices": [[0, 0, 0], [0, 1, 0], [1, 0, 0]]}]}], )" +
       std::string(kCamera) + "}");
  const uint64_t before = device().Device()->Stats().draws;
  Draw();
  EXPECT_EQ(device().Device()->Stats().draws - before, 3u + 2u);
  // As point sprites: the whole cloud once per group that has faces, and per pass.
  int32_t sprites = static_cast<int32_t>(scene::RenderMode::kPointSprite);
  scene_.Objects()[0].SetVariable(scene::kRenderMode, &sprites);
  const uint64_t again = device().Device()->Stats().draws;
  Draw();
  EXPECT_EQ(device().Device()->Stats().draws - again, 3u + 2u);
}

}  // namespace
