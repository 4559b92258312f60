#pragma once
// Builds filters from definition files. The factory knows the seven class names.

#include <functional>
#include <memory>

#include "filters/filter.h"

using FilterCreator = std::function<std::unique_ptr<Filter>()>;

// Reads the filter definition `fileName` (relative to `folder`, which the names in it are
// relative to as well) and returns a filter loaded with `resources` (may be null). Never fails:
// whatever goes wrong (no file, no `filter` element, no or unknown `filterclass`, a failed Load)
// the result is a loaded FilterBasic without name or commands. Logs
// "ERR: FilterClass not specified on Filter %s\n" or "ERR: Can't load FilterClass %s\n", and
// "WAR: Filter %s cannot be used (why); using a plain filter\n" for a file that cannot be read
// or holds no `filter` element, unless it is named kNoFilterFile.
// The name an FX's first filter is loaded from, and a script's way to take a filter off: as long
// as no such file exists, the plain filter, quietly.
inline constexpr char kNoFilterFile[] = "none";

std::unique_ptr<Filter> LoadFilterFile(const AssetFolder& folder, const char* fileName,
                                       ResourceManager* resources);

// A new, unloaded filter of the named class (compared without regard to case with FilterBasic,
// FilterShader, FilterGlow, FilterBlur, FilterPixelate, FilterScanner, FilterRGB in that order,
// then with registered names), or null.
std::unique_ptr<Filter> CreateFilter(const char* className);

// Makes `className` create objects with `creator`: a class module that lands later, or a test
// double. Registering a name the factory already knows replaces its creator until unregistered.
void RegisterFilterClass(const char* className, FilterCreator creator);
void UnregisterFilterClass(const char* className);
