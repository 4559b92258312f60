// The player's --check on the bundled demo and on a damaged copy of it, and --stats on a small
// performance whose second layer has a many-pass filter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player/configuration.h"
#include "player/player_fixture.h"
#include "player/script_text.h"
#include "support/dumped_frames.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& content,
               std::ios::openmode mode = std::ios::trunc) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << content;
}

std::string Assemble(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(AssembleScript(text, bytes, error)) << error;
  return std::string(bytes.begin(), bytes.end());
}

// Runs the player with `arguments`; returns its exit status and what it printed on stdout.
int RunPlayer(const fs::path& dir, const std::string& arguments, std::string& out) {
  const std::string command = "timeout 300 " + std::string(FERROWANE_BINARY_DIR) +
                              "/ferrowane --log " + (dir / "run.log").string() + " " + arguments +
                              " >" + (dir / "out.txt").string() + " 2>&1";
  const int raw = std::system(command.c_str());
  out = ReadFileBytes(dir / "out.txt");
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The bundled demo, beside the tests in the source tree.
const fs::path kDemo = fs::path(FERROWANE_TEST_DATA).parent_path().parent_path() / "data" / "demo";

using CheckTest = PerformanceDirectory;

TEST_F(CheckTest, TheDemoLoadsWhole) {
  const fs::path demo = dir_ / "demo";
  fs::copy(kDemo, demo, fs::copy_options::recursive);
  std::string out;
  EXPECT_EQ(RunPlayer(dir_, "--check " + demo.string(), out), 0) << out;
  EXPECT_NE(out.find(", 0 problems\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("check: 0 files loaded"), std::string::npos) << out;
}

TEST_F(CheckTest, NamesEveryFileOfADamagedCopy) {
  // The demo with records added to its script that name an FX whose image is missing, a filter
  // file that does not exist and a shader filter whose effect file does not compile.
  const fs::path demo = dir_ / "demo";
  fs::copy(kDemo, demo, fs::copy_options::recursive);
  Configuration config;
  ASSERT_TRUE(ReadConfiguration((demo / "Rivet.xml").c_str(), config));
  ASSERT_TRUE(config.script);
  WriteFile(demo / *config.script,
            Assemble("0 LOAD_FX file=\"lost_image.xml\"\n"
                     "0 CHANGE_FILTER id=0 file=\"no_such_filter.xml\"\n"
                     "0 CHANGE_FILTER id=0 file=\"broken_shader.xml\"\n"),
            std::ios::app);
  WriteFile(demo / "effects" / "lost_image.xml",
            "<layer><effect fxclass=\"FXImage\"><fxfile>lost.png</fxfile></effect></layer>");
  WriteFile(demo / "filters" / "broken_shader.xml",
            "<filter filterclass=\"FilterShader\"><shader>broken.fx</shader></filter>");
  WriteFile(demo / "filters" / "broken.fx",
            "float4 Paint(float2 uv : TEXCOORD0) : COLOR { return float4(uv, 0 1); }\n"
            "technique T { pass P0 { PixelShader = compile ps_2_0 Paint(); } }\n");
  std::string out;
  EXPECT_EQ(RunPlayer(dir_, "--check " + demo.string(), out), 1) << out;
  for (const char* line :
       {"effects/lost_image.xml: FX not loaded: ERR: Can't initialize Image file lost.png\n",
        "filters/no_such_filter.xml: filter definition not read: ",
        "filters/broken_shader.xml: filter not loaded (the plain filter would be used): ERR: Can't "
        "load D3D Effect file broken.fx\n",
        ", 3 problems\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\n" << out;
  }
  // The compiler's own words, with the line, are shown under the filter's line.
  EXPECT_NE(out.find("\n    ERR: broken.fx(1)"), std::string::npos) << out;
}

// One row of the --stats table: label and its six numbers.
struct Row {
  double frames, passes, passesPerFrame, pixelsPerFrame, milliseconds, wallMilliseconds;
};

std::map<std::string, Row> ParseTable(const std::string& out) {
  std::map<std::string, Row> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.size() < 7 || parts.back().find_first_not_of("0123456789.") != std::string::npos)
      continue;
    const size_t n = parts.size();
    std::string label = parts[0];
    for (size_t i = 1; i + 6 < n; ++i) label += " " + parts[i];
    rows[label] = {std::stod(parts[n - 6]), std::stod(parts[n - 5]), std::stod(parts[n - 4]),
                   std::stod(parts[n - 3]), std::stod(parts[n - 2]), std::stod(parts[n - 1])};
  }
  return rows;
}

using StatsTest = PerformanceDirectory;

TEST_F(StatsTest, TheBlurredLayerShowsItsPassesAndPixels) {
  Write("effects/colour.xml", "<layer><effect fxclass=\"FXColor\"></effect></layer>");
  Write("filters/blur.xml", "<filter filterclass=\"FilterBlur\"><name>B</name></filter>");
  Write("Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  WriteFile(dir_ / "show.rvs", Assemble("0 LOAD_FX file=\"colour.xml\"\n"
                                        "0 LOAD_FX file=\"colour.xml\"\n"
                                        "0 PLACE_ON_LAYER layer=0 id=0\n"
                                        "0 PLACE_ON_LAYER layer=1 id=1\n"
                                        "0 CHANGE_FILTER id=1 file=\"blur.xml\"\n"
                                        "10 FADE_OUT_LAYER layer=0\n"));
  std::string out;
  ASSERT_EQ(RunPlayer(dir_, "--headless --fps 25 --frames 12 --stats " + dir_.string(), out), 0)
      << out;
  EXPECT_NE(out.find("stats: 12 frames in "), std::string::npos) << out;
  EXPECT_NE(out.find("stats: drawn at 640x480 (1.00 x 640x480) in frames of 640x480\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.find("GPU/driver time (OpenGL timer queries)") != std::string::npos ||
              out.find("CPU (wall) time") != std::string::npos)
      << out;
  const std::map<std::string, Row> rows = ParseTable(out);
  for (const char* label : {"0", "1", "FXColor", "FilterBasic", "FilterBlur",
                            "all (with clear, overlay)"})
    ASSERT_TRUE(rows.count(label)) << label << "\n" << out;
  const Row& plain = rows.at("0");
  const Row& blurred = rows.at("1");
  // The records at 0 are applied once the clock has passed 0: from the second frame on.
  EXPECT_EQ(plain.frames, 11);
  EXPECT_EQ(blurred.frames, 11);
  EXPECT_EQ(rows.at("all (with clear, overlay)").frames, 12);
  EXPECT_GT(blurred.passesPerFrame, plain.passesPerFrame + 2);
  EXPECT_GT(blurred.pixelsPerFrame, plain.pixelsPerFrame * 2);
  // The same passes every frame; classes and layers count the same sections.
  for (const Row* row : {&plain, &blurred})
    EXPECT_DOUBLE_EQ(row->passes, row->passesPerFrame * row->frames);
  EXPECT_EQ(rows.at("FXColor").frames, 11);
  EXPECT_EQ(rows.at("FilterBlur").frames, 11);
  EXPECT_EQ(rows.at("FXColor").passes + rows.at("FilterBasic").passes +
                rows.at("FilterBlur").passes,
            plain.passes + blurred.passes);
  // The whole frame adds its clear to what the layers did.
  EXPECT_GT(rows.at("all (with clear, overlay)").passes, plain.passes + blurred.passes);
  EXPECT_GT(blurred.milliseconds, 0.0);
}

// The encoder's thread is counted on a line of its own, and only while recording.
TEST_F(StatsTest, RecordingShowsTheEncodersCpuTime) {
  Write("effects/colour.xml", "<layer><effect fxclass=\"FXColor\"></effect></layer>");
  Write("Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  WriteFile(dir_ / "show.rvs", Assemble("0 LOAD_FX file=\"colour.xml\"\n"
                                        "0 PLACE_ON_LAYER layer=0 id=0\n"
                                        "10 FADE_OUT_LAYER layer=0\n"));
  const std::string line = "stats: CPU ms per frame in the video encoder's thread: ";
  std::string out;
  const std::string render = "-y --render " + (dir_ / "out.avi").string();
  ASSERT_EQ(RunPlayer(dir_, "--headless --frames 12 --stats " + render + " " + dir_.string(), out),
            0)
      << out;
  const size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_GE(std::stod(out.substr(at + line.size())), 0.0);
  ASSERT_EQ(RunPlayer(dir_, "--headless --fps 25 --frames 12 --stats " + dir_.string(), out), 0)
      << out;
  EXPECT_EQ(out.find(line), std::string::npos) << out;
}

}  // namespace
