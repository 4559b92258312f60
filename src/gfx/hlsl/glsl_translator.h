#pragma once
// The back end of the HLSL compiler: plain HLSL through glslang's HLSL front end (DX9
// compatible mode) to SPIR-V, then SPIRV-Cross to GLSL 3.30, with the program's interface renamed
// to the names of docs/shader-interface.md. Runs in whatever process calls it; the compiler
// front decides whether that is a child process.

#include <string>
#include <vector>

#include "gfx/hlsl/hlsl_compiler.h"

namespace gfx::hlsl {

struct TranslateResult {
  bool ok = false;
  std::string glsl;
  bool writesPointSize = false;
  std::vector<std::string> varyings;
  // Lines (of the HLSL text, after #line directives) where a vector was truncated, by a cast
  // or implicitly.
  std::vector<int> truncationLines;
  std::string error;  // the compiler's first error
  int errorLine = 0;  // its line in the HLSL text (after #line directives), 0 when unknown
  double hlslToSpirvSeconds = 0.0;  // glslang's parse, link and SPIR-V generation
  double spirvToGlslSeconds = 0.0;  // SPIRV-Cross and the renaming of the interface
};

// `layout` supplies the stage, the samplers' stages and dimensions.
TranslateResult TranslateHlslToGlsl(const std::string& hlsl, const std::string& entry,
                                    int profileMajor, const CompiledProgram& layout);

}  // namespace gfx::hlsl

namespace gfx::hlsl {
// Sets up glslang's process-wide state; called before forking so children inherit it.
void InitializeTranslator();
}  // namespace gfx::hlsl
