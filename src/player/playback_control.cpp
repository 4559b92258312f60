/*
 * Carries out the on-screen replay's key commands and draws the display that reports them. Handle
 * turns each batch of commands into shared state (pause, save request, volume line, time of the
 * last key) and returns any seek frame for the main loop. Decorate is registered with the engine
 * in the constructor and removed in the destructor, and reads that state each time the screen is
 * presented. It restores or keeps the bare back buffer, saves a requested frame before any text is
 * drawn, then draws the lines. SetPaused holds the timer and the music together.
 */
#include "player/playback_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/log.h"
#include "common/video_frame.h"
#include "player/engine.h"
#include "player/output_file.h"
#include "player/performance_script.h"
#include "render/frame_dump.h"
#include "render/render_context.h"
#include "shell/music_stream.h"
#include "shell/sound.h"

// Negative and zero times give "0:00"; 75.5 gives "1:15", and 3725.9 floors to 3725, giving
// "1:02:05".
std::string FormatPlayTime(double seconds) {
  const long total = seconds > 0.0 ? static_cast<long>(std::floor(seconds)) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

PlaybackControl::PlaybackControl(Engine& engine, PerformanceScript& script, double length,
                                 int fps, std::string saveFolder)
    : engine_(engine),
      script_(script),
      length_(length),
      fps_(fps > 0 ? fps : 25),
      saveFolder_(std::move(saveFolder)) {
  // The lambda captures this, so the destructor must clear it before the object goes away.
  engine_.SetScreenDecoration(
      [this](RenderContext& device, bool again) { Decorate(device, again); });
}

PlaybackControl::~PlaybackControl() { engine_.SetScreenDecoration({}); }

// Clamps to [0, length] before rounding to a frame; a negative length counts as 0. With fps 25 and
// length 60: seconds 10 and delta -15 give frame 0, and seconds 58 and delta 5 clamp to 60, giving
// frame 1500.
int64_t PlaybackControl::SeekFrame(double seconds, double delta) const {
  const double target = std::clamp(seconds + delta, 0.0, std::max(0.0, length_));
  return static_cast<int64_t>(std::llround(target * fps_));
}

// For 3725.5 s: millis is 3725500, giving "frame-01h02m05.500s.png" in saveFolder_.
std::string PlaybackControl::SavePath(double seconds) const {
  const double clamped = std::max(0.0, seconds);
  const long millis = std::lround(clamped * 1000.0);
  char name[64];
  std::snprintf(name, sizeof name, "frame-%02ldh%02ldm%02ld.%03lds.png", millis / 3600000,
                millis / 60000 % 60, millis / 1000 % 60, millis % 1000);
  return (std::filesystem::path(saveFolder_) / name).string();
}

void PlaybackControl::SetPaused(bool paused) {
  // Returning early on no change keeps the timer from being paused or resumed twice.
  if (paused == paused_) return;
  paused_ = paused;
  MusicStream* music = script_.Music();
  if (paused) {
    engine_.Timer().Pause();
    if (music) music->Stop();
  } else {
    engine_.Timer().Resume();
    if (music && music->Playing() == false) music->Play(false);
  }
}

void PlaybackControl::MusicStarted() {
  // A restart during a pause starts the music, so it is stopped again here.
  if (paused_ && script_.Music()) script_.Music()->Stop();
}

int64_t PlaybackControl::Handle(const std::vector<PlayerCommand>& commands, double now) {
  int64_t seek = -1;
  for (const PlayerCommand& command : commands) {
    // Every command counts as a key, even an unknown kind, and hides the volume line unless this
    // command shows it again.
    anyKey_ = true;
    lastKey_ = std::chrono::steady_clock::now();
    volumeShown_ = false;
    switch (command.kind) {
      case PlayerCommand::kPause:
        SetPaused(!paused_);
        break;
      case PlayerCommand::kSeek:
        // Seeks in one batch add up: each later seek counts from the frame of the one before. With
        // fps 25 and now 30, two +5 seeks give 875, then 1000. After kSeekStart, a later seek
        // counts from 0.
        seek = SeekFrame(seek >= 0 ? static_cast<double>(seek) / fps_ : now, command.amount);
        break;
      case PlayerCommand::kSeekStart:
        seek = 0;
        break;
      case PlayerCommand::kMute:
        SoundSetMuted(!SoundMuted());
        volumeShown_ = true;
        break;
      case PlayerCommand::kVolume:
        SoundSetVolume(SoundVolume() + static_cast<int>(command.amount) * kVolumeStep);
        volumeShown_ = true;
        break;
      case PlayerCommand::kOverlay:
        engine_.Output().ShowOverlay(!engine_.Output().OverlayShown());
        break;
      case PlayerCommand::kSaveFrame:
        saveRequested_ = true;
        break;
      default:
        break;
    }
  }
  return seek;
}

// Before the first key lastKey_ holds no real time, so only paused_ can show the display then.
bool PlaybackControl::DisplayShown() const {
  if (paused_) return true;
  if (!anyKey_) return false;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - lastKey_).count() <
         kDisplaySeconds;
}

