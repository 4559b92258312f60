/*
 * Turns names into paths without changing the working directory: AssetFolder joins a name onto its
 * path or passes it through, and AssetResolver keeps a root, a current folder and one remembered
 * folder. PushDirectory saves the current folder before trying to enter, so PopDirectory after a
 * failed push restores the same folder.
 */
#include "common/asset_resolver.h"

#include <filesystem>
#include <system_error>

#include "common/program_info.h"

namespace fs = std::filesystem;

std::string AssetFolder::Resolve(const char* name) const {
  if (!name) return std::string();
  if (path_.empty() || name[0] == '/') return std::string(name);
  // Avoids a doubled slash: the folder "/" with "a" gives "/a", not "//a".
  if (path_.back() == '/') return path_ + name;
  return path_ + "/" + name;
}

bool AssetFolder::Exists() const {
  std::error_code error;
  // The error_code overload makes a missing or unreadable path read as false instead of throwing.
  return path_.empty() || fs::is_directory(path_, error);
}

std::optional<AssetFolder> AssetFolder::Enter(const char* name) const {
  if (!name || !*name) return std::nullopt;
  const std::string path = Resolve(name);
  std::error_code error;
  if (!fs::is_directory(path, error)) return std::nullopt;
  return AssetFolder(path);
}

std::string InstalledResourcesDirectory() {
  const std::string data = DataDirectory();
  // With no data directory this gives "", the working-directory folder, rather than "/resources".
  return data.empty() ? std::string() : data + "/resources";
}

AssetResolver::AssetResolver() : AssetResolver(std::string()) {}

AssetResolver::AssetResolver(const std::string& performanceDirectory)
    : AssetResolver(performanceDirectory, InstalledResourcesDirectory()) {}

AssetResolver::AssetResolver(const std::string& performanceDirectory,
                             std::string installedResources)
    : installedResources_(std::move(installedResources)) {
  if (!performanceDirectory.empty()) {
    // Made absolute once, so that the folders mean the same whatever the working directory is
    // later. Not normalised: "link/.." must go where the file system takes it.
    std::error_code error;
    fs::path absolute = fs::absolute(performanceDirectory, error);
    // When making it absolute fails, the directory is kept as given.
    root_ = AssetFolder(error ? performanceDirectory : absolute.string());
    // Size above 1 keeps "/" itself; "/show/" becomes "/show", and only one trailing slash goes.
    if (root_.Path().size() > 1 && root_.Path().back() == '/') {
      root_ = AssetFolder(root_.Path().substr(0, root_.Path().size() - 1));
    }
  }
  // All three start at the root, so a PopDirectory before any push returns to the root.
  current_ = remembered_ = root_;
}

bool AssetResolver::PushDirectory(const char* path) {
  remembered_ = current_;
  std::optional<AssetFolder> entered = current_.Enter(path);
  if (!entered) return false;
  current_ = *entered;
  return true;
}

void AssetResolver::PopDirectory() { current_ = remembered_; }

AssetFolder AssetResolver::Resources() const {
  // Without a root "resources" directory the installed folder is used; an empty one means the
  // working directory.
  return root_.Enter("resources").value_or(AssetFolder(installedResources_));
}
