#pragma once
// The C library's pseudo-random sequence written out from its documented rule, to set beside the
// program's shared sequence: a 32-bit state (1 unless seeded), each draw sets
// state = state x 214013 + 2531011 (mod 2^32) and gives (state >> 16) & 0x7FFF.

#include <cstdint>

struct RandomSequence {
  uint32_t state = 1;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};
