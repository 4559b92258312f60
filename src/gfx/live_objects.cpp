/*
 * Keeps one process-wide atomic count for each LiveKind. Device code adjusts a count through
 * CountLive, CountLiveObjects copies all eight into a LiveObjects, and DescribeLiveObjects turns
 * that copy into one line of text. Each count is loaded on its own, so a copy taken while devices
 * create or delete objects may mix counts from slightly different moments.
 */
#include "gfx/live_objects.h"

#include <atomic>
#include <cstdio>

namespace gfx {

namespace {

// Relaxed: each count is read on its own, and devices on different threads only add to them.
std::atomic<int64_t> g_counts[8];

// The enum's underlying value is the slot index: the eight LiveKind enumerators map to 0 through
// 7, matching the eight slots of g_counts.
int64_t Read(LiveKind kind) {
  return g_counts[static_cast<int>(kind)].load(std::memory_order_relaxed);
}

}  // namespace

// Creation passes +1 and deletion -1. This adds to the one slot it is given and no other, so a
// kGeneratedShader count is not also added to kShader here.
void CountLive(LiveKind kind, int64_t delta) {
  g_counts[static_cast<int>(kind)].fetch_add(delta, std::memory_order_relaxed);
}

LiveObjects CountLiveObjects() {
  LiveObjects objects;
  objects.textures = Read(LiveKind::kTexture);
  objects.renderbuffers = Read(LiveKind::kRenderbuffer);
  objects.buffers = Read(LiveKind::kBuffer);
  objects.shaders = Read(LiveKind::kShader);
  objects.programs = Read(LiveKind::kProgram);
  objects.framebuffers = Read(LiveKind::kFramebuffer);
  objects.generatedShaders = Read(LiveKind::kGeneratedShader);
  objects.generatedPrograms = Read(LiveKind::kGeneratedProgram);
  return objects;
}

std::string DescribeLiveObjects(const LiveObjects& objects) {
  char line[256];
  std::snprintf(line, sizeof(line),
                "%lld textures, %lld renderbuffers, %lld buffers, %lld shaders, %lld programs, "
                "%lld framebuffers, %lld generated shaders, %lld generated programs",
                static_cast<long long>(objects.textures),
                static_cast<long long>(objects.renderbuffers),
                static_cast<long long>(objects.buffers), static_cast<long long>(objects.shaders),
                static_cast<long long>(objects.programs),
                static_cast<long long>(objects.framebuffers),
                static_cast<long long>(objects.generatedShaders),
                static_cast<long long>(objects.generatedPrograms));
  return line;
}

}  // namespace gfx
