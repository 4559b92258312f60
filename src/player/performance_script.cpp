#include "player/performance_script.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "player/configuration.h"
#include "player/engine.h"
#include "player/options.h"
#include "player/output_file.h"
#include "render/render_context.h"
#include "shell/music_stream.h"
#include "common/log.h"
#include "common/xml.h"

namespace {

// WAVE_LEVELS bytes b stand for b / 255, computed in float32 exactly as recorded.
constexpr float kLevelScale = 0.003921569f;

}  // namespace

PerformanceScript::PerformanceScript() = default;
PerformanceScript::~PerformanceScript() = default;

bool PerformanceScript::Open(Engine& target, const PlayerOptions& options) {
  engine = &target;
  startOffset = 0.0f;
  startsLater_ = options.range.first > 0;
  outputRefused_ = false;
  musicFile_.clear();
  pendingTime = -1.0f;
  const AssetFolder& root = target.Assets().Root();
  auto resolve = [&root](const std::string& name) {
    return name.empty() ? name : root.Resolve(name);
  };
  Configuration config;
  std::string unusable;
  bool configured = ReadConfiguration(root.Resolve(kConfigurationFile).c_str(), config, &unusable);
  if (!unusable.empty()) {
    LogMessage("WAR: %s cannot be used (%s); playing %s\n", kConfigurationFile, unusable.c_str(),
               kFallbackScript);
  }
  if (configured) {
    startOffset = config.start;
    scriptPath_ = config.script.value_or("");
  } else {
    scriptPath_ = kFallbackScript;
  }
  if (scriptPath_.empty() || !scriptFile.Open(resolve(scriptPath_).c_str())) return false;
  if (configured) {
    // `time` stays in the configuration: nothing uses it.
    target.Output().ShowOverlay(config.fps != 0);
  }
  if (options.check) {
    musicFile_ = config.music.value_or("");
    return true;
  }
  // --render is relative to where the program was started (the entry made it absolute);
  // messages name the file as the user or Rivet.xml gave it.
  const bool commandLineFile = !options.renderFile.empty();
  std::string videoFile =
      commandLineFile ? options.renderFile : resolve(config.avi.value_or(""));
  // Without a rate in the configuration the recording runs at the usual one, quietly.
  int fps = options.fps > 0 ? options.fps : config.avifps > 0 ? config.avifps : kReplacementFps;
  if (options.advanceOnly) {
    target.UseFixedStepClock(fps);
  } else if (options.still.Given() || IsImageSequence(videoFile)) {
    // PNG files are written by the entry's image output: fixed steps, no sound.
    target.UseFixedStepClock(fps);
  } else if (!videoFile.empty()) {
    const std::string shownName = commandLineFile
                                      ? (options.renderFileAsGiven.empty() ? options.renderFile
                                                                           : options.renderFileAsGiven)
                                      : config.avi.value_or("");
    std::string refusal;
    if (!MayWriteOutputFile(videoFile, shownName, options.overwrite, CanAskOnTerminal(), stdin,
                            stderr, &refusal)) {
      LogMessage("ERR: Can't record video to %s: %s\n", shownName.c_str(), refusal.c_str());
      outputRefused_ = true;
      return true;
    }
    static_cast<video::VideoFileSettings&>(target.Output().Settings()) = EncoderSettings(options);
    target.Output().Settings().shownName = shownName;
    // The music becomes the video's sound track instead of being played.
    target.Output().Settings().musicFile =
        options.noAudio ? "" : resolve(config.music.value_or(""));
    target.Output().Settings().musicStartFrame = options.range.first;
    target.StartRecording(videoFile.c_str(), fps);
  } else {
    if (options.fps > 0) target.UseFixedStepClock(options.fps);
    musicFile_ = config.music.value_or("");
    // A show without music opens no audio device (nor lets its driver talk on the terminal).
    if (!musicFile_.empty()) target.StartSound();
    // Null when there is no sound output (headless) or the file cannot be played.
    musicStream = MusicStream::Create(resolve(musicFile_).c_str(), musicFile_.c_str());
  }
  return true;
}

namespace {

// The effect files of the shader filters that CHANGE_FILTER records will load, translated now
// into the shader caches, so that loading a filter at its record does not stall that frame on
// the compiler. The filters themselves still load at their records, with their messages; a
// file that is missing or unreadable here is simply passed over.
void PrecompileFilterShaders(const AssetFolder& current, const std::vector<std::string>& names) {
  const std::optional<AssetFolder> filters = current.Enter("filters");
  if (!filters || names.empty()) return;
  std::vector<std::string> effectFiles;
  for (const std::string& name : names) {
    XmlDocument document;
    if (XmlLoadFile(filters->Resolve(name), document) != XmlLoadResult::kOk) continue;
    const XmlNode* filter = XmlFirstChild(&document, "filter");
    const char* shader = filter ? XmlChildText(filter, "shader", nullptr) : nullptr;
    if (!shader || !*shader) continue;
    const std::string path = filters->Resolve(shader);
    if (std::find(effectFiles.begin(), effectFiles.end(), path) == effectFiles.end())
      effectFiles.push_back(path);
  }
  // Shader definition files do not parse as effects and are skipped by the precompiler.
  RenderContext::PrecompileEffectFiles(effectFiles);
}

}  // namespace

void PerformanceScript::Start() {
  engine->PresentBlankFrame();
  engine->PumpMessages();
  Preload();
  engine->Reset();
  ReadPendingHeader();
  if (musicStream && !startsLater_) musicStream->Play(true);
}

void PerformanceScript::Restart() {
  if (musicStream) musicStream->Stop();
  engine->Unload();
  Preload();
  engine->Reset();
  ReadPendingHeader();
}

