#pragma once
// The command line of the player:
//
//   ferrowane [options] [DIR]
//
// DIR is the performance directory, made current before anything is read. Rivet.xml stays the
// configuration; options only override it. The entry fills one PlayerOptions and hands it to
// the player (RunPerformance), which passes on what each part uses.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/display_mode.h"
#include "common/log.h"
#include "player/output_file.h"
#include "player/frame_range.h"
#include "video/video_file_writer.h"

class Engine;

struct PlayerOptions {
  std::string directory;      // performance directory; empty: the current directory
  bool fullScreen = false;    // --fullscreen: answers the start-up question
  bool headless = false;      // --headless, or no display available: no window, no sound device
  bool scaleNearest = false;  // --scale nearest|linear: filter of the scaled picture
  bool borderless = false;    // --borderless: the borderless window of the frame size at (0, 0)
  bool fullScreenMode = false;  // --fullscreen-mode: full screen switches to the frame size
  int display = 0;            // --display N: the monitor of the window and of full screen
  int width = 0, height = 0;  // --size WxH: the frames' size (the 4:3 picture drawn inside it
                              // between bars); 0: 640 x 480
  bool listDisplays = false;  // --list-displays
  bool loop = false;          // --loop: start again at the end
  int volume = 100;           // --volume 0-100
  bool mute = false;          // --mute
  std::string audioDevice;    // --audio-device NAME; empty: the system's default
  bool listAudioDevices = false;  // --list-audio-devices
  std::string renderFile;     // --render FILE: overrides `avi`
  int fps = 0;                // --fps N: overrides `avifps`; 0 when not given
  std::string codec;          // --codec NAME
  int crf = -1;               // --crf N: the video encoder's constant rate factor; -1: not given
  bool noAudio = false;       // --no-audio: the rendered video gets no music
  bool quiet = false;         // --quiet: no progress line while rendering offline
  long frames = -1;           // --frames N: stop after N frames; -1 when not given
  double until = -1.0;        // --until SECONDS: stop when the clock passes it; <0 when not given
  std::string dumpFramesDir;  // --dump-frames DIR: every presented frame as PNG
  std::string logFile;        // --log FILE: the log goes there instead of standard error
  bool check = false;         // --check: load everything the performance names, draw nothing
  bool stats = false;         // --stats: a table of what each layer and class cost, at the end
  // How the program treats its output files, its log and its progress report.
  OverwritePolicy overwrite = OverwritePolicy::kAsk;  // -y/--overwrite, -n/--no-overwrite
  LogLevel logLevel = LogLevel::kInfo;                // --log-level error|warning|info
  std::string progressFile;                           // --progress FILE|-: key=value blocks
  std::string preset;                                 // --preset NAME: the encoder's preset
  std::string pixelFormat;                            // --pix-fmt NAME: the encoder's input
  long long bitrate = 0;                              // --bitrate RATE (bits/s); 0: not given
  std::string renderFileAsGiven;  // --render's FILE as typed, for messages (renderFile is made
                                  // absolute by the entry)
  bool showVersion = false;   // --version
  bool showHelp = false;      // --help
  // ---- Frame ranges and stills -----------------------------------------------------------------
  MomentSpec from;        // --from T: the first frame shown (seconds, or Nf)
  MomentSpec to;          // --to T: the run ends there (its frame is the first not shown)
  MomentSpec still;       // --frame T: one frame, written to stillFile (-o FILE.png)
  std::string stillFile;  // -o FILE.png
  double warmup = -1.0;   // --warmup SECONDS: drawn before --from for layers that feed on
                          // earlier pictures; < 0: the default
  FrameRange range;       // resolved by the entry from the above (frames of a whole render)
  int rangeFps = 0;       // the frame rate the range was resolved at; 0: not resolved
  // ---- For programs that inspect a performance rather than show it (not on the command line) ----
  bool advanceOnly = false;  // fixed steps at the render's rate; no video file, image or sound
  // Called after every frame advanced before the first frame shown, with the Engine's state.
  std::function<void(int64_t frame, const Engine& engine)> onAdvance;
};

// The smallest picture --size may leave and the largest side it may name.
constexpr int kMinPictureWidth = 320, kMinPictureHeight = 240;
constexpr int kMaxSizeSide = 65536;

// The display mode of the options: --size's picture and frame, --fullscreen, --display.
DisplayMode OptionsDisplayMode(const PlayerOptions& options);

// Roughly the memory a run drawing `mode` takes beyond the program's own: per pixel of the
// picture its targets (back buffer, depth, copies, post passes, the FX targets and their shared
// depth, all growing with the picture's area), per pixel of the frame the read-back and the
// encoder's queue and look-ahead.
int64_t DrawingMemory(const DisplayMode& mode);
// Why `mode` (from --size, given as `sizeText`) cannot be drawn on a device whose surfaces are at
// most `maxSide` pixels a side (0: unknown, not checked) with `availableBytes` of memory free
// (< 0: unknown, not checked); empty when it can.
std::string SizeRefusal(const DisplayMode& mode, const std::string& sizeText, int maxSide,
                        int64_t availableBytes);
// The memory the system can give now: MemAvailable, within this process's address-space limit;
// -1 when unknown.
int64_t AvailableMemory();

// The encoder settings the command line gives (--codec, --crf, --preset, --pix-fmt, --bitrate);
// the music is the caller's to add.
video::VideoFileSettings EncoderSettings(const PlayerOptions& options);

// --render's FILE names an image sequence (DIR/name_%06d.png) rather than a video file.
bool IsImageSequence(const std::string& file);

enum class OptionsResult {
  Run,    // options are valid: run the player
  Exit,   // --help, --version or a --list-... option: handled by the entry, exit status 0
  Error,  // bad command line: `error` holds one line; exit with status 2
};

// Parses argv (argv[0] is the program). Fills `options`; on Error sets `error` to one line.
OptionsResult ParseOptions(int argc, const char* const* argv, PlayerOptions& options,
                           std::string& error);

// The usage text printed by --help and after a command-line error.
std::string OptionsUsage();
