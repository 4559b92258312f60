// ferrowane-fx: a tool for shader authors.
//
//   ferrowane-fx check FILE...
//       loads each effect or shader definition file as the player does, on a headless device
//       (every program compiled to the GLSL the device compiles, every pass of every technique
//       drawn once so that the device links its programs), and prints its techniques and
//       passes, the parameters the player binds and those it does not, and every warning;
//       exits 1 with the compiler's or the device's message when the player would refuse a
//       file or one of its programs.
//   ferrowane-fx draw FILE -o OUT.png [options]
//   ferrowane-fx draw FILE -o OUT.mp4 --frames N [--fps F] [options]
//       draws the first technique over a full-screen 640 x 480 quad, headless, into a PNG or
//       a video. Options:
//         --texture IMAGE        every texture parameter and every sampler without a texture
//         --texture NAME=IMAGE   the texture parameter NAME
//         --time T               TIME (and SINTIME) of the first frame, in seconds
//         --wave L0,L1,...,L5    the music levels WAVE, WAVEFREQ1..5 (0 by default)
//         --set NAME=V1,V2,...   a parameter's value (it is then no longer bound by the player)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "check_command.h"
#include "common/program_info.h"
#include "preview_command.h"

namespace {

int Help() {
  std::fputs(
      "Usage: ferrowane-fx check FILE...\n"
      "  or:  ferrowane-fx draw FILE -o OUT.png|OUT.mp4 [OPTION]...\n"
      "check loads and compiles each effect or shader definition file and prints its\n"
      "techniques and passes, the parameters the player binds and those it does not, and\n"
      "every warning. draw draws the first technique over a full-screen 640 x 480 quad,\n"
      "headless, into a PNG or a video:\n"
      "  --texture IMAGE         every texture parameter and sampler without a texture\n"
      "  --texture NAME=IMAGE    the texture parameter NAME\n"
      "  --time T                TIME (and SINTIME) of the first frame, in seconds\n"
      "  --frames N              frames of the video (OUT.mp4)\n"
      "  --fps F                 its frame rate\n"
      "  --wave L0,L1,...,L5     the music levels WAVE, WAVEFREQ1..5 (0 by default)\n"
      "  --set NAME=V1,V2,...    a parameter's value (then no longer bound by the player)\n"
      "Exit status: 0 done; 1 a file failed to load or compile, or the output could not be\n"
      "written; 2 a command-line error.\n",
      stdout);
  return kExitDone;
}

// One line on a command-line mistake that names it; the usage is --help's.
int Usage(const std::string& mistake) { return CommandLineError("ferrowane-fx", mistake); }

bool ParseNumber(const char* text, float* value) {
  char* end = nullptr;
  *value = std::strtof(text, &end);
  return end != text && *end == '\0';
}

bool ParseCount(const char* text, int* value, int minimum) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < minimum || n > 1000000) return false;
  *value = static_cast<int>(n);
  return true;
}

int Draw(int argc, char** argv) {
  PreviewOptions options;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    auto badValue = [&] { return Usage(arg + " cannot take '" + argv[i] + "'"); };
    if (arg == "-o" && hasValue) {
      options.output = argv[++i];
    } else if (arg == "--texture" && hasValue) {
      std::string value = argv[++i];
      size_t equals = value.find('=');
      if (equals == std::string::npos)
        options.image = value;
      else
        options.namedImages.push_back({value.substr(0, equals), value.substr(equals + 1)});
    } else if (arg == "--set" && hasValue) {
      options.settings.push_back(argv[++i]);
    } else if (arg == "--time" && hasValue) {
      if (!ParseNumber(argv[++i], &options.time)) return badValue();
    } else if (arg == "--frames" && hasValue) {
      if (!ParseCount(argv[++i], &options.frames, 1)) return badValue();
    } else if (arg == "--fps" && hasValue) {
      if (!ParseCount(argv[++i], &options.fps, 1)) return badValue();
    } else if (arg == "--wave" && hasValue) {
      std::stringstream list(argv[++i]);
      std::string item;
      for (int k = 0; std::getline(list, item, ','); ++k) {
        if (k >= 6 || !ParseNumber(item.c_str(), &options.wave[k])) return badValue();
      }
    } else if (options.file.empty() && !arg.empty() && arg[0] != '-') {
      options.file = arg;
    } else if (arg.size() > 1 && arg[0] == '-') {
      const bool known = arg == "-o" || arg == "--texture" || arg == "--set" || arg == "--time" ||
                         arg == "--frames" || arg == "--fps" || arg == "--wave";
      return Usage(known ? arg + " needs a value" : "unknown option " + arg);
    } else {
      return Usage("draw takes one FILE, got '" + arg + "' too");
    }
  }
  if (options.file.empty()) return Usage("draw needs a FILE");
  if (options.output.empty()) return Usage("draw needs -o OUT");
  return RunPreview(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    return Help();
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("%s\n", VersionLine("ferrowane-fx").c_str());
    return kExitDone;
  }
  if (argc < 2) return Usage("no command given (check or draw)");
  std::string command = argv[1];
  if (command.size() > 1 && command[0] == '-') return Usage("unknown option " + command);
  if (command == "check") {
    if (argc < 3) return Usage("check needs at least one FILE");
    for (int i = 2; i < argc; ++i)
      if (argv[i][0] == '-' && argv[i][1]) return Usage(std::string("unknown option ") + argv[i]);
    return RunCheck(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (command == "draw") return Draw(argc, argv);
  return Usage("unknown command " + command);
}
