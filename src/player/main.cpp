// ferrowane: replays a recorded performance on screen with its music, or offline at a fixed
// frame rate. See OptionsUsage() for the command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/asset_resolver.h"
#include "player/options.h"
#include "player/player.h"
#include "render/frame_dump.h"
#include "shell/app_shell.h"
#include "video/media_log.h"
#include "common/log.h"

namespace {

// One line the user can act on; the whole usage is --help's.
int CommandLineError(const std::string& message) {
  std::fprintf(stderr, "ferrowane: %s (try --help)\n", message.c_str());
  return 2;
}

// Paths the user typed are relative to where the program was started; made absolute once, they
// read the same in every message.
void MakeAbsolute(std::string& path) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path = absolute.string();
}

}  // namespace

int main(int argc, char** argv) {
  // The music decoder and the video reader and writer all speak through FFmpeg's log.
  video::RouteMediaLog();
  PlayerOptions& options = ThePlayerOptions();
  std::string error;
  switch (ParseOptions(argc, argv, options, error)) {
    case OptionsResult::Error:
      return CommandLineError(error);
    case OptionsResult::Exit:
      if (options.showHelp) {
        std::fputs(OptionsUsage().c_str(), stdout);
      } else {
        std::printf("ferrowane %s\n", FERROWANE_VERSION);
      }
      return 0;
    case OptionsResult::Run:
      break;
  }
  for (const std::string& name : UnavailableOptions(options)) {
    std::fprintf(stderr, "ferrowane: %s is not available yet\n", name.c_str());
    return 1;
  }
  MakeAbsolute(options.logFile);
  MakeAbsolute(options.renderFile);
  MakeAbsolute(options.dumpFramesDir);
  if (!options.logFile.empty() && !LogSetFile(options.logFile)) {
    return CommandLineError("cannot write the log file " + options.logFile);
  }
  std::error_code notADirectory;
  if (!options.directory.empty() &&
      !std::filesystem::is_directory(options.directory, notADirectory)) {
    return CommandLineError("cannot enter the performance directory " + options.directory);
  }
  // The performance's files are found through its folders; the working directory stays.
  const AssetResolver assets(options.directory);
  // A check draws nothing: no window, no sound.
  if (options.check) options.headless = true;
  std::string reason;
  if (!options.headless && !DisplayAvailable(&reason)) {
    std::fprintf(stderr, "ferrowane: no display (%s): running headless (use --headless to say so)\n",
                 reason.c_str());
    options.headless = true;
  }
  FrameDump frameDump;
  if (!options.dumpFramesDir.empty() && !frameDump.Open(options.dumpFramesDir)) {
    return CommandLineError("cannot create the frame directory " + options.dumpFramesDir);
  }
  ShellSettings shell = TheAppShell().Settings();
  shell.headless = options.headless;
  shell.scale = options.scaleNearest ? gfx::ScaleFilter::kNearest : gfx::ScaleFilter::kLinear;
  TheAppShell().Configure(shell);
  return RunPerformance(options, assets, &frameDump);
}
