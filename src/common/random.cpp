/*
 * Holds the shared generator, made at first use, and forwards draws and resets to it.
 */
#include "common/random.h"

RandomGenerator& SharedRandomSequence() {
  static RandomGenerator sequence;
  return sequence;
}

int RandomNext() { return SharedRandomSequence().Next(); }

void RandomReset(uint32_t state) { SharedRandomSequence().Reset(state); }
