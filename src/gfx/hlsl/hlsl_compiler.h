#pragma once
// The HLSL compiler: Direct3D 9 style HLSL (an entry point and a vs_1_1..vs_3_0 or ps_1_1..ps_3_0
// profile; profile limits are not enforced) into a GLSL 3.30 program that follows
// docs/shader-interface.md: attributes fw_a_*, varyings fw_v_* linked by semantic, the pixel
// output fw_o_COLOR0, float constant registers in fw_vc / fw_pc, samplers fw_s<stage>, and the
// position fix-up at the end of every vertex program.
//
// Uniform globals are given constant registers as the Direct3D 9 compiler does: register(cN)
// is honoured, the other globals the entry reaches take the lowest free registers in declaration
// order. Matrices are packed column_major unless declared row_major: register r + j holds column j
// (row i of a row_major matrix is in register r + i). Samplers take the stage the caller assigns,
// else their register(sN), else the lowest free stage in declaration order.
//
// Compilation runs in long-lived compiler processes (compiler_pool.h; see SetCompileIsolation),
// so a compiler crash fails only the shader at hand. Results are cached in memory (and on disk, see SetShaderDiskCache) by
// generated source, entry and profile.

#include <map>
#include <string>
#include <vector>

#include "gfx/hlsl/source_model.h"

namespace gfx::hlsl {

enum class ShaderStage { Vertex, Pixel };

// Where a uniform global's value lives in the stage's constant registers.
struct ConstantBinding {
  std::string name;
  int firstRegister = 0;
  int registerCount = 0;
};

struct SamplerBinding {
  std::string name;
  int stage = 0;
  SamplerDim dim = SamplerDim::Dim2D;
};

struct CompiledProgram {
  ShaderStage stage = ShaderStage::Vertex;
  std::string glsl;
  int constantRegisterCount = 0;  // the program reads registers 0 .. count - 1
  std::vector<ConstantBinding> constants;
  std::vector<SamplerBinding> samplers;
  bool writesPointSize = false;
  // Varying semantics ("TEXCOORD0", "COLOR1") the vertex program writes or the pixel program reads.
  std::vector<std::string> varyings;
  // The compiler's warnings, "file(line): warning X3206: implicit truncation of vector type",
  // one per line of the source where a vector is truncated without a cast.
  std::vector<std::string> warnings;
};

struct CompileOptions {
  std::string entry;
  std::string profile;
  // Values for the entry's uniform parameters, in order, as HLSL expressions (from the
  // arguments of `compile PROFILE entry(args)`).
  std::vector<std::string> entryArguments;
  // Sampler stages chosen by the caller, by sampler name; they win over register(sN).
  std::map<std::string, int> samplerStages;
};

struct CompileError {
  std::string message;  // "file(line): first error"
  std::string file;
  int line = 0;
};

// Profile names: vs_1_1, vs_2_0, vs_2_a, vs_3_0, ps_1_1 .. ps_1_4, ps_2_0, ps_2_a, ps_2_b, ps_3_0
// (case-insensitive). Returns false for anything else.
bool ParseProfile(const std::string& profile, ShaderStage* stage, int* majorVersion);

// Compiles `entry` of an already parsed file.
bool CompileParsed(const ParsedSource& source, const CompileOptions& options,
                   CompiledProgram* program, CompileError* error);
// Reads, preprocesses, parses and compiles a source file. A relative `path` is read from
// `baseDirectory` when one is given; messages name the file as written.
bool CompileFile(const std::string& path, const std::string& entry, const std::string& profile,
                 CompiledProgram* program, CompileError* error,
                 const std::string& baseDirectory = std::string());

// The plain HLSL that CompileParsed hands to the back end (for tools and tests).
bool LowerToPlainHlsl(const ParsedSource& source, const CompileOptions& options, std::string* hlsl,
                      CompiledProgram* layout, CompileError* error);

// Compilations that a start-up is about to ask for: each is translated now, up to `workers` at
// a time in separate compiler processes (0: as many as the machine has cores), unless its
// program is cached already; CompileParsed then answers it from the cache. A request that
// fails is cached as failed and reported by the CompileParsed that asks for it. The sources
// must stay valid for the call only.
struct CompileRequest {
  const ParsedSource* source = nullptr;
  CompileOptions options;
};
void PrecompileParsed(const std::vector<CompileRequest>& requests, int workers = 0);
int DefaultCompileWorkers();  // the number of cores, at least 1

// Time spent in each step of the compilations of this process, for benchmarks and tools.
// Translations run in parallel add up their own times (CPU time, not wall-clock time).
struct CompileTimes {
  double translatorStartSeconds = 0.0;  // once per process: the HLSL front end's tables
  double parseSeconds = 0.0;        // preprocessing and parsing of source files
  double hlslToSpirvSeconds = 0.0;  // the HLSL front end
  double spirvToGlslSeconds = 0.0;  // SPIR-V to GLSL
  double glCompileSeconds = 0.0;    // the driver's compilation of the GLSL (effect loading)
};
CompileTimes& CompileTimesSoFar();

// Isolation of the back end in a child process: on by default. Tests of the back end itself may
// turn it off.
void SetCompileIsolation(bool enabled);
// Translated programs are also kept on disk, in $FERROWANE_SHADER_CACHE, else
// $XDG_CACHE_HOME/ferrowane/shaders, else ~/.cache/ferrowane/shaders, so that a later start
// compiles nothing it compiled before. An empty directory turns the disk cache off. Only
// successful translations are stored; an unreadable or foreign entry counts as a miss.
void SetShaderDiskCache(const std::string& directory);
// Number of back-end compilations run so far (cache misses), for tests and benchmarks.
int CompileCount();
// Forgets every cached program.
void ClearCompileCache();

}  // namespace gfx::hlsl
