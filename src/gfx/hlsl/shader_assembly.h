#pragma once
// The Direct3D 9 shader assembly language, as written in `asm { }` blocks of effect files,
// translated to HLSL that the HLSL compiler then takes down the same path as any other shader.
//
// Versions: vs_1_1, vs_2_0, vs_2_x, ps_1_1 .. ps_1_4, ps_2_0, ps_2_x. Instructions: def, dcl and
// dcl_<usage>/dcl_2d/dcl_cube/dcl_volume, mov, add, sub, mul, mad, dp3, dp4, lrp, cnd, cmp, min,
// max, rcp, rsq, exp, expp, log, logp, pow, frc, abs, nrm, crs, slt, sge, sincos, m4x4, m4x3,
// m3x4, m3x3, m3x2, tex, texcoord, texld, texldp, texldb, texcrd, texkill, phase, nop; co-issue
// (`+`); instruction modifiers _sat, _x2, _x4, _x8, _d2, _d4, _d8, _pp, _centroid; source
// modifiers -, 1- (complement), _bias, _bx2, _x2, _abs, _dz/_db, _dw/_da; swizzles and write
// masks. Registers: r, c, v, t, s, oC, oDepth, oPos, oD, oT, oFog, oPts. Anything else (relative
// addressing, flow control, integer and boolean constants, the ps 1.x texture-addressing
// instructions such as texbem or texm3x3) is refused with its line and what it is.
//
// Pixel shaders 1.x work in the range of the hardware of their time: every instruction's result
// is clamped to [-1, 1] (after its modifiers; _sat clamps to [0, 1]), the colour inputs v0 and
// v1 to [0, 1], and texcoord clamps the coordinates to [0, 1]. Constants are read as set.

#include <string>
#include <vector>

namespace gfx::hlsl {

struct AssembledShader {
  std::string hlsl;
  // For each line of `hlsl`, the line of the block it comes from (`firstLine` counting), or the
  // block's first line for lines of our own.
  std::vector<int> lines;
  std::string entry;    // the entry point in `hlsl`
  std::string profile;  // the HLSL profile of the same stage and version
};

// `text` is the block between the braces, its first line numbered `firstLine`. False with the
// line and what is wrong.
bool AssembleToHlsl(const std::string& text, int firstLine, AssembledShader* shader,
                    std::string* error, int* errorLine);

}  // namespace gfx::hlsl
