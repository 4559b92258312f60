/*
 * Backs the fuzz targets' shared helpers: QuietLog silences the log unless asked not to, and
 * TempDir lazily makes one private folder per process through a function-local static whose
 * destructor at exit removes it with every file WriteTempFile put there; the first WriteTempFile
 * therefore also creates the folder.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/log.h"

namespace fuzz {

void QuietLog() {
  if (std::getenv("FERROWANE_FUZZ_LOG")) return;
  // LogOpen runs only when LogSetFile accepted /dev/null; otherwise the log is left as it was.
  if (LogSetFile("/dev/null")) LogOpen(LOG_FILE);
}

namespace {

struct Folder {
  std::string path;
  Folder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp rewrites the XXXXXX in place, so the string's own
    // buffer is passed.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ferrowane-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& TempDir() {
  static Folder folder;
  return folder.path;
}

std::string WriteTempFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = TempDir() + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  // A zero size skips fwrite, so an empty input still gives an empty file; fclose is checked
  // because buffered bytes can fail there.
  if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace fuzz
