/*
 * Loads an effect file into runtime passes and applies those passes to a Device. Load parses the
 * file, hands the collected compile requests to the precompiler, and then runs Loader. Loader
 * turns each non-static global into a Parameter that keeps its value as 32-bit words, and resolves
 * each pass state into a PassState, compiling shaders into Impl::shaders and reusing ones already
 * there. When drawing, Begin may capture a per-technique state block; BeginPass evaluates each
 * state with the current parameter values, sets programs, then uploads the samplers and packed
 * constants those programs read; End restores the captured block. Calls must nest: Begin,
 * BeginPass, EndPass, End.
 */
#include "gfx/effect/effect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "common/compare.h"
#include "gfx/device.h"
#include "gfx/effect/effect_states.h"
#include "gfx/hlsl/shader_assembly.h"
#include "gfx/shader_interface.h"

namespace gfx::effect {

namespace {

// The 32-bit word that a parameter of `base` stores for the number `value`.
uint32_t ToWord(hlsl::BaseType base, float value) {
  // Bool becomes 0 or 1. Int truncates toward zero, so -2.7 becomes 0xFFFFFFFE. UInt and Dword go
  // through int64 so that values above INT32_MAX, such as 4e9, keep their size. Every other base
  // stores the float's bit pattern.
  switch (base) {
    case hlsl::BaseType::Bool:
      return value != 0.0f ? 1u : 0u;
    case hlsl::BaseType::Int:
      return static_cast<uint32_t>(static_cast<int32_t>(value));
    case hlsl::BaseType::UInt:
    case hlsl::BaseType::Dword:
      return static_cast<uint32_t>(static_cast<int64_t>(value));
    default:
      return FloatBits(value);
  }
}

// The inverse of ToWord. Int words are read as signed, so 0xFFFFFFFF reads -1, while UInt and
// Dword read 4294967295.
float FromWord(hlsl::BaseType base, uint32_t word) {
  switch (base) {
    case hlsl::BaseType::Bool:
      return word != 0 ? 1.0f : 0.0f;
    case hlsl::BaseType::Int:
      return static_cast<float>(static_cast<int32_t>(word));
    case hlsl::BaseType::UInt:
    case hlsl::BaseType::Dword:
      return static_cast<float>(word);
    default:
      return BitsToFloat(word);
  }
}

// A matrix element takes one register per row when row-major and one per column otherwise; a
// float4x3 takes 4 registers row-major and 3 column-major. Anything else takes one register.
int RegistersPerElement(const hlsl::TypeRef& type) {
  if (type.isMatrix) return type.rowMajor ? type.rows : type.cols;
  return 1;
}

// Rebuilds source text from tokens, separated by single spaces, with string tokens quoted again.
// The result appears in error messages and serves as compile argument text and as a shader's reuse
// key.
std::string JoinTokens(const std::vector<hlsl::Token>& tokens) {
  std::string text;
  for (const hlsl::Token& t : tokens) {
    if (!text.empty()) text += ' ';
    text += t.kind == hlsl::TokenKind::String ? "\"" + t.text + "\"" : t.text;
  }
  return text;
}

}  // namespace

namespace {

// Packs `elements` elements of `type` from `words` into registers from `firstRegister` on.
// Returns the number of words read.
size_t PackElements(const hlsl::TypeRef& type, int elements, const uint32_t* words,
                    size_t available, int firstRegister, int registerCount, float* registers) {
  const int components = type.rows * type.cols;
  const int perElement = RegistersPerElement(type);
  for (int e = 0; e < elements; ++e) {
    for (int i = 0; i < type.rows; ++i) {
      for (int j = 0; j < type.cols; ++j) {
        // Words are laid out element by element, and row by row within an element.
        size_t word = static_cast<size_t>(e * components + i * type.cols + j);
        // Words past the end of the value are skipped, so their register components keep the zero
        // fill.
        if (word >= available) continue;
        int reg = firstRegister + e * perElement;
        int component = j;
        if (type.isMatrix) {
          // Row-major puts row i in register reg + i, with column j as the component. Column-major
          // transposes this: in a column-major float4x4, the word of row 1 and column 2 goes to
          // register first + 2, component 1.
          reg += type.rowMajor ? i : j;
          component = type.rowMajor ? j : i;
        }
        // Registers at or beyond registerCount are dropped, so a binding with fewer registers than
        // the value needs receives only its leading part.
        if (reg >= registerCount) continue;
        registers[reg * 4 + component] = FromWord(type.base, words[word]);
      }
    }
  }
  // Returns the size of all the elements even when fewer words were available, so a caller
  // stepping through a struct stays aligned.
  return static_cast<size_t>(elements * components);
}

}  // namespace

void PackRegisters(const Parameter& parameter, int registerCount, float* registers) {
  // Zero-filling first makes every component the value does not reach read as 0.
  std::fill(registers, registers + registerCount * 4, 0.0f);
  // A parameter that is not an array has 0 elements, which counts as 1.
  const int elements = std::max(1, parameter.elements);
  if (parameter.fields.empty()) {
    PackElements(parameter.type, elements, parameter.value.data(), parameter.value.size(), 0,
                 registerCount, registers);
    return;
  }
  // A struct: each field starts a register of its own.
  size_t word = 0;
  // For struct {float3 a; float4x4 b;} with b column-major, a fills register 0 from 3 words and b
  // fills registers 1 to 4 from 16. Each element then spans 19 words and 5 registers, and the next
  // element starts at register 5.
  int reg = 0;
  for (int e = 0; e < elements; ++e) {
    for (const hlsl::StructField& field : parameter.fields) {
      const int count = std::max(1, field.arrayCount);
      // Past the end of the value, no pointer and zero words are passed, so PackElements writes
      // nothing for those fields but still returns their size.
      const size_t available = parameter.value.size() > word ? parameter.value.size() - word : 0;
      word += PackElements(field.type, count, available ? parameter.value.data() + word : nullptr,
                           available, reg, registerCount, registers);
      reg += count * RegistersPerElement(field.type);
    }
  }
}

// A shader translated once and shared by every pass that names it. entry, profile and arguments
// form the key under which it is reused; deviceProgram stays null without a device.
struct CompiledShader {
  hlsl::CompiledProgram program;
  std::unique_ptr<Program> deviceProgram;
  std::string entry, profile, arguments;
  bool ok = false;
};

// One state assignment of a pass, resolved at load.
struct PassState {
  // Points into the state table. States without an entry there never become PassStates.
  const StateInfo* info = nullptr;
  // Points into the parsed source that the Effect keeps, and supplies the tokens that BeginPass
  // evaluates.
  const hlsl::StateAssignment* assignment = nullptr;
  // The state's index, such as the stage or register, clamped to 0 when none was given.
  int index = 0;
  int shader = -1;  // programs: index into shaders; -1 with isNull for NULL
  // Programs of a shader array element chosen at BeginPass by `choiceIndex` (an expression of
  // parameters); -1 entries draw without a program of that stage.
  std::vector<int> shaderChoices;
  std::vector<hlsl::Token> choiceIndex;
  bool isNull = false;
  // Set when the shader was left out with a warning; shader is then -1 and BeginPass clears that
  // stage's program.
  bool failedShader = false;
  int samplerGlobal = -1;     // Sampler[n]
  int textureParameter = -1;  // Texture[n]
};

struct RuntimePass {
  std::vector<PassState> states;
};

struct Effect::Impl {
  Device* device = nullptr;
  std::vector<CompiledShader> shaders;
  std::vector<std::vector<RuntimePass>> techniques;
  // inBegin and inPass enforce the nesting of Begin, BeginPass, EndPass and End.
  bool inBegin = false;
  bool inPass = false;
  // Per technique, a state block holding every device state its passes can change, made at
  // the technique's first saving Begin; captured at Begin, applied at End.
  std::vector<std::unique_ptr<StateBlock>> savedStates;
  // Null when Begin saved nothing, so End then restores nothing.
  StateBlock* saving = nullptr;  // the block the current Begin captured
  int currentPass = -1;

