#include "player/configuration.h"

#include <tinyxml.h>

#include "common/xml.h"

namespace {

std::optional<std::string> OptionalText(const TiXmlNode* parent, const char* name) {
  const char* text = XmlChildText(parent, name, nullptr);
  if (!text) return std::nullopt;
  return std::string(text);
}

}  // namespace

bool ReadConfiguration(const char* path, Configuration& config) {
  config = Configuration();
  TiXmlDocument document;
  if (!path || !document.LoadFile(path)) return false;
  const TiXmlNode* rivet = document.FirstChild("rivet");
  if (!rivet || !rivet->ToElement()) return false;
  config.script = OptionalText(rivet, "script");
  config.music = OptionalText(rivet, "music");
  config.avi = OptionalText(rivet, "avi");
  config.avifps = XmlChildInt(rivet, "avifps", 0);
  config.fps = XmlChildInt(rivet, "fps", 0);
  config.time = XmlChildInt(rivet, "time", 0);
  config.start = XmlChildFloat(rivet, "start", 0.0f);
  return true;
}
