// ferrowane: replays a recorded performance on screen with its music, or offline at a fixed
// frame rate. See OptionsUsage() for the command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/asset_resolver.h"
#include "common/log.h"
#include "player/frame_range.h"
#include "common/program_info.h"
#include "player/options.h"
#include "player/output_file.h"
#include "player/performance_scan.h"
#include "player/player.h"
#include "render/frame_dump.h"
#include "render/render_context.h"
#include "shell/app_shell.h"
#include "shell/sound.h"
#include "video/media_log.h"
#include "video/video_file_writer.h"

namespace {

// One line the user can act on; the whole usage is --help's.
int CommandLineError(const std::string& message) { return ::CommandLineError("ferrowane", message); }

// Paths the user typed are relative to where the program was started; made absolute once, they
// read the same in every message.
void MakeAbsolute(std::string& path) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (!error) path = absolute.string();
}

// Resolves --from, --to and --frame into options.range against the performance's frame rate
// and its script's end, and checks the image outputs' names. False with one line in `error`.
bool ResolveFrames(const AssetResolver& assets, PlayerOptions& options, std::string& error) {
  const bool images = IsImageSequence(options.renderFile);
  if (!options.from.Given() && !options.to.Given() && !options.still.Given() && !images) {
    // The frame rate a seek in the window counts in.
    options.rangeFps = ReadPerformanceLength(assets, options.fps).fps;
    return true;
  }
  if (options.still.Given() && !IsImageSequence(options.stillFile)) {
    error = "-o needs a .png file name, got '" + options.stillFile + "'";
    return false;
  }
  bool numbered = false;
  if (images && !FrameDump::ValidPattern(options.renderFile, &numbered)) {
    error = "--render " + options.renderFile +
            ": a PNG sequence takes one frame number, as in name_%06d.png";
    return false;
  }
  const PerformanceLength length = ReadPerformanceLength(assets, options.fps);
  const int fps = length.fps;
  const int64_t lastFrame = length.lastFrame;
  const MomentSpec& from = options.still.Given() ? options.still : options.from;
  const MomentSpec& to = options.still.Given() ? MomentSpec() : options.to;
  if (!ResolveFrameRange(from, to, fps, lastFrame, options.range, error)) return false;
  if (options.still.Given()) options.range.last = options.range.first;
  options.rangeFps = fps;
  if (images && !numbered && options.range.last != options.range.first) {
    error = "--render " + options.renderFile +
            " names one file: give it a frame number (name_%06d.png) or render one frame";
    return false;
  }
  return true;
}

// Whether the run draws at the display's own size: full screen on a window (not the exclusive
// 640 x 480 mode) without --size, writing no frames (renders and dumps keep 640 x 480 unless
// --size says otherwise).
bool FullScreenDrawsAtDisplaySize(const PlayerOptions& options) {
  return options.fullScreen && !options.fullScreenMode && !options.headless &&
         options.width == 0 && options.renderFile.empty() && options.stillFile.empty() &&
         options.dumpFramesDir.empty() && !options.check;
}

// "Ferrowane - NAME", NAME the performance's folder.
std::string WindowTitle(const AssetResolver& assets) {
  std::filesystem::path root(assets.Root().Resolve("."));
  root = root.lexically_normal();
  std::string name = root.filename().string();
  if (name.empty() || name == ".") name = root.parent_path().filename().string();
  return name.empty() ? "Ferrowane" : "Ferrowane - " + name;
}

}  // namespace

