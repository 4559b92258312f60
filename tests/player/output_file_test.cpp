// An existing video file is replaced only when the user says so: the policies of -y and -n, the
// question on a terminal, and the player program refusing to render over a finished file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "player/output_file.h"
#include "player/player_fixture.h"
#include "player/script_text.h"
#include "support/dumped_frames.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputFile, ReplacedOnlyWhenThePolicyOrTheAnswerSaysSo) {
  const fs::path dir = fs::temp_directory_path() / ("ferrowane_output_" + std::to_string(getpid()));
  fs::create_directories(dir / "folder");
  const std::string existing = (dir / "done.mp4").string();
  std::ofstream(existing) << "finished";
  struct Case {
    std::string path;
    OverwritePolicy policy;
    bool interactive;
    const char* answer;  // null: no input at all
    bool allowed;
    const char* refusal;
    const char* asked;  // what the question wrote, "" when none
  };
  const std::string fresh = (dir / "new.mp4").string();
  const Case cases[] = {
      {fresh, OverwritePolicy::kAsk, false, nullptr, true, "", ""},
      {fresh, OverwritePolicy::kNever, false, nullptr, true, "", ""},
      {existing, OverwritePolicy::kAlways, true, nullptr, true, "", ""},
      {existing, OverwritePolicy::kNever, true, "y\n", false, "it already exists and -n keeps it",
       ""},
      {existing, OverwritePolicy::kAsk, false, "y\n", false,
       "it already exists (-y overwrites it)", ""},
      {existing, OverwritePolicy::kAsk, true, "y\n", true, "",
       "File 'done.mp4' already exists. Overwrite? [y/N] "},
      {existing, OverwritePolicy::kAsk, true, "Yes please\n", true, "",
       "File 'done.mp4' already exists. Overwrite? [y/N] "},
      {existing, OverwritePolicy::kAsk, true, "\n", false, "it already exists and was kept",
       "File 'done.mp4' already exists. Overwrite? [y/N] "},
      {existing, OverwritePolicy::kAsk, true, "no\n", false, "it already exists and was kept",
       "File 'done.mp4' already exists. Overwrite? [y/N] "},
      // End of input (Ctrl+D) keeps the file and ends the question's line.
      {existing, OverwritePolicy::kAsk, true, "", false, "it already exists and was kept",
       "File 'done.mp4' already exists. Overwrite? [y/N] \n"},
      {(dir / "folder").string(), OverwritePolicy::kAlways, false, nullptr, false,
       "it is a directory", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + (c.answer ? c.answer : "(no input)"));
    std::string answer = c.answer ? c.answer : "";
    FILE* in = c.answer ? fmemopen(answer.data(), answer.size() + 1, "r") : nullptr;
    char* asked = nullptr;
    size_t askedSize = 0;
    FILE* err = open_memstream(&asked, &askedSize);
    // An empty answer is end of input: fmemopen of the terminating zero alone reads nothing.
    if (in && answer.empty()) std::fgetc(in);
    std::string refusal;
    EXPECT_EQ(MayWriteOutputFile(c.path, "done.mp4", c.policy, c.interactive, in ? in : stdin,
                                 err, &refusal),
              c.allowed);
    std::fclose(err);
    EXPECT_EQ(std::string(asked, askedSize), c.asked);
    std::free(asked);
    if (in) std::fclose(in);
    EXPECT_EQ(refusal, c.refusal);
  }
  EXPECT_EQ(ReadFileBytes(existing), "finished");
  fs::remove_all(dir);
}

