// The player program on damaged, misnamed, missing and absurd input: it must end by itself
// without a crash, say in the log what it could not use, tell by its exit status whether the
// run was complete, and leave any video it was writing finished, with every frame it wrote.
//
// A case runs in a fresh copy of its folder under tests/bad (when there is one): `show.txt`
// there is assembled into `show.rvs` and every `*.scn.json` scene description is built into its
// scene file; the case's own set-up then adds what is too big, binary or damaged to keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/script_text.h"
#include "scene/scene_description.h"
#include "scene/scene_file.h"
#include "support/dumped_frames.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<uint8_t> Assemble(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(AssembleScript(text, bytes, error)) << error;
  return bytes;
}

void WriteScript(const fs::path& dir, const std::string& text,
                 const std::string& rivet = "<rivet><script>show.rvs</script></rivet>") {
  const std::vector<uint8_t> bytes = Assemble(text);
  WriteFile(dir / "show.rvs", std::string(bytes.begin(), bytes.end()));
  if (!rivet.empty()) WriteFile(dir / "Rivet.xml", rivet);
}

// Bytes from a fixed linear congruential sequence: the same "random" file on every run.
std::string NoiseBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

std::string Nested(int depth) {
  std::string text = "<layer><effect fxclass=\"FXColor\">";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</effect></layer>";
}

// Drops the last `count` bytes of a file.
void CutShort(const fs::path& path, size_t count) {
  fs::resize_file(path, fs::file_size(path) - count);
}

// Overwrites a little-endian 16-bit number at `offset`.
void PatchU16(const fs::path& path, long offset, uint16_t value) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  file.write(bytes, 2);
}

// The fixtures kept as text become the files the player reads.
void BuildFixtures(const fs::path& dir) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "show.txt") {
      const std::vector<uint8_t> bytes = Assemble(ReadFileBytes(entry.path()));
      WriteFile(entry.path().parent_path() / "show.rvs", std::string(bytes.begin(), bytes.end()));
    } else if (name.size() > 9 && name.ends_with(".scn.json")) {
      scene::SceneFile scene;
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(scene::SceneFromDescription(ReadFileBytes(entry.path()), &scene, &error)) << error;
      ASSERT_TRUE(scene::WriteSceneFile(scene, &bytes, &error)) << error;
      WriteFile(entry.path().parent_path() / name.substr(0, name.size() - 5),
                std::string(bytes.begin(), bytes.end()));
    }
  }
}

const std::string kEnd = " End Application\n";

struct Case {
  const char* name;     // also the name of its folder under tests/bad, when it has one
  std::string options;  // after --headless --log FILE; the performance directory is "."
  int status;
  std::vector<std::string> logged;            // lines (or parts of lines) the log must hold
  std::vector<std::string> notLogged = {};    // texts it must not hold
  std::function<void(const fs::path& dir)> setUp = nullptr;
  int signal = 0;           // sent once the video file is being written
  bool rootWrites = false;  // root writes anyway: cannot be shown when run as root
};

// The replay of this script ends at 0.2 s unless something keeps it going.
const char* const kShortShow = "0 LOAD_FX file=\"a.xml\"\n0.2 FADE_OUT_LAYER layer=0\n";

