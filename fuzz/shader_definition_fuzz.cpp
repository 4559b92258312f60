// Shader definition files: render, sampler and stage states and the shader program references.
#include "fuzz_support.h"
#include "render/shader_definition.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteTempFile("shader.xml", data, size);
  ShaderDefinition definition;
  ReadShaderDefinition(path.c_str(), &definition);
  return 0;
}
