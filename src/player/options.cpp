/*
 * Turns the player's argv into one PlayerOptions and judges whether a requested --size can be
 * drawn. ParseOptions walks the arguments once, splitting "--name=value", matching each name to a
 * branch and filling fields through the small parsers above it; the first bad argument stops it
 * with a one-line message, and checks between options run after the loop. SizeError refuses sizes
 * no device could draw, while SizeRefusal, with DrawingMemory and AvailableMemory, refuses those
 * the actual device limit or free memory cannot take, once those figures are known.
 * OptionsDisplayMode and EncoderSettings copy parsed fields into the display and encoder
 * structures.
 */
#include "player/options.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Accepts a base-10 whole number of at least `low`; empty text, trailing characters or a value
// outside long's range (strtol sets ERANGE) fail, and `out` is written only on success. strtol
// skips leading spaces and takes a sign, so " 7" and "+7" pass.
bool ParseCount(const char* text, long low, long& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol sets errno only on failure, so a value left by an earlier call would otherwise reject
  // valid input.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low) return false;
  out = value;
  return true;
}

// Accepts a finite decimal of at least 0, such as "2.5" or "1e3"; strtod's "inf" and "nan" are
// refused by the isfinite test. `out` is left alone on failure.
bool ParseSeconds(const char* text, double& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (*end != '\0' || !std::isfinite(value) || value < 0.0) return false;
  out = value;
  return true;
}

// "8M", "2500k", "800000": bits per second, from 1 kbit/s to 1 Gbit/s.
bool ParseBitrate(const char* text, long long& out) {
  // One suffix letter scales the number: "8M" gives 8 × 1e6 = 8000000, "2500k" gives 2500000,
  // while "999" or "0.5k" (500) fall under the 1e3 floor and fail.
  if (!text || !*text) return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  double scale = 1.0;
  if (*end == 'k' || *end == 'K') {
    scale = 1e3;
    ++end;
  } else if (*end == 'M' || *end == 'm') {
    scale = 1e6;
    ++end;
  }
  const double bits = value * scale;
  // end == text catches text with no number at all, such as "abc"; any character after the
  // optional suffix, as in "8Mb", fails the '\0' test.
  if (end == text || *end != '\0' || !std::isfinite(bits) || bits < 1e3 || bits > 1e9)
    return false;
  // Fractional results round to the nearest bit: "1.0005k" is 1000.5, stored as 1001; the 1e9
  // ceiling keeps it far inside long long.
  out = std::llround(bits);
  return true;
}

// "1920x1080": two whole numbers of pixels joined by x, nothing else.
bool ParseSize(const char* text, int& width, int& height) {
  // Each side must start with a digit, so signs and spaces fail, and "640x" fails because the
  // second pass finds no digit; "0x480" parses and is left for SizeError to refuse.
  long sides[2] = {0, 0};
  const char* at = text;
  for (int i = 0; i < 2; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
      sides[i] = sides[i] * 10 + (*at - '0');
      // Once a side passes the maximum it is held at kMaxSizeSide + 1, so a long run of digits
      // cannot overflow long and SizeError still reports it as too large.
      if (sides[i] > kMaxSizeSide) sides[i] = kMaxSizeSide + 1;
    }
    if (i == 0 && *at != 'x' && *at != 'X') return false;
    if (i == 0) ++at;
  }
  // Anything after the second number, as in "640x480x2" or "640x480 ", is refused.
  if (*at != '\0') return false;
  width = static_cast<int>(sides[0]);
  height = static_cast<int>(sides[1]);
  return true;
}