const Case kCases[] = {
    // Scripts: missing, cut short, garbage, damaged times, texts without their terminator.
    {"script_missing", "--fps 25", 1, {"ERR: Can't open performance script gone.rvs\n", kEnd}},
    {"no_configuration_and_no_script", "--fps 25", 1,
     {"ERR: Can't open performance script Rivet.rvs\n", kEnd}},
    {"script_cut_inside_a_header", "--fps 25", 0,
     {"WAR: Script show.rvs ends in a damaged record at offset 11 (cut inside its header)\n",
      kEnd},
     {},
     [](const fs::path& dir) { CutShort(dir / "show.rvs", 3); }},
    {"script_of_three_bytes", "--fps 25", 0,
     {"WAR: Script show.rvs ends in a damaged record at offset 0 (cut inside its header)\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow);
       CutShort(dir / "show.rvs", 14);
     }},
    {"script_text_cut_before_its_terminator", "--fps 25", 0,
     {"WAR: Script show.rvs ends in a damaged record at offset 21 (cut inside its FX_COMMAND)\n",
      kEnd},
     {},
     [](const fs::path& dir) { CutShort(dir / "show.rvs", 1); }},
    {"script_text_never_terminated", "--fps 25", 0,
     {"ERR: Invalid script record at offset 21: text longer than 511 characters\n", kEnd},
     {},
     [](const fs::path& dir) {
       // The FX_COMMAND record loses its zero and a megabyte of text follows.
       CutShort(dir / "show.rvs", 1);
       std::ofstream(dir / "show.rvs", std::ios::binary | std::ios::app) << std::string(1 << 20, 'x');
     }},
    {"random_bytes_as_a_script", "--quiet --render out.mkv", 0,
     {"WAR: Script show.rvs ends in a damaged record at offset 5 (time -7.53154e+35)\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteFile(dir / "show.rvs", NoiseBytes(4096, 7));
       WriteFile(dir / "Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
     }},
    {"record_stamped_infinite", "--quiet --render out.mkv", 0,
     {"WAR: Script show.rvs ends in a damaged record at offset 17 (time inf)\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, "0 LOAD_FX file=\"a.xml\"\n0.1 FADE_OUT_LAYER layer=0\n"
                        "inf FADE_OUT_LAYER layer=0\n");
     }},
    {"record_beyond_a_day", "--quiet --render out.mkv", 0,
     {"WAR: Script show.rvs ends in a damaged record at offset 11 (time 90000)\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, "0 LOAD_FX file=\"a.xml\"\n90000 FADE_OUT_LAYER layer=0\n");
     }},

    // The configuration.
    {"rivet_xml_is_a_directory", "--fps 25", 0,
     {"WAR: Rivet.xml cannot be used (not a regular file); playing Rivet.rvs\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "");
       fs::rename(dir / "show.rvs", dir / "Rivet.rvs");
       fs::create_directories(dir / "Rivet.xml");
     }},
    {"rivet_xml_not_well_formed", "--fps 25", 0,
     {"WAR: Rivet.xml cannot be used (", "at line 2", "); playing Rivet.rvs\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script>\n<avi>x</rivet>");
       fs::copy(dir / "show.rvs", dir / "Rivet.rvs");
     }},
    {"start_not_a_number", "--fps 25", 0,
     {"INF: start NaN is not a usable offset, starting at 0\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script><start>NaN</start></rivet>");
     }},
    {"start_hugely_negative", "--fps 25", 0,
     {"INF: start -1e30 is not a usable offset, starting at 0\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script><start>-1e30</start></rivet>");
     }},
    {"avifps_far_too_high", "--quiet", 0,
     {"INF: avifps 100000 is outside 1-1000, recording at 25\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow,
                   "<rivet><script>show.rvs</script><avi>out.avi</avi>"
                   "<avifps>100000</avifps></rivet>");
     }},
    {"avifps_beyond_the_integers", "--quiet", 0,
     {"INF: avifps 2000000000000 is outside 1-1000, recording at 25\n", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow,
                   "<rivet><script>show.rvs</script><avi>out.avi</avi>"
                   "<avifps>2000000000000</avifps></rivet>");
     }},
    {"avifps_absent_is_quiet", "--quiet", 0,
     {kEnd},
     {"is not usable", "INF: avifps", "FFmpeg"},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script><avi>out.avi</avi></rivet>");
     }},

    // FX definitions and what they name.
    {"fx_definition_missing", "--fps 25", 0, {"ERR: Can't load FX gone.xml\n", kEnd}},
    {"fx_definition_cut_short", "--fps 25", 0, {"ERR: Can't load FX cut.xml\n", kEnd}},
    {"directory_and_empty_fx_names", "--fps 25", 0,
     {"ERR: Can't load FX images/\n", "ERR: Can't load FX ..\n", "ERR: Can't load FX \n",
      "WAR: Filter images cannot be used (", "WAR: Filter  cannot be used (", kEnd},
     {},
     [](const fs::path& dir) {
       fs::create_directories(dir / "effects" / "images");
       WriteScript(dir,
                   "0 LOAD_FX file=\"images/\"\n0 LOAD_FX file=\"..\"\n0 LOAD_FX file=\"\"\n"
                   "0 LOAD_FX file=\"a.xml\"\n0.1 CHANGE_FILTER id=0 file=\"images\"\n"
                   "0.1 CHANGE_FILTER id=0 file=\"\"\n0.2 FADE_OUT_LAYER layer=0\n");
       fs::create_directories(dir / "filters" / "images");
     }},
    {"fx_definition_nested_a_hundred_thousand_deep", "--fps 25", 0,
     {"deep.xml nests elements deeper than 98 levels; not read\n", "ERR: Can't load FX deep.xml\n",
      kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, "0 LOAD_FX file=\"deep.xml\"\n0.2 FADE_OUT_LAYER layer=0\n");
       WriteFile(dir / "effects" / "deep.xml", Nested(100000));
     }},
    {"image_missing", "--fps 25", 0,
     {"ERR: Can't initialize Image file gone.png\n", "ERR: Can't load FXClass FXImage\n",
      "ERR: Can't load FX thing.xml\n", kEnd}},
    {"image_not_an_image", "--fps 25", 0,
     {"ERR: Can't initialize Image file noise.png\n", "ERR: Can't load FX thing.xml\n", kEnd}},
    // A picture that declares 60000 x 60000 pixels in a hundred bytes.
    {"image_larger_than_any_texture", "--fps 25", 0,
     {"ERR: Can't initialize Image file huge.png\n", "ERR: Can't load FX thing.xml\n", kEnd}},
    {"clip_missing", "--fps 25", 0,
     {"ERR: AVIStreamOpenFromFile failed for gone.avi\n",
      "ERR: Can't initialize AVI file gone.avi\n", "ERR: Can't load FX thing.xml\n", kEnd}},
    {"clip_not_a_video", "--fps 25", 0,
     {"ERR: AVIStreamOpenFromFile failed for noise.avi\n",
      "ERR: Can't initialize AVI file noise.avi\n", "ERR: Can't load FX thing.xml\n", kEnd}},
    {"scene_missing", "--fps 25", 0,
     {"ERR: Can't load 3DScene from FXFile gone.scn\n", "ERR: Can't load FX thing.xml\n", kEnd}},
    {"scene_cut_short", "--fps 25", 0,
     {"ERR: Can't load 3DScene from FXFile quad.scn\n", kEnd},
     {},
     [](const fs::path& dir) { CutShort(dir / "effects" / "world" / "quad.scn", 40); }},
    {"scene_counts_beyond_the_file", "--fps 25", 0,
     {"ERR: Can't load 3DScene from FXFile quad.scn\n", kEnd},
     {},
     [](const fs::path& dir) {
       // 65535 materials, objects, cameras and lights in a file of a few hundred bytes.
       for (long offset : {32L, 34L, 36L, 38L})
         PatchU16(dir / "effects" / "world" / "quad.scn", offset, 0xFFFF);
     }},
    {"scene_names_without_terminators", "--fps 25", 0,
     {"ERR: Can't load material mmmmmmmmmmmmmmmm\n", kEnd},
     {"ERR: Can't load FX"},
     [](const fs::path& dir) {
       // The material's and the object's 16-byte names, every byte a letter.
       std::fstream file(dir / "effects" / "world" / "quad.scn",
                         std::ios::binary | std::ios::in | std::ios::out);
       file.seekp(40);
       file << std::string(16, 'm') << std::string(16, 'o');
     }},
    {"scene_material_missing", "--fps 25", 0,
     // The material's own message names the file as the scene does, wherever the folder lies.
     {"ERR: Can't load Material gone.xml\n", "ERR: Can't load material gone.xml\n", kEnd},
     {"ERR: Can't load FX"}},
    {"material_content_missing", "--fps 25", 0,
     {"ERR: Can't load texture gone.png on Material stone.xml\n",
      "ERR: Can't load Shader gone.fx on Material stone.xml\n", kEnd},
     {"ERR: Can't load FX"}},

    // Filters and their effect files.
    {"filter_definition_missing", "--fps 25", 0,
     {"WAR: Filter gone.xml cannot be used (", "); using a plain filter\n", kEnd}},
    {"filter_shader_missing", "--fps 25", 0,
     {"ERR: Can't load D3D Effect file gone.fx\n", "ERR: Can't load Shader gone.fx from Filter Unnamed\n",
      "ERR: Can't load FilterClass FilterShader\n", kEnd}},
    {"effect_file_with_syntax_errors", "--fps 25", 0,
     {"ERR: Can't load D3D Effect file broken.fx\n",
      "ERR: broken.fx(13): ", "ERR: Can't load Shader broken.fx from Filter Unnamed\n", kEnd}},
    {"shader_definition_is_a_directory", "--fps 25", 0,
     {"ERR: Can't load D3D Effect file fx\n", "ERR: Can't load Shader fx from Filter", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir,
                   "0 LOAD_FX file=\"a.xml\"\n0.1 CHANGE_FILTER id=0 file=\"shaded.xml\"\n"
                   "0.2 FADE_OUT_LAYER layer=0\n");
       WriteFile(dir / "filters" / "shaded.xml",
                 "<filter filterclass=\"FilterShader\"><shader>fx</shader></filter>");
       fs::create_directories(dir / "filters" / "fx");
     }},

    // Music: left out of the recording, with the reason.
    {"music_missing", "--quiet --render out.mkv", 0,
     {"WAR: Music left out of ", "out.mkv", kEnd}},
    {"music_not_audio", "--quiet --frames 4 --render out.mkv", 0,
     {"WAR: Music left out of ", "out.mkv", kEnd}},

    // Outputs that cannot be written, and a render cut short.
    {"render_directory_missing", "--quiet --render /nonexistent/dir/x.avi", 1,
     {"ERR: Can't record video to /nonexistent/dir/x.avi: ", kEnd}},
    {"render_directory_read_only", "--quiet --render locked/x.avi", 1,
     {"ERR: Can't record video to ", "locked/x.avi: ", kEnd},
     {},
     [](const fs::path& dir) {
       fs::create_directories(dir / "locked");
       fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
     },
     false,
     true},
    {"render_disk_full", "--quiet -y --render full.avi", 1,
     {"ERR: Can't write video file ", "full.avi: ", kEnd},
     {},
     [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "full.avi"); }},
    {"dump_frames_that_cannot_be_written", "--fps 25 --dump-frames frames", 1,
     {"ERR: Can't write frame", "ERR: 1 frames could not be written to the frame directory\n",
      kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow);
       // A directory where the first frame's file should go.
       fs::create_directories(dir / "frames" / "frame_000000.png");
     }},
    {"sigterm_while_rendering", "--quiet --render out.avi", 128 + SIGTERM,
     {"INF: Recorded ", kEnd},
     {},
     nullptr,
     SIGTERM},
    {"sigint_while_rendering", "--quiet --render out.mkv", 128 + SIGINT,
     {"INF: Recorded ", kEnd},
     {},
     [](const fs::path& dir) {
       WriteScript(dir, "0 LOAD_FX file=\"a.xml\"\n0 PLACE_ON_LAYER layer=0 id=0\n"
                        "600 FADE_OUT_LAYER layer=0\n");
     },
     SIGINT},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Starts the program in `dir`, its output in out.txt.
