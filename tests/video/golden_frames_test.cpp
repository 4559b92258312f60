// Golden frames: chosen frames of whole performances, replayed by the player program headless,
// compared with reference pictures kept under tests/ref. One small performance per FX class and
// per filter class, built from the bundled demo's content, and the demo itself.
//
// Frames are compared at half size (each 2 x 2 block averaged, 320 x 240), which keeps the
// references small and still shows a wrong colour, shape or position. A pixel differs when one
// of its channels is more than kTolerance levels away; a frame matches when at most
// kMaxDifferingPixels differ (the rasteriser may round an edge differently on another CPU).
//
// The test writes every frame it checked into FERROWANE_BINARY_DIR/golden/actual/NAME.png and,
// on a mismatch, expected | actual | difference side by side into golden/NAME_diff.png. It never
// writes into tests/ref: scripts/update-golden-frames.sh copies golden/actual there when a change
// of the pictures is intended.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "player/script_text.h"
#include "support/media_probe.h"
#include "video/clip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 4;
constexpr int kMaxDifferingPixels = 80;  // of 76800: about 0.1 %

const fs::path kSource = fs::path(FERROWANE_TEST_DATA).parent_path().parent_path();
const fs::path kReferences = kSource / "tests" / "ref";
const fs::path kOutput = fs::path(FERROWANE_BINARY_DIR) / "golden";

// A half-size picture: R, G, B per pixel, rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture Load(const fs::path& path) {
  std::vector<DecodedPicture> decoded = DecodeVideo(path.string());
  if (decoded.size() != 1 || decoded[0].rgb.empty()) return {};
  return {decoded[0].width, decoded[0].height, decoded[0].rgb};
}

Picture HalfSize(const Picture& full) {
  Picture half{full.width / 2, full.height / 2, {}};
  half.rgb.resize(static_cast<size_t>(half.width) * half.height * 3);
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx)
            sum += full.rgb[(static_cast<size_t>(2 * y + dy) * full.width + 2 * x + dx) * 3 + c];
        half.rgb[(static_cast<size_t>(y) * half.width + x) * 3 + c] =
            static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  return half;
}

// Writes pictures of equal height side by side.
bool WriteSideBySide(const fs::path& path, const std::vector<const Picture*>& pictures) {
  int width = 0;
  const int height = pictures[0]->height;
  for (const Picture* p : pictures) width += p->width;
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4, 0);
  int left = 0;
  for (const Picture* p : pictures) {
    for (int y = 0; y < std::min(height, p->height); ++y) {
      for (int x = 0; x < p->width; ++x) {
        const uint8_t* in = &p->rgb[(static_cast<size_t>(y) * p->width + x) * 3];
        uint8_t* out = &bgra[(static_cast<size_t>(y) * width + left + x) * 4];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = 255;
      }
    }
    left += p->width;
  }
  return gfx::WritePng(path.string(), bgra.data(), width, height, width * 4);
}

// Compares `actual` with the reference NAME.png; records a failure naming the side-by-side file.
void ExpectMatchesReference(const std::string& name, const Picture& actual) {
  fs::create_directories(kOutput / "actual");
  const fs::path sideBySide = kOutput / (name + "_diff.png");
  fs::remove(sideBySide);  // from an earlier run
  ASSERT_TRUE(WriteSideBySide(kOutput / "actual" / (name + ".png"), {&actual}));
  const fs::path referencePath = kReferences / (name + ".png");
  const Picture expected = Load(referencePath);
  if (expected.rgb.empty()) {
    ADD_FAILURE() << name << ": no reference " << referencePath
                  << " (scripts/update-golden-frames.sh makes it from " << kOutput / "actual"
                  << ")";
    return;
  }
  ASSERT_EQ(expected.width, actual.width) << name;
  ASSERT_EQ(expected.height, actual.height) << name;
  Picture difference{actual.width, actual.height, std::vector<uint8_t>(actual.rgb.size(), 0)};
  int differing = 0, largest = 0;
  for (size_t i = 0; i < actual.rgb.size(); i += 3) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int(actual.rgb[i + c]) - int(expected.rgb[i + c]));
      worst = std::max(worst, d);
      difference.rgb[i + c] = static_cast<uint8_t>(std::min(255, d * 8));  // made visible
    }
    largest = std::max(largest, worst);
    if (worst > kTolerance) {
      ++differing;
      difference.rgb[i] = 255;  // pixels out of tolerance in red
    }
  }
  if (differing > kMaxDifferingPixels) {
    WriteSideBySide(sideBySide, {&expected, &actual, &difference});
    ADD_FAILURE() << name << ": " << differing << " pixels differ by more than " << kTolerance
                  << " levels (largest difference " << largest
                  << "); expected | actual | difference: " << sideBySide;
  }
}

