#pragma once
// The one pseudo-random sequence of the whole process. Every consumer (the RAND shader constants,
// the cube grid, the RGB filter, the random camera) draws from it, so a replay repeats itself only
// when everything draws in the same order. It is never reseeded except by tests.

#include <cstdint>

// Next value in 0..0x7FFF: state = state * 214013 + 2531011 (mod 2^32); (state >> 16) & 0x7FFF.
int RandomNext();
// Restores the start state (1). For tests and for a fresh replay in the same process.
void RandomReset(uint32_t state = 1);
