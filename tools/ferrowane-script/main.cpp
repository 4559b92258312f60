// ferrowane-script: shows a binary performance script as text, and assembles that text back.
//
//   ferrowane-script dump FILE.rvs
//   ferrowane-script build FILE.txt -o FILE.rvs
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "player/script_text.h"

namespace {

int Usage(FILE* out, int status) {
  std::fprintf(out,
               "Usage: ferrowane-script dump FILE.rvs\n"
               "  or:  ferrowane-script build FILE.txt -o FILE.rvs\n"
               "dump prints one line per record; build assembles that text form back into a\n"
               "script (a file given as - is standard input or output).\n"
               "Exit status: 0 done; 1 the input could not be read or assembled, or the output\n"
               "could not be written; 2 a command-line error.\n");
  return status;
}

// Same reading rule as in the scene tool: "-" is standard input, and false comes only from a named
// file that cannot be opened.
bool ReadAll(const std::string& path, std::string& text) {
  std::stringstream content;
  if (path == "-") {
    content << std::cin.rdbuf();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content << in.rdbuf();
  }
  text = content.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    return Usage(stdout, kExitDone);
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", VersionLine("ferrowane-script").c_str());
    return kExitDone;
  }
  // The file must be a name or exactly "-"; "-o" and any other word starting with '-' fall through
  // to the command-line error.
  if (argc == 3 && !std::strcmp(argv[1], "dump") && std::strcmp(argv[2], "-o") &&
      (argv[2][0] != '-' || !argv[2][1])) {
    std::string text;
    if (!DumpScript(argv[2], text)) {
      std::fprintf(stderr, "ferrowane-script: cannot open %s\n", argv[2]);
      return kExitInputUnusable;
    }
    // Nothing is printed unless DumpScript succeeded, so a failed dump leaves standard output
    // empty.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitDone;
  }
  if (argc == 5 && !std::strcmp(argv[1], "build") && !std::strcmp(argv[3], "-o")) {
    std::string text;
    if (!ReadAll(argv[2], text)) {
      std::fprintf(stderr, "ferrowane-script: cannot read %s\n", argv[2]);
      return kExitInputUnusable;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!AssembleScript(text, bytes, error)) {
      std::fprintf(stderr, "ferrowane-script: %s: %s\n", argv[2], error.c_str());
      return kExitInputUnusable;
    }
    // "-" writes the script to standard output; any other name is opened in binary mode.
    FILE* out = !std::strcmp(argv[4], "-") ? stdout : std::fopen(argv[4], "wb");
    // The checks run in order: a failed open skips the write, and fclose is checked only for a
    // file opened here, because a buffered write error can first appear at close. Standard output
    // is never closed.
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        (out != stdout && std::fclose(out) != 0)) {
      std::fprintf(stderr, "ferrowane-script: cannot write %s\n", argv[4]);
      return kExitInputUnusable;
    }
    return kExitDone;
  }
  return CommandLineError("ferrowane-script",
                          DumpOrBuildMistake(argc, argv, "one FILE.rvs", "FILE.txt -o FILE.rvs"));
}