// Replays `show` at `fps` for `frames` frames, dumping them into `dump`; true on exit status 0.
// Replays `show` at `fps` into `dump` (frame_NNNNNN.png, numbered by performance frame), with
// `options` (the frames to replay).
bool Replay(const fs::path& show, int fps, const std::string& options, const fs::path& dump) {
  const std::string command = std::string(FERROWANE_BINARY_DIR) +
                              "/ferrowane --headless --quiet --fps " + std::to_string(fps) + " " +
                              options + " --dump-frames " + dump.string() + " --log " +
                              dump.string() + ".log " + show.string();
  const int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Replay(const fs::path& show, int fps, int frames, const fs::path& dump) {
  return Replay(show, fps, "--frames " + std::to_string(frames), dump);
}

fs::path DumpedFrameFile(const fs::path& dump, int frame) {
  char file[32];
  std::snprintf(file, sizeof(file), "frame_%06d.png", frame);
  return dump / file;
}

Picture DumpedFrame(const fs::path& dump, int frame) { return Load(DumpedFrameFile(dump, frame)); }

// The largest channel difference between two frames of equal size; 256 when they cannot be
// compared.
int LargestDifference(const Picture& a, const Picture& b) {
  if (a.rgb.empty() || a.width != b.width || a.height != b.height) return 256;
  int largest = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i)
    largest = std::max(largest, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return largest;
}

// Replays frames 0..to of `show` into TempPath("seek_whole_" + name).
fs::path ReplayWhole(const std::string& name, const fs::path& show, int fps, int to) {
  const fs::path whole = TempPath("seek_whole_" + name);
  fs::remove_all(whole);
  EXPECT_TRUE(Replay(show, fps, "--to " + std::to_string(to + 1) + "f", whole)) << name;
  return whole;
}

// Replays frames [from, to] of `show` with --from and compares each with the same frame of the
// whole replay in `whole`; returns the largest difference seen.
int SeekDifference(const std::string& name, const fs::path& show, int fps, int from, int to,
                   const fs::path& whole, const std::string& extra = "") {
  const fs::path part = TempPath("seek_part_" + name);
  fs::remove_all(part);
  EXPECT_TRUE(Replay(
      show, fps, "--from " + std::to_string(from) + "f --to " + std::to_string(to + 1) + "f " + extra,
      part))
      << name << ": see " << part << ".log";
  EXPECT_FALSE(fs::exists(part / "frame_000000.png")) << name << ": frames before --from written";
  int largest = 0;
  for (int frame = from; frame <= to; ++frame) {
    largest =
        std::max(largest, LargestDifference(DumpedFrame(whole, frame), DumpedFrame(part, frame)));
  }
  EXPECT_FALSE(fs::exists(DumpedFrameFile(part, to + 1))) << name << ": frames after --to written";
  EXPECT_TRUE(fs::exists(DumpedFrameFile(part, to))) << name;
  fs::remove_all(part);
  return largest;
}

void CheckFrames(const std::string& name, const fs::path& show, int fps,
                 const std::vector<int>& frames) {
  const fs::path dump = TempPath("golden_" + name);
  fs::remove_all(dump);
  ASSERT_TRUE(Replay(show, fps, frames.back() + 1, dump)) << name << ": see " << dump << ".log";
  std::ifstream logFile(dump.string() + ".log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_EQ(log.find("ERR"), std::string::npos) << name << ":\n" << log;
  for (int frame : frames) {
    char file[32];
    std::snprintf(file, sizeof(file), "frame_%06d.png", frame);
    const Picture full = Load(dump / file);
    ASSERT_EQ(full.width, 640) << name << ": no frame " << frame;
    ExpectMatchesReference(name + "_" + std::to_string(frame), HalfSize(full));
  }
  fs::remove_all(dump);
}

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

// One small performance: the demo's effects, filters and content with a script of its own.
struct Show {
  const char* name;
  bool overTilesAndRings;  // the script follows kTilesAndRings
  const char* script;
  std::vector<int> frames;  // checked, at 10 frames per second
};

const Show kShows[] = {
    {"colour",
     false,
     "0 LOAD_FX file=\"sky.xml\"\n"
     "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=1 value=float:0.5\n"
     "0 FX_OBJECT_VARIABLE id=0 class=-1 index=0 var=2 value=float:0\n"
     "0 PLACE_ON_LAYER layer=0 id=0\n",
     {5}},
    {"image", true, "0 FX_OBJECT_VARIABLE id=1 class=0 index=0 var=3 value=text:\"150\"\n", {4, 9}},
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

void PrintTo(const Show& show, std::ostream* out) { *out << show.name; }

class GoldenFrames : public ::testing::TestWithParam<Show> {};

// Writes the show's performance folder: the demo's content and the show's script.
fs::path WriteShow(const Show& show, const std::string& extraScript = "") {
  const fs::path root = TempPath(std::string("golden_show_") + show.name);
  fs::remove_all(root);
  fs::create_directories(root);
  fs::copy(kSource / "data" / "demo" / "effects", root / "effects", fs::copy_options::recursive);
  fs::copy(kSource / "data" / "demo" / "filters", root / "filters", fs::copy_options::recursive);
  std::ofstream(root / "Rivet.xml") << "<rivet><script>show.rvs</script></rivet>\n";
  // The last record keeps the replay running past the frames checked.
  const std::string script = std::string(show.overTilesAndRings ? kTilesAndRings : "") +
                             show.script + extraScript + "5 WAVE_LEVELS levels=0,0,0,0,0,0\n";
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(AssembleScript(script, bytes, error)) << error;
  std::ofstream(root / "show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return root;
}

TEST_P(GoldenFrames, ChosenFramesMatchTheirReferences) {
  const Show& show = GetParam();
  const fs::path root = WriteShow(show);
  CheckFrames(show.name, root, 10, show.frames);
  fs::remove_all(root);
}

// No class of these shows draws over its earlier pictures: a replay that starts in the middle
// shows the very frames a whole replay shows, byte for byte.
TEST_P(GoldenFrames, FramesFromTheMiddleEqualTheWholeReplay) {
  const Show& show = GetParam();
  const fs::path root = WriteShow(show);
  const int last = show.frames.back();
  const fs::path whole = ReplayWhole(show.name, root, 10, last);
  EXPECT_EQ(SeekDifference(show.name, root, 10, std::max(1, last - 3), last, whole), 0)
      << show.name;
  fs::remove_all(whole);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Classes, GoldenFrames, ::testing::ValuesIn(kShows),
                         [](const ::testing::TestParamInfo<Show>& info) {
                           return std::string(info.param.name);
                         });

// The bundled demo at one frame per second: a frame from each of its sections.
TEST(GoldenFramesDemo, ChosenFramesMatchTheirReferences) {
  CheckFrames("demo", kSource / "data" / "demo", 1, {6, 11, 20, 27, 35, 44, 50, 58, 62, 68});
}

// The demo's sections, entered in the middle of crossfades and fade-outs (17.5 s the clip
// fading in over the tiles, 26.2 s a layer fading out, 34.2 s another, 58.2 s the screen layer
// with a layer fading out under it), at 5 frames per second: byte for byte the whole replay's.
TEST(GoldenFramesDemo, FramesFromTheMiddleEqualTheWholeReplay) {
  const fs::path demo = kSource / "data" / "demo";
  const fs::path whole = ReplayWhole("demo", demo, 5, 293);
  for (const int from : {87, 131, 171, 291}) {
    EXPECT_EQ(SeekDifference("demo_" + std::to_string(from), demo, 5, from, from + 2, whole), 0)
        << "from frame " << from;
  }
  fs::remove_all(whole);
}

}  // namespace
