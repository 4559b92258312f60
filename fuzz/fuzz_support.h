#pragma once
// Shared by the fuzz targets: a quiet log and a private folder for readers that take a path.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Sends the log to /dev/null unless FERROWANE_FUZZ_LOG is set (to see a crashing input's lines).
void QuietLog();

// A folder of this process's own, made on first use under $TMPDIR (/tmp when unset) and removed
// at exit with everything written into it.
const std::string& TempDir();

// Writes `size` bytes to `name` in TempDir() (replacing it) and returns the file's path.
std::string WriteTempFile(const char* name, const uint8_t* data, size_t size);

}  // namespace fuzz
