#pragma once
// The process's current directory, remembered in one process-wide slot (not a stack): a second
// PushDirectory before PopDirectory overwrites the remembered directory.

#include <string>

// Remembers the current directory and makes `path` current. Returns false (and changes nothing
// but the remembered slot) when `path` cannot be entered.
bool PushDirectory(const char* path);
// Makes the remembered directory current again.
void PopDirectory();

// The current directory as an absolute path ("" when it cannot be read).
std::string CurrentDirectory();
// Makes `path` current; false when it cannot be entered.
bool ChangeDirectory(const std::string& path);
