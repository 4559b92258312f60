#pragma once
// The effect runtime: an effect file (HLSL with parameters, samplers, techniques and passes)
// loaded, compiled and drawn with the Direct3D 9 effect protocol. Load parses the file with our
// own front end, evaluates the parameters' initialisers (the defaults they keep until set),
// compiles every shader that a pass or a shader variable names and creates the programs on the
// device. The first technique is current after loading.
//
// Drawing: Begin (answers the pass count; with flags 0 it captures every device state the
// current technique's passes change, in a state block of the device that the technique's first
// such Begin records), BeginPass (applies the pass's states, samplers, programs and the
// parameter values the programs read), EndPass, End (applies the block Begin captured).
//
// Failure: Load returns null with the reason (the file and line of the first error, with the
// compiler's message). Shader assembly (`asm { }`) is translated as hlsl/shader_assembly.h
// says; a block that uses what the assembler does not take leaves the file loadable: that pass
// draws with the fixed-function stage in place of that shader and Warnings() says why. The
// compiler's warnings (implicit truncations) are in Warnings() too.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/hlsl/hlsl_compiler.h"
#include "gfx/hlsl/source_model.h"

namespace gfx {
class Device;
class Texture;
}  // namespace gfx

namespace gfx::effect {

// SetValue with this byte count copies as many bytes as the parameter holds.
constexpr int kDefaultBytes = -1;
// Begin flag: leave the device state as the passes set it.
constexpr unsigned kDoNotSaveState = 1;

struct Parameter {
  std::string name;
  std::string semantic;
  hlsl::TypeRef type;
  int elements = 0;  // array elements; 0 when not an array
  int bytes = 0;     // size of the value: 4 per component; 0 for objects
  // Struct parameters: the fields of one element, whose values follow one another in `value`.
  std::vector<hlsl::StructField> fields;
  std::vector<hlsl::Annotation> annotations;
  std::vector<uint32_t> value;  // 32-bit words: float bits, int32, BOOL (0/1) or DWORD
  Texture* texture = nullptr;   // texture parameters
  int global = -1;              // index into the parsed source's globals
};

struct EffectPassInfo {
  std::string name;
  int stateCount = 0;
};

class Effect {
 public:
  // `device` may be null: the effect is then parsed and compiled only (for checking files);
  // Begin answers the pass count and the pass calls do nothing.
  // A relative `path` is read from `baseDirectory` when one is given; messages name it as
  // written.
  static std::unique_ptr<Effect> Load(Device* device, const std::string& path, std::string* error,
                                      const std::string& baseDirectory = std::string());
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Top-level parameters in declaration order (every global that is not static).
  int ParameterCount() const { return static_cast<int>(parameters_.size()); }
  const Parameter& GetParameter(int index) const { return parameters_[index]; }
  int FindParameter(const std::string& name) const;  // exact name; -1 when none

  // Copies `bytes` bytes (kDefaultBytes: the parameter's size) into a numeric parameter.
  // False for an object parameter, a bad index, or more bytes than the parameter holds.
  bool SetValue(int index, const void* data, int bytes);
  bool GetValue(int index, void* data, int bytes) const;
  bool SetTexture(int index, Texture* texture);

  int TechniqueCount() const;
  const hlsl::Technique& GetTechnique(int index) const;
  bool SetTechnique(int index);
  int CurrentTechnique() const { return technique_; }

  unsigned Begin(unsigned flags);
  bool BeginPass(unsigned pass);
  bool EndPass();
  bool End();

  const hlsl::ParsedSource& Source() const { return source_; }
  // Messages about parts of the file that were loaded with a limitation (asm shaders the
  // assembler does not take, states this device does not model) and the compiler's warnings,
  // one per line.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Programs compiled for this effect: (entry, profile) of each, in the order first named.
  std::vector<std::pair<std::string, std::string>> CompiledShaders() const;

  struct Impl;

 private:
  Effect();
  std::unique_ptr<Impl> impl_;
  hlsl::ParsedSource source_;
  std::vector<Parameter> parameters_;
  std::vector<std::string> warnings_;
  int technique_ = 0;
};

// For a start-up that is about to load these effect files: translates every shader they
// compile, up to `workers` (0: as many as cores) compiler processes at a time, so that the
// Effect::Load calls that follow find them compiled. Files that do not parse are skipped here
// and reported by their Load. Relative paths are read from `baseDirectory` when one is given.
void PrecompileEffectFiles(const std::vector<std::string>& paths, int workers = 0,
                           const std::string& baseDirectory = std::string());

// Packs a numeric parameter's value into float constant registers as the HLSL compiler lays it
// out (see hlsl_compiler.h): `registers` receives registerCount * 4 floats.
void PackRegisters(const Parameter& parameter, int registerCount, float* registers);

}  // namespace gfx::effect
