// Linked programs kept as the driver's binaries: a pair linked once is taken from disk when the
// same sources are linked again (as a later start would), draws the same pixels, and a binary
// the driver refuses or a damaged file falls back to linking the sources.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gfx/gfx_fixture.h"
#include "gfx/program_binary_cache.h"

namespace gfx {
namespace {

ProgramSource Vertex() {
  ProgramSource s;
  s.stage = ProgramStage::kVertex;
  s.glsl = R"(#version 330 core
layout(location = 0) in vec4 fw_a_POSITION0;
uniform vec4 fw_vc[2];
uniform vec4 fw_posfixup;
out vec4 fw_v_COLOR0;
void main() {
  gl_Position = vec4(fw_a_POSITION0.xy * fw_vc[0].xy + fw_vc[1].xy, 0.0, 1.0);
  fw_v_COLOR0 = vec4(0.25, 0.5, 0.75, 1.0);
  gl_Position.y = -gl_Position.y;
  gl_Position.xy += fw_posfixup.xy * gl_Position.w;
}
)";
  s.constantRegisterCount = 2;
  s.varyings = {"COLOR0"};
  s.debugName = "binary.vsh";
  return s;
}

ProgramSource Pixel() {
  ProgramSource s;
  s.stage = ProgramStage::kPixel;
  s.glsl = R"(#version 330 core
in vec4 fw_v_COLOR0;
layout(location = 0) out vec4 fw_o_COLOR0;
void main() { fw_o_COLOR0 = fw_v_COLOR0.bgra; }
)";
  s.varyings = {"COLOR0"};
  s.debugName = "binary.psh";
  return s;
}

class ProgramBinaries : public testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    directory_ = std::filesystem::temp_directory_path() /
                 ("fw_program_binaries_" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory_);
    available_ = device().SetProgramBinaryCache(directory_.string());
  }
  void TearDown() override {
    device().SetVertexProgram(nullptr);
    device().SetPixelProgram(nullptr);
    device().SetProgramBinaryCache(DefaultShaderCacheDirectory());
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // Creates the pair anew (new program objects, as a new run would) and draws with it.
  uint32_t DrawWithFreshPrograms() {
    auto vertex = device().CreateProgram(Vertex());
    auto pixel = device().CreateProgram(Pixel());
    EXPECT_NE(vertex, nullptr);
    EXPECT_NE(pixel, nullptr);
    if (!vertex || !pixel) return 0;
    device().SetVertexProgram(vertex.get());
    device().SetPixelProgram(pixel.get());
    const float c[8] = {2.0f / 640, -2.0f / 480, 0, 0, -1, 1, 0, 0};
    device().SetVertexShaderConstantF(0, c, 2);
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    DrawQuad(10, 10, 20, 20);
    device().SetVertexProgram(nullptr);
    device().SetPixelProgram(nullptr);
    return At(ReadBack(), 15, 15);
  }

  std::filesystem::path directory_;
  bool available_ = false;
};

TEST_F(ProgramBinaries, ALaterLinkTakesTheStoredBinary) {
  if (!available_) GTEST_SKIP() << "the driver offers no program binary formats";
  const uint64_t linked = device().Stats().programsLinked;
  const uint64_t loaded = device().Stats().programBinariesLoaded;
  const uint32_t first = DrawWithFreshPrograms();
  EXPECT_EQ(device().Stats().programsLinked, linked + 1);
  EXPECT_NEAR(static_cast<int>((first >> 16) & 0xFF), 191, 1);  // blue and red swapped
  EXPECT_NEAR(static_cast<int>(first & 0xFF), 64, 1);

  EXPECT_EQ(DrawWithFreshPrograms(), first);
  EXPECT_EQ(device().Stats().programsLinked, linked + 1);
  EXPECT_EQ(device().Stats().programBinariesLoaded, loaded + 1);

  // A damaged file is refused by the driver (or by the key check): linked from the sources.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory_)) {
    if (entry.is_regular_file()) {
      std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "damaged";
    }
  }
  EXPECT_EQ(DrawWithFreshPrograms(), first);
  EXPECT_EQ(device().Stats().programsLinked, linked + 2);
}

TEST(ProgramBinaryCacheFiles, KeyedByDriverAndWholeKey) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("fw_program_binary_files_" + std::to_string(::getpid()));
  ProgramBinaryCache cache, otherDriver;
  cache.Open(directory.string(), "vendor\nrenderer\n1.0\n");
  otherDriver.Open(directory.string(), "vendor\nrenderer\n1.1\n");
  cache.Store("pair", 7, {1, 2, 3});
  uint32_t format = 0;
  std::vector<uint8_t> binary;
  ASSERT_TRUE(cache.Load("pair", &format, &binary));
  EXPECT_EQ(format, 7u);
  EXPECT_EQ(binary, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(otherDriver.Load("pair", &format, &binary));
  EXPECT_FALSE(cache.Load("another pair", &format, &binary));
  ProgramBinaryCache off;
  off.Open("", "vendor");
  EXPECT_FALSE(off.Enabled());
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace gfx
