/*
 * Builds the version line and command-line error text every program prints, and finds the
 * executable's folder through /proc/self/exe and the data folder beside or below it.
 */
#include "common/program_info.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "version.h"

namespace fs = std::filesystem;

const char* FerrowaneVersion() { return FERROWANE_VERSION; }

std::string VersionLine(const std::string& program) {
  return program + " " + FerrowaneVersion();
}

int CommandLineError(const std::string& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s (try --help)\n", program.c_str(), message.c_str());
  return kExitCommandLine;
}

// Options are checked before the command, so `build x --fast` reports the unknown option rather
// than the build form; "-o" is the one accepted option, and a lone "-" counts as an argument, not
// an option.
std::string DumpOrBuildMistake(int argc, char** argv, const std::string& dumpForm,
                               const std::string& buildForm) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 1 && arg[0] == '-' && arg != "-o") return "unknown option " + arg;
  }
  if (argc < 2) return "no command given (dump or build)";
  const std::string command = argv[1];
  if (command == "dump") return "dump takes " + dumpForm;
  if (command == "build") return "build takes " + buildForm;
  return "unknown command " + command;
}

std::string ExecutableDirectory() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  return executable.parent_path().string();
}

std::string DataDirectory() {
  const std::string executable = ExecutableDirectory();
  if (executable.empty()) return std::string();
  const fs::path folder(executable);
  // The installed layout is tried before the build-tree layout, e.g. an executable in /opt/f/bin
  // yields /opt/f/share/ferrowane when that folder exists.
  for (const fs::path& candidate :
       {folder.parent_path() / "share" / "ferrowane", folder / "share" / "ferrowane"}) {
    std::error_code error;
    if (fs::is_directory(candidate, error)) return candidate.lexically_normal().string();
  }
  return std::string();
}
