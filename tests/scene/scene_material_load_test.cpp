// Reading material files that are no usable definition: nothing is kept from them, and at most
// one line names the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/log.h"
#include "scene/scene_material.h"

namespace {

namespace fs = std::filesystem;

TEST(SceneMaterialLoadTest, DamagedDefinitionsAreTakenAsImageNames) {
  const fs::path dir = fs::path(::testing::TempDir()) / "ferrowane_material_load";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder.xml");
  auto write = [&dir](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<material>";
  struct Case {
    std::string path;
    const char* line;  // the one line Load writes, or null for none
  };
  const Case cases[] = {
      // Nesting this deep exhausted the parser's stack.
      {write("deep.xml", deep), "nests elements deeper than 98 levels"},
      {(dir / "folder.xml").string(), nullptr},
      {write("cut.xml", "<material><texture file=\"a.png\"/>"), nullptr},
      {write("empty.xml", ""), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    scene::SceneMaterial material;
    LogCaptureBegin();
    EXPECT_TRUE(material.Load(c.path.c_str()));
    const std::string log = LogCaptureEnd();
    EXPECT_FALSE(material.IsDefinition());
    EXPECT_EQ(material.TextureCount(), 1);
    EXPECT_FALSE(material.Shader().Valid());
    if (c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
      EXPECT_NE(log.find(c.path), std::string::npos) << log;
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
