/*
 * Finds what a render of a whole performance will involve before rendering it.
 * ReadPerformanceLength takes the frame rate and last frame from the configuration and script.
 * ScanEarlierPictureLayers runs the performance headless and records, frame by frame, whether a
 * layer feeds on earlier pictures. ChooseCuts uses those flags to place segment boundaries near
 * equal splits.
 */
#include "player/performance_scan.h"

#include <algorithm>
#include <limits>

#include "common/asset_resolver.h"
#include "player/configuration.h"
#include "player/engine.h"
#include "player/frame_range.h"
#include "player/options.h"
#include "player/player.h"
#include "shell/app_shell.h"

PerformanceLength ReadPerformanceLength(const AssetResolver& assets, int fps) {
  Configuration config;
  const bool configured =
      ReadConfiguration(assets.Root().Resolve(kConfigurationFile).c_str(), config);
  // An unreadable configuration falls back to the default script; a readable one without a script
  // gives an empty name, and so a lastFrame of -1.
  const std::string script = configured ? config.script.value_or("") : kFallbackScript;
  PerformanceLength length;
  // For example fps 0 with avifps 30 gives 30; with both 0, kReplacementFps is used.
  length.fps = fps > 0 ? fps : config.avifps > 0 ? config.avifps : kReplacementFps;
  length.lastFrame =
      script.empty() ? -1
                     : ScriptLastFrame(assets.Root().Resolve(script), length.fps, config.start);
  return length;
}

bool ScanEarlierPictureLayers(const std::string& directory, int fps, std::vector<bool>& feeds) {
  feeds.clear();
  PlayerOptions options;
  options.directory = directory;
  options.headless = true;
  options.quiet = true;
  options.fps = fps;
  options.advanceOnly = true;
  // No frame is ever shown: the whole run advances, and no warm-up comes near.
  options.range.first = std::numeric_limits<int64_t>::max() / 4;
  options.rangeFps = fps;
  options.onAdvance = [&feeds](int64_t frame, const Engine& engine) {
    // Frames arrive in order; any gap is filled with false.
    if (static_cast<int64_t>(feeds.size()) <= frame) feeds.resize(frame + 1, false);
    feeds[frame] = engine.Layers().FeedsOnEarlierPictures();
  };
  ShellSettings shell = TheAppShell().Settings();
  shell.headless = true;
  // The shell stays headless after the run returns.
  TheAppShell().Configure(shell);
  return RunPerformance(options, AssetResolver(directory)) == 0;
}

std::vector<int64_t> ChooseCuts(const std::vector<bool>& feeds, int64_t lastFrame, int segments,
                                std::vector<bool>* clear) {
  const int64_t total = lastFrame + 1;
  std::vector<int64_t> cuts;
  if (clear) clear->assign(segments > 0 ? segments : 0, true);
  // For example lastFrame 2 with 4 segments gives total 3 < 4, so the result is empty and `clear`
  // holds four trues.
  if (segments < 1 || total < segments) return cuts;
  auto feedsAt = [&feeds](int64_t frame) {
    return frame < static_cast<int64_t>(feeds.size()) && feeds[frame];
  };
  // For example total 1000 and 4 segments give a reach of 25 frames.
  const int64_t reach = total / segments / 10;
  int64_t previous = 0;
  for (int i = 1; i < segments; ++i) {
    // This is the rounded equal split: total 1000, 3 segments and i 1 give 1001 / 3 = 333.
    const int64_t even = (total * i + segments / 2) / segments;
    // The next cut must leave at least one frame to every later part.
    const int64_t low = std::max(previous + 1, even - reach);
    const int64_t high = std::min(total - (segments - i), even + reach);
    int64_t cut = std::clamp(even, low, high);
    bool found = false;
    // The search goes outward from the equal split and tries the earlier frame first at each
    // distance. If no frame within reach is clear, the cut stays at the clamped split.
    for (int64_t distance = 0; !found && distance <= reach; ++distance) {
      for (int64_t candidate : {even - distance, even + distance}) {
        if (candidate >= low && candidate <= high && !feedsAt(candidate)) {
          cut = candidate;
          found = true;
          break;
        }
      }
    }
    if (clear) (*clear)[i] = !feedsAt(cut);
    cuts.push_back(cut);
    previous = cut;
  }
  // The first part starts the performance itself, so it counts as clear whatever `feeds` says.
  if (clear) (*clear)[0] = true;
  return cuts;
}
