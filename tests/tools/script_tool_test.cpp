// The script text form and the ferrowane-script program: every event type survives a round trip
// byte for byte, damaged files are reported and still round-trip, bad text is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "player/script_record.h"
#include "player/script_text.h"
#include "install_paths.h"

namespace fs = std::filesystem;

namespace {

// The lines use extreme and negative ids, negative and exponent times, a quoted name with '#',
// escapes, an empty name, a NaN kept by its bits, and the float, text and int value forms. Every
// test that round-trips the file depends on this text.
const char* const kEveryType =
    "0 WAVE_LEVELS levels=0,51,102,153,204,255\n"
    "0 LOAD_FX file=\"colour # one.xml\"\n"
    "0.25 REMOVE_FX id=7\n"
    "0.5 UNKNOWN type=3\n"
    "1.5 PLACE_ON_LAYER layer=-1 id=2147483647\n"
    "2 FADE_OUT_LAYER layer=7\n"
    "2 RESTART_FX id=-5\n"
    "2.5 FX_COMMAND id=0 name=\"Fade\\\"In\\x01\\\\\"\n"
    "2.5 FILTER_COMMAND id=1 name=\"\"\n"
    "3 FX_SPEED id=0 speed=-0.1\n"
    "3 FILTER_OPACITY id=0 opacity=bits:0x7FC00001  # a NaN keeps its bits\n"
    "3 FX_BLEND_MODE id=0 mode=6\n"
    "4 CHANGE_FILTER id=0 file=\"glow.xml\"\n"
    "4 FILTER_VARIABLE id=0 var=2 value=float:0.5\n"
    "4 FX_OBJECT_VARIABLE id=-3 class=-1 index=2 var=1 value=text:\"12\"\n"
    "1e9 FX_OBJECT_VARIABLE id=127 class=0 index=-1 var=-128 value=int:-2\n"
    "-1 UNKNOWN type=200\n";

// EXPECT rather than ASSERT: a refused text records its error and still returns whatever bytes
// were made, so the caller's comparison fails as well.
std::vector<uint8_t> Assemble(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(AssembleScript(text, bytes, error)) << error;
  return bytes;
}

class ScriptFiles : public ::testing::Test {
 protected:
  // Each test gets its own folder, named after the process id and the test, so parallel programs
  // and tests never share files; TearDown removes it.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ferrowane_script_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // An existing file of the same name is overwritten, which is why the damaged-file loop can reuse
  // one name.
  std::string Write(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  std::string Dump(const std::string& path) {
    std::string text;
    EXPECT_TRUE(DumpScript(path.c_str(), text));
    return text;
  }
  fs::path dir_;
};

TEST_F(ScriptFiles, EveryTypeRoundTripsByteForByte) {
  std::vector<uint8_t> bytes = Assemble(kEveryType);
  // Header 5 bytes each (17 records) plus the payload sizes of the format.
  size_t payloads = 6 + 18 + 4 + 0 + 5 + 1 + 4 + (4 + 9) + (4 + 1) + 8 + 8 + 8 + (4 + 9) + 9 +
                    11 + 11 + 0;
  EXPECT_EQ(bytes.size(), 17 * 5 + payloads);
  std::string text = Dump(Write("all.rvs", bytes));
  // The dump is authoritative only if assembling it gives back the very same bytes.
  EXPECT_EQ(Assemble(text), bytes);
  // A few lines as shown to the user.
  EXPECT_NE(text.find("@0 0 WAVE_LEVELS levels=0,51,102,153,204,255\n"), std::string::npos);
  EXPECT_NE(text.find("@11 0 LOAD_FX file=\"colour # one.xml\"\n"), std::string::npos);
  EXPECT_NE(text.find("UNKNOWN type=3\n"), std::string::npos);
  EXPECT_NE(text.find("FX_OBJECT_VARIABLE id=-3 class=-1 index=2 var=1 value=hex:31320000"),
            std::string::npos);
}

TEST_F(ScriptFiles, FieldsLandAtTheirOffsets) {
  // The expected table is compared whole, so any field at the wrong offset, width or byte order
  // changes the result.
  std::vector<uint8_t> bytes = Assemble(
      "2.5 PLACE_ON_LAYER layer=-2 id=258\n"
      "1 FX_OBJECT_VARIABLE id=-1 class=1 index=3 var=4 value=float:1\n");
  const std::vector<uint8_t> expected = {
      4,    0x00, 0x00, 0x20, 0x40, 0xFE, 0x02, 0x01, 0x00, 0x00,               // type 4
      14,   0x00, 0x00, 0x80, 0x3F, 0xFF, 0x01, 0x03, 0x00, 0x00, 0x00, 0x04,  // type 14
      0x00, 0x00, 0x80, 0x3F};
  EXPECT_EQ(bytes, expected);
}

TEST_F(ScriptFiles, DamagedFilesAreReportedAndStillRoundTrip) {
  std::vector<uint8_t> all = Assemble(kEveryType);
  // A valid 9-byte REMOVE_FX record, 5 bytes of header and 4 of payload, followed by a LOAD_FX
  // header and 600 'a' characters with a terminator. The oversized text therefore starts at offset
  // 9.
  std::vector<uint8_t> longText = Assemble("0 REMOVE_FX id=1\n");
  longText.push_back(LOAD_FX);
  for (int i = 0; i < 4; ++i) longText.push_back(0);
  longText.insert(longText.end(), 600, 'a');
  longText.push_back(0);

  struct Case {
    std::vector<uint8_t> bytes;
    const char* report;
  };
  // The second record spans offsets 11..34: its header ends at 16 and its 18-byte payload follows.
  // Cutting the file at 20 ends it inside the payload; cutting at 14 ends it inside the header.
  const Case cases[] = {
      {std::vector<uint8_t>(all.begin(), all.begin() + 20),
       "# cut record at offset 11: the file ends inside the payload of type 1"},
      {std::vector<uint8_t>(all.begin(), all.begin() + 14), "# cut header at offset 11"},
      {longText, "# invalid record at offset 9: type 1 has a text longer than 511 characters"},
  };
  for (const Case& c : cases) {
    std::string text = Dump(Write("damaged.rvs", c.bytes));
    EXPECT_NE(text.find(c.report), std::string::npos) << text;
    // A damaged file still dumps to text that assembles back to exactly the damaged bytes.
    EXPECT_EQ(Assemble(text), c.bytes) << c.report;
  }
}

TEST(ScriptText, RefusesBadLinesNamingTheLine) {
  const char* const bad[] = {
      "0 NOPE id=1",
      "0 REMOVE_FX",
      "0 REMOVE_FX id=1 extra=2",
      "0 REMOVE_FX id=x",
      "x REMOVE_FX id=1",
      "0 PLACE_ON_LAYER layer=128 id=1",
      "0 WAVE_LEVELS levels=1,2,3,4,5",
      "0 WAVE_LEVELS levels=1,2,3,4,5,256",
      "0 LOAD_FX file=unquoted",
      "0 LOAD_FX file=\"open",
      "0 FX_OBJECT_VARIABLE id=128 class=0 index=0 var=0 value=int:1",
      "0 FILTER_VARIABLE id=1 var=0 value=hex:00",
      "0 FILTER_VARIABLE id=1 var=0 value=text:\"12345\"",
      "0 UNKNOWN type=4",
      "TRAILING hex=abc",
  };
  for (const char* line : bad) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(AssembleScript(std::string("0 RESTART_FX id=0\n") + line + "\n", bytes, error))
        << line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // The text limit is 511 characters: 512 is refused. The accepted record is the 5-byte header
  // plus a 512-byte payload.
  EXPECT_FALSE(AssembleScript("0 LOAD_FX file=\"" + std::string(512, 'a') + "\"\n", bytes, error));
  EXPECT_TRUE(AssembleScript("0 LOAD_FX file=\"" + std::string(511, 'a') + "\"\n", bytes, error));
  EXPECT_EQ(bytes.size(), 5u + 512u);
}

TEST_F(ScriptFiles, ProgramDumpsAndBuilds) {
  std::string tool = std::string(FERROWANE_BINARY_DIR) + "/ferrowane-script";
  std::string source = (dir_ / "in.txt").string();
  std::ofstream(source) << kEveryType;
  std::string rvs = (dir_ / "out.rvs").string(), dumped = (dir_ / "dump.txt").string();
  // The program's own build and dump must agree with the library: the dump reassembles to the
  // written file, and that file equals the library's assembly.
  ASSERT_EQ(std::system((tool + " build " + source + " -o " + rvs).c_str()), 0);
  ASSERT_EQ(std::system((tool + " dump " + rvs + " > " + dumped).c_str()), 0);
  std::ifstream in(dumped);
  std::stringstream text;
  text << in.rdbuf();
  std::ifstream binary(rvs, std::ios::binary);
  std::vector<uint8_t> written((std::istreambuf_iterator<char>(binary)), {});
  EXPECT_EQ(Assemble(text.str()), written);
  EXPECT_EQ(written, Assemble(kEveryType));
  // Bad use: status 2; unreadable input: status 1.
  EXPECT_EQ(WEXITSTATUS(std::system((tool + " frob 2>/dev/null").c_str())), 2);
  EXPECT_EQ(WEXITSTATUS(std::system((tool + " dump /nonexistent.rvs 2>/dev/null").c_str())), 1);
}

// Every program answers --help with its usage and --version with its name and the release,
// both with status 0, and a mistake with one line that names it, points to --help, and status 2.
TEST(ToolPrograms, HelpVersionAndMistakesAreOneLine) {
  // One output file per process, overwritten by every run and removed at the end.
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("ferrowane_tool_" + std::to_string(::getpid()) + ".txt"))
                              .string();
  auto run = [&](const std::string& command, std::string* said) {
    const int raw = std::system((command + " >" + out + " 2>&1").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    *said = text.str();
    // A run that did not exit normally, for example one killed by a signal, gives -1, which never
    // matches 0 or 2.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  for (const char* name : {"ferrowane", "ferrowane-script", "ferrowane-scene", "ferrowane-fx",
                           "ferrowane-gfxdemo"}) {
    const std::string tool = std::string(FERROWANE_BINARY_DIR) + "/" + name;
    std::string said;
    EXPECT_EQ(run(tool + " --help", &said), 0) << name;
    EXPECT_EQ(said.rfind("Usage: ", 0), 0u) << name << ": " << said;
    EXPECT_NE(said.find("Exit status: 0"), std::string::npos) << name << ": " << said;
    EXPECT_EQ(run(tool + " --version", &said), 0) << name;
    // The version output must match exactly, including the single trailing newline.
    EXPECT_EQ(said, std::string(name) + " " + FerrowaneVersion() + "\n");
    EXPECT_EQ(run(tool + " --no-such-option", &said), 2) << name;
    EXPECT_EQ(said, std::string(name) + ": unknown option --no-such-option (try --help)\n");
  }
  // Options after a command are named too, and a wrong command says which.
  for (const char* command : {"ferrowane-script dump --foo", "ferrowane-scene build a -o b --foo",
                              "ferrowane-fx draw x.fx -o y.png --foo", "ferrowane-fx check --foo"}) {
    std::string said;
    EXPECT_EQ(run(std::string(FERROWANE_BINARY_DIR) + "/" + command, &said), 2) << command;
    EXPECT_NE(said.find(": unknown option --foo (try --help)\n"), std::string::npos)
        << command << ": " << said;
  }
  std::string said;
  EXPECT_EQ(run(std::string(FERROWANE_BINARY_DIR) + "/ferrowane-scene frob", &said), 2);
  EXPECT_EQ(said, "ferrowane-scene: unknown command frob (try --help)\n");
  std::filesystem::remove(out);
}

}  // namespace

