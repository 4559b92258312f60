#pragma once
// The compiler processes: long-lived children forked once the back end is initialised, each
// translating one shader at a time on request, so that a crash or a hang of the back end fails
// only the shader it was translating (the child is replaced for the next one) while the cost
// of starting a process is paid once per worker, not per shader. Used from one thread.

#include <string>
#include <vector>

#include "gfx/hlsl/glsl_translator.h"
#include "gfx/hlsl/hlsl_compiler.h"

namespace gfx::hlsl {

struct TranslationJob {
  std::string hlsl, entry;
  int major = 0;
  CompiledProgram layout;  // stage and samplers are what the back end reads
  TranslateResult result;
};

// Translates every job, at most `workers` at a time. A job whose child crashes or takes more
// than 30 seconds gets an error result ("the shader compiler crashed (signal N)", "... did not
// finish"). When no process can be made, jobs are translated in this process.
void TranslateInWorkers(std::vector<TranslationJob>* jobs, int workers);

// The byte form of a result, for the pipes and the disk cache. Deserialise is false on
// anything that is not a whole result.
std::string SerialiseResult(const TranslateResult& result);
bool DeserialiseResult(const std::string& bytes, TranslateResult* result);

// Length-prefixed strings (a 64-bit byte count, then the bytes): the record form of the pool's
// messages and of the translation disk cache. ReadString advances *pos; false when the data ends
// early.
void AppendString(std::string* out, const std::string& s);
bool ReadString(const std::string& in, size_t* pos, std::string* s);

}  // namespace gfx::hlsl
