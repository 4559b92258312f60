#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "video/avi_reader.h"
#include "video/clip_writer.h"
#include "support/media_probe.h"

namespace {

// Runs the player on the bundled demo into `path`; returns its process id.
pid_t StartRender(const std::string& path, const char* fps) {
  const std::string program = std::string(FERROWANE_BINARY_DIR) + "/ferrowane";
  const std::string demo =
      (std::filesystem::path(FERROWANE_TEST_DATA).parent_path().parent_path() / "data" / "demo")
          .string();
  const std::string log = path + ".log";
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), "ferrowane", "--headless", "--quiet", "--log", log.c_str(), "--fps", fps,
          "--render", path.c_str(), demo.c_str(), static_cast<char*>(nullptr));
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
  const std::string path = TempPath("demo.avi");
  ASSERT_EQ(WaitFor(StartRender(path, "10")), 0);
  const ProbedFile file = ProbeFile(path);
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.video.size(), 1u);
  EXPECT_EQ(file.video[0].rateNumerator, 10 * file.video[0].rateDenominator);
  // The script's last record is at 6.5 s: frames at 0, 0.1, ... up to the first past it.
  EXPECT_GE(file.video[0].packets, 65);
  EXPECT_LE(file.video[0].packets, 67);
  EXPECT_EQ(file.video[0].headerFrames, file.video[0].packets);
}

TEST(OfflineRender, AnInterruptedRenderLeavesAFinishedFile) {
  const std::string path = TempPath("interrupted.avi");
  const pid_t pid = StartRender(path, "1000");  // 6500 frames: still rendering when stopped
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
  EXPECT_LT(file.video[0].packets, 6500);
  // Finalised: the header states the frames the file holds, and the reader finds them all.
  EXPECT_EQ(file.video[0].headerFrames, file.video[0].packets);
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  EXPECT_EQ(reader.FrameCount(), file.video[0].packets);
}

}  // namespace
