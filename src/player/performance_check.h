#pragma once
// `ferrowane --check`: loads everything a performance names, as the player would before a
// show, and reports what did not load, without drawing a frame.
//
// The script is opened and preloaded by the player's own code (PerformanceScript::Open with
// --check, PerformanceScript::Preload): every FX its LOAD_FX records name, with their images,
// clips, scenes, materials and shaders; then every filter its CHANGE_FILTER records name is
// loaded from `filters` as a CHANGE_FILTER would load it, and the music named by Rivet.xml is
// opened and its first frames decoded. Whatever the log says while a file loads is collected:
//
//   FILE: WHAT FAILED: THE LOG LINE
//
// one line per problem (a file that did not load, or a line beginning "ERR" or "WAR" logged
// while it loaded), FILE relative to the performance directory, then the summary
//
//   check: N files loaded (... by kind), P problems

#include <cstdio>

class Engine;
struct PlayerOptions;

// Checks the performance of `engine`'s folders and writes the report to `out`. Returns the exit
// status: 0 when everything loaded without a problem, 1 otherwise.
int CheckPerformance(Engine& engine, const PlayerOptions& options, FILE* out);
