#pragma once
// A performance folder for the farm's tests (the demo's effects, filters and, when asked, its
// music, with a script of the test's own), and the programs run on it.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class FarmDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Rivet.xml at 10 frames per second (with the demo's music when `music`) and the script
  // assembled from `script`'s text form.
  void WritePerformance(const std::string& script, bool music);
  // Runs the player (headless, quiet, -y) or ferrowane-farm with `args` (a shell's words; the
  // tests' paths have no spaces); returns the exit status. Said() is what it printed.
  int Player(const std::string& args);
  int Farm(const std::string& args);
  const std::string& Said() const { return said_; }
  // Starts ferrowane-farm with `args` without waiting; its standard error goes to task.err.
  pid_t StartFarm(const std::vector<std::string>& args);

  // Runs a shell command line the same way.
  int Shell(const std::string& command);

  std::filesystem::path dir_;
  std::string said_;
};

// The whole file as text; "" when it cannot be read.
std::string ReadText(const std::filesystem::path& path);
