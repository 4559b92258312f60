// The main loop's limits and the ferrowane program's command line, start-up and log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/quit.h"
#include "player/engine.h"
#include "player/performance_script.h"
#include "player/player.h"
#include "player/player_fixture.h"
#include "player/script_text.h"

namespace {

// Each Run builds a fresh script, Engine and PerformanceScript over the same performance
// directory, so one test can call it several times with different limits.
class MainLoopTest : public PerformanceDirectory {
 protected:
  // Runs the loop over a script whose last record is at `lastTime`, at 10 frames per second.
  long Run(float lastTime, long frames, double until, bool quitBefore = false) {
    std::vector<uint8_t> bytes;
    std::string error;
    // The script has two records, a LOAD_FX at 0 and a FADE_OUT_LAYER at lastTime, so lastTime is
    // where the script ends; std::to_string writes 1.05f as "1.050000".
    EXPECT_TRUE(AssembleScript("0 LOAD_FX file=\"a.xml\"\n" + std::to_string(lastTime) +
                                   " FADE_OUT_LAYER layer=0\n",
                               bytes, error));
    WriteScript(bytes);
    Engine engine(Context());
    engine.Init(8, DisplayMode());
    PerformanceScript script;
    PlayerOptions options;
    options.fps = 10;
    options.frames = frames;
    options.until = until;
    EXPECT_TRUE(script.Open(engine, options));
    script.Start();
    // Set just before the loop so RunMainLoop sees it from its first check; it is cleared again
    // after shutdown so later runs and tests start without a pending quit.
    QuitRequested = quitBefore ? 1 : 0;
    long passes = RunMainLoop(engine, script, options);
    // Read before Stop and Shutdown so the clock the loop left behind is kept for the until
    // checks.
    lastClock_ = engine.Clock();
    script.Stop();
    engine.Shutdown();
    QuitRequested = 0;
    return passes;
  }
  float lastClock_ = 0.0f;
};

TEST_F(MainLoopTest, StopsAtTheEndOfTheScriptOrAtALimit) {
  // The record at 1.05 is due in the pass at clock 1.1, the 12th; that pass still renders.
  EXPECT_EQ(Run(1.05f, -1, -1.0), 12);
  // The frame limit of 5 ends the loop before the script's end, which would take 12 passes.
  EXPECT_EQ(Run(1.05f, 5, -1.0), 5);
  // Frames at 0, 0.1, ... 0.5 have clocks not above 0.5: six passes.
  EXPECT_EQ(Run(100.0f, -1, 0.5), 6);
  // The loop stops once the clock has stepped to 0.6, the first value above until = 0.5.
  EXPECT_FLOAT_EQ(lastClock_, 0.6f);
  // With both limits set, the one reached first decides: three frames come before 0.5 s.
  EXPECT_EQ(Run(100.0f, 3, 0.5), 3);
  // A quit requested before the loop (Escape during the start) skips it entirely.
  EXPECT_EQ(Run(1.05f, -1, -1.0, true), 0);
}

// Output and errors go to one temporary file named with the process id; status is -1 when the
// program did not exit normally, for example when a signal ended it.
std::string RunProgram(const std::string& arguments, int& status) {
  std::string out = (std::filesystem::temp_directory_path() /
                     ("ferrowane_out_" + std::to_string(::getpid()) + ".txt"))
                        .string();
  std::string command = std::string(FERROWANE_BINARY_DIR) + "/ferrowane " + arguments + " >" +
                        out + " 2>&1";
  int raw = std::system(command.c_str());
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(out);
  return text.str();
}

using ProgramTest = PerformanceDirectory;

TEST_F(ProgramTest, ReplaysAPerformanceDirectoryAndWritesTheLog) {
  std::vector<uint8_t> bytes;
  std::string error;
  // The failed FX load and the event of unknown type 3 each add a line to the log, yet the run is
  // expected to exit with 0.
  ASSERT_TRUE(AssembleScript("0 LOAD_FX file=\"broken.xml\"\n0.5 UNKNOWN type=3\n", bytes, error));
  WriteScript(bytes);
  std::string log = (dir_ / "run.log").string();
  int status = -1;
  RunProgram("--headless --fps 25 --log " + log + " " + dir_.string(), status);
  EXPECT_EQ(status, 0);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // The graphics device names the OpenGL it runs on; that line depends on the machine.
  std::string logged = text.str();
  const size_t device = logged.find("INF: OpenGL");
  // Erases the whole device line including its newline, so the comparison below does not depend on
  // the machine.
  if (device != std::string::npos) logged.erase(device, logged.find('\n', device) + 1 - device);
  const std::string hyphens = "---------------------------------------\n";
  EXPECT_EQ(logged, hyphens + " Start Application \n" + hyphens + "Solvo Corvane v0.6.5\n" +
                            "ERR: Can't load FXClass FXMissing\n" +
                            "ERR: Can't load FX broken.xml\n" + "Incorrect Script Event (3)\n" +
                            hyphens + " End Application\n" + hyphens);
}

TEST_F(ProgramTest, CommandLineAndStartUpFailures) {
  struct Case {
    std::string arguments;
    int status;
    const char* output;
  };
  // Rivet.xml names a script that is never written, which is what makes the first case fail with
  // status 1.
  Write("Rivet.xml", "<rivet><script>absent.rvs</script></rivet>");
  const std::string dir = dir_.string();
  // Each output is matched as a substring, so a case gives only a fragment; bad options and
  // unusable directories give 2, and --version and --help give 0.
  const Case cases[] = {
      {"--headless " + dir, 1, "ERR: Can't open performance script absent.rvs\n"},
      {"--bogus", 2, "ferrowane: unknown option --bogus (try --help)\n"},
      {"--frames x", 2, "--frames needs a positive whole number"},
      {"--headless " + dir + "/nowhere", 2, "cannot enter the performance directory"},
      {"--dump-frames /proc/frames " + dir, 2, "cannot create the frame directory /proc/frames"},
      {"--version", 0, "ferrowane "},
      {"--help", 0, "Usage: ferrowane [options] [DIR]"},
      {"--help", 0, "Exit status: 0 when the run completed; 1 when nothing could be shown"},
  };
  for (const Case& c : cases) {
    int status = -1;
    std::string output = RunProgram(c.arguments, status);
    EXPECT_EQ(status, c.status) << c.arguments << "\n" << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << c.arguments << "\n" << output;
  }
}

}  // namespace
