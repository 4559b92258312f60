#include "player/player.h"

#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "common/asset_resolver.h"
#include "common/display_mode.h"
#include "common/log.h"
#include "common/quit.h"
#include "player/configuration.h"
#include "player/engine.h"
#include "player/frame_stats.h"
#include "player/performance_check.h"
#include "player/performance_script.h"
#include "player/playback_control.h"
#include "player/warmup.h"
#include "render/frame_dump.h"
#include "render/render_context.h"
#include "scene/scene_material.h"
#include "shell/app_shell.h"
#include "shell/music_stream.h"
#include "shell/sound.h"
#include "video/progress_report.h"
#include "video/render_progress.h"

namespace {

// Time of the script's last complete record: where an offline render will end.
double ScriptEndTime(const std::string& path) {
  ScriptReader reader;
  if (path.empty() || !reader.Open(path.c_str())) return 0.0;
  ScriptRecord record;
  double end = 0.0;
  while (reader.ReadHeader(record) && reader.ReadPayload(record) == PayloadStatus::Ok) {
    if (!(record.time >= 0.0f) || IsDamagedRecordTime(record.time)) break;
    end = std::max(end, static_cast<double>(record.time));
  }
  return end;
}

// Where an offline render will stop, in performance seconds: the script's last record, or
// sooner a limit of the command line. Every option that ends a render early belongs here, so
// that the time left is counted to where the render really stops.
double RenderEndTime(const PlayerOptions& options, double scriptEnd, int fps) {
  double end = scriptEnd;
  auto limit = [&end](double time) { end = end > 0.0 ? std::min(end, time) : time; };
  if (options.until >= 0.0) limit(options.until);
  if (fps > 0) {
    // The range's last frame, and the last of --frames counted from the first frame shown.
    const FrameRange& range = options.range;
    if (range.last >= 0) limit(static_cast<double>(range.last) / fps);
    const int64_t first = std::max<int64_t>(range.first, 0);
    if (options.frames > 0) limit(static_cast<double>(first + options.frames - 1) / fps);
  }
  return end;
}

// The size of the video file so far (what the muxer has written; 0 while unknown).
int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<int64_t>(size);
}

// The --progress destination: standard output for "-", else the file (truncated). Null when
// not asked for or when the file cannot be written (said in the log).
std::FILE* OpenProgressFile(const std::string& name) {
  if (name.empty()) return nullptr;
  if (name == "-") return stdout;
  std::FILE* file = std::fopen(name.c_str(), "w");
  if (!file) LogMessage("ERR: Can't write the progress file %s\n", name.c_str());
  return file;
}

volatile std::sig_atomic_t g_liveObjectsRequested = 0;

void OnLiveObjectsSignal(int) { g_liveObjectsRequested = 1; }

