#include "player/configuration.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "common/log.h"
#include "common/xml.h"

namespace {

std::optional<std::string> OptionalText(const XmlNode* parent, const char* name) {
  const char* text = XmlChildText(parent, name, nullptr);
  if (!text) return std::nullopt;
  return std::string(text);
}

// The frame rate as atoi reads it, but without overflow: any rate past the accepted range reads
// as one just beyond it, which the range check then rejects.
int FrameRate(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > kMaxConfiguredFps) value = kMaxConfiguredFps + 1L;
  if (value < 0) value = -1;
  return static_cast<int>(value);
}

}  // namespace

bool ReadConfiguration(const char* path, Configuration& config, std::string* reason) {
  config = Configuration();
  if (reason) reason->clear();
  XmlDocument document;
  std::string why;
  const XmlLoadResult loaded =
      path ? XmlLoadFile(path, document, &why) : XmlLoadResult::kCannotOpen;
  if (loaded != XmlLoadResult::kOk) {
    // A missing file is the normal way to play the fallback script: nothing to explain.
    struct stat info;
    if (reason && path && ::stat(path, &info) == 0) *reason = why;
    return false;
  }
  const XmlNode* rivet = XmlFirstChild(&document, "rivet");
  if (!rivet || !rivet->ToElement()) {
    if (reason) *reason = "no top-level rivet element";
    return false;
  }
  config.script = OptionalText(rivet, "script");
  config.music = OptionalText(rivet, "music");
  config.avi = OptionalText(rivet, "avi");
  if (const char* avifps = XmlChildText(rivet, "avifps", nullptr)) {
    config.avifps = FrameRate(avifps);
    if (config.avifps < kMinConfiguredFps || config.avifps > kMaxConfiguredFps) {
      LogMessage("INF: avifps %s is outside %d-%d, recording at %d\n", avifps, kMinConfiguredFps,
                 kMaxConfiguredFps, kReplacementFps);
      config.avifps = kReplacementFps;
    }
  }
  config.fps = XmlChildInt(rivet, "fps", 0);
  config.time = XmlChildInt(rivet, "time", 0);
  config.start = XmlChildFloat(rivet, "start", 0.0f);
  if (!std::isfinite(config.start) || std::fabs(config.start) > kLongestShowSeconds) {
    LogMessage("INF: start %s is not a usable offset, starting at 0\n",
               XmlChildText(rivet, "start", ""));
    config.start = 0.0f;
  }
  return true;
}
