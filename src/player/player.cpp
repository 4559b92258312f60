#include "player/player.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "common/display_mode.h"
#include "common/quit.h"
#include "player/engine.h"
#include "player/performance_script.h"
#include "render/render_device.h"
#include "common/log.h"
#include "video/render_progress.h"

namespace {

// Time of the script's last complete record: where an offline render will end.
double ScriptEndTime(const std::string& path) {
  ScriptReader reader;
  if (path.empty() || !reader.Open(path.c_str())) return 0.0;
  ScriptRecord record;
  double end = 0.0;
  while (reader.ReadHeader(record) && reader.ReadPayload(record) == PayloadStatus::Ok) {
    if (!(record.time >= 0.0f)) break;
    end = std::max(end, static_cast<double>(record.time));
  }
  return end;
}

}  // namespace

long RunMainLoop(Engine& engine, PerformanceScript& script, const PlayerOptions& options) {
  long passes = 0;
  if (QuitRequested) return passes;
  // Offline renders show their progress on standard error.
  std::optional<RenderProgress> progress;
  if (engine.recorder && engine.recorder->Ready() && !options.quiet)
    progress.emplace(stderr, isatty(STDERR_FILENO) != 0, engine.recordedFps,
                     ScriptEndTime(script.ScriptPath()));
  const auto started = std::chrono::steady_clock::now();
  float lastFrameTime = 0.0f;
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  for (;;) {
    QuitRequested = script.Step() ? 1 : 0;
    const float now = engine.Clock();
    lastFrameTime = now;
    engine.Update(now);
    engine.Render();
    ++passes;
    if (progress) progress->Frame(passes, now, elapsed());
    // A video file that cannot be written ends the run: rendering on would produce nothing.
    if (engine.RecordingFailed()) break;
    if (QuitRequested) break;
    if (options.frames > 0 && passes >= options.frames) break;
    if (options.until >= 0.0 && static_cast<double>(engine.Clock()) > options.until) break;
  }
  if (progress) progress->Finish(passes, lastFrameTime, elapsed());
  return passes;
}

int RunPerformance(const PlayerOptions& options) {
  Engine engine;
  DisplayMode mode;
  mode.fullScreen = options.fullScreen;
  engine.Init(kPlayerLayerCount, mode);
  if (!TheRenderDevice().IsCreated()) {
    // Without a device every frame would be lost: stop rather than play an invisible show.
    LogMessage("ERR: No graphics device could be created; nothing can be shown\n");
    engine.Shutdown();
    return 1;
  }

  PerformanceScript script;
  if (!script.Open(engine, options)) {
    const std::string& path = script.ScriptPath();
    LogMessage("ERR: Can't open performance script %s\n",
               path.empty() ? "(none named in Rivet.xml)" : path.c_str());
    script.Stop();
    engine.Shutdown();
    return 1;
  }
  if (engine.RecordingFailed()) {
    // The reason is in the log; there is no point rendering without a file to render into.
    script.Stop();
    engine.Shutdown();
    return 1;
  }
  script.Start();
  RunMainLoop(engine, script, options);
  script.Stop();
  const bool recordingFailed = engine.RecordingFailed();
  engine.Shutdown();
  return recordingFailed ? 1 : 0;
}