void PerformanceScript::StartMusicAt(double seconds) {
  if (musicStream) musicStream->PlayFrom(seconds);
}

void PerformanceScript::ReadPendingHeader() {
  pending_ = ScriptRecord();
  const long offset = scriptFile.Tell();
  if (!scriptFile.ReadHeader(pending_)) {
    // Some bytes but fewer than a header: the file was cut short (or is not a script at all).
    if (scriptFile.Tell() > offset) {
      LogMessage("WAR: Script %s ends in a damaged record at offset %ld (cut inside its header)\n",
                 scriptPath_.c_str(), offset);
    }
    pendingTime = -1.0f;
    return;
  }
  // A NaN time would never compare as due nor as ended, an infinite or absurdly late one would
  // keep an offline render going until the disk is full: the replay ends there. A negative time
  // ends it too (such a record is never applied), and the log says where, since no recorder
  // writes one: it is what damage or a file that is not a script looks like.
  if (IsDamagedRecordTime(pending_.time) || pending_.time < 0.0f) {
    LogMessage("WAR: Script %s ends in a damaged record at offset %ld (time %g)\n",
               scriptPath_.c_str(), offset, static_cast<double>(pending_.time));
    pendingTime = -1.0f;
    return;
  }
  pendingType = pending_.type;
  pendingTime = pending_.time;
}

void PerformanceScript::Preload(PreloadObserver* observer) {
  scriptFile.Rewind();
  ScriptRecord record;
  std::vector<std::string> filterFiles;
  while (scriptFile.ReadHeader(record)) {
    // The replay ends at a damaged or negative-time record; what follows it is never shown.
    if (IsDamagedRecordTime(record.time) || record.time < 0.0f) break;
    if (scriptFile.ReadPayload(record) != PayloadStatus::Ok) break;
    if (record.type == CHANGE_FILTER &&
        std::find(filterFiles.begin(), filterFiles.end(), record.text) == filterFiles.end())
      filterFiles.push_back(record.text);
    if (record.type != LOAD_FX) continue;
    // From `effects`, or from the current folder when it cannot be entered.
    AssetResolver& assets = engine->Assets();
    assets.PushDirectory("effects");
    if (observer) observer->LoadingFx(record.text);
    const int32_t id = engine->LoadFx(record.text.c_str());
    if (observer) observer->LoadedFx(record.text, id);
    assets.PopDirectory();
  }
  PrecompileFilterShaders(engine->Assets().Current(), filterFiles);
  if (observer) observer->FiltersNamed(filterFiles);
  scriptFile.Rewind();
}

bool PerformanceScript::Step() {
  float t = engine->Clock() + startOffset;
  while (pendingTime >= 0.0f && t > pendingTime) {
    Dispatch();
    if (pendingTime < 0.0f) break;  // the record was cut or invalid: the replay ends there
    ReadPendingHeader();
  }
  return pendingTime < 0.0f;
}

void PerformanceScript::Dispatch() {
  long offset = scriptFile.Tell() - kScriptHeaderBytes;
  if (!IsScriptEvent(pendingType)) {
    LogMessage("Incorrect Script Event (%d)\n", pendingType);
    return;
  }
  ScriptRecord& record = pending_;
  PayloadStatus status = scriptFile.ReadPayload(record);
  if (status == PayloadStatus::TextTooLong) {
    LogMessage("ERR: Invalid script record at offset %ld: text longer than %zu characters\n",
               offset, kScriptMaxText);
  } else if (status == PayloadStatus::Cut) {
    LogMessage("WAR: Script %s ends in a damaged record at offset %ld (cut inside its %s)\n",
               scriptPath_.c_str(), offset, ScriptEventName(record.type));
  }
  if (status != PayloadStatus::Ok) {
    pendingTime = -1.0f;
    return;
  }
  if (record.type == WAVE_LEVELS) {
    MusicLevelArray levels;
    for (int i = 0; i < 6; ++i) levels[i] = record.levels[i] * kLevelScale;
    engine->SetMusicLevels(levels);
    return;
  }
  switch (record.type) {
    case LOAD_FX:
      return;  // loaded by the preload
    case REMOVE_FX:
      engine->RemoveFx(record.id);
      return;
    case PLACE_ON_LAYER:
      engine->PlaceOnLayer(record.layer, record.id);
      return;
    case FADE_OUT_LAYER:
      engine->FadeOutLayer(record.layer);
      return;
    case CHANGE_FILTER:
      engine->ChangeFilter(record.id, record.text.c_str());
      return;
    default:
      break;
  }
  FxInstance* instance = engine->FindInstance(record.id);
  if (!instance) return;
  FX& fx = *instance->fx;
  Filter& filter = *instance->filter;
  switch (record.type) {
    case RESTART_FX:
      fx.Reset();
      break;
    case FX_COMMAND:
      if (Command* command = fx.FindCommand(record.text.c_str())) fx.ExecuteCommand(*command);
      break;
    case FILTER_COMMAND:
      if (Command* command = filter.FindCommand(record.text.c_str())) filter.ExecuteCommand(*command);
      break;
    case FX_SPEED:
      fx.SetParam(3, &record.number);
      break;
    case FILTER_OPACITY:
      filter.SetParam(0, &record.number);
      break;
    case FX_BLEND_MODE:
      fx.SetParam(4, &record.blendMode);
      break;
    case FILTER_VARIABLE:
      filter.SetVariable(record.variable, record.value);
      break;
    case FX_OBJECT_VARIABLE:
      fx.SetVariable(record.objectClass, record.objectIndex, record.variable, record.value);
      break;
    default:
      break;
  }
}

void PerformanceScript::Stop() {
  if (engine) engine->StopRecording();
  musicStream.reset();
  musicFile_.clear();
}
