#include "common/random.h"

namespace {
uint32_t g_state = 1;
}

int RandomNext() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & 0x7FFF);
}

void RandomReset(uint32_t state) { g_state = state; }