  std::unique_ptr<StateBlock> MakeSavedStates(int technique);
};

Effect::Effect() : impl_(std::make_unique<Impl>()) {}
Effect::~Effect() = default;

// A linear search with exact case; the first parameter of that name wins.
int Effect::FindParameter(const std::string& name) const {
  for (size_t i = 0; i < parameters_.size(); ++i) {
    if (parameters_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

bool Effect::SetValue(int index, const void* data, int bytes) {
  // Copies raw bytes into the parameter's words with no type conversion. kDefaultBytes means the
  // whole value, and a shorter write keeps the remaining words; writing 8 bytes to a float4 of 16,
  // for example, sets only x and y. Parameters without storage (bytes 0) refuse.
  if (index < 0 || index >= ParameterCount() || !data) return false;
  Parameter& p = parameters_[index];
  if (p.bytes == 0) return false;
  if (bytes == kDefaultBytes) bytes = p.bytes;
  if (bytes < 0 || bytes > p.bytes) return false;
  std::memcpy(p.value.data(), data, static_cast<size_t>(bytes));
  return true;
}

bool Effect::GetValue(int index, void* data, int bytes) const {
  // Mirrors SetValue: up to p.bytes raw bytes, or all of them for kDefaultBytes.
  if (index < 0 || index >= ParameterCount() || !data) return false;
  const Parameter& p = parameters_[index];
  if (p.bytes == 0) return false;
  if (bytes == kDefaultBytes) bytes = p.bytes;
  if (bytes < 0 || bytes > p.bytes) return false;
  std::memcpy(data, p.value.data(), static_cast<size_t>(bytes));
  return true;
}

bool Effect::SetTexture(int index, Texture* texture) {
  if (index < 0 || index >= ParameterCount()) return false;
  Parameter& p = parameters_[index];
  // Only texture-typed parameters take a texture. The pointer is stored as given and reaches the
  // device at the next BeginPass.
  if (p.type.base != hlsl::BaseType::Texture) return false;
  p.texture = texture;
  return true;
}

int Effect::TechniqueCount() const { return static_cast<int>(source_.techniques.size()); }

const hlsl::Technique& Effect::GetTechnique(int index) const { return source_.techniques[index]; }

bool Effect::SetTechnique(int index) {
  // The technique cannot change between Begin and End, because the pass count and the saved block
  // that Begin set up belong to it.
  if (index < 0 || index >= TechniqueCount() || impl_->inBegin) return false;
  technique_ = index;
  return true;
}

std::vector<std::pair<std::string, std::string>> Effect::CompiledShaders() const {
  std::vector<std::pair<std::string, std::string>> list;
  // One pair per compiled program in creation order; asm shaders appear as ("asm", "asm").
  for (const CompiledShader& s : impl_->shaders) list.push_back({s.entry, s.profile});
  return list;
}

// ---- loading ----------------------------------------------------------------------------------

namespace {

// The scalar type of word `k` of a parameter's value (a struct's fields differ).
hlsl::BaseType WordType(const Parameter& p, size_t k) {
  if (p.fields.empty()) return p.type.base;
  size_t perElement = 0;
  for (const hlsl::StructField& field : p.fields)
    perElement +=
        static_cast<size_t>(field.type.rows * field.type.cols * std::max(1, field.arrayCount));
  // For struct {int a; float2 b;}, an element spans 3 words, so k = 4 becomes 1, which lies in b
  // and gives float.
  k %= perElement;
  for (const hlsl::StructField& field : p.fields) {
    const size_t size =
        static_cast<size_t>(field.type.rows * field.type.cols * std::max(1, field.arrayCount));
    if (k < size) return field.type.base;
    k -= size;
  }
  return p.type.base;
}

class Loader {
 public:
  Loader(Effect::Impl* impl, hlsl::ParsedSource* source, std::vector<Parameter>* parameters,
         std::vector<std::string>* warnings)
      : impl_(impl), source_(*source), parameters_(*parameters), warnings_(*warnings) {}

  bool Run(std::string* error) {
    // Parameters come first, because texture states are resolved to parameter indices through
    // FindParameterByGlobal.
    if (!MakeParameters(error)) return false;
    CheckSamplerStates();
    impl_->techniques.resize(source_.techniques.size());
    for (size_t t = 0; t < source_.techniques.size(); ++t) {
      const hlsl::Technique& technique = source_.techniques[t];
      for (const hlsl::Pass& pass : technique.passes) {
        RuntimePass runtime;
        for (const hlsl::StateAssignment& state : pass.states) {
          PassState resolved;
          if (!ResolveState(state, &resolved, error)) return false;
          // Unknown and ignored states have already been warned about and are dropped from the
          // pass.
          if (resolved.info) runtime.states.push_back(resolved);
        }
        impl_->techniques[t].push_back(std::move(runtime));
      }
    }
    return true;
  }

 private:
  std::string Where(int line) const {
    // Maps a line of the preprocessed text back to its file and line for messages.
    hlsl::SourceLine where = source_.source.Locate(line);
    std::ostringstream out;
    out << where.file << "(" << where.line << ")";
    return out.str();
  }

  bool MakeParameters(std::string* error) {
    for (size_t i = 0; i < source_.globals.size(); ++i) {
      const hlsl::GlobalVariable& g = source_.globals[i];
      // Static globals become no parameter. p.global keeps the source index so a parameter can be
      // traced back to its global.
      if (g.isStatic) continue;
      Parameter p;
      p.name = g.name;
      p.semantic = g.semantic;
      p.type = g.type;
      p.elements = g.ArrayElements();
      p.annotations = g.annotations;
      p.global = static_cast<int>(i);
      if (g.type.base == hlsl::BaseType::Struct &&
          !source_.StructFields(g.type.structName, &p.fields)) {
        *error = Where(g.line) +
                 ": struct parameters with object members or arrays of structs inside are not "
                 "supported ('" +
                 g.name + "')";
        return false;
      }
      // Numeric types other than void, and structs, get word storage. Other parameters keep bytes
      // 0, so SetValue and GetValue refuse them.
      if ((g.type.IsNumeric() && g.type.base != hlsl::BaseType::Void) || !p.fields.empty()) {
        int perElement = g.type.rows * g.type.cols;
        if (!p.fields.empty()) {
          perElement = 0;
          for (const hlsl::StructField& field : p.fields)
            perElement += field.type.rows * field.type.cols * std::max(1, field.arrayCount);
        }
        // A float4x4 array of 3, for example, takes 16 * 3 = 48 words, which is 192 bytes.
        int components = perElement * std::max(1, p.elements);
        p.bytes = components * 4;
        p.value.assign(static_cast<size_t>(components), 0u);
        if (g.init == hlsl::GlobalVariable::Init::Value) {
          std::vector<float> values;
          if (!source_.EvaluateInitializer(g, &values)) {
            *error = Where(g.line) + ": initial value of '" + g.name + "' is not a constant";
            return false;
          }
          // A single value fills every component, as a scalar initialiser does in HLSL.
          if (values.size() == 1) values.assign(static_cast<size_t>(components), values[0]);
          // A shorter initialiser leaves the remaining words at zero and extra values are ignored.
          // Each value is converted with the type of the word it lands in.
          for (size_t k = 0; k < p.value.size() && k < values.size(); ++k)
            p.value[k] = ToWord(WordType(p, k), values[k]);
        }
      }
      parameters_.push_back(std::move(p));
    }
    return true;
  }

  // States of sampler blocks that the device cannot apply are accepted with one warning each.
  // SRGBTexture with a constant value is applied by the compiled program (it decodes what it
  // reads); a value taken from a parameter is not.
  void CheckSamplerStates() {
    for (const hlsl::GlobalVariable& g : source_.globals) {
      // Only globals initialised with sampler_state blocks are checked.
      if (g.init != hlsl::GlobalVariable::Init::SamplerState) continue;
      for (const hlsl::StateAssignment& state : g.samplerStates) {
        const StateInfo* info = FindState(state.name);
        if (!info) {
          warnings_.push_back(Where(state.line) + ": unknown sampler state '" + state.name +
                              "' ignored");
        } else if (EqualsNoCase(state.name, "SRGBTexture")) {
          std::vector<float> value;
          const bool constant =
              state.value.size() == 1 && (EqualsNoCase(state.value[0].text, "true") ||
                                          EqualsNoCase(state.value[0].text, "false"));
          // true, false and constant expressions pass silently; anything else, such as a parameter
          // name, is warned about.
          if (!constant && !hlsl::EvaluateConstant(state.value, nullptr, &value))
            warnings_.push_back(Where(state.line) +
                                ": SRGBTexture from a parameter is not supported; the sampler "
                                "reads without sRGB decoding");
        } else if (info->target == StateTarget::kIgnored) {
          warnings_.push_back(Where(state.line) + ": sampler state '" + state.name +
                              "' is not modelled and is ignored");
        } else if (info->target != StateTarget::kSampler && info->target != StateTarget::kTexture) {
          warnings_.push_back(Where(state.line) + ": '" + state.name +
                              "' is no sampler state and is ignored");
        }
      }
    }
  }

  int FindGlobal(const std::string& name) const {
    for (size_t i = 0; i < source_.globals.size(); ++i) {
      if (source_.globals[i].name == name) return static_cast<int>(i);
    }
    // Object names in state assignments are matched without case, as the effect language does.
    for (size_t i = 0; i < source_.globals.size(); ++i) {
      // The exact match runs first, so an exact name wins over one that differs only in case.
      if (EqualsNoCase(source_.globals[i].name, name)) return static_cast<int>(i);
    }
    return -1;
  }

  int FindParameterByGlobal(int global) const {
    // Static globals have no parameter and yield -1, as does a global of -1.
    for (size_t i = 0; i < parameters_.size(); ++i) {
      if (parameters_[i].global == global) return static_cast<int>(i);
    }
    return -1;
  }

  // Compiles (or finds) the shader of a `compile` assignment. Returns its index, or -1 with
  // *failed set when it cannot be compiled here but the effect may still load.
  int CompileShader(const hlsl::StateAssignment& compile, bool* failed, std::string* error) {
    *failed = false;
    std::vector<std::string> arguments;
    // Arguments that are constants are keyed by value, so PS(2) and PS(1 + 1) share a program.
    std::string argumentText;
    // Each argument is passed to the compiler as text; argumentText is only the reuse key.
    for (const std::vector<hlsl::Token>& argument : compile.arguments) {
      arguments.push_back(JoinTokens(argument));
      // Only static globals count as constants here; non-static globals are parameters, whose
      // values can change after load.
      hlsl::TypedNameLookup lookup = [this](const std::string& name, std::vector<float>* v,
                                            bool* integral) {
        const hlsl::GlobalVariable* g = source_.FindGlobal(name);
        if (!g || !g->isStatic) return false;
        *integral = g->type.base == hlsl::BaseType::Int || g->type.base == hlsl::BaseType::Bool;
        return source_.EvaluateInitializer(*g, v);
      };
      std::vector<float> values;
      bool integral = false;
      if (hlsl::EvaluateTypedConstant(argument, lookup, &values, &integral)) {
        std::ostringstream key;
        // Values are formatted by the stream, so PS(2) and PS(1 + 1) both give the key "2 ,".
        for (float f : values) key << f << ' ';
        argumentText += key.str() + ",";
      } else {
        argumentText += arguments.back() + ",";
      }
    }
    // Entry names compare exactly, profiles without case, and argument keys exactly.
    for (size_t i = 0; i < impl_->shaders.size(); ++i) {
      const CompiledShader& s = impl_->shaders[i];
      if (s.entry == compile.entry && EqualsNoCase(s.profile, compile.profile) &&
          s.arguments == argumentText)
        return static_cast<int>(i);
    }
    hlsl::CompileOptions options;
    options.entry = compile.entry;
    options.profile = compile.profile;
    options.entryArguments = arguments;
    CompiledShader shader;
    shader.entry = compile.entry;
    shader.profile = compile.profile;
    shader.arguments = argumentText;
    hlsl::CompileError compileError;
    if (!hlsl::CompileParsed(source_, options, &shader.program, &compileError)) {
      // A crash of the compiler is our limitation, not an error in the file: the effect loads.
      if (compileError.message.find("the shader compiler") != std::string::npos) {
        warnings_.push_back(compileError.message + " (" + compile.entry + ", " + compile.profile +
                            "): that shader is left out");
        *failed = true;
        return -1;
      }
      *error = compileError.message;
      return -1;
    }
    // The compiler's warnings, once each, as D3DX prints them and goes on.
    for (const std::string& warning : shader.program.warnings) {
      if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
        warnings_.push_back(warning);
    }
    // A device that rejects the program is an error that stops the load, not a warning.
    if (!CreateOnDevice(&shader, compile.entry, compile.line, error)) return -1;
    shader.ok = true;
    impl_->shaders.push_back(std::move(shader));
    return static_cast<int>(impl_->shaders.size()) - 1;
  }

  // Creates the device's program of a compiled shader (nothing without a device).
  bool CreateOnDevice(CompiledShader* compiled, const std::string& entry, int line,
                      std::string* error) {
    CompiledShader& shader = *compiled;
    // Without a device only the translation is kept and the shader still counts as compiled.
    if (impl_->device) {
      ProgramSource programSource;
      programSource.stage = shader.program.stage == hlsl::ShaderStage::Vertex
                                ? ProgramStage::kVertex
                                : ProgramStage::kPixel;
      programSource.glsl = shader.program.glsl;
      programSource.constantRegisterCount = shader.program.constantRegisterCount;
      programSource.varyings = shader.program.varyings;
      for (const hlsl::SamplerBinding& s : shader.program.samplers) {
        // One mask bit per sampler stage; samplers at stages 0 and 3 give 0x9.
        programSource.samplerMask |= 1u << s.stage;
        if (s.dim == hlsl::SamplerDim::Cube) programSource.cubeSamplerMask |= 1u << s.stage;
      }
      programSource.writesPointSize = shader.program.writesPointSize;
      programSource.debugName =
          source_.source.lines.empty() ? entry : source_.source.lines.front().file + ":" + entry;
      // The time spent creating the program is added to the running compile-time totals.
      const auto started = std::chrono::steady_clock::now();
      shader.deviceProgram = impl_->device->CreateProgram(programSource);
      hlsl::CompileTimesSoFar().glCompileSeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (!shader.deviceProgram) {
        *error = Where(line) + ": the program for '" + entry + "' was not accepted by the device";
        return false;
      }
    }
    return true;
  }

  // Translates and compiles an `asm { }` shader. Returns its index, or -1 with *failed set when
  // the block uses what the assembler does not take (the effect then loads without it).
  int CompileAsm(const hlsl::StateAssignment& state, bool* failed, std::string* error) {
    *failed = false;
    for (size_t i = 0; i < impl_->shaders.size(); ++i) {
      // Asm shaders are reused when their text matches exactly.
      if (impl_->shaders[i].profile == "asm" && impl_->shaders[i].arguments == state.asmText)
        return static_cast<int>(i);
    }
    hlsl::AssembledShader assembled;
    std::string what;
    int line = state.asmLine;
    if (!hlsl::AssembleToHlsl(state.asmText, state.asmLine, &assembled, &what, &line)) {
      warnings_.push_back(Where(line) + ": " + what + "; the pass draws without this shader");
      *failed = true;
      return -1;
    }
    hlsl::PreprocessedSource text;
    text.text = assembled.hlsl;
    // Each generated line maps back to the effect-file line it came from, so messages about the
    // generated HLSL point into the effect file.
    for (int origin : assembled.lines) text.lines.push_back(source_.source.Locate(origin));
    hlsl::ParsedSource parsed;
    hlsl::ParseError parseError;
    hlsl::CompileOptions options;
    options.entry = assembled.entry;
    options.profile = assembled.profile;
    CompiledShader shader;
    shader.entry = "asm";
    shader.profile = "asm";
    shader.arguments = state.asmText;
    hlsl::CompileError compileError;
    // Once the assembler has accepted the block, failing to parse or compile its output is an
    // error that stops the load.
    if (!hlsl::ParseSource(text, &parsed, &parseError)) {
      *error = parseError.message;
      return -1;
    }
    if (!hlsl::CompileParsed(parsed, options, &shader.program, &compileError)) {
      *error = compileError.message;
      return -1;
    }
    if (!CreateOnDevice(&shader, "asm", state.line, error)) return -1;
    shader.ok = true;
    impl_->shaders.push_back(std::move(shader));
    return static_cast<int>(impl_->shaders.size()) - 1;
  }

  // `PixelShader = (list[expression]);`: every element is compiled at load, the expression is
  // evaluated with the parameters' values at each BeginPass.
  bool ResolveShaderArray(const hlsl::StateAssignment& state, const StateInfo& info,
                          const hlsl::GlobalVariable& variable,
                          const std::vector<hlsl::Token>& value, PassState* out,
                          std::string* error) {
    // The value has the form name [ expression ], so the tokens between the brackets form the
    // expression; `shaders [ mode ]` keeps `mode`.
    out->choiceIndex.assign(value.begin() + 2, value.end() - 1);
    const hlsl::ShaderStage expected = info.target == StateTarget::kVertexShader
                                           ? hlsl::ShaderStage::Vertex
                                           : hlsl::ShaderStage::Pixel;
    for (const hlsl::StateAssignment& element : variable.shaderArray) {
      bool failed = false;
      int shader = element.kind == hlsl::StateAssignment::Kind::Asm
                       ? CompileAsm(element, &failed, error)
                       : CompileShader(element, &failed, error);
      // A left-out element stays in the list as -1, so the list's positions keep matching the
      // array's indices.
      if (shader < 0 && !failed) return false;
      if (shader >= 0 && impl_->shaders[shader].program.stage != expected) {
        *error =
            Where(state.line) + ": profile '" + element.profile + "' does not fit " + state.name;
        return false;
      }
      out->shaderChoices.push_back(shader);
    }
    return true;
  }

  std::string ReferencedName(const hlsl::StateAssignment& state) const {
    // Only a bare identifier names an object; any other value yields no name.
    if (state.value.size() == 1 && state.value[0].kind == hlsl::TokenKind::Identifier)
      return state.value[0].text;
    return "";
  }

  bool ResolveState(const hlsl::StateAssignment& state, PassState* out, std::string* error) {
    const StateInfo* info = FindState(state.name);
    if (!info) {
      warnings_.push_back(Where(state.line) + ": unknown state '" + state.name + "' ignored");
      return true;
    }
    if (info->target == StateTarget::kIgnored) {
      // Writing without sRGB encoding is what the device does anyway.
      const bool isDefault =
          EqualsNoCase(state.name, "SRGBWriteEnable") && state.value.size() == 1 &&
          (EqualsNoCase(state.value[0].text, "false") || state.value[0].text == "0");
      if (!isDefault)
        warnings_.push_back(Where(state.line) + ": state '" + state.name +
                            "' is not modelled and is ignored");
      return true;
    }
    out->info = info;
    out->assignment = &state;
    // A negative index, meaning none was given, becomes 0.
    out->index = std::max(0, state.index);
    switch (info->target) {
      case StateTarget::kVertexShader:
      case StateTarget::kPixelShader: {
        const hlsl::StateAssignment* compile = &state;
        if (state.kind == hlsl::StateAssignment::Kind::Null) {
          out->isNull = true;
          return true;
        }
        if (state.kind == hlsl::StateAssignment::Kind::Expression ||
            state.kind == hlsl::StateAssignment::Kind::Reference) {
          std::vector<hlsl::Token> value = state.value;
          // Strips matching outer parentheses one pair at a time, so `((VS))` becomes `VS`.
          while (value.size() >= 2 && value.front().text == "(" && value.back().text == ")")
            value = std::vector<hlsl::Token>(value.begin() + 1, value.end() - 1);
          // `= 0` and `= NULL` (also in parentheses) leave the stage to the fixed function.
          if (value.size() == 1 && (value[0].text == "0" || EqualsNoCase(value[0].text, "NULL"))) {
            out->isNull = true;
            return true;
          }
          // An indexed value needs at least a name, `[`, one token and `]`.
          const bool indexed = value.size() >= 4 && value[1].text == "[" &&
                               value.back().text == "]" &&
                               value[0].kind == hlsl::TokenKind::Identifier;
          int global = FindGlobal(value.empty() || (value.size() != 1 && !indexed) ? std::string()
                                                                                   : value[0].text);
          if (global < 0 || source_.globals[global].init != hlsl::GlobalVariable::Init::Compile) {
            *error = Where(state.line) + ": '" + JoinTokens(state.value) + "' is no shader";
            return false;
          }
          const hlsl::GlobalVariable& variable = source_.globals[global];
          // Whether the value is indexed must match whether the variable is a shader array.
          if (indexed != !variable.shaderArray.empty()) {
            *error = Where(state.line) + ": '" + JoinTokens(state.value) +
                     (indexed ? "' indexes a shader that is no array"
                              : "': a shader array needs an index");
            return false;
          }
          if (indexed) return ResolveShaderArray(state, *info, variable, value, out, error);
          // A reference compiles the variable's own compile assignment.
          compile = &variable.compile;
        }
        bool failed = false;
        out->shader = compile->kind == hlsl::StateAssignment::Kind::Asm
                          ? CompileAsm(*compile, &failed, error)
                          : CompileShader(*compile, &failed, error);
        // A left-out shader (failed set) keeps the load going; any other failure has set *error
        // and stops it.
        if (out->shader < 0 && !failed) return false;
        out->failedShader = failed;
        hlsl::ShaderStage expected = info->target == StateTarget::kVertexShader
                                         ? hlsl::ShaderStage::Vertex
                                         : hlsl::ShaderStage::Pixel;
        // A vertex profile given to PixelShader, or the other way round, is an error.
        if (out->shader >= 0 && impl_->shaders[out->shader].program.stage != expected) {
          *error =
              Where(state.line) + ": profile '" + compile->profile + "' does not fit " + state.name;
          return false;
        }
        return true;
      }
      case StateTarget::kTexture: {
        // A name that does not resolve to a parameter leaves -1, and BeginPass then binds no
        // texture at that stage.
        out->textureParameter = FindParameterByGlobal(FindGlobal(ReferencedName(state)));
        if (state.kind == hlsl::StateAssignment::Kind::Null) out->textureParameter = -1;
        return true;
      }
      case StateTarget::kSamplerObject: {
        out->samplerGlobal = FindGlobal(ReferencedName(state));
        if (out->samplerGlobal < 0 ||
            source_.globals[out->samplerGlobal].type.base != hlsl::BaseType::Sampler) {
          *error = Where(state.line) + ": '" + JoinTokens(state.value) + "' is no sampler";
          return false;
        }
        return true;
      }
      default:
        // Other states keep their tokens and are evaluated at every BeginPass; here only their
        // form is checked.
        if (state.kind != hlsl::StateAssignment::Kind::Expression &&
            state.kind != hlsl::StateAssignment::Kind::Reference) {
          *error = Where(state.line) + ": bad value for state '" + state.name + "'";
          return false;
        }
        return true;
    }
  }

  Effect::Impl* impl_;
  hlsl::ParsedSource& source_;
  std::vector<Parameter>& parameters_;
  std::vector<std::string>& warnings_;
};

}  // namespace

namespace {

hlsl::CompileRequest MakeRequest(const hlsl::ParsedSource& source,
                                 const hlsl::StateAssignment& compile) {
  // Builds the same entry, profile and argument texts that CompileShader passes as options.
  hlsl::CompileRequest request;
  request.source = &source;
  request.options.entry = compile.entry;
  request.options.profile = compile.profile;
  for (const std::vector<hlsl::Token>& argument : compile.arguments)
    request.options.entryArguments.push_back(JoinTokens(argument));
  return request;
}

// Every `compile` of the file: in passes, in shader variables and in shader arrays.
void CollectCompiles(const hlsl::ParsedSource& source, std::vector<hlsl::CompileRequest>* out) {
  using Kind = hlsl::StateAssignment::Kind;
  // Only Kind::Compile assignments are collected; asm blocks are translated when Loader meets
  // them.
  for (const hlsl::Technique& technique : source.techniques) {
    for (const hlsl::Pass& pass : technique.passes) {
      for (const hlsl::StateAssignment& state : pass.states) {
        if (state.kind == Kind::Compile) out->push_back(MakeRequest(source, state));
      }
    }
  }
  for (const hlsl::GlobalVariable& g : source.globals) {
    if (g.init != hlsl::GlobalVariable::Init::Compile) continue;
    if (g.compile.kind == Kind::Compile) out->push_back(MakeRequest(source, g.compile));
    for (const hlsl::StateAssignment& element : g.shaderArray) {
      if (element.kind == Kind::Compile) out->push_back(MakeRequest(source, element));
    }
  }
}

}  // namespace

void PrecompileEffectFiles(const std::vector<std::string>& paths, int workers,
                           const std::string& baseDirectory) {
  std::vector<hlsl::ParsedSource> sources(paths.size());
  std::vector<hlsl::CompileRequest> requests;
  for (size_t i = 0; i < paths.size(); ++i) {
    hlsl::ParseError ignored;
    // Files that fail to parse are skipped without a message. The requests of all the others are
    // precompiled together with the given number of workers.
    if (hlsl::ParseFile(paths[i], &sources[i], &ignored, baseDirectory))
      CollectCompiles(sources[i], &requests);
  }
  hlsl::PrecompileParsed(requests, workers);
}

std::unique_ptr<Effect> Effect::Load(Device* device, const std::string& path, std::string* error,
                                     const std::string& baseDirectory) {
  std::unique_ptr<Effect> effect(new Effect());
  effect->impl_->device = device;
  hlsl::ParseError parseError;
  if (!hlsl::ParseFile(path, &effect->source_, &parseError, baseDirectory)) {
    *error = parseError.message;
    return nullptr;
  }
  // The file's shaders are translated side by side before the loader asks for them one by one.
  std::vector<hlsl::CompileRequest> requests;
  CollectCompiles(effect->source_, &requests);
  // A single request is not precompiled; the loader compiles it when it reaches it.
  if (requests.size() > 1) hlsl::PrecompileParsed(requests);
  Loader loader(effect->impl_.get(), &effect->source_, &effect->parameters_, &effect->warnings_);
  // Any load error discards the whole effect.
  if (!loader.Run(error)) return nullptr;
  return effect;
}

// ---- drawing ----------------------------------------------------------------------------------

namespace {

// Evaluates a state's value with the effect's current parameter values.
bool EvaluateState(const StateInfo& info, const std::vector<hlsl::Token>& tokens,
                   const std::vector<Parameter>& parameters, uint32_t* out) {
  // Finds a parameter by exact name, skips parameters without storage, and converts its words with
  // the parameter's base type.
  auto parameterValue = [&](const std::string& name, std::vector<float>* values) {
    for (const Parameter& p : parameters) {
      if (p.name != name || p.bytes == 0) continue;
      values->clear();
      for (uint32_t w : p.value) values->push_back(FromWord(p.type.base, w));
      return true;
    }
    return false;
  };
  uint32_t result = 0;
  size_t start = 0;
  // The value is split at `|` and the parts are ORed, so `A | B` sets the bits of both. An empty
  // part, including an empty value or one ending in `|`, fails the whole state.
  while (start <= tokens.size()) {
    size_t end = start;
    while (end < tokens.size() && tokens[end].text != "|") ++end;
    std::vector<hlsl::Token> part(tokens.begin() + start, tokens.begin() + end);
    if (part.empty()) return false;
    uint32_t value = 0;
    if (part.size() == 1 && part[0].kind == hlsl::TokenKind::Identifier) {
      const std::string& word = part[0].text;
      std::vector<float> values;
      // Named value words are tried first, then true and false, then parameter names.
      if (FindValueWord(info, word, &value)) {
      } else if (EqualsNoCase(word, "true")) {
        value = 1;
      } else if (EqualsNoCase(word, "false")) {
        value = 0;
      } else if (parameterValue(word, &values) && !values.empty()) {
        // Float states take the bit pattern of the first value; the others truncate through int64,
        // so -1 gives 0xFFFFFFFF.
        value = info.kind == ValueKind::kFloat
                    ? FloatBits(values[0])
                    : static_cast<uint32_t>(static_cast<int64_t>(values[0]));
      } else {
        return false;
      }
    } else if (part.size() == 1 && part[0].kind == hlsl::TokenKind::Number &&
               info.kind != ValueKind::kFloat &&
               part[0].text.find_first_of(".eE") == std::string::npos) {
      // Integer literals are parsed with base 0, so 0x10 reads as hex and a leading 0 as octal.
      // Float states and literals with a point or exponent go to the evaluator.
      value = static_cast<uint32_t>(std::strtoull(part[0].text.c_str(), nullptr, 0));
    } else {
      std::vector<float> values;
      // Anything else must evaluate as a constant expression over the parameters; its first value
      // is used.
      if (!hlsl::EvaluateConstant(part, parameterValue, &values) || values.empty()) return false;
      value = info.kind == ValueKind::kFloat
                  ? FloatBits(values[0])
                  : static_cast<uint32_t>(static_cast<int64_t>(values[0]));
    }
    result |= value;
    start = end + 1;
  }
  *out = result;
  return true;
}

}  // namespace

// Records, on the device, a block of the states the passes of `technique` can change, as
// Direct3D's effects save them: the render and stage states they set, every sampler state and
// the texture of each sampler stage they or their programs use, the programs they set and the
// constant registers their programs and constant states reach. Null while the device records
// a block of its own.
std::unique_ptr<StateBlock> Effect::Impl::MakeSavedStates(int technique) {
  Device& d = *device;
  // If the device is already recording its own block, this returns null and Begin saves nothing
  // for this technique.
  if (!d.BeginStateBlock()) return nullptr;
  std::set<int> samplerStages, textureStages;
  int vertexRegisters = 0, pixelRegisters = 0;
  auto noteProgram = [&](const CompiledShader& shader) {
    for (const hlsl::SamplerBinding& s : shader.program.samplers) {
      samplerStages.insert(s.stage);
      textureStages.insert(s.stage);
    }
    int& registers =
        shader.program.stage == hlsl::ShaderStage::Vertex ? vertexRegisters : pixelRegisters;
    registers = std::max(registers, shader.program.constantRegisterCount);
  };
  // Setting a state to its current value while recording puts it in the block.
  for (const RuntimePass& pass : techniques[technique]) {
    for (const PassState& s : pass.states) {
      switch (s.info->target) {
        case StateTarget::kRender: {
          const auto state = static_cast<RenderState>(s.info->id);
          d.SetRenderState(state, d.GetRenderState(state));
          break;
        }
        case StateTarget::kStage:
          if (s.index < kMaxStages) {
            const auto state = static_cast<StageState>(s.info->id);
            d.SetTextureStageState(s.index, state, d.GetTextureStageState(s.index, state));
          }
          break;
        case StateTarget::kSampler:
        case StateTarget::kSamplerObject:
          if (s.index < kMaxSamplers) samplerStages.insert(s.index);
          break;
        case StateTarget::kTexture:
          if (s.index < kMaxSamplers) textureStages.insert(s.index);
          break;
        case StateTarget::kVertexShader:
        case StateTarget::kPixelShader:
          if (s.info->target == StateTarget::kVertexShader) {
            d.SetVertexProgram(d.VertexProgram());
          } else {
            d.SetPixelProgram(d.PixelProgram());
          }
          if (s.shader >= 0) noteProgram(shaders[s.shader]);
          for (int choice : s.shaderChoices) {
            if (choice >= 0) noteProgram(shaders[choice]);
          }
          break;
        case StateTarget::kVertexConstants:
          vertexRegisters = std::max(vertexRegisters, s.index + 4);
          break;
        case StateTarget::kPixelConstants:
          pixelRegisters = std::max(pixelRegisters, s.index + 4);
          break;
        default:
          break;
      }
    }
  }
  for (int stage : samplerStages) {
    for (uint32_t id = 0; id < static_cast<uint32_t>(SamplerState::kCount); ++id) {
      const auto state = static_cast<SamplerState>(id);
      d.SetSamplerState(stage, state, d.GetSamplerState(stage, state));
    }
  }
  for (int stage : textureStages) d.SetTexture(stage, d.GetTexture(stage));
  // One scratch buffer sized for the larger count serves both reads; each stage records registers
  // 0 up to its count.
  std::vector<float> registers(static_cast<size_t>(std::max(vertexRegisters, pixelRegisters)) * 4);
  if (vertexRegisters) {
    d.GetVertexShaderConstantF(0, registers.data(), vertexRegisters);
    d.SetVertexShaderConstantF(0, registers.data(), vertexRegisters);
  }
  if (pixelRegisters) {
    d.GetPixelShaderConstantF(0, registers.data(), pixelRegisters);
    d.SetPixelShaderConstantF(0, registers.data(), pixelRegisters);
  }
  return d.EndStateBlock();
}

unsigned Effect::Begin(unsigned flags) {
  // Without techniques no passes are reported and inBegin stays false, so BeginPass and End
  // refuse.
  if (TechniqueCount() == 0) return 0;
  Impl& impl = *impl_;
  impl.inBegin = true;
  impl.saving = nullptr;
  const unsigned passes = static_cast<unsigned>(impl.techniques[technique_].size());
  // With kDoNotSaveState, or without a device, nothing is captured and End restores nothing.
  if ((flags & kDoNotSaveState) != 0 || !impl.device) return passes;

  // The saved blocks are sized to the techniques lazily, on the first Begin that saves.
  if (impl.savedStates.size() != impl.techniques.size()) {
    impl.savedStates.resize(impl.techniques.size());
  }
  std::unique_ptr<StateBlock>& block = impl.savedStates[technique_];
  // The block is built at the technique's first saving Begin. When that fails it stays null and is
  // tried again at the next Begin.
  if (!block) block = impl.MakeSavedStates(technique_);
  if (block) {
    // Capture stores the current values just before the passes change them.
    block->Capture();
    impl.saving = block.get();
  }
  return passes;
}

namespace {

void ApplySamplerObject(Device& device, const hlsl::GlobalVariable& sampler, int stage,
                        const std::vector<Parameter>& parameters) {
  for (const hlsl::StateAssignment& state : sampler.samplerStates) {
    const StateInfo* info = FindState(state.name);
    if (!info) continue;
    if (info->target == StateTarget::kTexture) {
      Texture* texture = nullptr;
      if (state.value.size() == 1) {
        for (const Parameter& p : parameters) {
          // Without a break, the last parameter whose name matches, exactly or without case, wins.
          // No match binds a null texture.
          if (p.name == state.value[0].text || EqualsNoCase(p.name, state.value[0].text))
            texture = p.texture;
        }
      }
      device.SetTexture(stage, texture);
    } else if (info->target == StateTarget::kSampler) {
      uint32_t value = 0;
      // A value that fails to evaluate leaves that sampler state unchanged; states of other
      // targets are skipped.
      if (EvaluateState(*info, state.value, parameters, &value))
        device.SetSamplerState(stage, static_cast<SamplerState>(info->id), value);
    }
  }
}

}  // namespace

bool Effect::BeginPass(unsigned passIndex) {
  Impl& impl = *impl_;
  // Only valid inside Begin and outside another pass.
  if (!impl.inBegin || impl.inPass) return false;
  const std::vector<RuntimePass>& passes = impl.techniques[technique_];
  if (passIndex >= passes.size()) return false;
  impl.inPass = true;
  impl.currentPass = static_cast<int>(passIndex);
  // Without a device only the bookkeeping changes.
  if (!impl.device) return true;
  Device& device = *impl.device;
  std::vector<const CompiledShader*> programs;
  // The values of a parameter, as the constant expressions of shader choices and constant
  // registers read them.
  auto lookup = [this](const std::string& name, std::vector<float>* v) {
    int p = FindParameter(name);
    if (p < 0 || parameters_[p].bytes == 0) return false;
    v->clear();
    for (uint32_t w : parameters_[p].value) v->push_back(FromWord(parameters_[p].type.base, w));
    return true;
  };
  // States are applied in file order, so a later assignment to the same state wins.
  for (const PassState& s : passes[passIndex].states) {
    const StateInfo& info = *s.info;
    uint32_t value = 0;
    switch (info.target) {
      case StateTarget::kRender:
        if (EvaluateState(info, s.assignment->value, parameters_, &value))
          device.SetRenderState(static_cast<RenderState>(info.id), value);
        break;
      case StateTarget::kStage:
        if (s.index < kMaxStages &&
            EvaluateState(info, s.assignment->value, parameters_, &value))
          device.SetTextureStageState(s.index, static_cast<StageState>(info.id), value);
        break;
      case StateTarget::kSampler:
        if (s.index < kMaxSamplers &&
            EvaluateState(info, s.assignment->value, parameters_, &value))
          device.SetSamplerState(s.index, static_cast<SamplerState>(info.id), value);
        break;
      case StateTarget::kTexture:
        if (s.index < kMaxSamplers)
          device.SetTexture(
              s.index, s.textureParameter >= 0 ? parameters_[s.textureParameter].texture : nullptr);
        break;
      case StateTarget::kSamplerObject:
        if (s.index < kMaxSamplers)
          ApplySamplerObject(device, source_.globals[s.samplerGlobal], s.index, parameters_);
        break;
      case StateTarget::kVertexShader:
      case StateTarget::kPixelShader: {
        Program* program = nullptr;
        int shader = s.shader;
        if (!s.shaderChoices.empty()) {
          std::vector<float> index;
          shader = -1;
          // An index that cannot be evaluated or is out of range leaves the stage without a
          // program. A fractional index truncates, so 1.7 picks element 1.
          if (hlsl::EvaluateConstant(s.choiceIndex, lookup, &index) && !index.empty() &&
              index[0] >= 0 && index[0] < static_cast<float>(s.shaderChoices.size()))
            shader = s.shaderChoices[static_cast<size_t>(index[0])];
        }
        if (shader >= 0) {
          program = impl.shaders[shader].deviceProgram.get();
          programs.push_back(&impl.shaders[shader]);
        }
        if (info.target == StateTarget::kVertexShader)
          device.SetVertexProgram(program);
        else
          device.SetPixelProgram(program);
        break;
      }
      case StateTarget::kVertexConstants:
      case StateTarget::kPixelConstants: {
        std::vector<float> values;
        if (!hlsl::EvaluateConstant(s.assignment->value, lookup, &values) || values.empty()) break;
        // Pads to whole registers; 6 values become 8, which is 2 registers.
        values.resize((values.size() + 3) / 4 * 4, 0.0f);
        int count = static_cast<int>(values.size() / 4);
        if (info.target == StateTarget::kVertexConstants)
          device.SetVertexShaderConstantF(s.index, values.data(), count);
        else
          device.SetPixelShaderConstantF(s.index, values.data(), count);
        break;
      }
      default:
        break;
    }
  }
  // The programs' samplers and the parameter values they read.
  std::vector<float> registers;
  // Runs after all the pass states, so the samplers and constants a program reads override what
  // the pass set for the same stages and registers.
  for (const CompiledShader* shader : programs) {
    for (const hlsl::SamplerBinding& binding : shader->program.samplers) {
      const hlsl::GlobalVariable* sampler = source_.FindGlobal(binding.name);
      if (sampler) ApplySamplerObject(device, *sampler, binding.stage, parameters_);
    }
    for (const hlsl::ConstantBinding& constant : shader->program.constants) {
      // Constants with no parameter of that name, such as those read from static globals, are not
      // uploaded here.
      int p = FindParameter(constant.name);
      if (p < 0) continue;
      registers.assign(static_cast<size_t>(constant.registerCount) * 4, 0.0f);
      PackRegisters(parameters_[p], constant.registerCount, registers.data());
      if (shader->program.stage == hlsl::ShaderStage::Vertex)
        device.SetVertexShaderConstantF(constant.firstRegister, registers.data(),
                                        constant.registerCount);
      else
        device.SetPixelShaderConstantF(constant.firstRegister, registers.data(),
                                       constant.registerCount);
    }
  }
  return true;
}

bool Effect::EndPass() {
  // Ending a pass restores no state; only End does.
  if (!impl_->inPass) return false;
  impl_->inPass = false;
  impl_->currentPass = -1;
  return true;
}

bool Effect::End() {
  Impl& impl = *impl_;
  if (!impl.inBegin) return false;
  // End closes an open pass itself, then applies the block Begin captured, restoring the states
  // saved at Begin.
  if (impl.inPass) EndPass();
  impl.inBegin = false;
  if (impl.saving) impl.saving->Apply();
  impl.saving = nullptr;
  return true;
}

}  // namespace gfx::effect
