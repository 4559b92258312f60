#include "player/warmup.h"

#include <cmath>

#include "player/engine.h"

int64_t Warmup::CrossfadeFrames(int fps) {
  // A fade-out lasts 1 / kCrossfadeRate seconds of whole steps (one more when float steps leave
  // a sliver of alpha), and its picture is that of the frame before it began.
  return static_cast<int64_t>(std::ceil(static_cast<double>(fps) / kCrossfadeRate)) + 2;
}

Warmup::Warmup(int64_t first, int fps, double seconds)
    : crossfadeStart_(first - CrossfadeFrames(fps)),
      warmupStart_(first - static_cast<int64_t>(std::ceil(seconds * fps))) {}

bool Warmup::Draws(const Engine& engine, int64_t frame) {
  if (drawing_) return true;
  drawing_ = frame >= crossfadeStart_ ||
             (frame >= warmupStart_ && engine.Layers().FeedsOnEarlierPictures());
  return drawing_;
}
