// ferrowane-scene: makes a binary scene file from its readable JSON description, and shows a
// scene file as that description.
//
//   ferrowane-scene build FILE.json -o FILE.bin
//   ferrowane-scene dump FILE.bin
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "scene/scene_description.h"
#include "scene/scene_file.h"

namespace {

// Prints the usage text to the given stream and returns the status unchanged, so a caller can
// return its result directly as the exit status.
int Usage(FILE* out, int status) {
  std::fprintf(out,
               "Usage: ferrowane-scene build FILE.json -o FILE.bin\n"
               "  or:  ferrowane-scene dump FILE.bin\n"
               "build writes the scene file a JSON description names; dump prints a scene file as\n"
               "that description (for a damaged file: what could be read, and where it stopped).\n"
               "A file given as - is standard input or output.\n"
               "Exit status: 0 done; 1 the input could not be read or is damaged, or the output\n"
               "could not be written; 2 a command-line error.\n");
  return status;
}

// Reads the whole file, or all of standard input for "-", in binary mode. It returns false only
// when a named file cannot be opened, so reading standard input always reports success.
bool ReadText(const std::string& path, std::string* text) {
  std::stringstream content;
  if (path == "-") {
    content << std::cin.rdbuf();
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    content << in.rdbuf();
  }
  *text = content.str();
  return true;
}

// Turns the JSON description into a scene, serialises it to bytes, then writes those bytes to
// standard output or to the named file; a failure at any step returns the same status.
int Build(const std::string& input, const std::string& output) {
  std::string text;
  if (!ReadText(input, &text)) {
    std::fprintf(stderr, "ferrowane-scene: cannot read %s\n", input.c_str());
    return kExitInputUnusable;
  }
  scene::SceneFile scene;
  std::string error;
  std::vector<uint8_t> bytes;
  // Short-circuiting means WriteSceneFile runs only when the description parsed, so error holds
  // the message from whichever step failed first.
  if (!scene::SceneFromDescription(text, &scene, &error) ||
      !scene::WriteSceneFile(scene, &bytes, &error)) {
    std::fprintf(stderr, "ferrowane-scene: %s: %s\n", input.c_str(), error.c_str());
    return kExitInputUnusable;
  }
  if (output == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return kExitDone;
  }
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open also fails the write, so this one check covers both open and
  // write failures.
  if (!out) {
    std::fprintf(stderr, "ferrowane-scene: cannot write %s\n", output.c_str());
    return kExitInputUnusable;
  }
  return kExitDone;
}

// Prints whatever the reader recovered from the scene file, then reports on standard error whether
// the read stopped early or left bytes unread.
int Dump(const std::string& input) {
  std::vector<uint8_t> bytes;
  if (input == "-") {
    std::string text;
    ReadText(input, &text);
    bytes.assign(text.begin(), text.end());
  } else if (!scene::ReadFileBytes(input, &bytes)) {
    std::fprintf(stderr, "ferrowane-scene: cannot open %s\n", input.c_str());
    return kExitInputUnusable;
  }
  scene::SceneFile scene;
  scene::SceneReadStatus status = scene::ReadSceneFile(bytes.data(), bytes.size(), &scene);
  // The description is printed even when the read failed, so a damaged file still shows the part
  // that could be read before the error.
  std::string text = scene::SceneToDescription(scene);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!status.ok) {
    std::fprintf(stderr, "ferrowane-scene: %s is damaged at offset %zu: %s\n", input.c_str(),
                 status.offset, status.what.c_str());
    return kExitInputUnusable;
  }
  // status.offset is where reading ended; for example, a 100-byte file read to offset 96 warns of
  // 4 trailing bytes, but still exits with kExitDone.
  if (status.offset < bytes.size()) {
    std::fprintf(stderr, "ferrowane-scene: %s has %zu bytes after the last light, not read\n",
                 input.c_str(), bytes.size() - status.offset);
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    return Usage(stdout, kExitDone);
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", VersionLine("ferrowane-scene").c_str());
    return kExitDone;
  }
  // A file argument starting with '-' is accepted only if it is exactly "-", so "-x" falls through
  // to the command-line error while "-" means standard input.
  if (argc == 3 && !std::strcmp(argv[1], "dump") && (argv[2][0] != '-' || !argv[2][1])) {
    return Dump(argv[2]);
  }
  if (argc == 5 && !std::strcmp(argv[1], "build") && !std::strcmp(argv[3], "-o")) {
    return Build(argv[2], argv[4]);
  }
  // Every argument list not matched above ends here.
  return CommandLineError("ferrowane-scene",
                          DumpOrBuildMistake(argc, argv, "one FILE.bin", "FILE.json -o FILE.bin"));
}
