#include "common/directory.h"

#include <unistd.h>

#include <climits>

namespace {
// Room for a long Linux path; the slot itself is single, as the loaders expect.
char g_remembered[PATH_MAX] = {0};
}  // namespace

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return std::string();
  return std::string(buffer);
}

bool ChangeDirectory(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

bool PushDirectory(const char* path) {
  if (!getcwd(g_remembered, sizeof g_remembered)) g_remembered[0] = '\0';
  return path && chdir(path) == 0;
}

void PopDirectory() {
  if (g_remembered[0] != '\0' && chdir(g_remembered) != 0) {
    // The remembered directory vanished; stay where we are.
  }
}
