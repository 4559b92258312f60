#include "filters/filter_factory.h"

#include <tinyxml.h>

#include <string>
#include <vector>

#include "common/compare.h"
#include "filters/filter_blur.h"
#include "filters/filter_glow.h"
#include "filters/filter_pixelate.h"
#include "filters/filter_rgb.h"
#include "filters/filter_scanner.h"
#include "filters/filter_shader.h"
#include "common/log.h"

namespace {

struct FilterClassEntry {
  const char* name;
  std::unique_ptr<Filter> (*create)();
};

template <typename Class>
std::unique_ptr<Filter> New() {
  return std::make_unique<Class>();
}

// Searched in this order.
const FilterClassEntry kFilterClasses[] = {
    {"FilterBasic", New<Filter>},
    {"FilterShader", New<FilterShader>},
    {"FilterGlow", New<FilterGlow>},
    {"FilterBlur", New<FilterBlur>},
    {"FilterPixelate", New<FilterPixelate>},
    {"FilterScanner", New<FilterScanner>},
    {"FilterRGB", New<FilterRGB>},
};

struct RegisteredFilterClass {
  std::string name;
  FilterCreator creator;
};

std::vector<RegisteredFilterClass>& Registered() {
  static std::vector<RegisteredFilterClass> classes;
  return classes;
}

const FilterCreator* FindRegistered(const char* name) {
  for (const RegisteredFilterClass& entry : Registered()) {
    if (EqualsNoCase(entry.name, name)) return &entry.creator;
  }
  return nullptr;
}

std::unique_ptr<Filter> PlainFilter(const AssetFolder& folder, ResourceManager* resources) {
  auto filter = std::make_unique<Filter>();
  filter->Resources = resources;
  filter->Folder = folder;
  filter->Load(nullptr);
  return filter;
}

}  // namespace

void RegisterFilterClass(const char* className, FilterCreator creator) {
  UnregisterFilterClass(className);
  Registered().push_back({className, std::move(creator)});
}

void UnregisterFilterClass(const char* className) {
  auto& classes = Registered();
  std::erase_if(classes, [&](const RegisteredFilterClass& entry) {
    return EqualsNoCase(entry.name, className);
  });
}

std::unique_ptr<Filter> CreateFilter(const char* className) {
  if (!className) return nullptr;
  for (const FilterClassEntry& entry : kFilterClasses) {
    if (!EqualsNoCase(entry.name, className)) continue;
    if (const FilterCreator* creator = FindRegistered(entry.name)) return (*creator)();
    return entry.create ? entry.create() : nullptr;
  }
  if (const FilterCreator* creator = FindRegistered(className)) return (*creator)();
  return nullptr;
}

std::unique_ptr<Filter> LoadFilterFile(const AssetFolder& folder, const char* fileName,
                                       ResourceManager* resources) {
  TiXmlDocument document;
  if (!fileName || !document.LoadFile(folder.Resolve(fileName))) {
    return PlainFilter(folder, resources);
  }
  TiXmlNode* node = document.FirstChild("filter");
  if (!node) return PlainFilter(folder, resources);

  TiXmlElement* element = node->ToElement();
  const char* className = element ? element->Attribute("filterclass") : nullptr;
  if (!className) {
    LogMessage("ERR: FilterClass not specified on Filter %s\n", fileName);
    return PlainFilter(folder, resources);
  }
  std::unique_ptr<Filter> filter = CreateFilter(className);
  if (filter) {
    filter->Resources = resources;
    filter->Folder = folder;
  }
  if (!filter || !filter->Load(element)) {
    LogMessage("ERR: Can't load FilterClass %s\n", className);
    return PlainFilter(folder, resources);
  }
  return filter;
}
