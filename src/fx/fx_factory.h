#pragma once
// Builds FX from definition files. The factory knows the six class names; a class whose module
// has not been built into this program yet is treated as unknown.

#include <functional>
#include <memory>

#include "fx/fx.h"

using FxCreator = std::function<std::unique_ptr<FX>()>;

// Reads the FX definition `fileName` (relative to `folder`) and returns the FX, loaded with
// `resources` (may be null) and, as the folder of its content, `fxdir` relative to `folder`, or
// `folder` itself when there is no `fxdir` or it is not a directory. Returns null on failure.
// Logs "ERR: FX instance %s is corrupted\n" (no `effect` or no `fxclass`) and
// "ERR: Can't load FXClass %s\n" (unknown class or failed Load); a missing or unreadable file,
// or one without `layer`, returns null silently.
std::unique_ptr<FX> LoadFxFile(const AssetFolder& folder, const char* fileName,
                               ResourceManager* resources);

// A new, unloaded FX of the named class (compared without regard to case with FXImage,
// FXAviVideo, FXEscena3D, FXColor, FXCubeGrid, FXScreen in that order, then with registered
// names), or null.
std::unique_ptr<FX> CreateFx(const char* className);

// Makes `className` create objects with `creator`: a class module that lands later, or a test
// double. Registering a name the factory already knows replaces its creator until unregistered.
void RegisterFxClass(const char* className, FxCreator creator);
void UnregisterFxClass(const char* className);
