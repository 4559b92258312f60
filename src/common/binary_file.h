#pragma once
// A reader of binary files with the C fread contract. Used by the scene loader and for texture
// files.

#include <cstddef>
#include <cstdio>
#include <string>

class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() { Close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens `path` for reading (closing any open file first) and records its length.
  bool Open(const char* path);
  // Reads up to `count` items of `size` bytes; returns the number of whole items read, like
  // fread. Returns -1 when no file is open.
  long Read(void* buffer, size_t size, size_t count);
  // Current position in bytes, or -1 when no file is open.
  long Tell() const;
  // origin: 0 from the start, 1 from the current position, 2 from the end; any other origin does
  // nothing. Returns true when the position was set.
  bool Seek(long offset, int origin);
  void Close();

  bool IsOpen() const { return file_ != nullptr; }
  long Length() const { return length_; }

 private:
  FILE* file_ = nullptr;
  long length_ = 0;
};

// Writes `data` to `path` through a temporary file in the same folder that is then renamed into
// place, so other processes see the whole file or none of it. False when the file could not be
// written; nothing is left behind then.
bool WriteFileAtomically(const std::string& path, const std::string& data);
