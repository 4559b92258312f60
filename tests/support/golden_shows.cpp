/*
 * Supports golden-frame tests: it builds small performance folders from the demo's effects and
 * filters plus a script for each show, runs the player program on them headless, and compares the
 * dumped frames with reference PNGs. GoldenShows holds the fixed table of shows. WriteGoldenShow
 * turns one show into a folder with its script assembled into show.rvs, and ReplayPerformance runs
 * the player over that folder. LoadPicture, HalfSize and ExpectMatchesReference then read and
 * judge the frames it dumps. Results go under FERROWANE_BINARY_DIR/golden, and references are read
 * from tests/ref in the source tree.
 */
#include "support/golden_shows.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "gfx/image.h"
#include "player/script_text.h"
#include "support/media_probe.h"

namespace fs = std::filesystem;

namespace {

// A pixel counts as differing only when its worst channel is more than this many levels off, so an
// error of exactly 4 still passes.
constexpr int kTolerance = 4;
// Of 76 800 (a 320 x 240 picture): about 0.1 %, the same share of a larger one.
constexpr int kMaxDifferingPixels = 80;
// The picture area the 80-pixel budget is stated for; ExpectMatchesReference scales the budget by
// the actual area over this one.
constexpr int kMaxDifferingOf = 320 * 240;

// The tiles stretched over layer 0 and the rings image at its natural size on layer 1: a
// picture with colour, edges and transparency for the filters to work on (FX ids 0 and 1).
const char* kTilesAndRings =
    "0 LOAD_FX file=\"tiles.xml\"\n"
    "0 LOAD_FX file=\"rings.xml\"\n"
    "0 FX_OBJECT_VARIABLE id=0 class=0 index=0 var=0 value=int:3\n"
    "0 FX_OBJECT_VARIABLE id=1 class=0 index=0 var=1 value=text:\"80\"\n"
    "0 FX_OBJECT_VARIABLE id=1 class=0 index=0 var=2 value=text:\"64\"\n"
    "0 PLACE_ON_LAYER layer=0 id=0\n"
    "0 PLACE_ON_LAYER layer=1 id=1\n";

}  // namespace

// Goes two parent_path steps up from FERROWANE_TEST_DATA, so that path must sit exactly two levels
// below the source root; a trailing separator would change which folder this returns.
fs::path SourceFolder() { return fs::path(FERROWANE_TEST_DATA).parent_path().parent_path(); }

Picture LoadPicture(const fs::path& path) {
  // Anything other than exactly one decoded picture, or a picture whose format is not 8-bit RGB
  // (DecodeVideo leaves rgb empty then), yields an empty Picture, which callers detect through
  // rgb.empty().
  std::vector<DecodedPicture> decoded = DecodeVideo(path.string());
  if (decoded.size() != 1 || decoded[0].rgb.empty()) return {};
  return {decoded[0].width, decoded[0].height, decoded[0].rgb};
}

Picture HalfSize(const Picture& full) {
  // Integer halving drops an odd last row or column: a 5 x 3 input gives 2 x 1, built from its
  // top-left 4 x 2 pixels.
  Picture half{full.width / 2, full.height / 2, {}};
  half.rgb.resize(static_cast<size_t>(half.width) * half.height * 3);
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += full.rgb[(static_cast<size_t>(2 * y + dy) * full.width + 2 * x + dx) * 3 + c];
        // Adding 2 before dividing by 4 rounds to nearest with halves going up: samples 10, 11,
        // 11, 11 give 45 / 4 = 11, 10, 10, 10, 11 give 43 / 4 = 10, and 10, 10, 11, 11 give 44 / 4
        // = 11.
        half.rgb[(static_cast<size_t>(y) * half.width + x) * 3 + c] =
            static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  return half;
}

