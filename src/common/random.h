#pragma once
// The one pseudo-random sequence of the whole process. Every consumer (the RAND shader constants,
// the cube grid, the RGB filter, the random camera) draws from it, so a replay repeats itself only
// when everything draws in the same order. It is never reseeded except by tests.

#include <cstdint>

// The sequence itself: state = state * 214013 + 2531011 (mod 2^32); each draw returns
// (state >> 16) & 0x7FFF.
class RandomGenerator {
 public:
  explicit RandomGenerator(uint32_t state = 1) : state_(state) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  void Reset(uint32_t state = 1) { state_ = state; }
  uint32_t State() const { return state_; }

 private:
  uint32_t state_;
};

// The process's shared sequence (created on first use, process-wide on purpose).
RandomGenerator& SharedRandomSequence();
// Next value of the shared sequence, in 0..0x7FFF.
int RandomNext();
// Restores the shared sequence's start state (1). For tests and for a fresh replay in the same
// process.
void RandomReset(uint32_t state = 1);
