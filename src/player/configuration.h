#pragma once
// The performance's configuration file, Rivet.xml in the performance directory: a top-level
// element `rivet` whose child elements hold the settings as text.

#include <optional>
#include <string>

struct Configuration {
  std::optional<std::string> script;  // path of the performance script
  std::optional<std::string> music;   // music file, played when not recording
  std::optional<std::string> avi;     // when present: render offline into this file
  int avifps = 0;                     // frames per second of the offline rendering; 0: not given
  int fps = 0;                        // non-zero: draw the statistics overlay
  int time = 0;                       // stored in the Engine's time flag
  float start = 0.0f;                 // seconds added to the clock when testing due records
};

// The script replayed when there is no usable configuration file.
inline constexpr const char* kFallbackScript = "Rivet.rvs";
inline constexpr const char* kConfigurationFile = "Rivet.xml";

// Frame rates a performance may ask for, as on the command line, and the rate that replaces one
// outside them.
inline constexpr int kMinConfiguredFps = 1;
inline constexpr int kMaxConfiguredFps = 1000;
inline constexpr int kReplacementFps = 25;
// No show lasts longer: a start offset beyond it, either way, is not a performance's.
inline constexpr double kLongestShowSeconds = 24.0 * 3600.0;

// Reads the configuration file. Returns false, leaving `config` at its defaults, when the file
// is missing, unreadable (a directory), not well-formed or has no top-level `rivet` element;
// `reason`, when given, then says why in a few words, and stays empty when there is no file.
// Values no performance can use are replaced, each with an "INF: " line: an `avifps` outside
// kMinConfiguredFps..kMaxConfiguredFps by kReplacementFps, a `start` that is not a number or
// lies beyond kLongestShowSeconds either way by 0.
bool ReadConfiguration(const char* path, Configuration& config, std::string* reason = nullptr);
