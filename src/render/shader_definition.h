#pragma once
// The reader of shader definition files: an XML document with a `shader` root listing render
// states, up to four texture stages (STAGE0..STAGE3) with their sampler and texture-stage states,
// and optionally a vertex and a pixel shader compiled from HLSL files. The reader produces the
// exact list of states the file sets, in the order they are set, for a state block to record.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/types.h"

struct ShaderSetting {
  enum Kind { RENDER, SAMPLER, STAGE };
  Kind kind = RENDER;
  int stage = 0;       // SAMPLER and STAGE
  uint32_t state = 0;  // gfx::RenderState, gfx::SamplerState or gfx::StageState
  uint32_t value = 0;

  bool operator==(const ShaderSetting&) const = default;
};

struct ShaderProgramRef {
  bool present = false;  // the element exists
  bool hasFile = false, hasVersion = false, hasFunction = false;
  std::string file, version, function;
};

struct ShaderDefinition {
  std::vector<ShaderSetting> settings;
  ShaderProgramRef vertexShader;
  ShaderProgramRef pixelShader;
};

// False when the file cannot be loaded as XML or has no `shader` root element: the file is then
// not a shader definition file.
bool ReadShaderDefinition(const char* fileName, ShaderDefinition* out);

// Value conversions of the format, exposed for tests.
uint32_t ShaderHexValue(const char* text);       // like strtoul(text, 0, 16)
uint32_t ShaderArgumentValue(const char* text);  // I/A prefix and base word
