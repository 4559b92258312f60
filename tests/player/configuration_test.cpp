#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "player/configuration.h"

namespace fs = std::filesystem;

namespace {

Configuration ReadText(const std::string& text, bool expectFound) {
  fs::path path = fs::temp_directory_path() / ("ferrowane_rivet_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(path) << text;
  Configuration config;
  EXPECT_EQ(ReadConfiguration(path.string().c_str(), config), expectFound) << text;
  fs::remove(path);
  return config;
}

TEST(Configuration, ReadsAllSevenKeys) {
  Configuration config = ReadText(
      "<?xml version=\"1.0\"?>\n<rivet><script>show.rvs</script><music>track.ogg</music>"
      "<avi>out.avi</avi><avifps>30</avifps><fps>1</fps><time>2</time><start>2.5</start></rivet>",
      true);
  EXPECT_EQ(config.script, "show.rvs");
  EXPECT_EQ(config.music, "track.ogg");
  EXPECT_EQ(config.avi, "out.avi");
  EXPECT_EQ(config.avifps, 30);
  EXPECT_EQ(config.fps, 1);
  EXPECT_EQ(config.time, 2);
  EXPECT_FLOAT_EQ(config.start, 2.5f);
}

TEST(Configuration, DefaultsAndUnusableFiles) {
  Configuration config = ReadText("<rivet><script>a.rvs</script><start>-1.5</start><fps/></rivet>", true);
  EXPECT_EQ(config.script, "a.rvs");
  EXPECT_FALSE(config.music.has_value());
  EXPECT_FALSE(config.avi.has_value());
  EXPECT_EQ(config.avifps, 0);
  EXPECT_EQ(config.fps, 0);
  EXPECT_FLOAT_EQ(config.start, -1.5f);

  // Settings are child elements only; element names are case-sensitive.
  config = ReadText("<rivet script=\"x.rvs\"><Script>y.rvs</Script></rivet>", true);
  EXPECT_FALSE(config.script.has_value());

  ReadText("<config><script>a.rvs</script></config>", false);
  ReadText("<rivet><script>a.rvs</script>", false);
  Configuration missing;
  EXPECT_FALSE(ReadConfiguration("/nonexistent/Rivet.xml", missing));
}

}  // namespace
