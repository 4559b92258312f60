/*
 * Builds each farm test's working folder and runs the programs on it. SetUp makes a temporary
 * folder named after the suite, test and process, then copies in the demo's effects and filters.
 * WritePerformance adds Rivet.xml and the assembled show.rvs. Player, Farm and Shell run a command
 * whose output goes to said.txt, which is then read into said_. StartFarm forks the farm without
 * waiting, and TearDown keeps the folder when the test failed.
 */
#include "farm/farm_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "player/script_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(FERROWANE_TEST_DATA).parent_path().parent_path() / "data" / "demo";

}  // namespace

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void FarmDirectory::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = fs::temp_directory_path() / ("ferrowane_farm_" + std::string(test->test_suite_name()) +
                                      "_" + test->name() + "_" + std::to_string(getpid()));
  // Clears a folder left by an earlier failed run of the same test, since TearDown keeps those.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::copy(kDemo / "effects", dir_ / "effects", fs::copy_options::recursive);
  fs::copy(kDemo / "filters", dir_ / "filters", fs::copy_options::recursive);
}

void FarmDirectory::TearDown() {
  if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
}

void FarmDirectory::WritePerformance(const std::string& script, bool music) {
  if (music) fs::copy_file(kDemo / "music.ogg", dir_ / "music.ogg");
  std::ofstream(dir_ / "Rivet.xml")
      << "<rivet><script>show.rvs</script>" << (music ? "<music>music.ogg</music>" : "")
      << "<avifps>10</avifps></rivet>";
  std::vector<uint8_t> bytes;
  std::string error;
  // A failed assertion returns from this function only, so show.rvs is then never written.
  ASSERT_TRUE(AssembleScript(script, bytes, error)) << error;
  std::ofstream out(dir_ / "show.rvs", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int FarmDirectory::Shell(const std::string& command) {
  const fs::path output = dir_ / "said.txt";
  const int status = std::system((command + " >" + output.string() + " 2>&1").c_str());
  said_ = ReadText(output);
  // A command killed by a signal gives -1 instead of an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FarmDirectory::Player(const std::string& args) {
  return Shell(std::string(FERROWANE_BINARY_DIR) + "/ferrowane --headless --quiet -y --log " +
             (dir_ / "player.log").string() + " " + args + " " + dir_.string());
}

int FarmDirectory::Farm(const std::string& args) {
  return Shell(std::string(FERROWANE_BINARY_DIR) + "/ferrowane-farm " + args);
}

pid_t FarmDirectory::StartFarm(const std::vector<std::string>& args) {
  const std::string program = std::string(FERROWANE_BINARY_DIR) + "/ferrowane-farm";
  const std::string errors = (dir_ / "task.err").string();
  const pid_t pid = fork();
  // The parent gets the child's pid, or -1 when fork fails; only the child goes on.
  if (pid != 0) return pid;
  const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) dup2(fd, STDERR_FILENO);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails; _exit skips the copied test process's destructors, and 127 is
  // the shell's code for a command that could not run.
  _exit(127);
}