namespace {

TEST(DemoPerformance, ScriptMatchesItsTextForm) {
  std::ifstream source(std::string(FERROWANE_DATA_DIR) + "/demo/demo.txt");
  // Only the text source is asserted. A missing demo.rvs reads as an empty vector, and the
  // comparison then fails with the rebuild hint.
  ASSERT_TRUE(source);
  std::stringstream text;
  text << source.rdbuf();
  std::ifstream binary(std::string(FERROWANE_DATA_DIR) + "/demo/demo.rvs", std::ios::binary);
  std::vector<uint8_t> stored((std::istreambuf_iterator<char>(binary)), {});
  EXPECT_EQ(Assemble(text.str()), stored) << "rebuild demo.rvs from demo.txt";
}

}  // namespace

namespace {

// Any byte sequence, valid or not, comes back unchanged from its text form; texts stay within
// their limit however the bytes fall.
TEST_F(ScriptFiles, ArbitraryBytesRoundTrip) {
  // A fixed seed makes all 300 rounds the same on every run. Bits 16..23 of each state become the
  // byte.
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes;
    // Lengths are 0..95 bytes. Every tenth round adds 600, so some inputs carry texts longer than
    // the 511-character limit.
    size_t length = next() % 96 + (round % 10 == 0 ? 600 : 0);
    for (size_t i = 0; i < length; ++i) {
      uint8_t b = next();
      // Mostly valid types and small times, so that many records are complete.
      if (i % 7 == 0 && next() < 200) b = next() % 16;
      bytes.push_back(b);
    }
    std::string text = Dump(Write("random.rvs", bytes));
    // ASSERT stops at the first failing round and prints its dump for diagnosis.
    ASSERT_EQ(Assemble(text), bytes) << "round " << round << "\n" << text;
  }
}

}  // namespace
