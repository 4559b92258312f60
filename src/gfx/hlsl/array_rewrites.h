#pragma once
// Rewrites of array constructs that HLSL takes and the back end's HLSL front end does not, done
// on the text of function bodies and static initialisers before it is compiled:
//
// - a cast to an array, `(float[3]) v` or `(int[4]) D3DCOLORtoUBYTE4(c)`: the components of the
//   scalar or vector operand, in order, converted to the element type (an operand with fewer
//   components than the array has elements is refused by the front end, as by HLSL);
// - a flat brace initialiser of an array of a built-in type: `float m[4][4] = { 16 values }` or
//   `float2 v[2] = { 1, 2, 3, 4 }` (one value per element, or one per component of every
//   element), nested as the array's dimensions.
//
// Lists that are already nested, or whose count fits neither reading, are left as written.

#include <set>
#include <string>

#include "gfx/hlsl/source_model.h"

namespace gfx::hlsl {

// `castTypes` collects the array casts used (element type and count, e.g. "float_3") for
// ArrayCastFunctions.
std::string RewriteArrayConstructs(const std::string& text, const ParsedSource& source,
                                   std::set<std::string>* castTypes);
// The helpers the rewritten casts call.
std::string ArrayCastFunctions(const std::set<std::string>& castTypes);

}  // namespace gfx::hlsl