pid_t Start(const fs::path& dir, const std::string& options) {
  std::vector<std::string> args = {FERROWANE_BINARY_DIR "/ferrowane", "--headless", "--log",
                                   (dir / "run.log").string()};
  std::istringstream words(options);
  for (std::string word; words >> word;) args.push_back(word);
  args.push_back(".");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Video frames in the file as ffprobe counts them, or -1 when it cannot open the file.
long ProbedFrames(const fs::path& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets "
      "-of csv=p=0 '" + path.string() + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  long frames = -1;
  if (std::fscanf(pipe, "%ld", &frames) != 1) frames = -1;
  return pclose(pipe) == 0 ? frames : -1;
}

class BadInputTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ferrowane_bad_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / GetParam().name / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

TEST_P(BadInputTest, EndsCleanlyAndSaysWhatItCouldNotUse) {
  const Case& c = GetParam();
  if (c.rootWrites && geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path dir = root_ / c.name;
  const fs::path fixture = fs::path(FERROWANE_BAD_INPUTS) / c.name;
  if (fs::exists(fixture)) fs::copy(fixture, dir, fs::copy_options::recursive);
  fs::create_directories(dir);
  fs::create_directories(dir / "filters");
  if (!fs::exists(dir / "effects" / "a.xml"))
    WriteFile(dir / "effects" / "a.xml", "<layer><effect fxclass=\"FXColor\"></effect></layer>");
  BuildFixtures(dir);
  if (c.setUp) c.setUp(dir);

  const pid_t pid = Start(dir, c.options);
  ASSERT_GT(pid, 0);
  // No case takes more than a few seconds; one that hangs is killed and fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool signalled = c.signal == 0;
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      FAIL() << "still running after 60 s\n" << ReadFileBytes(dir / "run.log");
    }
    // Stopped a moment after it began writing: some frames are in the file, most are not.
    if (!signalled && ReadFileBytes(dir / "run.log").find("INF: Recording ") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(pid, c.signal);
      signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string logged = ReadFileBytes(dir / "run.log");
  const std::string said = ReadFileBytes(dir / "out.txt");
  ASSERT_FALSE(WIFSIGNALED(raw)) << "killed by signal " << WTERMSIG(raw) << "\n" << said;
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), c.status) << logged << said;
  // Nothing but the log speaks: no sanitizer report, no raw FFmpeg line ("[avi @ 0x...]"), no
  // sound driver noise.
  for (const char* stray : {"Sanitizer", "runtime error:", " @ 0x", "ALSA lib"})
    EXPECT_EQ(said.find(stray), std::string::npos) << said;
  for (const std::string& text : c.logged)
    EXPECT_NE(logged.find(text), std::string::npos) << "missing: " << text << "\n" << logged;
  for (const std::string& text : c.notLogged)
    EXPECT_EQ(logged.find(text), std::string::npos) << "unexpected: " << text << "\n" << logged;

  // A video that was begun and not abandoned for a write error holds every frame it counted.
  const std::regex recorded("INF: Recorded ([0-9]+) frames into ([^\n]+)\n");
  if (logged.find("INF: Recording ") != std::string::npos && WEXITSTATUS(raw) != 1) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(logged, match, recorded)) << logged;
    const long frames = std::stol(match[1]);
    EXPECT_GT(frames, 0);
    const size_t limit = c.options.find("--frames ");
    if (limit != std::string::npos) {
      EXPECT_EQ(frames, std::stol(c.options.substr(limit + 9)));
    }
    // Named as given: relative to the directory the player ran in, the performance's.
    EXPECT_EQ(ProbedFrames(dir / match[2].str()), frames) << match[2];
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadInputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