// Why --size WxH cannot be drawn whatever the device: empty when it can.
std::string SizeError(const std::string& text, int width, int height) {
  const std::string given = "--size " + text;
  if (width <= 0 || height <= 0) return given + ": the width and height must be above 0";
  if (width > kMaxSizeSide || height > kMaxSizeSide)
    return given + ": sides beyond " + std::to_string(kMaxSizeSide) + " pixels";
  if (width % 2 != 0 || height % 2 != 0)
    return given + ": the width and height must be even (video encoders take no odd sizes)";
  // The minimum applies to the picture DisplayModeForFrame places inside the frame, not to the
  // frame, so a size can pass every check above and still be refused here.
  const DisplayMode mode = DisplayModeForFrame(width, height);
  if (mode.width < kMinPictureWidth || mode.height < kMinPictureHeight) {
    return given + " leaves a 4:3 picture of " + std::to_string(mode.width) + "x" +
           std::to_string(mode.height) + "; it must be at least " +
           std::to_string(kMinPictureWidth) + "x" + std::to_string(kMinPictureHeight);
  }
  return {};
}

}  // namespace

// Width and height are passed on as parsed, including 0 when --size was not given; --display's
// index becomes the adapter.
DisplayMode OptionsDisplayMode(const PlayerOptions& options) {
  DisplayMode mode = DisplayModeForFrame(options.width, options.height);
  mode.fullScreen = options.fullScreen;
  mode.adapter = options.display;
  return mode;
}

// Both products start from an int64_t constant, so the multiplication is done in 64 bits: at the
// largest side, 100 × 65536 × 65536 is about 4.3e11, beyond int. With frame and picture both
// 640x480 the result is 2 × 100 × 307200 = 61440000 bytes, which SizeRefusal prints as 58 MiB.
int64_t DrawingMemory(const DisplayMode& mode) {
  // Measured at 640 x 480 and 1440 x 1080 with the demo, with room to spare.
  constexpr int64_t kPerPicturePixel = 100, kPerFramePixel = 100;
  return kPerPicturePixel * mode.width * mode.height +
         kPerFramePixel * mode.FrameWidth() * mode.FrameHeight();
}

// The device limit is checked before memory, so only one reason is given; a maxSide of 0 or a
// negative availableBytes skips its check. For example a 20000x15000 picture on a device of 16384
// a side is refused for its size whatever the memory.
std::string SizeRefusal(const DisplayMode& mode, const std::string& sizeText, int maxSide,
                        int64_t availableBytes) {
  const std::string given = "--size " + sizeText;
  if (maxSide > 0 && (mode.width > maxSide || mode.height > maxSide)) {
    return given + ": the " + std::to_string(mode.width) + "x" + std::to_string(mode.height) +
           " picture is larger than the graphics device draws (" + std::to_string(maxSide) +
           " pixels a side)";
  }
  const int64_t needed = DrawingMemory(mode);
  if (availableBytes >= 0 && needed > availableBytes) {
    constexpr int64_t kMiB = 1 << 20;
    // Both figures are whole MiB rounded down, so a refusal may print equal numbers when the two
    // differ by under 1 MiB.
    return given + ": drawing it needs about " + std::to_string(needed / kMiB) +
           " MiB of memory, more than the " + std::to_string(availableBytes / kMiB) +
           " MiB available";
  }
  return {};
}

// Reads the "MemAvailable" line of /proc/meminfo (given in kB, multiplied by 1024) and then lowers
// it to the address-space soft limit; if only one source answers its value is used, and -1 is
// returned when neither does.
int64_t AvailableMemory() {
  int64_t available = -1;
  if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kib = 0;
    while (std::fgets(line, sizeof line, file)) {
      // The literal prefix in the format makes sscanf match only the MemAvailable line; every
      // other line returns 0 and the loop reads on, stopping at the first match.
      if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
        available = static_cast<int64_t>(kib) * 1024;
        break;
      }
    }
    std::fclose(file);
  }
  rlimit limit{};
  // RLIM_INFINITY means no limit, so the meminfo figure stands as it is.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int64_t cap = static_cast<int64_t>(limit.rlim_cur);
    // When meminfo gave nothing, available is still -1 and the soft limit alone becomes the
    // answer.
    available = available < 0 ? cap : std::min(available, cap);
  }
  return available;
}