// SIGUSR1 asks the main loop for the live-objects line; a signal that arrives before the loop
// starts is answered by its first pass. The previous handler comes back afterwards.
class LiveObjectsSignal {
 public:
  LiveObjectsSignal() {
    struct sigaction action {};
    action.sa_handler = OnLiveObjectsSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = sigaction(SIGUSR1, &action, &previous_) == 0;
  }
  ~LiveObjectsSignal() {
    if (installed_) sigaction(SIGUSR1, &previous_, nullptr);
  }
  LiveObjectsSignal(const LiveObjectsSignal&) = delete;
  LiveObjectsSignal& operator=(const LiveObjectsSignal&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

void LogLiveObjectsIfRequested() {
  if (!g_liveObjectsRequested) return;
  g_liveObjectsRequested = 0;
  LogMessage("INF: Live GL objects: %s\n", RenderContext::DescribeLiveObjects().c_str());
}

}  // namespace

long RunMainLoop(Engine& engine, PerformanceScript& script, const PlayerOptions& options,
                 ProgressReport* report, const std::function<void(Engine&, long)>& afterFrame) {
  long passes = 0;
  if (QuitRequested) return passes;
  const FrameRange& range = options.range;
  const bool recordedClock = engine.UsesRecordedClock();
  const int rangeFps = options.rangeFps > 0 ? options.rangeFps : kReplacementFps;
  const double warmupSeconds = options.warmup >= 0.0 ? options.warmup : kDefaultWarmupSeconds;
  // Offline renders show their progress on standard error, and a video file's progress goes as
  // key=value blocks where --progress says.
  std::optional<RenderProgress> progress;
  const AviRecorder* recorder = engine.Output().Recorder();
  const bool rendering = recorder && recorder->Ready();
  const bool offline = rendering || options.still.Given() || IsImageSequence(options.renderFile);
  const double scriptEnd =
      ScriptEndTime(engine.Assets().Root().Resolve(script.ScriptPath()));
  if (offline && !options.quiet) {
    const int stepFps = recordedClock ? engine.Timer().Fps() : 0;
    progress.emplace(stderr, isatty(STDERR_FILENO) != 0, stepFps,
                     RenderEndTime(options, scriptEnd, stepFps));
  }
  if (!rendering) report = nullptr;
  // A replay on screen takes the window's keys.
  std::optional<PlaybackControl> control;
  if (!offline && TheAppShell().Window()) {
    control.emplace(engine, script, scriptEnd, recordedClock ? engine.Timer().Fps() : rangeFps,
                    engine.Assets().Root().Resolve("."));
  }
  const auto started = std::chrono::steady_clock::now();
  float lastFrameTime = 0.0f;
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  // One round per start: the run's own, then one for every seek and every loop, each from the
  // performance's beginning as the random access of --from makes it.
  int64_t first = range.first;
  bool restarted = false;
  for (bool stop = false; !stop;) {
    // Before the first frame shown the performance advances in fixed steps; a real-time clock
    // resumes from there.
    const bool resumeRealTime = first > 0 && !recordedClock;
    if (resumeRealTime) engine.UseFixedStepClock(rangeFps);
    Warmup warmup(first, engine.UsesRecordedClock() ? engine.Timer().Fps() : 0, warmupSeconds);
    int64_t seekTo = -1;
    for (int64_t frame = 0;; ++frame) {
      LogLiveObjectsIfRequested();
      // The music starts with the first frame shown of a run that starts later, and of every
      // start after a seek.
      if (frame == first && (resumeRealTime || (restarted && first > 0))) {
        if (resumeRealTime) engine.ResumeRealTime();
        script.StartMusicAt(engine.Clock());
        if (control) control->MusicStarted();
      }
      const bool ended = script.Step();
      const float now = engine.Clock();
      engine.Update(now);
      if (frame < first) {
        if (options.onAdvance) options.onAdvance(frame, engine);
        if (warmup.Draws(engine, frame)) engine.DrawUnseen();
        if (ended || QuitRequested) {
          stop = true;
          break;
        }
        continue;
      }
      lastFrameTime = now;
      engine.Render();
      ++passes;
      if (afterFrame) afterFrame(engine, passes);
      if (progress) progress->Frame(passes, now, elapsed());
      if (report) report->Frame(passes, FileSize(recorder->Path()), elapsed());
      FrameStats* stats = engine.Output().Stats();
      if (stats && script.Music() && script.Music()->Playing()) {
        const MusicStream& music = *script.Music();
        stats->MusicDrift(music.Drift());
        stats->MusicCorrections(music.Jumps(), music.LargestJump(), music.Waits(),
                                SoundThreadRealtime());
      }
      if (control) {
        seekTo = control->Handle(TheAppShell().TakeCommands(), now);
        // Paused: the frame stays on screen with the display until a key resumes or seeks.
        while (control->Paused() && seekTo < 0 && !QuitRequested) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          engine.PumpMessages();
          seekTo = control->Handle(TheAppShell().TakeCommands(), now);
          engine.PresentAgain();
          if (afterFrame) afterFrame(engine, passes);
        }
      }
      // A video file that cannot be written ends the run: rendering on would produce nothing.
      if (engine.RecordingFailed() || QuitRequested) {
        stop = true;
        break;
      }
      // Fixed steps count frames; a real-time clock is compared with the last frame's moment.
      const bool pastLast =
          range.last >= 0 &&
          (engine.UsesRecordedClock()
               ? frame >= range.last
               : (options.rangeFps > 0 &&
                  static_cast<double>(now) >= static_cast<double>(range.last) / options.rangeFps));
      if (pastLast || (options.frames > 0 && passes >= options.frames) ||
          (options.until >= 0.0 && static_cast<double>(engine.Clock()) > options.until)) {
        stop = true;
        break;
      }
      if (seekTo >= 0) break;
      if (ended) {
        if (control && options.loop) {
          seekTo = 0;
          break;
        }
        stop = true;
        break;
      }
    }
    if (stop) break;
    // A seek or a loop: the performance from its beginning, shown from the frame asked for.
    script.Restart();
    restarted = true;
    first = seekTo;
    if (first == 0) {
      script.StartMusicAt(0.0);
      if (control) control->MusicStarted();
    }
  }
  if (progress) progress->Finish(passes, lastFrameTime, elapsed());
  return passes;
}