void PlaybackControl::SaveFrame(RenderContext& device) {
  // The request is cleared first, so a failed save is not tried again on every present.
  saveRequested_ = false;
  VideoFrame picture;
  picture.width = device.Mode().width;
  picture.height = device.Mode().height;
  picture.pitch = picture.width * 4;
  // Four bytes per pixel, with rows pitch bytes apart.
  std::vector<uint8_t> pixels(static_cast<size_t>(picture.pitch) * picture.height);
  const std::string path = SavePath(engine_.Clock());
  FrameDump file;
  if (!device.ReadBackBuffer(pixels.data(), picture.pitch) ||
      !file.OpenPattern(EscapePattern(path))) {
    LogMessage("ERR: Can't save the frame as %s\n", path.c_str());
    return;
  }
  picture.bgra = pixels.data();
  // Saved as the frames of a render are: the picture between the bars of the frame size.
  PictureFramer framer;
  const VideoFrame& frame =
      framer.Place(picture, device.Mode().FrameWidth(), device.Mode().FrameHeight());
  if (file.TakeFrame(frame)) LogMessage("INF: Saved the frame as %s\n", path.c_str());
}

void PlaybackControl::Decorate(RenderContext& device, bool again) {
  if (!device.IsCreated()) return;
  // The back buffer holds the frame without the display when it was just drawn; shown again,
  // it gets that frame back from the copy first.
  if (again) {
    device.RestoreBackBuffer();
  } else {
    device.KeepBackBuffer();
  }
  // The save happens before any text is drawn, so the file holds the frame without the display.
  if (saveRequested_) SaveFrame(device);
  if (!DisplayShown()) return;
  std::vector<std::string> lines;
  lines.push_back(FormatPlayTime(engine_.Clock()) + " / " + FormatPlayTime(length_));
  if (paused_) lines.push_back("paused");
  if (volumeShown_) {
    char volume[32];
    std::snprintf(volume, sizeof volume, "volume %d%%%s", SoundVolume(),
                  SoundMuted() ? " (muted)" : "");
    lines.push_back(volume);
  }
  device.SelectTarget(kBackBuffer);
  OverlayFont& font = engine_.Output().Font();
  // The font places its text in pixels of the 640 x 480 screen, whatever the picture's size.
  constexpr float kHeight = 480.0f;
  // Lines stack upward from the bottom, 26 apart. Three lines start at 480 - 10 - 78 = 392 and are
  // drawn at 392, 418 and 444.
  float y = kHeight - 10.0f - 26.0f * static_cast<float>(lines.size());
  for (const std::string& line : lines) {
    // A dark outline keeps the text readable on any picture.
    font.DrawText(device, line.c_str(), 11.0f, y + 1.0f, 0xFF000000u, 0);
    font.DrawText(device, line.c_str(), 10.0f, y, 0xFFFFFFFFu, 0);
    y += 26.0f;
  }
}