// One string literal built from adjacent pieces; the option names and ranges it states are those
// ParseOptions checks, and --render appears twice because its one branch takes both a video file
// and a numbered PNG pattern.
std::string OptionsUsage() {
  return "Usage: ferrowane [options] [DIR]\n"
         "Replays the recorded performance in DIR (default: the current directory).\n"
         "  --fullscreen        start in full screen: the desktop's, on the chosen display,\n"
         "                      drawn at the display's size (its largest 4:3 picture) unless\n"
         "                      --size is given or frames are written\n"
         "  --fullscreen-mode   full screen switches the display to 640x480 (or --size) when\n"
         "                      it offers it\n"
         "  --borderless        a borderless 640x480 (or --size) window at the display's\n"
         "                      top-left corner, moved by dragging it with the left button\n"
         "  --display N         the display (monitor) of the window and of full screen\n"
         "  --size WxH          draw at this size (even numbers, default 640x480): video\n"
         "                      files, dumped frames and the window; a 4:3 size is the\n"
         "                      picture, another shape gets the largest 4:3 picture that\n"
         "                      fits (its sides 8m x 6m), centred between black bars\n"
         "  --list-displays     print the displays and exit\n"
         "  --headless          no window and no sound device (default without a display)\n"
         "  --scale MODE        nearest or linear (default): how the picture is scaled to the\n"
         "                      window or the screen\n"
         "  --loop              start again from the beginning at the end\n"
         "  --volume N          the music's volume, 0 to 100 (default 100)\n"
         "  --mute              start with the music muted\n"
         "  --audio-device NAME play through the sound device NAME\n"
         "  --list-audio-devices  print the sound devices and exit\n"
         "  --render FILE       render offline into FILE (overrides avi in Rivet.xml)\n"
         "  --fps N             frames per second of the fixed-step clock (overrides avifps)\n"
         "  --codec NAME        video encoder for --render; the container follows FILE's\n"
         "                      extension (default: .avi utvideo and .mkv ffv1, both lossless;\n"
         "                      .mp4 and .mov libx264; .webm libvpx-vp9)\n"
         "  --crf N             quality of encoders with a constant rate factor, within the\n"
         "                      encoder's range: libx264 0 finest ... 51 coarsest (default\n"
         "                      16), libvpx-vp9 0 ... 63 (default 31)\n"
         "  --preset NAME       the encoder's speed preset (libx264: ultrafast ... veryslow,\n"
         "                      default veryfast)\n"
         "  --pix-fmt NAME      the pixel format the encoder gets (default: yuv420p for lossy\n"
         "                      codecs, RGB for lossless ones), one the encoder takes\n"
         "  --bitrate RATE      target video bit rate, as 8M, 2500k or 800000 (bits/s), for\n"
         "                      encoders that take one; with --crf, its ceiling\n"
         "  -y, --overwrite     replace an existing video file without asking\n"
         "  -n, --no-overwrite  never replace an existing video file (without -y or -n, the\n"
         "                      player asks on a terminal and keeps the file otherwise)\n"
         "  --no-audio          leave the music out of the rendered video\n"
         "  --quiet             no progress line while rendering\n"
         "  --progress FILE     write the render's progress to FILE (- for standard output)\n"
         "                      as blocks of key=value lines, each ending in progress=continue\n"
         "                      or, at the end, progress=end\n"
         "  --frames N          stop after N frames\n"
         "  --until SECONDS     stop when the clock passes SECONDS\n"
         "  --dump-frames DIR   write every presented frame as DIR/frame_000000.png ...\n"
         "  --log FILE          write the log to FILE instead of standard error\n"
         "  --log-level LEVEL   error, warning or info (default): the least severe messages\n"
         "                      written (ERR:, WAR:, INF:)\n"
         "  --check             load every file the performance names without playing it;\n"
         "                      one line per problem, exit status 0 only when all load\n"
         "  --stats             at the end, per layer and per FX/filter class: frames,\n"
         "                      passes, pixels filled and time per frame; frames per second\n"
         "  --from T            start at moment T: seconds (40, 2.5) or a frame number (1000f);\n"
         "                      the first frame shown is frame round(T x fps) of a whole render\n"
         "  --to T              end at moment T: its frame is the first one not shown\n"
         "  --frame T -o FILE.png  write the one frame at moment T as a PNG file\n"
         "  --warmup SECONDS    frames drawn before --from for layers that draw over their\n"
         "                      earlier pictures (default 2)\n"
         "  --render DIR/name_%06d.png  an image sequence, numbered by performance frame\n"
         "  --version           print the version and exit\n"
         "  --help              print this help and exit\n"
         "Keys while playing in a window:\n"
         "  space, p            pause and resume (picture and music)\n"
         "  Left, Right         seek 5 s back, forward\n"
         "  Down, Up            seek 60 s back, forward\n"
         "  Home                back to the start\n"
         "  f, double click     full screen on and off\n"
         "  m                   mute\n"
         "  9, 0                volume down, up\n"
         "  o                   statistics overlay on and off\n"
         "  s                   save the current frame as a PNG file in DIR\n"
         "  q, Escape           quit (closing the window does the same)\n"
         "Exit status: 0 when the run completed; 1 when nothing could be shown (no graphics\n"
         "device, no script), the video file exists and was kept, the video or a dumped frame\n"
         "could not be written, or --check found a problem; 2 for a command-line error; 130\n"
         "(Ctrl+C) or 143 (SIGTERM) when a signal ended the run, after the video file was\n"
         "finalised.\n";
}