namespace {

// The Engine's part of the run, on a device that was created.
int Perform(Engine& engine, const PlayerOptions& options,
            const std::function<void(Engine&, long)>& afterFrame) {
  if (options.check) return CheckPerformance(engine, options, stdout);
  PerformanceScript script;
  if (!script.Open(engine, options)) {
    const std::string& path = script.ScriptPath();
    LogMessage("ERR: Can't open performance script %s\n",
               path.empty() ? "(none named in Rivet.xml)" : path.c_str());
    script.Stop();
    return 1;
  }
  if (engine.RecordingFailed() || script.OutputRefused()) {
    // The reason is in the log; there is no point rendering without a file to render into.
    script.Stop();
    return 1;
  }
  std::optional<FrameStats> stats;
  if (options.stats && engine.Device()) {
    stats.emplace(*engine.Device());
    engine.Output().SetStats(&*stats);
  }
  script.Start();
  // --progress: blocks while rendering, the last one once the file is finalised.
  AviRecorder* recorder = engine.Output().Recorder();
  std::FILE* progressFile = recorder ? OpenProgressFile(options.progressFile) : nullptr;
  std::optional<ProgressReport> report;
  if (progressFile) report.emplace(progressFile, engine.Timer().Fps());
  const auto started = std::chrono::steady_clock::now();
  const long passes = RunMainLoop(engine, script, options, report ? &*report : nullptr, afterFrame);
  if (stats) {
    // Before the recording is finalised, while the encoder's thread still counts.
    stats->Print(stdout, engine.LayerCount() - 1);
    std::fflush(stdout);
    engine.Output().SetStats(nullptr);
  }
  script.Stop();
  if (report) {
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report->Finish(passes, FileSize(recorder->Path()), wallSeconds);
    if (progressFile != stdout) std::fclose(progressFile);
  }
  return engine.RecordingFailed() ? 1 : 0;
}

}  // namespace

int RunPerformance(const PlayerOptions& options, const AssetResolver& assets, FrameDump* frameDump,
                   FrameDump* imageFiles, const std::function<void(Engine&, long)>& afterFrame) {
  LiveObjectsSignal liveObjectsSignal;
  const DisplayMode mode = OptionsDisplayMode(options);
  AppShell& shell = TheAppShell();
  ShellSettings settings = shell.Settings();
  settings.prepareWindow = &RenderContext::PrepareWindowAttributes;
  shell.Configure(settings);
  // Opens the log, the window and sound. A window that cannot be made is logged by the shell.
  const bool shellOpen = shell.Open(mode, nullptr, LOG_DEBUGGER, true);

  RenderContext device;
  if (shellOpen &&
      device.Create(mode, shell.Window(), assets.Resources(), scene::MakeSceneMaterial)) {
    device.SetScaleFilter(options.scaleNearest ? gfx::ScaleFilter::kNearest
                                               : gfx::ScaleFilter::kLinear);
  }

  int status = 1;
  {
    EngineContext context;
    context.device = &device;
    context.shell = &shell;
    context.assets = assets;
    context.frameDump = frameDump;
    context.imageFiles = imageFiles;
    Engine engine(context);
    engine.Init(kPlayerLayerCount, mode);
    if (!device.IsCreated()) {
      // Without a device every frame would be lost: stop rather than play an invisible show.
      LogMessage("ERR: No graphics device could be created; nothing can be shown\n");
    } else {
      status = Perform(engine, options, afterFrame);
    }
    engine.Shutdown();
  }
  device.Destroy();
  // Whatever was written has been finalised by now; the status tells a script whether the run
  // was complete: a lost dump frame is a failure, and a run ended by a signal says so the
  // conventional way (128 + the signal), as it would had the signal killed it.
  if (status == 0 && frameDump && frameDump->FramesLost() > 0) {
    LogMessage("ERR: %lld frames could not be written to the frame directory\n",
               static_cast<long long>(frameDump->FramesLost()));
    status = 1;
  }
  if (const int signal = shell.QuitSignal()) status = 128 + signal;
  if (shell.IsOpen()) {
    shell.Close();
  } else {
    LogClose();  // the shell failed after opening the log
  }
  return status;
}
