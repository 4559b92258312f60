#include "fx/fx_factory.h"

#include <tinyxml.h>

#include <string>
#include <vector>

#include "common/compare.h"
#include "common/xml.h"
#include "fx/fx_avi_video.h"
#include "fx/fx_color.h"
#include "fx/fx_cube_grid.h"
#include "fx/fx_image.h"
#include "fx/fx_screen.h"
#include "common/log.h"

namespace {

struct FxClassEntry {
  const char* name;
  std::unique_ptr<FX> (*create)();
};

template <typename Class>
std::unique_ptr<FX> New() {
  return std::make_unique<Class>();
}

// Searched in this order. Classes whose module is not part of the program yet have no creator.
const FxClassEntry kFxClasses[] = {
    {"FXImage", New<FXImage>},  {"FXAviVideo", New<FXAviVideo>}, {"FXEscena3D", nullptr},
    {"FXColor", New<FXColor>},  {"FXCubeGrid", New<FXCubeGrid>}, {"FXScreen", New<FXScreen>},
};

struct RegisteredFxClass {
  std::string name;
  FxCreator creator;
};

std::vector<RegisteredFxClass>& Registered() {
  static std::vector<RegisteredFxClass> classes;
  return classes;
}

const FxCreator* FindRegistered(const char* name) {
  for (const RegisteredFxClass& entry : Registered()) {
    if (EqualsNoCase(entry.name, name)) return &entry.creator;
  }
  return nullptr;
}

}  // namespace

void RegisterFxClass(const char* className, FxCreator creator) {
  UnregisterFxClass(className);
  Registered().push_back({className, std::move(creator)});
}

void UnregisterFxClass(const char* className) {
  std::erase_if(Registered(), [&](const RegisteredFxClass& entry) {
    return EqualsNoCase(entry.name, className);
  });
}

std::unique_ptr<FX> CreateFx(const char* className) {
  if (!className) return nullptr;
  for (const FxClassEntry& entry : kFxClasses) {
    if (!EqualsNoCase(entry.name, className)) continue;
    if (const FxCreator* creator = FindRegistered(entry.name)) return (*creator)();
    return entry.create ? entry.create() : nullptr;
  }
  if (const FxCreator* creator = FindRegistered(className)) return (*creator)();
  return nullptr;
}

std::unique_ptr<FX> LoadFxFile(const AssetFolder& folder, const char* fileName,
                               ResourceManager* resources) {
  TiXmlDocument document;
  if (!fileName || !document.LoadFile(folder.Resolve(fileName))) return nullptr;
  TiXmlNode* layer = document.FirstChild("layer");
  if (!layer) return nullptr;

  TiXmlNode* effectNode = layer->FirstChild("effect");
  TiXmlElement* effect = effectNode ? effectNode->ToElement() : nullptr;
  const char* className = effect ? effect->Attribute("fxclass") : nullptr;
  if (!className) {
    LogMessage("ERR: FX instance %s is corrupted\n", fileName);
    return nullptr;
  }
  const char* fxdir = XmlChildText(effect, "fxdir", nullptr);

  // A directory that cannot be entered is ignored: the content is then relative to `folder`.
  const AssetFolder content = fxdir ? folder.Enter(fxdir).value_or(folder) : folder;

  std::unique_ptr<FX> fx = CreateFx(className);
  if (fx) {
    fx->Resources = resources;
    fx->Folder = content;
    if (fx->Load(effect)) return fx;
  }
  fx.reset();
  LogMessage("ERR: Can't load FXClass %s\n", className);
  return nullptr;
}
