/*
 * Keeps linked program binaries on disk, one file per key, named by Fnv1a of the key as 16 hex
 * digits, inside a folder named by Fnv1a of the driver string. Open must run first: while folder_
 * is empty, Enabled is false and Load and Store do nothing. Store writes an 8-byte key length, the
 * key, a 4-byte format and the binary, all in the host's byte order. Load parses that same layout
 * and reports a hit only when the stored key equals the key asked for.
 */
#include "gfx/program_binary_cache.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/binary_file.h"
#include "common/bits.h"

namespace gfx {

namespace {

// Always 16 lowercase hex digits, zero-padded, so every name has the same length; text holds the
// 16 digits plus the terminator.
std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// An empty FERROWANE_SHADER_CACHE is still returned and so turns the cache off at Open, while an
// empty XDG_CACHE_HOME or HOME falls through to the next choice.
std::string DefaultShaderCacheDirectory() {
  if (const char* explicitDirectory = std::getenv("FERROWANE_SHADER_CACHE"))
    return explicitDirectory;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::string(xdg) + "/ferrowane/shaders";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.cache/ferrowane/shaders";
  return "";
}

void ProgramBinaryCache::Open(const std::string& directory, const std::string& driver) {
  folder_.clear();
  if (directory.empty()) return;
  folder_ = (std::filesystem::path(directory) / ("gl-" + Hex(Fnv1a(driver)))).string();
}

std::string ProgramBinaryCache::PathOf(const std::string& key) const {
  return (std::filesystem::path(folder_) / (Hex(Fnv1a(key)) + ".glbin")).string();
}

bool ProgramBinaryCache::Load(const std::string& key, uint32_t* format,
                              std::vector<uint8_t>* binary) const {
  if (!Enabled()) return false;
  std::ifstream in(PathOf(key), std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t keySize = 0;
  if (data.size() < sizeof(keySize)) return false;
  std::memcpy(&keySize, data.data(), sizeof(keySize));
  size_t at = sizeof(keySize);
  // The size test keeps compare inside data; a file whose stored key differs, as after a name
  // collision, reads as a miss.
  if (keySize > data.size() - at || data.compare(at, keySize, key) != 0) return false;
  at += keySize;
  if (data.size() - at < sizeof(uint32_t)) return false;
  std::memcpy(format, data.data() + at, sizeof(uint32_t));
  at += sizeof(uint32_t);
  binary->assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return !binary->empty();
}

void ProgramBinaryCache::Store(const std::string& key, uint32_t format,
                               const std::vector<uint8_t>& binary) const {
  if (!Enabled() || binary.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  const std::string path = PathOf(key);
  const uint64_t keySize = key.size();
  std::string data(reinterpret_cast<const char*>(&keySize), sizeof(keySize));
  data += key;
  data.append(reinterpret_cast<const char*>(&format), sizeof(format));
  data.append(reinterpret_cast<const char*>(binary.data()), binary.size());
  WriteFileAtomically(path, data);
}

}  // namespace gfx