int main(int argc, char** argv) {
  // The music decoder and the video reader and writer all speak through FFmpeg's log.
  video::RouteMediaLog();
  PlayerOptions options;
  std::string error;
  switch (ParseOptions(argc, argv, options, error)) {
    case OptionsResult::Error:
      return CommandLineError(error);
    case OptionsResult::Exit:
      if (options.showHelp) {
        std::fputs(OptionsUsage().c_str(), stdout);
      } else if (options.listDisplays) {
        std::string reason;
        const std::string displays = DescribeDisplays(&reason);
        if (displays.empty()) {
          std::fprintf(stderr, "ferrowane: no display (%s)\n", reason.c_str());
          return kExitInputUnusable;
        }
        std::fputs(displays.c_str(), stdout);
      } else if (options.listAudioDevices) {
        std::vector<std::string> names;
        std::string reason;
        if (!SoundDeviceNames(&names, &reason)) {
          std::fprintf(stderr, "ferrowane: no sound (%s)\n", reason.c_str());
          return kExitInputUnusable;
        }
        for (const std::string& name : names) std::printf("%s\n", name.c_str());
      } else {
        std::printf("%s\n", VersionLine("ferrowane").c_str());
      }
      return 0;
    case OptionsResult::Run:
      break;
  }
  LogSetLevel(options.logLevel);
  if (!options.renderFile.empty() && !IsImageSequence(options.renderFile)) {
    // The encoder's settings are part of the command line: a rate factor or preset the encoder
    // does not take is a mistake to say before anything runs.
    const Outcome settings =
        video::CheckVideoFileSettings(options.renderFile, EncoderSettings(options));
    if (!settings) return CommandLineError(settings.Reason());
  }
  if (options.width > 0) {
    // A size the device cannot draw or the memory cannot hold is a mistake of the command line
    // too, said before a window opens or a file is written.
    const std::string refusal = SizeRefusal(
        OptionsDisplayMode(options),
        std::to_string(options.width) + "x" + std::to_string(options.height),
        RenderContext::ProbeMaxPictureSide(), AvailableMemory());
    if (!refusal.empty()) return CommandLineError(refusal);
  }
  options.renderFileAsGiven = options.renderFile;
  MakeAbsolute(options.logFile);
  MakeAbsolute(options.renderFile);
  MakeAbsolute(options.dumpFramesDir);
  MakeAbsolute(options.stillFile);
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
  // Frame ranges and stills are checked against the performance before anything is written.
  if (!ResolveFrames(assets, options, error)) return CommandLineError(error);
  // A check draws nothing: no window, no sound.
  if (options.check) options.headless = true;
  std::string reason;
  if (!options.headless && !DisplayAvailable(&reason)) {
    std::fprintf(stderr, "ferrowane: no display (%s): running headless (use --headless to say so)\n",
                 reason.c_str());
    options.headless = true;
  }
  if (FullScreenDrawsAtDisplaySize(options)) {
    // Full screen without --size draws the largest picture the display shows, as large as the
    // device and the memory allow; otherwise at 640 x 480, scaled up.
    int width = 0, height = 0;
    if (DesktopSize(options.display, &width, &height)) {
      width &= ~1;
      height &= ~1;
      const DisplayMode display = DisplayModeForFrame(width, height);
      const std::string refusal =
          display.width >= 640
              ? SizeRefusal(display, std::to_string(width) + "x" + std::to_string(height),
                            RenderContext::ProbeMaxPictureSide(), AvailableMemory())
              : "smaller than 640x480";
      if (refusal.empty()) {
        // The picture is the frame: leaving full screen gives a window of the picture's shape.
        options.width = display.width;
        options.height = display.height;
      }
    }
  }
  FrameDump frameDump;
  if (!options.dumpFramesDir.empty() && !frameDump.Open(options.dumpFramesDir)) {
    return CommandLineError("cannot create the frame directory " + options.dumpFramesDir);
  }
  frameDump.SetFirstNumber(options.range.first);
  // A still, or --render into numbered PNG files.
  FrameDump imageFiles;
  if (!options.stillFile.empty() && !imageFiles.OpenPattern(EscapePattern(options.stillFile))) {
    return CommandLineError("cannot write " + options.stillFile);
  }
  if (IsImageSequence(options.renderFile) && !imageFiles.OpenPattern(options.renderFile)) {
    return CommandLineError("cannot write the image sequence " + options.renderFile);
  }
  imageFiles.SetFirstNumber(options.range.first);
  ShellSettings shell = TheAppShell().Settings();
  shell.headless = options.headless;
  shell.borderless = options.borderless;
  shell.exclusiveFullScreen = options.fullScreenMode;
  shell.title = WindowTitle(assets);
  TheAppShell().Configure(shell);
  SoundConfigure(options.audioDevice, options.volume, options.mute);
  return RunPerformance(options, assets, &frameDump, &imageFiles);
}
