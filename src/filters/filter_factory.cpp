/*
 * Maps filter class names to creators and turns a definition file into a ready filter.
 * LoadFilterFile reads the XML and finds the filter element and its filterclass attribute. It then
 * creates the class through the registry and gives it the resource manager and folder before Load.
 * At any failure along the way it logs and returns a plain filter loaded without an element, never
 * null.
 */
#include "filters/filter_factory.h"

#include <cstring>
#include <string>

#include "common/class_registry.h"
#include "common/xml.h"
#include "filters/filter_blur.h"
#include "filters/filter_glow.h"
#include "filters/filter_pixelate.h"
#include "filters/filter_rgb.h"
#include "filters/filter_scanner.h"
#include "filters/filter_shader.h"
#include "common/log.h"

namespace {

using FilterRegistry = ClassRegistry<Filter>;

// Searched in this order.
FilterRegistry& Classes() {
  // As a function-local static, the registry is built on first use, so registrations made during
  // other static initialisation find it constructed.
  static FilterRegistry classes({
      {"FilterBasic", FilterRegistry::New<Filter>},
      {"FilterShader", FilterRegistry::New<FilterShader>},
      {"FilterGlow", FilterRegistry::New<FilterGlow>},
      {"FilterBlur", FilterRegistry::New<FilterBlur>},
      {"FilterPixelate", FilterRegistry::New<FilterPixelate>},
      {"FilterScanner", FilterRegistry::New<FilterScanner>},
      {"FilterRGB", FilterRegistry::New<FilterRGB>},
  });
  return classes;
}

std::unique_ptr<Filter> PlainFilter(const AssetFolder& folder, ResourceManager* resources) {
  auto filter = std::make_unique<Filter>();
  filter->Resources = resources;
  filter->Folder = folder;
  // A null element leaves the plain filter with no name and no commands, but Loaded is set.
  filter->Load(nullptr);
  return filter;
}

}  // namespace

void RegisterFilterClass(const char* className, FilterCreator creator) {
  Classes().Register(className, std::move(creator));
}

void UnregisterFilterClass(const char* className) { Classes().Unregister(className); }

std::unique_ptr<Filter> CreateFilter(const char* className) {
  return Classes().Create(className);
}

std::unique_ptr<Filter> LoadFilterFile(const AssetFolder& folder, const char* fileName,
                                       ResourceManager* resources) {
  // "none" is how an FX starts and how a script takes a filter off: no file is expected. Any
  // other name that gives no definition is said once, or a misnamed filter would go unnoticed.
  const bool expected = fileName && std::strcmp(fileName, kNoFilterFile) != 0;
  XmlDocument document;
  std::string reason;
  // A null fileName is treated like an unopenable file: nothing is read, and since expected is
  // false, nothing is logged.
  const XmlLoadResult loaded =
      fileName ? XmlLoadFile(folder.Resolve(fileName), document, &reason) : XmlLoadResult::kCannotOpen;
  // Only the first child named filter is used.
  const XmlNode* node = loaded == XmlLoadResult::kOk ? XmlFirstChild(&document, "filter") : nullptr;
  if (!node) {
    // Otherwise, reason keeps whatever XmlLoadFile reported.
    if (loaded == XmlLoadResult::kOk) reason = "no filter element";
    // Too deep a document has had its line already.
    if (expected && loaded != XmlLoadResult::kTooDeep)
      LogMessage("WAR: Filter %s cannot be used (%s); using a plain filter\n", fileName,
                 reason.c_str());
    return PlainFilter(folder, resources);
  }

  const XmlElement* element = node->ToElement();
  // A node that is not an element is treated like a missing class attribute.
  const char* className = element ? element->Attribute("filterclass") : nullptr;
  if (!className) {
    LogMessage("ERR: FilterClass not specified on Filter %s\n", fileName);
    return PlainFilter(folder, resources);
  }
  std::unique_ptr<Filter> filter = CreateFilter(className);
  // Resources and Folder are set before Load so that Load can use them.
  if (filter) {
    filter->Resources = resources;
    filter->Folder = folder;
  }
  // A failed Load discards the created object when it goes out of scope, and the plain filter
  // takes its place.
  if (!filter || !filter->Load(element)) {
    LogMessage("ERR: Can't load FilterClass %s\n", className);
    return PlainFilter(folder, resources);
  }
  return filter;
}