// Resets `options` first, so every option not named keeps its default. Each pass handles one
// argument and may consume the next; a later occurrence of an option replaces an earlier one,
// except the -y/-n pair and a second directory, which are errors. On Error, `options` stays as far
// as it was filled.
OptionsResult ParseOptions(int argc, const char* const* argv, PlayerOptions& options,
                           std::string& error) {
  options = PlayerOptions();
  bool haveDirectory = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--name=value" is accepted as well as "--name value".
    std::string name = arg, inlineValue;
    bool hasInline = false;
    // Only arguments starting with "--" are split, at the first '=': "--log=a=b" gives the value
    // "a=b", while "-o=x" stays whole and is refused as an unknown option.
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
        hasInline = true;
      }
    }
    // An inline value wins, even an empty one, which the branches that need text refuse; otherwise
    // the next argument is consumed whatever it looks like, so "--log --quiet" makes "--quiet" the
    // log file.
    auto value = [&](const char*& out) {
      if (hasInline) {
        out = inlineValue.c_str();
        return true;
      }
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    // A flag given an inline value, such as "--loop=1", sets the error and yields false.
    auto noValue = [&] {
      if (hasInline) error = name + " takes no value";
      return !hasInline;
    };
    const char* text = nullptr;
    if (name == "--help" || name == "-h") {
      if (!noValue()) return OptionsResult::Error;
      options.showHelp = true;
    } else if (name == "--version") {
      if (!noValue()) return OptionsResult::Error;
      options.showVersion = true;
    } else if (name == "--fullscreen") {
      if (!noValue()) return OptionsResult::Error;
      options.fullScreen = true;
    } else if (name == "--scale") {
      if (!value(text)) return OptionsResult::Error;
      std::string mode = text;
      if (mode != "nearest" && mode != "linear") {
        error = "--scale needs nearest or linear, got '" + mode + "'";
        return OptionsResult::Error;
      }
      options.scaleNearest = mode == "nearest";
    } else if (name == "--borderless" || name == "--fullscreen-mode" || name == "--loop" ||
               name == "--mute" || name == "--list-displays" ||
               name == "--list-audio-devices") {
      if (!noValue()) return OptionsResult::Error;
      // The reference is bound to the field the name selects, so one assignment serves all six
      // flags.
      bool& target = name == "--borderless"        ? options.borderless
                     : name == "--fullscreen-mode" ? options.fullScreenMode
                     : name == "--loop"            ? options.loop
                     : name == "--mute"            ? options.mute
                     : name == "--list-displays"   ? options.listDisplays
                                                   : options.listAudioDevices;
      target = true;
    } else if (name == "--display" || name == "--volume") {
      long number = 0;
      if (!value(text)) return OptionsResult::Error;
      // --display takes 0 to 63 and --volume 0 to 100; the shared ParseCount call has a floor of 0
      // for both.
      const long highest = name == "--volume" ? 100 : 63;
      if (!ParseCount(text, 0, number) || number > highest) {
        error = name + " needs a whole number from 0 to " + std::to_string(highest) + ", got '" +
                std::string(text) + "'";
        return OptionsResult::Error;
      }
      (name == "--volume" ? options.volume : options.display) = static_cast<int>(number);
    } else if (name == "--size") {
      if (!value(text)) return OptionsResult::Error;
      // ParseSize writes width and height only when the text parses; SizeError then judges the
      // numbers it stored.
      if (!ParseSize(text, options.width, options.height)) {
        error = "--size needs WIDTHxHEIGHT in pixels, such as 1920x1080, got '" +
                std::string(text) + "'";
        return OptionsResult::Error;
      }
      // SizeError returns an empty string for an acceptable size, so `error` is left empty unless
      // the size is refused.
      error = SizeError(text, options.width, options.height);
      if (!error.empty()) return OptionsResult::Error;
    } else if (name == "--audio-device") {
      if (!value(text)) return OptionsResult::Error;
      if (!*text) {
        error = name + " needs a non-empty value";
        return OptionsResult::Error;
      }
      options.audioDevice = text;
    } else if (name == "--headless") {
      if (!noValue()) return OptionsResult::Error;
      options.headless = true;
    } else if (name == "--no-audio") {
      if (!noValue()) return OptionsResult::Error;
      options.noAudio = true;
    } else if (name == "--quiet") {
      if (!noValue()) return OptionsResult::Error;
      options.quiet = true;
    } else if (name == "--check") {
      if (!noValue()) return OptionsResult::Error;
      options.check = true;
    } else if (name == "--stats") {
      if (!noValue()) return OptionsResult::Error;
      options.stats = true;
    } else if (name == "--render" || name == "--codec" || name == "--dump-frames" ||
               name == "--log") {
      if (!value(text)) return OptionsResult::Error;
      if (!*text) {
        error = name + " needs a non-empty value";
        return OptionsResult::Error;
      }
      std::string& target = name == "--render"  ? options.renderFile
                            : name == "--codec" ? options.codec
                            : name == "--log"   ? options.logFile
                                                : options.dumpFramesDir;
      target = text;
    } else if (name == "--fps") {
      long fps = 0;
      if (!value(text)) return OptionsResult::Error;
      if (!ParseCount(text, 1, fps) || fps > 1000) {
        error = "--fps needs a whole number from 1 to 1000, got '" + std::string(text) + "'";
        return OptionsResult::Error;
      }
      options.fps = static_cast<int>(fps);
    } else if (name == "--crf") {
      // The encoder's own range is checked when the file is opened.
      long crf = 0;
      if (!value(text)) return OptionsResult::Error;
      // Values above 1000 get the same message as malformed text.
      if (!ParseCount(text, 0, crf) || crf > 1000) {
        error = "--crf needs a whole number >= 0, got '" + std::string(text) + "'";
        return OptionsResult::Error;
      }
      options.crf = static_cast<int>(crf);
    } else if (name == "--frames") {
      if (!value(text)) return OptionsResult::Error;
      // ParseCount writes straight into options.frames, and only on success, so -1 stays when the
      // option is absent.
      if (!ParseCount(text, 1, options.frames)) {
        error = "--frames needs a positive whole number, got '" + std::string(text) + "'";
        return OptionsResult::Error;
      }
    } else if (name == "--until") {
      if (!value(text)) return OptionsResult::Error;
      // "0" is accepted; only a negative or malformed value fails.
      if (!ParseSeconds(text, options.until)) {
        error = "--until needs a number of seconds >= 0, got '" + std::string(text) + "'";
        return OptionsResult::Error;
      }
    } else if (name == "--from" || name == "--to" || name == "--frame") {
      if (!value(text)) return OptionsResult::Error;
      MomentSpec& target = name == "--from" ? options.from
                           : name == "--to" ? options.to
                                            : options.still;
      if (!ParseMoment(text, target)) {
        error = name + " needs seconds >= 0 or a frame number such as 1000f, got '" +
                std::string(text) + "'";
        return OptionsResult::Error;
      }
    } else if (name == "-o") {
      if (!value(text)) return OptionsResult::Error;
      if (!*text) {
        error = "-o needs a non-empty value";
        return OptionsResult::Error;
      }
      options.stillFile = text;
    } else if (name == "--warmup") {
      if (!value(text)) return OptionsResult::Error;
      // The range test runs only after a successful parse, so "3600" passes and "3600.5" fails.
      if (!ParseSeconds(text, options.warmup) || options.warmup > 3600.0) {
        error =
            "--warmup needs a number of seconds from 0 to 3600, got '" + std::string(text) + "'";
        return OptionsResult::Error;
      }
    } else if (name == "-y" || name == "--overwrite" || name == "-n" ||
               name == "--no-overwrite") {
      if (!noValue()) return OptionsResult::Error;
      const bool replace = name == "-y" || name == "--overwrite";
      // `other` is the policy the opposite flag would have set: "-y -y" is accepted, while "-y -n"
      // or "-n -y" is refused in either order.
      const OverwritePolicy other = replace ? OverwritePolicy::kNever : OverwritePolicy::kAlways;
      if (options.overwrite == other) {
        error = "-y (--overwrite) and -n (--no-overwrite) contradict each other";
        return OptionsResult::Error;
      }
      options.overwrite = replace ? OverwritePolicy::kAlways : OverwritePolicy::kNever;
    } else if (name == "--log-level") {
      if (!value(text)) return OptionsResult::Error;
      if (!ParseLogLevel(text, &options.logLevel)) {
        error = "--log-level needs error, warning or info, got '" + std::string(text) + "'";
        return OptionsResult::Error;
      }
    } else if (name == "--progress" || name == "--preset" || name == "--pix-fmt") {
      if (!value(text)) return OptionsResult::Error;
      if (!*text) {
        error = name + " needs a non-empty value";
        return OptionsResult::Error;
      }
      std::string& target = name == "--progress" ? options.progressFile
                            : name == "--preset" ? options.preset
                                                 : options.pixelFormat;
      target = text;
    } else if (name == "--bitrate") {
      if (!value(text)) return OptionsResult::Error;
      if (!ParseBitrate(text, options.bitrate)) {
        error = "--bitrate needs a rate in bits per second such as 8M, 2500k or 800000, got '" +
                std::string(text) + "'";
        return OptionsResult::Error;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return OptionsResult::Error;
    } else {
      // A second bare argument is an error rather than replacing the first.
      if (haveDirectory) {
        error = "only one performance directory may be given (got '" + options.directory +
                "' and '" + arg + "')";
        return OptionsResult::Error;
      }
      options.directory = arg;
      haveDirectory = true;
    }
  }
  // These options return before the checks below, so "--help --frame 5" still exits with status 0.
  if (options.showHelp || options.showVersion || options.listDisplays ||
      options.listAudioDevices)
    return OptionsResult::Exit;
  // --frame and -o must be given together: exactly one of them is an error, and the message names
  // the one missing.
  if (options.still.Given() != !options.stillFile.empty()) {
    error = options.still.Given() ? "--frame needs -o FILE.png" : "-o needs --frame T";
    return OptionsResult::Error;
  }
  // A single still excludes a range and a render.
  if (options.still.Given() &&
      (options.from.Given() || options.to.Given() || !options.renderFile.empty())) {
    error = "--frame cannot be combined with --from, --to or --render";
    return OptionsResult::Error;
  }
  return OptionsResult::Run;
}

// Copies the five encoder fields as they stand, with their "not given" values (crf -1, bitrate 0,
// empty strings) unchanged.
video::VideoFileSettings EncoderSettings(const PlayerOptions& options) {
  video::VideoFileSettings settings;
  settings.codec = options.codec;
  settings.crf = options.crf;
  settings.preset = options.preset;
  settings.pixelFormat = options.pixelFormat;
  settings.bitrate = options.bitrate;
  return settings;
}

bool IsImageSequence(const std::string& file) {
  // The extension is everything after the last dot, compared without regard to case:
  // "out/f_%06d.PNG" is a sequence, "clip.png.mkv" is not, and "dir.v2/out" yields "v2/out", which
  // is not png; a name with no dot is never one.
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = file.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "png";
}