bool WriteSideBySide(const fs::path& path, const std::vector<const Picture*>& pictures) {
  int width = 0;
  // pictures must hold at least one entry, and its height sets the output height: taller pictures
  // are cut off at the bottom, and shorter ones leave rows of zero bytes that come out as
  // transparent black.
  const int height = pictures[0]->height;
  for (const Picture* p : pictures) width += p->width;
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4, 0);
  int left = 0;
  for (const Picture* p : pictures) {
    for (int y = 0; y < std::min(height, p->height); ++y) {
      for (int x = 0; x < p->width; ++x) {
        const uint8_t* in = &p->rgb[(static_cast<size_t>(y) * p->width + x) * 3];
        uint8_t* out = &bgra[(static_cast<size_t>(y) * width + left + x) * 4];
        // gfx::WritePng is handed BGRA with a stride of width * 4, so R and B swap places here and
        // alpha is set opaque.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
    }
    // Each picture starts at the column where the previous one ended: three 320-wide pictures
    // begin at x = 0, 320 and 640.
    left += p->width;
  }
  return gfx::WritePng(path.string(), bgra.data(), width, height, width * 4);
}

void ExpectMatchesReference(const std::string& name, const Picture& actual) {
  const fs::path output = fs::path(FERROWANE_BINARY_DIR) / "golden";
  fs::create_directories(output / "actual");
  const fs::path sideBySide = output / (name + "_diff.png");
  // Removed first, so a passing run never leaves a difference picture from an earlier failure
  // beside the fresh actual one.
  fs::remove(sideBySide);  // from an earlier run
  // The actual frame is written before the reference is looked at, so it exists even when the
  // reference is missing and the update script can copy it into tests/ref.
  ASSERT_TRUE(WriteSideBySide(output / "actual" / (name + ".png"), {&actual}));
  const fs::path referencePath = SourceFolder() / "tests" / "ref" / (name + ".png");
  const Picture expected = LoadPicture(referencePath);
  // A reference that is missing or not 8-bit RGB comes back empty; this records a non-fatal
  // failure and skips the comparison.
  if (expected.rgb.empty()) {
    ADD_FAILURE() << name << ": no reference " << referencePath
                  << " (scripts/update-golden-frames.sh makes it from " << output / "actual"
                  << ")";
    return;
  }
  // ASSERT_ in a void function returns on failure, so the loop below indexes both buffers with the
  // same offsets only once the sizes are known to match.
  ASSERT_EQ(expected.width, actual.width) << name;
  ASSERT_EQ(expected.height, actual.height) << name;
  Picture difference{actual.width, actual.height, std::vector<uint8_t>(actual.rgb.size(), 0)};
  int differing = 0, largest = 0;
  // Steps one pixel (three bytes) at a time; worst becomes the largest channel difference of that
  // pixel.
  for (size_t i = 0; i < actual.rgb.size(); i += 3) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int(actual.rgb[i + c]) - int(expected.rgb[i + c]));
      worst = std::max(worst, d);
      // Differences are scaled by 8 so that small ones show, saturating at 255 from a difference
      // of 32 on: a difference of 3 shows as 24.
      difference.rgb[i + c] = static_cast<uint8_t>(std::min(255, d * 8));  // made visible
    }
    largest = std::max(largest, worst);
    if (worst > kTolerance) {
      ++differing;
      // Red is forced to full, while green and blue keep their scaled differences.
      difference.rgb[i] = 255;  // pixels out of tolerance in red
    }
  }
  // The budget grows with area but never drops below 80: 640 x 480 gives 307 200 * 80 / 76 800 =
  // 320 pixels, while 160 x 120 would give 20 and is raised to 80.
  const long allowed =
      std::max<long>(kMaxDifferingPixels, static_cast<long>(actual.width) * actual.height *
                                              kMaxDifferingPixels / kMaxDifferingOf);
  if (differing > allowed) {
    // Expected, actual and difference, left to right, cut to the expected picture's height.
    WriteSideBySide(sideBySide, {&expected, &actual, &difference});
    ADD_FAILURE() << name << ": " << differing << " pixels differ by more than " << kTolerance
                  << " levels (largest difference " << largest
                  << "); expected | actual | difference: " << sideBySide;
  }
}

