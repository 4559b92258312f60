#pragma once
// A shader shared through the resource manager: a shader definition file or an effect file,
// drawn the same way whatever its kind:
//
//   n = Begin(); for each pass i < n: BeginPass(i), bind textures, draw, EndPass(); End();
//
// A shader definition applies its recorded state block and its two programs (either may be absent: the
// fixed-function stage stands in) and restores nothing. An effect feeds the shader constants into
// the effect's parameters (by semantic, else by name) before every Begin, and the effect
// restores at End the device states its passes changed.
//
// Programs and state blocks are made on the device the resource was constructed with. Without a
// device, files are read and compiled but draw nothing; without constants, effect parameters keep
// the values their file gives them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ShaderConstants;

namespace gfx {
class Device;
class Program;
class StateBlock;
namespace effect {
class Effect;
}
}  // namespace gfx

// What file a shader was read from.
enum class ShaderKind { kDefinition, kEffect };

struct ParameterSlot {
  int32_t slot = -1;       // shader-constant index, -1 when the parameter matches none
  int32_t parameter = -1;  // the effect parameter's index
};

class ShaderResource {
 public:
  // Both may be null; they must outlive the resource.
  ShaderResource(gfx::Device* device, const ShaderConstants* constants);
  ~ShaderResource();
  ShaderResource(const ShaderResource&) = delete;
  ShaderResource& operator=(const ShaderResource&) = delete;

  // Loads `name` from the folder `directory` (the HLSL files a shader definition names are
  // relative to it too): as a shader definition file, else as an effect file. True when one of
  // the readers accepted the file. Messages name the files as written.
  bool Load();
  // Drops the device objects; loaded, kind, name and directory stay.
  void ReleaseDeviceObjects();
  // Number of passes; 0 when not loaded.
  unsigned Begin();
  void BeginPass(unsigned pass);
  void EndPass();
  void End();

  bool loaded = false;
  ShaderKind kind = ShaderKind::kDefinition;
  std::string directory;
  std::string name;
  // a shader definition
  std::unique_ptr<gfx::StateBlock> stateBlock;
  std::unique_ptr<gfx::Program> vertexShader;
  std::unique_ptr<gfx::Program> pixelShader;
  // an effect
  std::unique_ptr<gfx::effect::Effect> effect;
  int32_t parameterCount = 0;
  std::vector<ParameterSlot> parameterSlots;

 private:
  bool ReadShaderDefinitionFile();
  bool ReadEffectFile();

  gfx::Device* device_ = nullptr;
  const ShaderConstants* constants_ = nullptr;
};
