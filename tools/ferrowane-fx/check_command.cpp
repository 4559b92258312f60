#include "check_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "gfx/effect/effect.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "render/shader_constants.h"
#include "render/shader_definition.h"

namespace {

std::string ValueText(const gfx::effect::Parameter& p) {
  if (p.bytes == 0) return "";
  std::ostringstream out;
  out << "{";
  for (size_t i = 0; i < p.value.size(); ++i) {
    if (i) out << ", ";
    uint32_t w = p.value[i];
    switch (p.type.base) {
      case gfx::hlsl::BaseType::Bool:
        out << (w ? "true" : "false");
        break;
      case gfx::hlsl::BaseType::Int:
        out << static_cast<int32_t>(w);
        break;
      case gfx::hlsl::BaseType::UInt:
      case gfx::hlsl::BaseType::Dword:
        out << w;
        break;
      default: {
        float f;
        std::memcpy(&f, &w, 4);
        out << f;
      }
    }
  }
  out << "}";
  return out.str();
}

std::string TokensText(const std::vector<gfx::hlsl::Token>& tokens) {
  std::string text;
  for (const auto& t : tokens) {
    if (!text.empty()) text += ' ';
    text += t.text;
  }
  return text;
}

std::string StateText(const gfx::hlsl::StateAssignment& s) {
  std::string text = s.name;
  if (s.index >= 0) text += "[" + std::to_string(s.index) + "]";
  text += " = ";
  using Kind = gfx::hlsl::StateAssignment::Kind;
  switch (s.kind) {
    case Kind::Null:
      return text + "NULL";
    case Kind::Asm:
      return text + "asm { ... }";
    case Kind::Reference:
      return text + "<" + TokensText(s.value) + ">";
    case Kind::Compile: {
      text += "compile " + s.profile + " " + s.entry + "(";
      for (size_t i = 0; i < s.arguments.size(); ++i)
        text += (i ? ", " : "") + TokensText(s.arguments[i]);
      return text + ")";
    }
    default:
      return text + TokensText(s.value);
  }
}

std::string Declaration(const gfx::effect::Parameter& p, bool withValue) {
  std::string text = p.type.spelling + " " + p.name;
  if (p.elements) text += "[" + std::to_string(p.elements) + "]";
  if (!p.semantic.empty()) text += " : " + p.semantic;
  std::string value = withValue ? ValueText(p) : std::string();
  if (!value.empty()) text += " = " + value;
  return text;
}

bool CheckShaderDefinition(const std::string& file, const ShaderDefinition& definition) {
  std::printf("%s: shader definition file\n", file.c_str());
  static const char* const kinds[] = {"render", "sampler", "stage"};
  for (const ShaderSetting& s : definition.settings) {
    std::printf("  %s state %u", kinds[s.kind], s.state);
    if (s.kind != ShaderSetting::RENDER) std::printf(" of stage %d", s.stage);
    std::printf(" = 0x%08X\n", s.value);
  }
  bool ok = true;
  std::filesystem::path directory = std::filesystem::path(file).parent_path();
  for (const auto* ref : {&definition.vertexShader, &definition.pixelShader}) {
    if (!ref->present) continue;
    const char* what = ref == &definition.vertexShader ? "vertexshader" : "pixelshader";
    std::printf("  %s file=%s version=%s function=%s\n", what, ref->file.c_str(),
                ref->version.c_str(), ref->function.c_str());
    gfx::hlsl::CompiledProgram program;
    gfx::hlsl::CompileError error;
    if (!ref->hasFile || !ref->hasVersion || !ref->hasFunction) {
      std::printf("%s: error: %s needs file, version and function\n", file.c_str(), what);
      ok = false;
    } else if (!gfx::hlsl::CompileFile((directory / ref->file).string(), ref->function,
                                       ref->version, &program, &error)) {
      std::printf("%s: error: %s\n", file.c_str(), error.message.c_str());
      ok = false;
    }
  }
  std::printf("  the player binds no parameters to the programs of a shader definition file\n");
  return ok;
}

bool CheckEffect(const std::string& file) {
  std::string error;
  auto effect = gfx::effect::Effect::Load(nullptr, file, &error);
  if (!effect) {
    std::printf("%s: error: %s\n", file.c_str(), error.c_str());
    return false;
  }
  std::printf("%s: effect file\n", file.c_str());
  for (int t = 0; t < effect->TechniqueCount(); ++t) {
    const gfx::hlsl::Technique& technique = effect->GetTechnique(t);
    std::printf("  technique %s%s\n", technique.name.c_str(),
                t == 0 ? " (the one the player uses)" : "");
    for (const gfx::hlsl::Pass& pass : technique.passes) {
      std::printf("    pass %s\n", pass.name.c_str());
      for (const auto& state : pass.states) std::printf("      %s\n", StateText(state).c_str());
    }
  }
  // The player's binding: the semantic if there is one, else the name, looked up among the
  // shader constants; the value is copied at every Begin.
  std::vector<std::string> bound, unbound;
  for (int i = 0; i < effect->ParameterCount(); ++i) {
    const gfx::effect::Parameter& p = effect->GetParameter(i);
    const std::string& key = p.semantic.empty() ? p.name : p.semantic;
    int slot = FindConstant(key.c_str());
    if (slot >= 0) {
      bound.push_back(Declaration(p, false) + "  <- " + ConstantName(slot));
    } else if (p.type.base == gfx::hlsl::BaseType::Texture) {
      unbound.push_back(Declaration(p, false) +
                        "  (a texture: ferrowane-fx draw --texture sets it)");
    } else {
      unbound.push_back(Declaration(p, true) + (p.bytes ? "  (keeps its default)" : ""));
    }
  }
  std::printf("  parameters the player binds: %zu\n", bound.size());
  for (const std::string& line : bound) std::printf("    %s\n", line.c_str());
  std::printf("  parameters the player does not bind: %zu\n", unbound.size());
  for (const std::string& line : unbound) std::printf("    %s\n", line.c_str());
  for (const std::string& warning : effect->Warnings())
    std::printf("%s: warning: %s\n", file.c_str(), warning.c_str());
  return true;
}

}  // namespace

int RunCheck(const std::vector<std::string>& files) {
  int failures = 0;
  for (const std::string& file : files) {
    ShaderDefinition definition;
    bool ok = ReadShaderDefinition(file.c_str(), &definition)
                  ? CheckShaderDefinition(file, definition)
                  : CheckEffect(file);
    if (!ok) ++failures;
  }
  return failures ? 1 : 0;
}
