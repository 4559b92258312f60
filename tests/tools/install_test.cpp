// The installed tree: `cmake --install` into a prefix, the prefix moved elsewhere, and the
// programs run from another directory still find their data; manual pages and completion are
// there, and no path of the build machine is left in the programs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>

#include "common/program_info.h"
#include "install_paths.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command; returns its status and, in *out, what it printed (both streams).
int Shell(const std::string& command, const fs::path& output, std::string* out) {
  const int raw = std::system((command + " >" + output.string() + " 2>&1").c_str());
  std::ifstream in(output);
  std::stringstream text;
  text << in.rdbuf();
  *out = text.str();
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Install, AMovedPrefixKeepsWorkingFromAnyDirectory) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build makes no manual pages, and its installed programs are stripped, so the
  // leak suppressions cannot name their frames. The plain build's suite tests the install.
  GTEST_SKIP() << "installation is tested in the plain build";
#endif
  const fs::path root = fs::temp_directory_path() / ("ferrowane_install_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "elsewhere");
  const fs::path output = root / "output.txt";
  std::string out;
  ASSERT_EQ(Shell("cmake --install " + std::string(FERROWANE_BINARY_DIR) + " --strip --prefix " +
                      (root / "first").string(),
                  output, &out),
            0)
      << out;
  fs::rename(root / "first", root / "moved");
  const fs::path prefix = root / "moved";
  for (const char* file :
       {"bin/ferrowane", "bin/ferrowane-script", "bin/ferrowane-scene", "bin/ferrowane-fx",
        "bin/ferrowane-farm", "share/man/man1/ferrowane-farm.1",
        "share/bash-completion/completions/ferrowane-farm",
        "share/ferrowane/resources", "share/ferrowane/demo/Rivet.xml",
        "share/man/man1/ferrowane.1", "share/man/man1/ferrowane-fx.1",
        "share/bash-completion/completions/ferrowane",
        "share/bash-completion/completions/ferrowane-script", "share/doc/ferrowane/README.md"}) {
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  }
  // The demo's check, from a directory that is neither the build's nor the prefix's: the
  // post-pass effects are found beside the program.
  const std::string cd = "cd " + (root / "elsewhere").string() + " && ";
  EXPECT_EQ(Shell(cd + (prefix / "bin/ferrowane").string() + " --check " +
                      (prefix / "share/ferrowane/demo").string(),
                  output, &out),
            0)
      << out;
  EXPECT_NE(out.find(", 0 problems\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
  EXPECT_EQ(Shell(cd + (prefix / "bin/ferrowane-fx").string() + " check " +
                      (prefix / "share/ferrowane/resources").string() + "/*.fx",
                  output, &out),
            0)
      << out;
  // Nothing of the build machine's folders is in the programs.
  for (const std::string& folder :
       {fs::path(FERROWANE_DATA_DIR).parent_path().string(), std::string(FERROWANE_BINARY_DIR)}) {
    EXPECT_NE(Shell("grep -c -F '" + folder + "' " + (prefix / "bin/ferrowane").string(), output,
                    &out),
              0)
        << folder << " is in the installed program";
  }
  // The manual page is the program's own help with the extra sections, readable by man.
  EXPECT_EQ(Shell("MANWIDTH=80 man -l " + (prefix / "share/man/man1/ferrowane.1").string() +
                      " | col -b",
                  output, &out),
            0)
      << out;
  // Justified lines: one space between words.
  out = std::regex_replace(out, std::regex("[ \t\n]+"), " ");
  for (const char* text : {"ferrowane - replay a recorded live-visuals performance", "--log-level",
                           "Exit status: 0 when the run completed", "EXAMPLES", "FILES"}) {
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  }
  EXPECT_NE(out.find(FerrowaneVersion()), std::string::npos) << out;
  // Completion of an option and of its values, the options read from the installed --help.
  const std::string complete =
      "PATH=" + (prefix / "bin").string() + ":$PATH bash -c 'source " +
      (prefix / "share/bash-completion/completions/ferrowane").string() +
      "; compopt() { :; }; COMP_WORDS=(ferrowane \"$0\" \"$1\"); COMP_CWORD=$2; "
      "_ferrowane ferrowane \"${COMP_WORDS[COMP_CWORD]}\"; echo \"${COMPREPLY[*]}\"'";
  EXPECT_EQ(Shell(complete + " --log-l '' 1", output, &out), 0);
  EXPECT_EQ(out, "--log-level\n");
  EXPECT_EQ(Shell(complete + " --log-level w 2", output, &out), 0);
  EXPECT_EQ(out, "warning\n");
  EXPECT_EQ(Shell(complete + " --overwr '' 1", output, &out), 0);
  EXPECT_EQ(out, "--overwrite\n");
  fs::remove_all(root);
}

}  // namespace
