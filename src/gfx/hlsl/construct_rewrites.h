#pragma once
// Rewrites of constructs that HLSL takes and the back end's HLSL front end does not, done on the
// text of function bodies and static initialisers before it is compiled:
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
#include <utility>

#include "gfx/hlsl/source_model.h"

namespace gfx::hlsl {

// The HLSL scalar type that holds values of `base` in a program: bool, int, uint or float.
std::string ScalarName(BaseType base);

// The helpers that rewritten constructs call, collected by RewriteConstructs.
struct ConstructHelpers {
  std::set<std::string> arrayCasts;               // element type and count: "float_3"
  std::set<std::pair<std::string, int>> unpacks;  // vector type and number of parts
};

std::string RewriteConstructs(const std::string& text, const ParsedSource& source,
                              ConstructHelpers* helpers);
// The HLSL of the helpers, to come before the functions that call them.
std::string HelperFunctions(const ConstructHelpers& helpers);

}  // namespace gfx::hlsl
