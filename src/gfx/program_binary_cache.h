#pragma once
// Linked OpenGL programs kept on disk as the driver's binaries (glGetProgramBinary), so that a
// later start links nothing it linked before: one file per vertex/pixel pair, under a folder
// per driver (vendor, renderer and version), holding the pair's whole key so that a hash
// collision reads as a miss. Used by the device when the driver offers binary formats; the
// device falls back to compiling and linking the sources whenever a binary is missing or the
// driver refuses it. Not thread-safe (the device's thread only).

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

class ProgramBinaryCache {
 public:
  // `directory` empty turns the cache off. `driver` names the driver and its version.
  void Open(const std::string& directory, const std::string& driver);
  bool Enabled() const { return !folder_.empty(); }

  // False on a miss, an unreadable file or a file stored for another key.
  bool Load(const std::string& key, uint32_t* format, std::vector<uint8_t>* binary) const;
  // Written under a temporary name and renamed, so other processes see it whole or not at all.
  void Store(const std::string& key, uint32_t format, const std::vector<uint8_t>& binary) const;

 private:
  std::string PathOf(const std::string& key) const;
  std::string folder_;
};

// $FERROWANE_SHADER_CACHE, else $XDG_CACHE_HOME/ferrowane/shaders, else
// ~/.cache/ferrowane/shaders; empty when none of them is set.
std::string DefaultShaderCacheDirectory();

}  // namespace gfx
