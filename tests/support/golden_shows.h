#pragma once
// The golden-frame performances: one small performance per FX class and per filter class, built
// from the bundled demo's content with a script of its own, replayed by the player program; the
// pictures they give, read back as RGB; and the reference pictures under tests/ref they are
// compared with (written into FERROWANE_BINARY_DIR/golden, copied into tests/ref only by
// scripts/update-golden-frames.sh).

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// The source tree (the folder holding data/ and tests/).
std::filesystem::path SourceFolder();

// A picture: R, G, B per pixel, rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A PNG file (or any single picture FFmpeg decodes to 8-bit RGB); empty when it cannot be read.
Picture LoadPicture(const std::filesystem::path& path);
// Each 2 x 2 block averaged, rounded.
Picture HalfSize(const Picture& full);
// Writes pictures side by side as a PNG file, on the height of the first.
bool WriteSideBySide(const std::filesystem::path& path,
                     const std::vector<const Picture*>& pictures);

// Compares `actual` with the reference tests/ref/NAME.png: a pixel differs when one of its
// channels is more than 4 levels away, and at most 80 pixels in 76 800 (about 0.1 %, the same
// share at any size) may differ. Writes `actual` into golden/actual/NAME.png and, on a mismatch,
// expected | actual | difference into golden/NAME_diff.png; records a failure naming it.
void ExpectMatchesReference(const std::string& name, const Picture& actual);

// Replays the performance folder `show` headless at `fps` with `options` (the frames to replay,
// a size), dumping every frame into `dump` (frame_NNNNNN.png, numbered by performance frame) and
// the log into DUMP.log; true on exit status 0.
bool ReplayPerformance(const std::filesystem::path& show, int fps, const std::string& options,
                       const std::filesystem::path& dump);

// One small performance: the demo's effects, filters and content with a script of its own.
struct GoldenShow {
  const char* name;
  bool overTilesAndRings;   // the script follows the tiles and rings (FX ids 0 and 1)
  const char* script;       // in the script tool's text form
  std::vector<int> frames;  // checked, at 10 frames per second
};

// Names a show in a parametrised test's messages.
void PrintTo(const GoldenShow& show, std::ostream* out);

// The golden-frame performances, one per FX class and per filter class.
const std::vector<GoldenShow>& GoldenShows();
// The show of that name; fails the test (and returns the first) when there is none.
const GoldenShow& GoldenShowNamed(const std::string& name);

// Writes the show's performance folder at `root` (emptied first): the demo's effects and
// filters, Rivet.xml with `configuration` inside its <rivet> element, and the show's script with
// `extraScript` after it. The replay runs on past the frames checked.
void WriteGoldenShow(const GoldenShow& show, const std::filesystem::path& root,
                     const std::string& extraScript = "", const std::string& configuration = "");
