#pragma once
// Folders for the files a test writes: a fresh one per test, removed with everything in it when
// the test is done, and one scratch folder per test program for files that may stay until the
// program ends (a test environment may remove it then).

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// A new folder under the system's temporary folder, named `prefix` and a unique suffix (its
// path made canonical); removed with its contents on destruction.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix = "ferrowane") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    const char* made = mkdtemp(pattern.data());
    path_ = made ? std::filesystem::canonical(made).string() : std::string();
  }
  ~TempDirectory() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // The path of `name` (relative) in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// This program's scratch folder (one per process, under the system's temporary folder).
inline std::filesystem::path ScratchFolder() {
  return std::filesystem::temp_directory_path() / ("fw_scratch_" + std::to_string(::getpid()));
}

// Writes `text` as the file `name` in the scratch folder and returns its path.
inline std::string WriteScratchFile(const std::string& name, const std::string& text) {
  std::filesystem::create_directories(ScratchFolder());
  const std::filesystem::path file = ScratchFolder() / name;
  std::ofstream(file) << text;
  return file.string();
}
