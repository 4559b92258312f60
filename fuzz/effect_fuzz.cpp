// Effect files: preprocessing and parsing (no compiling), then the constant initialisers the
// effect runtime evaluates. Includes resolve in this process's own folder.
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/hlsl/source_model.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gfx::hlsl;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PreprocessedSource preprocessed;
  PreprocessError preprocessError;
  const std::map<std::string, std::string> defines = {{"FERROWANE", "1"}};
  if (!PreprocessText(text, "fuzz.fx", fuzz::TempDir(), defines, &preprocessed,
                      &preprocessError, fuzz::TempDir())) {
    // A rejected input is an ordinary outcome, not a failure: returning 0 just ends this run.
    return 0;
  }
  preprocessed.Locate(1);
  ParsedSource parsed;
  ParseError parseError;
  // The preprocessed source is moved into the parser and must not be used after this line.
  if (!ParseSource(std::move(preprocessed), &parsed, &parseError)) return 0;
  std::vector<float> values;
  // ArrayElements is called on every global only to exercise it; one values buffer serves every
  // evaluated initializer.
  for (const GlobalVariable& global : parsed.globals) {
    global.ArrayElements();
    if (global.init == GlobalVariable::Init::Value) parsed.EvaluateInitializer(global, &values);
  }
  // Each function is looked up by its own parsed name, so duplicate names reach the lookup too.
  for (const Function& function : parsed.functions) parsed.FindFunction(function.name);
  return 0;
}