bool ReplayPerformance(const fs::path& show, int fps, const std::string& options,
                       const fs::path& dump) {
  // The player binary is taken from FERROWANE_BINARY_DIR, and options is pasted in verbatim
  // between --fps and --dump-frames, so it can carry several flags; the log lands beside the dump
  // folder as DUMP.log.
  const std::string command = std::string(FERROWANE_BINARY_DIR) +
                              "/ferrowane --headless --quiet --fps " + std::to_string(fps) + " " +
                              options + " --dump-frames " + dump.string() + " --log " +
                              dump.string() + ".log " + show.string();
  // On POSIX std::system returns a wait status; a player killed by a signal fails WIFEXITED and
  // counts as a failure, as does any non-zero exit code.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::vector<GoldenShow>& GoldenShows() {
  // Built once, on the first call, and kept for the life of the program, so references returned
  // here and by GoldenShowNamed stay valid. Each entry holds a name, overTilesAndRings, a script
  // and the frames checked at 10 per second. In blend, for example, the mode switches at 0.75 s
  // and then every 0.2 s; frame 6 (0.6 s) comes before the first switch and frame 8 (0.8 s) after
  // it, so each checked frame falls between two switches.
  static const std::vector<GoldenShow> shows = {
      {"colour",
       false,
       "0 LOAD_FX file=\"sky.xml\"\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.5\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0\n"
       "0 PLACE_ON_LAYER layer=0 id=0\n",
       {5}},
      {"image",
       true,
       "0 FX_OBJECT_VARIABLE id=1 class=0 index=0 var=3 value=text:\"150\"\n",
       {4, 9}},
      {"screen",
       true,
       "0 LOAD_FX file=\"screen.xml\"\n"
       "0 PLACE_ON_LAYER layer=7 id=2\n"
       "0 FX_OBJECT_VARIABLE id=2 class=-1 index=0 var=2 value=hex:01000000\n"
       "0 FX_OBJECT_VARIABLE id=2 class=-1 index=0 var=3 value=float:0.6\n"
       "0.55 FX_OBJECT_VARIABLE id=2 class=-1 index=0 var=2 value=hex:00000000\n"
       "0.55 FX_OBJECT_VARIABLE id=2 class=-1 index=0 var=0 value=hex:01000000\n",
       {5, 9}},
      {"video",
       false,
       "0 LOAD_FX file=\"clip.xml\"\n"
       "0 PLACE_ON_LAYER layer=0 id=0\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.5\n"
       "0.45 FX_SPEED id=0 speed=-2\n",
       {4, 9}},
      {"cubes",
       false,
       "0 LOAD_FX file=\"cubes.xml\"\n"
       "0 PLACE_ON_LAYER layer=0 id=0\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.6\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0.3\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=3 value=float:0.95\n",
       {5}},
      {"scene",
       false,
       "0 LOAD_FX file=\"world.xml\"\n"
       "0 PLACE_ON_LAYER layer=0 id=0\n"
       "0 WAVE_LEVELS levels=255,255,0,0,0,0\n"
       "0 FX_OBJECT_VARIABLE id=0 class=0 index=0 var=3 value=int:1\n"
       "0 FX_OBJECT_VARIABLE id=0 class=0 index=1 var=2 value=text:\"1\"\n"
       "0 FX_OBJECT_VARIABLE id=0 class=0 index=1 var=1 value=hex:01000000\n"
       "0 FX_OBJECT_VARIABLE id=0 class=1 index=0 var=0 value=float:1.8\n"
       "0.95 FX_COMMAND id=0 name=\"Close\"\n",
       {6, 12}},
      // The rings over a blue colour in each of the seven blend modes, 0.2 s apart.
      {"blend",
       false,
       "0 LOAD_FX file=\"sky.xml\"\n"
       "0 LOAD_FX file=\"rings.xml\"\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=0 value=float:0.1\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.3\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0.7\n"
       "0 FX_OBJECT_VARIABLE id=1 class=0 index=0 var=0 value=int:3\n"
       "0 PLACE_ON_LAYER layer=0 id=0\n"
       "0 PLACE_ON_LAYER layer=1 id=1\n"
       "0.75 FX_BLEND_MODE id=1 mode=1\n"
       "0.95 FX_BLEND_MODE id=1 mode=2\n"
       "1.15 FX_BLEND_MODE id=1 mode=3\n"
       "1.35 FX_BLEND_MODE id=1 mode=4\n"
       "1.55 FX_BLEND_MODE id=1 mode=5\n"
       "1.75 FX_BLEND_MODE id=1 mode=6\n",
       {6, 8, 10, 12, 14, 16, 18}},
      {"shader",
       false,
       "0 LOAD_FX file=\"sky.xml\"\n"
       "0 CHANGE_FILTER id=0 file=\"waves.xml\"\n"
       "0 PLACE_ON_LAYER layer=0 id=0\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=0 value=float:0.2\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.1\n"
       "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0.4\n"
       "0 WAVE_LEVELS levels=200,255,0,128,0,0\n"
       "0 FILTER_VARIABLE id=0 var=1 value=float:1\n"
       "0 FILTER_VARIABLE id=0 var=2 value=float:0.3\n",
       {5}},
      {"glow",
       true,
       "0 CHANGE_FILTER id=1 file=\"glow.xml\"\n"
       "0.55 FILTER_VARIABLE id=1 var=0 value=int:0\n",
       {5, 9}},
      {"blur",
       true,
       "0 CHANGE_FILTER id=1 file=\"blur.xml\"\n"
       "0 FILTER_VARIABLE id=1 var=0 value=int:0\n"
       "0 FILTER_VARIABLE id=1 var=2 value=float:1\n"
       "0.45 FILTER_VARIABLE id=1 var=0 value=int:1\n"
       "0.95 FILTER_VARIABLE id=1 var=0 value=int:2\n",
       {4, 9, 13}},
      {"pixelate",
       true,
       "0 CHANGE_FILTER id=1 file=\"pixelate.xml\"\n"
       "0 FILTER_VARIABLE id=1 var=1 value=float:0.7\n",
       {5}},
      {"scanner", true, "0 CHANGE_FILTER id=0 file=\"scanner.xml\"\n", {5}},
      {"rgb",
       true,
       "0 CHANGE_FILTER id=1 file=\"rgb.xml\"\n"
       "0 FILTER_VARIABLE id=1 var=0 value=float:1\n"
       "0 FILTER_VARIABLE id=1 var=1 value=float:0.5\n"
       "0 FILTER_VARIABLE id=1 var=2 value=float:0.5\n",
       {5}},
  };
  return shows;
}

