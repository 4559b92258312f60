/*
 * Tests ReadConfiguration by writing XML text to a temporary file, reading it into a Configuration
 * and checking the fields, the return value, the logged replacement lines and the optional reason
 * string. ReadText writes, reads and removes the file on each call, so the cases do not see each
 * other's files. Absent keys stay empty or zero. Only child elements with the exact name count. A
 * wrong root or an unclosed document reads as not found. An avifps or start no performance can use
 * is replaced with a logged line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/log.h"
#include "player/configuration.h"

namespace fs = std::filesystem;

namespace {

Configuration ReadText(const std::string& text, bool expectFound) {
  // The process id in the name keeps two test processes running at once from writing the same
  // file.
  fs::path path = fs::temp_directory_path() / ("ferrowane_rivet_" + std::to_string(::getpid()) + ".xml");
  std::ofstream(path) << text;
  Configuration config;
  // The document text goes with a failure so that it shows which input read wrongly.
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
  // The empty fps element leaves fps at 0, and a negative start of -1.5 is kept as it is.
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

  // A root other than rivet, and a rivet element never closed, both read as not found.
  ReadText("<config><script>a.rvs</script></config>", false);
  ReadText("<rivet><script>a.rvs</script>", false);
  Configuration missing;
  EXPECT_FALSE(ReadConfiguration("/nonexistent/Rivet.xml", missing));
}

// Values no performance can use are replaced, each with one line saying so; an absent rate is
// the default and says nothing.
TEST(Configuration, UnusableRatesAndOffsetsAreReplaced) {
  // Each case puts settings between the script element and the closing tag, then gives the avifps
  // and start expected afterwards and the exact text the log must receive, empty when nothing is
  // said.
  struct Case {
    const char* settings;
    int avifps;
    float start;
    const char* logged;
  } cases[] = {
      {"", 0, 0.0f, ""},
      {"<avifps>1</avifps><start>-86400</start>", 1, -86400.0f, ""},
      {"<avifps>1000</avifps>", 1000, 0.0f, ""},
      {"<avifps>1001</avifps>", 25, 0.0f, "INF: avifps 1001 is outside 1-1000, recording at 25\n"},
      {"<avifps>0</avifps>", 25, 0.0f, "INF: avifps 0 is outside 1-1000, recording at 25\n"},
      {"<avifps>-3</avifps>", 25, 0.0f, "INF: avifps -3 is outside 1-1000, recording at 25\n"},
      {"<avifps>99999999999999999999</avifps>", 25, 0.0f,
       "INF: avifps 99999999999999999999 is outside 1-1000, recording at 25\n"},
      {"<start>nan</start>", 0, 0.0f, "INF: start nan is not a usable offset, starting at 0\n"},
      {"<start>1e39</start>", 0, 0.0f, "INF: start 1e39 is not a usable offset, starting at 0\n"},
      {"<start>-90000</start>", 0, 0.0f,
       "INF: start -90000 is not a usable offset, starting at 0\n"},
  };
  for (const Case& c : cases) {
    // Capture starts before the read, so LogCaptureEnd returns only this case's lines; 1000 is
    // kept while 1001 gives 25, and -86400 is kept while -90000 gives 0.
    LogCaptureBegin();
    Configuration config =
        ReadText(std::string("<rivet><script>a.rvs</script>") + c.settings + "</rivet>", true);
    EXPECT_EQ(LogCaptureEnd(), c.logged) << c.settings;
    EXPECT_EQ(config.avifps, c.avifps) << c.settings;
    EXPECT_FLOAT_EQ(config.start, c.start) << c.settings;
  }
}

// Why an existing file could not be used; nothing for a missing one, the normal fallback.
TEST(Configuration, SaysWhyAFileCannotBeUsed) {
  fs::path dir = fs::temp_directory_path() / ("ferrowane_rivet_dir_" + std::to_string(::getpid()));
  // A directory named Rivet.xml makes the path exist without being a regular file.
  fs::create_directories(dir / "Rivet.xml");
  Configuration config;
  // The reason starts non-empty so the absent-file call is seen to clear it to an empty string,
  // not leave it alone.
  std::string reason = "stale";
  EXPECT_FALSE(ReadConfiguration((dir / "Rivet.xml").string().c_str(), config, &reason));
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_FALSE(ReadConfiguration((dir / "absent.xml").string().c_str(), config, &reason));
  EXPECT_EQ(reason, "");
  fs::remove_all(dir);
  // The directory is gone by now, so the same stem with .xml is free to hold a document with the
  // wrong root.
  std::ofstream(dir.string() + ".xml") << "<config/>";
  EXPECT_FALSE(ReadConfiguration((dir.string() + ".xml").c_str(), config, &reason));
  EXPECT_EQ(reason, "no top-level rivet element");
  fs::remove(dir.string() + ".xml");
}

}  // namespace
