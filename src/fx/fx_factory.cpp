/*
 * Maps class names to FX constructors through one registry and turns an FX definition file into a
 * loaded FX. The XML's layer/effect element supplies the class name and the optional content
 * folder. The new FX receives the resource manager and folder before its Load runs, because Load
 * finds its content through them.
 */
#include "fx/fx_factory.h"

#include <string>

#include "common/class_registry.h"
#include "common/xml.h"
#include "fx/fx_avi_video.h"
#include "fx/fx_color.h"
#include "fx/fx_cube_grid.h"
#include "fx/fx_escena3d.h"
#include "fx/fx_image.h"
#include "fx/fx_screen.h"
#include "common/log.h"

namespace {

using FxRegistry = ClassRegistry<FX>;

// Searched in this order.
FxRegistry& Classes() {
  // As a function-local static, the registry is built on its first use, so registering or creating
  // works no matter when it is first called.
  static FxRegistry classes({
      {"FXImage", FxRegistry::New<FXImage>},
      {"FXAviVideo", FxRegistry::New<FXAviVideo>},
      {"FXEscena3D", FxRegistry::New<FXEscena3D>},
      {"FXColor", FxRegistry::New<FXColor>},
      {"FXCubeGrid", FxRegistry::New<FXCubeGrid>},
      {"FXScreen", FxRegistry::New<FXScreen>},
  });
  return classes;
}

}  // namespace

void RegisterFxClass(const char* className, FxCreator creator) {
  Classes().Register(className, std::move(creator));
}

void UnregisterFxClass(const char* className) { Classes().Unregister(className); }

std::unique_ptr<FX> CreateFx(const char* className) { return Classes().Create(className); }

std::unique_ptr<FX> LoadFxFile(const AssetFolder& folder, const char* fileName,
                               ResourceManager* resources) {
  XmlDocument document;
  // A null name returns before any path is resolved.
  if (!fileName || XmlLoadFile(folder.Resolve(fileName), document) != XmlLoadResult::kOk) {
    return nullptr;
  }
  const XmlNode* layer = XmlFirstChild(&document, "layer");
  if (!layer) return nullptr;

  const XmlNode* effectNode = XmlFirstChild(layer, "effect");
  const XmlElement* effect = effectNode ? effectNode->ToElement() : nullptr;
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
    // A failed Load destroys the FX before the error is logged, so a half-loaded FX is never
    // returned.
    if (fx->Load(effect)) return fx;
  }
  fx.reset();
  LogMessage("ERR: Can't load FXClass %s\n", className);
  return nullptr;
}
