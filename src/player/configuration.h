#pragma once
// The performance's configuration file, Rivet.xml in the performance directory: a top-level
// element `rivet` whose child elements hold the settings as text.

#include <optional>
#include <string>

struct Configuration {
  std::optional<std::string> script;  // path of the performance script
  std::optional<std::string> music;   // music file, played when not recording
  std::optional<std::string> avi;     // when present: render offline into this file
  int avifps = 0;                     // frames per second of the offline rendering
  int fps = 0;                        // non-zero: draw the statistics overlay
  int time = 0;                       // stored in the Engine's time flag
  float start = 0.0f;                 // seconds added to the clock when testing due records
};

// The script replayed when there is no usable configuration file.
inline constexpr const char* kFallbackScript = "Rivet.rvs";
inline constexpr const char* kConfigurationFile = "Rivet.xml";

// Reads the configuration file. Returns false, leaving `config` at its defaults, when the file
// is missing, not well-formed or has no top-level `rivet` element.
bool ReadConfiguration(const char* path, Configuration& config);
