#include "player/player.h"

#include "common/display_mode.h"
#include "common/quit.h"
#include "player/engine.h"
#include "player/performance_script.h"
#include "shell/log.h"

long RunMainLoop(Engine& engine, PerformanceScript& script, const PlayerOptions& options) {
  long passes = 0;
  if (QuitRequested) return passes;
  for (;;) {
    QuitRequested = script.Step() ? 1 : 0;
    engine.Update(engine.Clock());
    engine.Render();
    ++passes;
    if (QuitRequested) break;
    if (options.frames > 0 && passes >= options.frames) break;
    if (options.until >= 0.0 && static_cast<double>(engine.Clock()) > options.until) break;
  }
  return passes;
}

int RunPerformance(const PlayerOptions& options) {
  Engine engine;
  DisplayMode mode;
  mode.fullScreen = options.fullScreen;
  engine.Init(kPlayerLayerCount, mode);

  PerformanceScript script;
  if (!script.Open(engine, options)) {
    const std::string& path = script.ScriptPath();
    LogMessage("ERR: Can't open performance script %s\n",
               path.empty() ? "(none named in Rivet.xml)" : path.c_str());
    script.Stop();
    engine.Shutdown();
    return 1;
  }
  script.Start();
  RunMainLoop(engine, script, options);
  script.Stop();
  engine.Shutdown();
  return 0;
}
