#pragma once
// What every Ferrowane program says about itself and where it finds its installed data.
//
// The data (the post-pass `resources`, the demo) lies in `share/ferrowane` beside the `bin`
// folder the program runs from, so an installed tree works wherever it is moved; no path of the
// build machine is compiled in. In the build tree the programs find the same folder as
// `share/ferrowane` in the build directory (a link to the source tree's `data`, made by CMake).

#include <string>

// The release, as "0.1.0".
const char* FerrowaneVersion();

// The line --version prints: "PROGRAM VERSION".
std::string VersionLine(const std::string& program);

// Exit statuses shared by every program.
inline constexpr int kExitDone = 0;          // the work was done
inline constexpr int kExitInputUnusable = 1;  // an input could not be used or a file not written
inline constexpr int kExitCommandLine = 2;   // the command line was wrong

// Writes "PROGRAM: MESSAGE (try --help)" to standard error and returns kExitCommandLine.
int CommandLineError(const std::string& program, const std::string& message);

// What is wrong with the command line of a converter whose two forms are `dump INPUT` and
// `build INPUT -o OUTPUT`, when it matches neither, in one line: an unknown option, no command,
// the form of the command given (`dumpForm`, `buildForm`), or an unknown command.
std::string DumpOrBuildMistake(int argc, char** argv, const std::string& dumpForm,
                               const std::string& buildForm);

// The folder of the running executable (from /proc/self/exe); empty when it cannot be read.
std::string ExecutableDirectory();

// The installed data folder: `../share/ferrowane` from the executable's folder, else
// `share/ferrowane` inside it (the build tree). Empty when neither exists.
std::string DataDirectory();
