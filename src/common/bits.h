#pragma once
// Bit-level helpers shared by every layer: a float's 32-bit pattern and back (render states and
// script records store floats as words), and the 64-bit FNV-1a hash (cache keys and file names
// made from text, hash tables keyed by plain structs).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float BitsToFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// 64-bit FNV-1a over `size` bytes. The value is part of file names on disk (shader and program
// caches): changing it only makes those caches miss once.
inline uint64_t Fnv1a(const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

inline uint64_t Fnv1a(std::string_view text) { return Fnv1a(text.data(), text.size()); }
