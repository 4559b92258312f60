#pragma once
// `ferrowane-fx check`: loads and compiles each effect or shader definition file and prints,
// per file, its techniques and passes, the parameters the player binds (and to which constant)
// and those it leaves at their defaults, and every warning. Returns the exit status: 1 when a
// file fails to load.

#include <string>
#include <vector>

int RunCheck(const std::vector<std::string>& files);
