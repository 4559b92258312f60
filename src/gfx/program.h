#pragma once
// What a translated shader program hands to the device. The HLSL compiler fills one of these
// per vertex or pixel program; the device compiles the GLSL when the program is created and
// links it with whatever program of the other kind is bound at draw time (the fixed-function
// stand-in when none is). docs/shader-interface.md is the naming convention the GLSL follows.

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

enum class ProgramStage { kVertex, kPixel };

struct ProgramSource {
  ProgramStage stage = ProgramStage::kVertex;

  // A complete GLSL shader: "#version 330 core" or later, then the interface of
  // docs/shader-interface.md. Varyings are declared without layout locations (they are matched
  // by name), one declaration per line, as "out vec4 fw_v_<SEMANTIC><n>;" in a vertex program
  // and "in vec4 fw_v_<SEMANTIC><n>;" in a pixel program (an optional interpolation qualifier
  // such as "flat" or "centroid" may precede "in"/"out"). The entry point is "void main()".
  std::string glsl;

  // Number of float constant registers the program reads: fw_vc[0..n) or fw_pc[0..n).
  // Only that many are uploaded. 0 when the program declares no register array.
  int constantRegisterCount = 0;

  // Semantics of the varyings ("COLOR0", "TEXCOORD3", ...): those a vertex program writes or
  // those a pixel program reads. When a pixel program reads one that the bound vertex program
  // does not write, the device declares it as a zero constant in the linked pair.
  std::vector<std::string> varyings;

  // Bit N set: the program samples stage N through "fw_s<N>" (sampler2D, or samplerCube when
  // the bit is also set in cubeSamplerMask).
  uint32_t samplerMask = 0;
  uint32_t cubeSamplerMask = 0;

  // Vertex programs: true when the program writes gl_PointSize.
  bool writesPointSize = false;

  // For the log when the GLSL does not compile: the HLSL file and entry point.
  std::string debugName;
};

}  // namespace gfx
