/*
 * Wraps a stdio FILE for reading regular files, recording the length at open; Read, Tell and Seek
 * report failure when nothing is open. WriteFileAtomically writes a temporary beside the target
 * and renames it over the target, removing the temporary when either step fails.
 */
#include "common/binary_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

bool BinaryFile::Open(const char* path) {
  // Closing first resets the length to 0, so a failed open leaves the object closed.
  Close();
  if (!path) return false;
  file_ = std::fopen(path, "rb");
  if (!file_) return false;
  // fopen accepts a directory on Linux; its "length" would then be meaningless to readers that
  // size their buffers from it.
  struct stat info;
  if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  // Measures the length by seeking to the end, then returns to the start so the first Read begins
  // at byte 0.
  std::fseek(file_, 0, SEEK_END);
  length_ = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
  return true;
}

long BinaryFile::Read(void* buffer, size_t size, size_t count) {
  if (!file_) return -1;
  return static_cast<long>(std::fread(buffer, size, count, file_));
}

long BinaryFile::Tell() const { return file_ ? std::ftell(file_) : -1; }

bool BinaryFile::Seek(long offset, int origin) {
  if (!file_) return false;
  int whence;
  // Origins 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END; any other value returns false
  // without moving.
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return false;
  }
  return std::fseek(file_, offset, whence) == 0;
}

void BinaryFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  length_ = 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& data) {
  // The process id keeps two processes writing the same path from sharing one temporary.
  const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  std::error_code ignored;
  {
    std::ofstream out(temporary, std::ios::binary);
    if (!out) return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  // Rename failure is reported through the error code, after which the temporary is removed.
  std::filesystem::rename(temporary, path, ignored);
  if (ignored) {
    std::filesystem::remove(temporary, ignored);
    return false;
  }
  return true;
}
