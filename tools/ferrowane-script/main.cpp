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

#include "player/script_text.h"

namespace {

int Usage(FILE* out, int status) {
  std::fprintf(out,
               "usage: ferrowane-script dump FILE.rvs\n"
               "       ferrowane-script build FILE.txt -o FILE.rvs\n"
               "dump prints one line per record; build assembles that text form back into a\n"
               "script (a file given as - is standard input or output).\n");
  return status;
}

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
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    return Usage(stdout, 0);
  }
  if (argc == 3 && !std::strcmp(argv[1], "dump")) {
    std::string text;
    if (!DumpScript(argv[2], text)) {
      std::fprintf(stderr, "ferrowane-script: cannot open %s\n", argv[2]);
      return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (argc == 5 && !std::strcmp(argv[1], "build") && !std::strcmp(argv[3], "-o")) {
    std::string text;
    if (!ReadAll(argv[2], text)) {
      std::fprintf(stderr, "ferrowane-script: cannot read %s\n", argv[2]);
      return 1;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!AssembleScript(text, bytes, error)) {
      std::fprintf(stderr, "ferrowane-script: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    FILE* out = !std::strcmp(argv[4], "-") ? stdout : std::fopen(argv[4], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
        (out != stdout && std::fclose(out) != 0)) {
      std::fprintf(stderr, "ferrowane-script: cannot write %s\n", argv[4]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "ferrowane-script: bad arguments (try --help)\n");
  return 2;
}
