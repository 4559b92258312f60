#pragma once
// The command line of the player:
//
//   ferrowane [options] [DIR]
//
// DIR is the performance directory, made current before anything is read. Rivet.xml stays the
// configuration; options only override it. One PlayerOptions is filled at start-up and read by
// the shell, the renderer and the video code through ThePlayerOptions().

#include <string>
#include <vector>

struct PlayerOptions {
  std::string directory;      // performance directory; empty: the current directory
  bool fullScreen = false;    // --fullscreen: answers the start-up question
  bool headless = false;      // --headless, or no display available: no window, no sound device
  bool scaleNearest = false;  // --scale nearest|linear: filter of a scaled full-screen picture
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
  bool showVersion = false;   // --version
  bool showHelp = false;      // --help
};

enum class OptionsResult {
  Run,    // options are valid: run the player
  Exit,   // --help or --version was handled: exit with status 0
  Error,  // bad command line: `error` holds one line; exit with status 2
};

// Parses argv (argv[0] is the program). Fills `options`; on Error sets `error` to one line.
OptionsResult ParseOptions(int argc, const char* const* argv, PlayerOptions& options,
                           std::string& error);

// The usage text printed by --help and after a command-line error.
std::string OptionsUsage();

// Options whose machinery has not been built yet: each name given on the command line that is
// in this list makes the player stop with "not available yet". Empty names are skipped.
std::vector<std::string> UnavailableOptions(const PlayerOptions& options);

// The options of this run (set once by the entry; defaults in tests).
PlayerOptions& ThePlayerOptions();