class ProgramOutput : public PerformanceDirectory {
 protected:
  void SetUp() override {
    PerformanceDirectory::SetUp();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(AssembleScript("0 LOAD_FX file=\"colour.xml\"\n0 PLACE_ON_LAYER layer=0 id=0\n"
                               "1 FADE_OUT_LAYER layer=0\n",
                               bytes, error))
        << error;
    WriteBytes("show.rvs", bytes);
    Write("effects/colour.xml", "<layer><effect fxclass=\"FXColor\"></effect></layer>");
    Write("Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
  }
  // Runs the player in the performance directory with standard input not a terminal; returns
  // its status, `*out` what it wrote on standard output, `*log` its log.
  int Run(const std::string& arguments, std::string* out = nullptr, std::string* log = nullptr) {
    const fs::path stdoutFile = dir_ / "stdout.txt", logFile = dir_ / "run.log";
    const std::string command = "cd " + dir_.string() + " && " + FERROWANE_BINARY_DIR +
                                "/ferrowane --headless --fps 10 --log " + logFile.string() + " " +
                                arguments + " . </dev/null >" + stdoutFile.string() + " 2>&1";
    const int raw = std::system(command.c_str());
    if (out) *out = ReadFileBytes(stdoutFile);
    if (log) *log = ReadFileBytes(logFile);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

TEST_F(ProgramOutput, AFinishedRenderIsKeptUnlessReplacingIsAsked) {
  const fs::path video = dir_ / "show.avi";
  std::string log;
  ASSERT_EQ(Run("--quiet --render show.avi", nullptr, &log), 0) << log;
  const std::string first = ReadFileBytes(video);
  ASSERT_FALSE(first.empty());
  // Marks the finished file, so that a rewrite shows.
  std::ofstream(video, std::ios::app) << "MARK";
  const std::string finished = ReadFileBytes(video);

  EXPECT_EQ(Run("--quiet --render show.avi", nullptr, &log), 1);
  EXPECT_NE(log.find("ERR: Can't record video to show.avi: it already exists (-y overwrites it)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("INF: Recording"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes(video), finished);

  EXPECT_EQ(Run("-n --quiet --render show.avi", nullptr, &log), 1);
  EXPECT_NE(log.find("it already exists and -n keeps it\n"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes(video), finished);

  // The configuration's avi is kept the same way, and named as Rivet.xml names it.
  Write("Rivet.xml", "<rivet><script>show.rvs</script><avi>show.avi</avi></rivet>");
  EXPECT_EQ(Run("--quiet", nullptr, &log), 1);
  EXPECT_NE(log.find("ERR: Can't record video to show.avi: it already exists"), std::string::npos)
      << log;
  EXPECT_EQ(ReadFileBytes(video), finished);

  EXPECT_EQ(Run("-y --quiet", nullptr, &log), 0) << log;
  EXPECT_NE(log.find("INF: Recorded 12 frames into show.avi\n"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes(video), first);
}

// --log-level keeps the messages of that level and the more severe ones; the banners and the
// unmarked lines stay.
TEST_F(ProgramOutput, LogLevelFiltersByTheMessagesMark) {
  Write("effects/broken.xml", "<layer><effect fxclass=\"FXMissing\"></effect></layer>");
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript("0 LOAD_FX file=\"broken.xml\"\n0.1 FADE_OUT_LAYER layer=0\n", bytes,
                             error));
  WriteBytes("show.rvs", bytes);
  // An unreadable Rivet.xml is a warning; Rivet.rvs is played.
  fs::copy_file(dir_ / "show.rvs", dir_ / "Rivet.rvs");
  Write("Rivet.xml", "<rivet");
  struct Case {
    const char* level;
    bool errors, warnings, infos;
  };
  for (const Case& c : {Case{"info", true, true, true}, Case{"warning", true, true, false},
                        Case{"error", true, false, false}}) {
    std::string log;
    EXPECT_EQ(Run(std::string("-y --quiet --render out.avi --log-level ") + c.level, nullptr, &log),
              0);
    SCOPED_TRACE(log);
    EXPECT_EQ(log.find("ERR: Can't load FXClass FXMissing\n") != std::string::npos, c.errors);
    EXPECT_EQ(log.find("\nWAR: ") != std::string::npos, c.warnings);
    EXPECT_EQ(log.find("\nINF: ") != std::string::npos, c.infos);
    EXPECT_EQ(log.rfind("---------------------------------------\n Start Application \n", 0), 0u);
    EXPECT_NE(log.find("Solvo Corvane v0.6.5\n"), std::string::npos);
    EXPECT_NE(log.find(" End Application\n"), std::string::npos);
  }
}

// The progress line's end is where the render stops, and --progress writes key=value blocks.
TEST_F(ProgramOutput, ProgressCountsToTheRealEndAndWritesBlocks) {
  std::string out;
  // The script's last record, at 1 s, is due in the pass at 1.1 s: 12 frames. --until 0.5 ends
  // with the frame at 0.5.
  ASSERT_EQ(Run("-y --render out.avi --until 0.5", &out), 0) << out;
  EXPECT_NE(out.find("frame 6  clock 0.50 s of 0.50 s"), std::string::npos) << out;
  ASSERT_EQ(Run("-y --render out.avi --frames 4", &out), 0) << out;
  EXPECT_NE(out.find("frame 4  clock 0.30 s of 0.30 s"), std::string::npos) << out;
  EXPECT_NE(out.find("left 0:00:00\n"), std::string::npos) << out;

  ASSERT_EQ(Run("-y --quiet --render out.avi --progress -", &out), 0) << out;
  // Blocks end in progress=continue, the last in progress=end, with the finished file's size.
  ASSERT_GE(out.size(), 13u);
  EXPECT_EQ(out.substr(out.size() - 13), "progress=end\n") << out;
  const size_t last = out.rfind("frame=");
  ASSERT_NE(last, std::string::npos);
  const std::string block = out.substr(last);
  EXPECT_EQ(block.rfind("frame=12\nfps=", 0), 0u) << block;
  EXPECT_NE(block.find("\ntotal_size=" + std::to_string(fs::file_size(dir_ / "out.avi")) + "\n"),
            std::string::npos)
      << block;
  EXPECT_NE(block.find("\nout_time_us=1200000\nout_time_ms=1200000\nout_time=00:00:01.200000\n"),
            std::string::npos)
      << block;
  EXPECT_NE(block.find("\nspeed="), std::string::npos) << block;
  for (size_t at = out.find("progress=continue\n"); at != std::string::npos;
       at = out.find("progress=continue\n", at + 1)) {
    EXPECT_EQ(out.compare(at + 18, 6, "frame="), 0) << out;
  }
  // To a file too.
  ASSERT_EQ(Run("-y --quiet --render out.avi --progress progress.txt", &out), 0) << out;
  const std::string written = ReadFileBytes(dir_ / "progress.txt");
  EXPECT_NE(written.find("frame=12\n"), std::string::npos) << written;
  EXPECT_EQ(written.substr(written.size() - 13), "progress=end\n") << written;
}

}  // namespace
