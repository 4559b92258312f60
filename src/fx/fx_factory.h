#pragma once
// Builds FX from definition files. The factory knows the six class names; a class whose module
// has not been built into this program yet is treated as unknown.

#include <functional>
#include <memory>

#include "fx/fx.h"

using FxCreator = std::function<std::unique_ptr<FX>()>;

// Reads the FX definition `fileName` (relative to the current directory) and returns the loaded
// FX, or null. Enters `fxdir` while the class loads and always restores the current directory.
// Logs "ERR: FX instance %s is corrupted\n" (no `effect` or no `fxclass`) and
// "ERR: Can't load FXClass %s\n" (unknown class or failed Load); a missing or unreadable file,
// or one without `layer`, returns null silently.
std::unique_ptr<FX> LoadFxFile(const char* fileName);

// A new, unloaded FX of the named class (compared without regard to case with FXImage,
// FXAviVideo, FXEscena3D, FXColor, FXCubeGrid, FXScreen in that order, then with registered
// names), or null.
std::unique_ptr<FX> CreateFx(const char* className);

// Makes `className` create objects with `creator`: a class module that lands later, or a test
// double. Registering a name the factory already knows replaces its creator until unregistered.
void RegisterFxClass(const char* className, FxCreator creator);
void UnregisterFxClass(const char* className);
