#pragma once
// Replays a recorded performance script against the Engine. Open reads the configuration and
// opens the script; Start preloads every FX the script names and restarts the clock; each
// main-loop pass, Step applies every record whose time is strictly below the clock plus the
// start offset, in file order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/script_record.h"

class Engine;
class MusicStream;
struct PlayerOptions;

// Follows the preload file by file (the performance check reports through it).
class PreloadObserver {
 public:
  virtual ~PreloadObserver() = default;
  // Around the loading of each FX definition a LOAD_FX record names, as the record wrote it;
  // `id` is the instance made, -1 when it could not be loaded.
  virtual void LoadingFx(const std::string& file) = 0;
  virtual void LoadedFx(const std::string& file, int32_t id) = 0;
  // The filter definitions the CHANGE_FILTER records name, each once, in the order of first use.
  virtual void FiltersNamed(const std::vector<std::string>& files) = 0;
};

class PerformanceScript {
 public:
  PerformanceScript();
  ~PerformanceScript();
  // Reads Rivet.xml in the Engine's performance directory (falling back to the script Rivet.rvs
  // without music, overlay or recording) and opens the script; the files it names are relative
  // to that directory. Only when the script opens: sets the
  // Engine's overlay and time flags and either starts recording (`avi`, or --render) or
  // remembers the music file. --fps puts the Engine on the fixed-step clock even without a
  // video file. With --check nothing is recorded or played: the music file is only remembered.
  // Returns whether a script is open.
  bool Open(Engine& engine, const PlayerOptions& options);
  // Black frame, one message pump, preload, Engine::Reset, first header, music start (unless
  // the run starts later than the beginning: then StartMusicAt does it).
  void Start();
  // Back to the performance's beginning, for a seek or a loop: the Engine unloaded (as in a
  // fresh process), the script rewound and preloaded again, the clock restarted, the music
  // stopped until StartMusicAt.
  void Restart();
  // Starts the music `seconds` into it (a run that starts at that moment of the performance).
  void StartMusicAt(double seconds);
  // Applies every due record; true when the script has ended.
  bool Step();
  // Finalises the recording and lets go of the music.
  void Stop();
  // Loads every FX that the script names, in file order, from the `effects` directory, and
  // translates the effect files of the shader filters its CHANGE_FILTER records name. Start
  // calls it; `observer`, when given, follows each file.
  void Preload(PreloadObserver* observer = nullptr);

  bool IsOpen() const { return scriptFile.IsOpen(); }
  // The script path that Open tried, as the configuration wrote it (or the fallback), relative
  // to the performance directory.
  const std::string& ScriptPath() const { return scriptPath_; }
  // Open found the video file already there and was not allowed to replace it (logged): the
  // run must end without rendering.
  bool OutputRefused() const { return outputRefused_; }
  // The music file named by the configuration when not recording, as written; empty when none.
  const std::string& MusicFile() const { return musicFile_; }
  // The stream playing it; null when there is none or it cannot be played.
  MusicStream* Music() const { return musicStream.get(); }

  ScriptReader scriptFile;
  Engine* engine = nullptr;
  uint8_t pendingType = 0;
  float pendingTime = -1.0f;  // negative: no record left
  float startOffset = 0.0f;
  std::unique_ptr<MusicStream> musicStream;

 private:
  // Reads the pending record's payload and applies it.
  void Dispatch();
  // Reads the next header into pendingType / pendingTime (-1 when none is left).
  void ReadPendingHeader();

  ScriptRecord pending_;
  std::string scriptPath_;
  bool outputRefused_ = false;
  std::string musicFile_;
  bool startsLater_ = false;  // the run's first frame is not the performance's first
};
