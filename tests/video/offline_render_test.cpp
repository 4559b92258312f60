#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "player/script_text.h"
#include "video/avi_reader.h"
#include "video/clip_writer.h"
#include "support/media_probe.h"

namespace {

const std::filesystem::path kDemo =
    std::filesystem::path(FERROWANE_TEST_DATA).parent_path().parent_path() / "data" / "demo";

// Runs the player on the performance `show` (default: the bundled demo) into `path`; returns its
// process id.
pid_t StartRender(const std::string& path, const char* fps, const std::string& show = kDemo) {
  const std::string program = std::string(FERROWANE_BINARY_DIR) + "/ferrowane";
  const std::string log = path + ".log";
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), "ferrowane", "--headless", "--quiet", "-y", "--log", log.c_str(), "--fps", fps,
          "--render", path.c_str(), show.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OfflineRender, WritesEveryFrameOfThePerformanceAtTheFixedRate) {
  // The demo's content with a short script: a colour, then an image over it.
  namespace fs = std::filesystem;
  const fs::path show = TempPath("short_show");
  fs::remove_all(show);
  fs::create_directories(show);
  fs::copy(kDemo / "effects", show / "effects", fs::copy_options::recursive);
  std::ofstream(show / "Rivet.xml") << "<rivet><script>show.rvs</script></rivet>";
  std::vector<uint8_t> script;
  std::string error;
  ASSERT_TRUE(
      AssembleScript("0 LOAD_FX file=\"sky.xml\"\n"
                     "0 LOAD_FX file=\"tiles.xml\"\n"
                     "0 PLACE_ON_LAYER layer=0 id=0\n"
                     "2 PLACE_ON_LAYER layer=1 id=1\n"
                     "6.5 FADE_OUT_LAYER layer=1\n",
                     script, error))
      << error;
  std::ofstream(show / "show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(script.data()),
             static_cast<std::streamsize>(script.size()));
  const std::string path = TempPath("short_show.avi");
  ASSERT_EQ(WaitFor(StartRender(path, "10", show.string())), 0);
  fs::remove_all(show);
  const ProbedFile file = ProbeFile(path);
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.video.size(), 1u);
  EXPECT_EQ(file.video[0].rateNumerator, 10 * file.video[0].rateDenominator);
  // Pass k runs at clock k / 10 and applies the records stamped strictly before it; the pass
  // that applies the last record (6.5 s) reports the end and still renders its frame. That pass
  // is the first with k / 10 > 6.5, k = 66: passes 0..66, one frame each.
  EXPECT_EQ(file.video[0].packets, 67);
  EXPECT_EQ(file.video[0].headerFrames, file.video[0].packets);
}

TEST(OfflineRender, AnInterruptedRenderLeavesAFinishedFile) {
  const std::string path = TempPath("interrupted.avi");
  const pid_t pid = StartRender(path, "1000");  // 72500 frames: still rendering when stopped
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code error;
  while (std::chrono::steady_clock::now() < deadline &&
         (!std::filesystem::exists(path) || std::filesystem::file_size(path, error) < 200000))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGTERM);
  // Finalised, and the status says the run was cut short.
  EXPECT_EQ(WaitFor(pid), 128 + SIGTERM);
  const ProbedFile file = ProbeFile(path);
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.video.size(), 1u);
  EXPECT_GT(file.video[0].packets, 0);
  EXPECT_LT(file.video[0].packets, 72500);
  // Finalised: the header states the frames the file holds, and the reader finds them all.
  EXPECT_EQ(file.video[0].headerFrames, file.video[0].packets);
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  EXPECT_EQ(reader.FrameCount(), file.video[0].packets);
}

}  // namespace
