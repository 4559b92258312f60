#pragma once
// Where content files are found. A performance names its files relative to folders: the
// performance directory itself (Rivet.xml, the script, the music), `effects` (FX definitions),
// an FX's `fxdir` (its image, video or scene), `filters` (filter definitions and their shaders),
// `resources` (the post-pass effects). Loaders are handed the folder their names are relative
// to as an AssetFolder value and resolve names through it; the process's working directory is
// never changed.
//
// Paths only: nothing here opens a file except to test whether a folder exists.

#include <optional>
#include <string>

// A folder that relative names resolve against. The empty folder stands for the process's
// working directory: names resolve to themselves.
class AssetFolder {
 public:
  AssetFolder() = default;
  explicit AssetFolder(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }
  bool IsWorkingDirectory() const { return path_.empty(); }
  // Whether the folder is an existing directory (the working directory always is).
  bool Exists() const;

  // The path of `name` in this folder: absolute names and names in the empty folder unchanged,
  // others appended to the folder's path. Null gives "".
  std::string Resolve(const char* name) const;
  std::string Resolve(const std::string& name) const { return Resolve(name.c_str()); }

  // The folder `name` (relative to this one, or absolute) when it is an existing directory:
  // what entering it as the current directory would have given. Null or empty gives none.
  std::optional<AssetFolder> Enter(const char* name) const;

  bool operator==(const AssetFolder&) const = default;

 private:
  std::string path_;
};

// The folders of one performance, built once from its directory, and the current asset folder:
// the folder that relative names in the performance's records resolve against (the performance
// directory, or `effects` while the preload loads an FX, or `filters` while a filter changes).
class AssetResolver {
 public:
  // The working directory's performance with the installed data's resources as fallback.
  AssetResolver();
  // `performanceDirectory` is made absolute against the working directory at construction;
  // `installedResources` is the folder of the post-pass effects installed with the program.
  explicit AssetResolver(const std::string& performanceDirectory);
  AssetResolver(const std::string& performanceDirectory, std::string installedResources);

  // The performance directory: Rivet.xml, the script, the music and the video file named there.
  const AssetFolder& Root() const { return root_; }
  // `resources` of the performance when it has one, else the installed data's resources.
  AssetFolder Resources() const;

  // The current asset folder; the performance directory to begin with.
  const AssetFolder& Current() const { return current_; }
  // Remembers the current folder in the one slot (not a stack: a second push overwrites it) and
  // makes `path`, relative to the current folder, current. False when `path` is not a directory;
  // the current folder is then unchanged (the slot is still overwritten).
  bool PushDirectory(const char* path);
  // Makes the remembered folder current again.
  void PopDirectory();

 private:
  AssetFolder root_;
  AssetFolder current_;
  AssetFolder remembered_;
  std::string installedResources_;
};

// The resources folder installed with the program (post-pass effects).
std::string InstalledResourcesDirectory();
