// The player program on damaged, misnamed and absurd input: it must end by itself, say in the
// log what it could not use, and tell by its exit status whether the run was complete.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "player/player_fixture.h"
#include "player/script_text.h"

namespace fs = std::filesystem;

namespace {

// Returns the whole file as bytes; a file that cannot be opened gives an empty string, so the log
// checks then fail with their own message.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed assembly is a nonfatal failure carrying the assembler's message, and whatever bytes it
// produced are still returned.
std::vector<uint8_t> Assemble(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(AssembleScript(text, bytes, error)) << error;
  return bytes;
}

// Bytes from a fixed linear congruential sequence: the same "random" script on every run.
std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is fixed by the seed alone.
    seed = seed * 1664525u + 1013904223u;
    // The top 8 bits are taken because the low bits of such a sequence repeat with short periods.
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// Nested(2) gives the layer and effect wrapping around <a><a></a></a>; the table uses 100000 to
// pass the 256-level limit the reader reports.
std::string Nested(int depth) {
  std::string text = "<layer><effect fxclass=\"FXProbe\">";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</effect></layer>";
}

// One performance directory of the table: files to write, the command line's options, what the
// run must end with.
struct Case {
  const char* name;
  // Runs after the shared effects/a.xml is written, so a case can add files beside it or replace
  // it.
  std::function<void(const fs::path& dir)> setUp;
  std::string options;
  // The exit status the player must return; the test uses -1 when it did not exit normally and 124
  // when timeout killed it.
  int status;
  std::vector<std::string> logged;     // lines (or parts of lines) the log must hold
  std::vector<std::string> notLogged;  // texts it must not hold
};

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// An empty rivet writes no Rivet.xml, for cases that make their own or none.
void WriteScript(const fs::path& dir, const std::string& text,
                 const std::string& rivet = "<rivet><script>show.rvs</script></rivet>") {
  const std::vector<uint8_t> bytes = Assemble(text);
  WriteFile(dir / "show.rvs", std::string(bytes.begin(), bytes.end()));
  if (!rivet.empty()) WriteFile(dir / "Rivet.xml", rivet);
}

// The replay of these scripts ends at 0.2 s unless something keeps it going.
const char* const kShortShow = "0 LOAD_FX file=\"a.xml\"\n0.2 FADE_OUT_LAYER layer=0\n";

// Every case expects this line, which shows the player went through to its normal end rather than
// stopping early.
const std::string kEnd = " End Application\n";

const Case kCases[] = {
    {"directory_and_empty_fx_names",
     [](const fs::path& dir) {
       fs::create_directories(dir / "effects" / "images");
       // The FX names "images/", ".." and "" each fail to load alone; the filter names point at a
       // directory and an empty name, and the run still ends with status 0.
       WriteScript(dir,
                   "0 LOAD_FX file=\"images/\"\n0 LOAD_FX file=\"..\"\n0 LOAD_FX file=\"\"\n"
                   "0 LOAD_FX file=\"a.xml\"\n0.1 CHANGE_FILTER id=0 file=\"images\"\n"
                   "0.1 CHANGE_FILTER id=0 file=\"\"\n0.2 FADE_OUT_LAYER layer=0\n");
       fs::create_directories(dir / "filters" / "images");
     },
     "--fps 25",
     0,
     {"ERR: Can't load FX images/\n", "ERR: Can't load FX ..\n", "ERR: Can't load FX \n", kEnd},
     {}},
    {"rivet_xml_is_a_directory",
     [](const fs::path& dir) {
       // No Rivet.xml is written here; the script becomes Rivet.rvs, the file the player falls
       // back to once the Rivet.xml directory is rejected.
       WriteScript(dir, kShortShow, "");
       fs::rename(dir / "show.rvs", dir / "Rivet.rvs");
       fs::create_directories(dir / "Rivet.xml");
     },
     "--fps 25",
     0,
     {"WAR: Rivet.xml cannot be used (not a regular file); playing Rivet.rvs\n", kEnd},
     {}},
    {"rivet_xml_not_well_formed",
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script>\n<avi>x</rivet>");
       fs::copy(dir / "show.rvs", dir / "Rivet.rvs");
     },
     "--fps 25",
     0,
     {"WAR: Rivet.xml cannot be used (", "at line 2", "); playing Rivet.rvs\n", kEnd},
     {}},
    {"shader_definition_is_a_directory",
     [](const fs::path& dir) {
       WriteScript(dir,
                   "0 LOAD_FX file=\"a.xml\"\n0.1 CHANGE_FILTER id=0 file=\"shaded.xml\"\n"
                   "0.2 FADE_OUT_LAYER layer=0\n");
       WriteFile(dir / "filters" / "shaded.xml",
                 "<filter filterclass=\"FilterShader\"><shader>fx</shader></filter>");
       // The shader file named by the filter is a directory, so the effect load fails and the
       // filter is refused.
       fs::create_directories(dir / "filters" / "fx");
     },
     "--fps 25",
     0,
     {"ERR: Can't load D3D Effect file fx\n", "ERR: Can't load Shader fx from Filter", kEnd},
     {}},
    {"fx_definition_nested_a_hundred_thousand_deep",
     [](const fs::path& dir) {
       WriteScript(dir, "0 LOAD_FX file=\"deep.xml\"\n0.2 FADE_OUT_LAYER layer=0\n");
       WriteFile(dir / "effects" / "deep.xml", Nested(100000));
     },
     "--fps 25",
     0,
     {"deep.xml nests elements deeper than 256 levels; not read\n", "ERR: Can't load FX deep.xml\n",
      kEnd},
     {}},
    {"start_not_a_number",
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script><start>NaN</start></rivet>");
     },
     "--fps 25",
     0,
     {"INF: start NaN is not a usable offset, starting at 0\n", kEnd},
     {}},
    {"start_hugely_negative",
     [](const fs::path& dir) {
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script><start>-1e30</start></rivet>");
     },
     "--fps 25",
     0,
     {"INF: start -1e30 is not a usable offset, starting at 0\n", kEnd},
     {}},
    {"avifps_far_too_high",
     [](const fs::path& dir) {
       // With an avi output set, the rate 100000 lies above 1000 and is replaced by 25.
       WriteScript(dir, kShortShow,
                   "<rivet><script>show.rvs</script><avi>out.avi</avi>"
                   "<avifps>100000</avifps></rivet>");
     },
     "--quiet",
     0,
     {"INF: avifps 100000 is outside 1-1000, recording at 25\n", kEnd},
     {}},
    {"avifps_beyond_the_integers",
     [](const fs::path& dir) {
       // A rate too large for a 32-bit int still gets the same replacement line.
       WriteScript(dir, kShortShow,
                   "<rivet><script>show.rvs</script><avi>out.avi</avi>"
                   "<avifps>2000000000000</avifps></rivet>");
     },
     "--quiet",
     0,
     {"INF: avifps 2000000000000 is outside 1-1000, recording at 25\n", kEnd},
     {}},
    {"avifps_absent_is_quiet",
     [](const fs::path& dir) {
       // No avifps gives the default rate, and notLogged checks that no replacement or other note
       // about it appears.
       WriteScript(dir, kShortShow, "<rivet><script>show.rvs</script><avi>out.avi</avi></rivet>");
     },
     "--quiet",
     0,
     {kEnd},
     {"is not usable", "INF: avifps", "FFmpeg"}},
    {"record_stamped_infinite",
     [](const fs::path& dir) {
       // A record stamped inf ends the script as damaged; the offset reported follows from the
       // lengths of the records before it.
       WriteScript(dir,
                   "0 LOAD_FX file=\"a.xml\"\n0.1 FADE_OUT_LAYER layer=0\n"
                   "inf FADE_OUT_LAYER layer=0\n");
     },
     "--quiet --render out.mkv",
     0,
     {"WAR: Script show.rvs ends in a damaged record at offset 17 (time inf)\n", kEnd},
     {}},
    {"record_beyond_a_day",
     [](const fs::path& dir) {
       // 90000 seconds lies beyond a day, so this record is treated as damaged too.
       WriteScript(dir, "0 LOAD_FX file=\"a.xml\"\n90000 FADE_OUT_LAYER layer=0\n");
     },
     "--quiet --render out.mkv",
     0,
     {"WAR: Script show.rvs ends in a damaged record at offset 11 (time 90000)\n", kEnd},
     {}},
    {"record_cut_inside_its_payload",
     [](const fs::path& dir) {
       std::vector<uint8_t> bytes = Assemble(std::string(kShortShow) + "0.1 REMOVE_FX id=0\n");
       // Dropping the last 2 bytes cuts the REMOVE_FX record inside its payload.
       bytes.resize(bytes.size() - 2);
       WriteFile(dir / "show.rvs", std::string(bytes.begin(), bytes.end()));
       WriteFile(dir / "Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
     },
     "--fps 25",
     0,
     {"WAR: Script show.rvs ends in a damaged record at offset 17 (cut inside its REMOVE_FX)\n",
      kEnd},
     {}},
    {"random_bytes_as_a_script",
     [](const fs::path& dir) {
       // Seed 7 gives the same 4096 bytes every run; the run need only end normally with status 0.
       const std::vector<uint8_t> noise = NoiseBytes(4096, 7);
       WriteFile(dir / "show.rvs", std::string(noise.begin(), noise.end()));
       WriteFile(dir / "Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
     },
     "--quiet --render out.mkv",
     0,
     {kEnd},
     {}},
    {"dump_frames_that_cannot_be_written",
     [](const fs::path& dir) {
       // The frame file's path is a directory, so writing it fails and the run must end with
       // status 1.
       WriteScript(dir, kShortShow);
       // A directory where the first frame's file should go.
       fs::create_directories(dir / "frames" / "frame_000000.png");
     },
     "--fps 25 --dump-frames frames",
     1,
     {"ERR: Can't write frame", "ERR: 1 frames could not be written to the frame directory\n",
      kEnd},
     {}},
};

using DamagedInputTest = PerformanceDirectory;

TEST_F(DamagedInputTest, EndsByItselfAndSaysWhatItCouldNotUse) {
  // Each case runs in its own subdirectory of the fixture's directory, and SCOPED_TRACE names the
  // case in every failure.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = dir_ / c.name;
    fs::create_directories(dir);
    WriteFile(dir / "effects" / "a.xml", "<layer><effect fxclass=\"FXColor\"></effect></layer>");
    c.setUp(dir);
    const fs::path log = dir / "run.log";
    // A run that hangs is killed by timeout and fails with its status 124.
    const std::string command = "cd " + dir.string() + " && timeout 120 " + FERROWANE_BINARY_DIR +
                                "/ferrowane --headless --log " + log.string() + " " + c.options +
                                " . >" + (dir / "out.txt").string() + " 2>&1";
    const int raw = std::system(command.c_str());
    // A run killed by a signal gets -1, which matches no expected status.
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The log is read even when the player failed to start; it then comes back empty and every
    // expected line is reported missing.
    const std::string logged = ReadText(log);
    EXPECT_EQ(status, c.status) << logged << ReadText(dir / "out.txt");
    for (const std::string& text : c.logged) {
      EXPECT_NE(logged.find(text), std::string::npos) << "missing: " << text << "\n" << logged;
    }
    for (const std::string& text : c.notLogged) {
      EXPECT_EQ(logged.find(text), std::string::npos) << "unexpected: " << text << "\n" << logged;
    }
  }
}

}  // namespace
