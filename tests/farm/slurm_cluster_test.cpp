// ferrowane-farm on a real Slurm cluster of one node, started by the test from Debian's packages
// (one_node_slurm.sh) and stopped, with everything it made, however the test ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "farm/farm_fixture.h"
#include "support/media_probe.h"

namespace fs = std::filesystem;

namespace {

const std::string kCluster =
    (fs::path(FERROWANE_TEST_DATA).parent_path() / "farm" / "one_node_slurm.sh").string();

class SlurmCluster : public FarmDirectory {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    // The farm's own code runs under the sanitizers in the local tests; the cluster adds only
    // Slurm's daemons, and its minute belongs to the plain build's suite.
    GTEST_SKIP() << "the Slurm cluster is tested in the plain build";
#endif
    FarmDirectory::SetUp();
    // Short: slurmd's step sockets live in it, and a socket's path has at most 107 bytes.
    cluster_ = (fs::temp_directory_path() / ("fwslurm_" + std::to_string(getpid()))).string();
    const int status = Shell(kCluster + " start " + cluster_);
    if (status == 77) GTEST_SKIP() << "no Slurm cluster for the test: " << Said();
    ASSERT_EQ(status, 0) << Said();
    started_ = true;
    setenv("SLURM_CONF", (cluster_ + "/slurm.conf").c_str(), 1);
  }
  void TearDown() override {
    if (started_) {
      const std::string log = ReadText(cluster_ + "/log/slurmctld.log");
      EXPECT_EQ(Shell(kCluster + " stop " + cluster_), 0) << Said();
      EXPECT_FALSE(fs::exists(cluster_));
      if (HasFailure()) std::fprintf(stderr, "slurmctld's log:\n%s\n", log.c_str());
    }
    unsetenv("SLURM_CONF");
    FarmDirectory::TearDown();
  }
  // The job id `submit` printed ("... as job N and the join as job M").
  std::string SubmittedJob() const {
    const size_t at = Said().find("as job ");
    if (at == std::string::npos) return "";
    return Said().substr(at + 7, Said().find(' ', at + 7) - (at + 7));
  }
  // Waits until Slurm holds none of the jobs (or `seconds` pass); true when none is left.
  bool WaitUntilGone(const std::string& jobs, int seconds) {
    for (int i = 0; i < seconds * 5; ++i) {
      if (Shell("test -z \"$(squeue --noheader --jobs=" + jobs + " 2>/dev/null)\"") == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  std::string JobsOf(const fs::path& output) {
    const std::string plan = ReadText(output.string() + ".farm/plan");
    auto value = [&](const std::string& key) {
      const size_t at = plan.find("\n" + key + "=");
      if (at == std::string::npos) return std::string();
      const size_t start = at + key.size() + 2;
      return plan.substr(start, plan.find('\n', start) - start);
    };
    return value("array_job") + "," + value("join_job");
  }

  std::string cluster_;
  bool started_ = false;
};

TEST_F(SlurmCluster, SubmittedSegmentsAreJoinedAndCancelLeavesNothingRunning) {
  WritePerformance("0 LOAD_FX file=\"sky.xml\"\n"
                   "0 LOAD_FX file=\"tiles.xml\"\n"
                   "0 PLACE_ON_LAYER layer=0 id=0\n"
                   "0.9 PLACE_ON_LAYER layer=1 id=1\n"
                   "1.9 FADE_OUT_LAYER layer=1\n"
                   "3 FADE_OUT_LAYER layer=0\n",
                   true);
  const fs::path whole = dir_ / "whole.avi";
  ASSERT_EQ(Player("--render " + whole.string()), 0) << Said();

  const fs::path joined = dir_ / "joined.avi";
  ASSERT_EQ(Farm("submit " + dir_.string() + " -o " + joined.string() +
                 " --segments 3 --partition main --time 10"),
            0)
      << Said();
  const std::string job = SubmittedJob();
  ASSERT_FALSE(job.empty()) << Said();
  ASSERT_EQ(Farm("status " + job), 0) << Said();
  EXPECT_NE(Said().find("segment 1: frames 0-10"), std::string::npos) << Said();
  ASSERT_TRUE(WaitUntilGone(JobsOf(joined), 240)) << "the jobs did not finish";
  ASSERT_TRUE(fs::exists(joined)) << ReadText(joined.string() + ".farm/join.slurm.log");
  const std::vector<DecodedPicture> a = DecodeVideo(whole.string()), b = DecodeVideo(joined.string());
  ASSERT_EQ(b.size(), a.size());
  for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(b[k].rgb == a[k].rgb) << "frame " << k;
  int rateA = 0, rateB = 0;
  EXPECT_TRUE(DecodeAudio(joined.string(), &rateB) == DecodeAudio(whole.string(), &rateA));
  ASSERT_EQ(Farm("status " + joined.string()), 0) << Said();
  EXPECT_NE(Said().find("join: done"), std::string::npos) << Said();
  EXPECT_NE(Said().find("32 of 32 frames rendered"), std::string::npos) << Said();

  // Cancelled right away: no task is left, nothing is joined.
  const fs::path cancelled = dir_ / "cancelled.avi";
  ASSERT_EQ(Farm("submit " + dir_.string() + " -o " + cancelled.string() + " --segments 3"), 0)
      << Said();
  ASSERT_EQ(Farm("cancel " + SubmittedJob()), 0) << Said();
  EXPECT_TRUE(WaitUntilGone(JobsOf(cancelled), 30)) << "cancelled jobs are still queued";
  for (int i = 1; i <= 3; ++i) {
    pid_t renderer = 0;
    std::ifstream(cancelled.string() + ".farm/segment-00" + std::to_string(i) + ".pid") >> renderer;
    if (renderer > 0) {
      EXPECT_NE(kill(renderer, 0), 0) << "segment " << i << " still renders";
    }
  }
  EXPECT_FALSE(fs::exists(cancelled));
}

}  // namespace
