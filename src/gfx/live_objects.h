#pragma once
// Counts of the OpenGL objects the graphics devices of this process hold right now, for leak
// checks over long runs: every object a device creates is counted when created and uncounted
// when deleted, whether it belongs to the caller (textures, buffers, programs, depth surfaces)
// or to the device itself (back buffer, framebuffers, linked programs, read-back buffer).
// Summed over every device in the process; safe to read from any thread.

#include <cstdint>
#include <string>

namespace gfx {

struct LiveObjects {
  int64_t textures = 0;       // texture objects, the back buffers' included
  int64_t renderbuffers = 0;  // depth surfaces
  int64_t buffers = 0;        // vertex, index and read-back buffers
  int64_t shaders = 0;        // compiled shader objects
  int64_t programs = 0;       // linked programs
  int64_t framebuffers = 0;
  // Of the shaders and programs above, those the device keeps for its generated fixed-function
  // programs (one per combination of states met so far, and their links with each other). The
  // set of combinations is finite, so these rise while a show meets new ones and then stop;
  // everything else must come back down when what made it is released.
  int64_t generatedShaders = 0;
  int64_t generatedPrograms = 0;
};

LiveObjects CountLiveObjects();

// One line: "12 textures, 2 renderbuffers, 5 buffers, 30 shaders, 14 programs, 3 framebuffers,
// 20 generated shaders, 9 generated programs".
std::string DescribeLiveObjects(const LiveObjects& objects);

// For the device's own code: adds `delta` to one count.
enum class LiveKind {
  kTexture,
  kRenderbuffer,
  kBuffer,
  kShader,
  kProgram,
  kFramebuffer,
  kGeneratedShader,   // also counted as a kShader
  kGeneratedProgram,  // also counted as a kProgram
};
void CountLive(LiveKind kind, int64_t delta);

}  // namespace gfx