// googletest calls this to print a parameter, so test output names the show instead of dumping its
// bytes.
void PrintTo(const GoldenShow& show, std::ostream* out) { *out << show.name; }

const GoldenShow& GoldenShowNamed(const std::string& name) {
  for (const GoldenShow& show : GoldenShows())
    if (name == show.name) return show;
  // The failure is non-fatal; the front entry is returned so that the caller still gets a valid
  // reference and the test can go on.
  ADD_FAILURE() << "no golden show " << name;
  return GoldenShows().front();
}

void WriteGoldenShow(const GoldenShow& show, const fs::path& root, const std::string& extraScript,
                     const std::string& configuration) {
  // Emptied first, so files from an earlier show or run cannot remain, and the copies below do not
  // run into existing files.
  fs::remove_all(root);
  fs::create_directories(root);
  const fs::path demo = SourceFolder() / "data" / "demo";
  // Effects and filters are copied into the folder, so data/demo itself is never written to.
  fs::copy(demo / "effects", root / "effects", fs::copy_options::recursive);
  fs::copy(demo / "filters", root / "filters", fs::copy_options::recursive);
  // Rivet.xml names show.rvs as the script, the file written at the end; configuration is inserted
  // raw inside the root element.
  std::ofstream(root / "Rivet.xml")
      << "<rivet><script>show.rvs</script>" << configuration << "</rivet>\n";
  // The last record keeps the replay running past the frames checked.
  const std::string script = std::string(show.overTilesAndRings ? kTilesAndRings : "") +
                             show.script + extraScript + "5 WAVE_LEVELS levels=0,0,0,0,0,0\n";
  std::vector<uint8_t> bytes;
  std::string error;
  // Assembles the text form into binary records. On failure the message is recorded as a non-fatal
  // failure, and show.rvs is still written from bytes.
  EXPECT_TRUE(AssembleScript(script, bytes, error)) << error;
  // Opened in binary mode so that newline translation cannot alter the assembled bytes.
  std::ofstream(root / "show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
