/*
 * Checks shader files the way the player would load them. A single PlayerLoad holds one headless
 * device, one set of shader constants and one quad, and every file reuses them. For each file,
 * RunCheck captures the log while the file loads and every pass is drawn. It then lists either the
 * shader definition or the effect's techniques, passes, parameter binding and warnings, followed
 * by the captured errors. The helpers above PlayerLoad turn parsed effect data back into HLSL-like
 * text for that listing.
 */
#include "check_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "common/log.h"
#include "full_screen_quad.h"
#include "gfx/device.h"
#include "gfx/effect/effect.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "render/shader_constants.h"
#include "render/shader_definition.h"
#include "render/shader_resource.h"

namespace {

std::string ValueText(const gfx::effect::Parameter& p) {
  // Zero bytes means no stored default; the empty result makes Declaration leave out the
  // initializer.
  if (p.bytes == 0) return "";
  std::ostringstream out;
  out << "{";
  for (size_t i = 0; i < p.value.size(); ++i) {
    if (i) out << ", ";
    uint32_t w = p.value[i];
    // Each 32-bit word is read by the parameter's base type, and any type not named below is
    // printed as a float.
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
        // The bits are copied rather than converted, so a float default prints as the value it
        // encodes.
        std::memcpy(&f, &w, 4);
        out << f;
      }
    }
  }
  out << "}";
  return out.str();
}

// Tokens are joined with single spaces, so the source spacing is lost: tokens a, +, b give "a +
// b".
std::string TokensText(const std::vector<gfx::hlsl::Token>& tokens) {
  std::string text;
  for (const auto& t : tokens) {
    if (!text.empty()) text += ' ';
    text += t.text;
  }
  return text;
}

// Rebuilds one pass state in effect syntax; a negative index means the state is not indexed. For
// example, Texture with index 0 and a reference to tex gives "Texture[0] = <tex>".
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
      // Each argument is its own token list, giving e.g. "VertexShader = compile vs_2_0 main(a,
      // b)".
      text += "compile " + s.profile + " " + s.entry + "(";
      for (size_t i = 0; i < s.arguments.size(); ++i)
        text += (i ? ", " : "") + TokensText(s.arguments[i]);
      return text + ")";
    }
    default:
      return text + TokensText(s.value);
  }
}

// Builds "type name[n] : semantic = value"; an elements count of 0 means not an array. Bound
// parameters are passed withValue false because their value comes from the constants.
std::string Declaration(const gfx::effect::Parameter& p, bool withValue) {
  std::string text = p.type.spelling + " " + p.name;
  if (p.elements) text += "[" + std::to_string(p.elements) + "]";
  if (!p.semantic.empty()) text += " : " + p.semantic;
  std::string value = withValue ? ValueText(p) : std::string();
  if (!value.empty()) text += " = " + value;
  return text;
}

// What the player does with a file, done on a headless device: the file loaded as the player
// loads it (so the device compiles every program's GLSL), then every pass of every technique
// drawn once over a small quad (so the device links each vertex program with its pixel program,
// or with the fixed-function stand-in). Every error the log receives meanwhile is the file's.
class PlayerLoad {
 public:
  // Must succeed before Run is called; false when the device or the 64 x 64 quad's buffer cannot
  // be made.
  bool Open() {
    device_ = gfx::Device::Create(gfx::DeviceDesc{});
    if (!device_) return false;
    constants_.Init();
    quad_ = CreateFullScreenQuad(*device_, kWidth, kHeight);
    return quad_.vertices != nullptr;
  }

  // The programs and the stream are unbound before the quad's buffer is freed, so the device is
  // not left bound to it. When Open never made a device, there is nothing to undo.
  ~PlayerLoad() {
    if (!device_) return;
    device_->SetVertexProgram(nullptr);
    device_->SetPixelProgram(nullptr);
    device_->SetStreamSource(nullptr, 0, 0);
    quad_.vertices.reset();
  }

  // Loads `file` and draws every pass; false with the log's errors when the player would
  // refuse the file or a program of it. `shader` stays loaded for listing.
  bool Run(const std::string& file, ShaderResource* shader, std::vector<std::string>* errors) {
    std::filesystem::path path(file);
    // A bare "a.fx" gives directory "." and name "a.fx"; "fx/a.fx" gives "fx" and "a.fx".
    shader->directory = path.has_parent_path() ? path.parent_path().string() : ".";
    shader->name = path.filename().string();
    // Capture spans both Load and the drawing, so errors from compiling and from linking at draw
    // time are both collected.
    LogCaptureBegin();
    shader->loaded = shader->Load();
    if (shader->loaded) DrawEveryPass(shader);
    std::istringstream log(LogCaptureEnd());
    for (std::string line; std::getline(log, line);) {
      // Only lines that start with "ERR: " are kept, with those five characters stripped.
      if (line.rfind("ERR: ", 0) == 0) errors->push_back(line.substr(5));
    }
    // A file that loads but whose programs fail to link while drawing still fails.
    return shader->loaded && errors->empty();
  }

  gfx::Device* device() { return device_.get(); }
  const ShaderConstants* constants() const { return &constants_; }

 private:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 64;

  void DrawOnce(ShaderResource* shader, unsigned pass) {
    shader->BeginPass(pass);
    // A fan of 2 triangles from vertex 0 uses the quad's four corners.
    device_->DrawPrimitive(gfx::PrimitiveType::kTriangleFan, 0, 2);
    shader->EndPass();
  }

  void DrawEveryPass(ShaderResource* shader) {
    device_->SetFvf(quad_.fvf);
    device_->SetStreamSource(quad_.vertices.get(), 0, quad_.stride);
    device_->BeginScene();
    // A shader definition has no effect, so it gets one Begin and pass 0. For an effect, each
    // technique is selected in turn and Begin returns its pass count.
    if (!shader->effect) {
      shader->Begin();
      DrawOnce(shader, 0);
      shader->End();
    } else {
      for (int t = 0; t < shader->effect->TechniqueCount(); ++t) {
        shader->effect->SetTechnique(t);
        unsigned passes = shader->Begin();
        for (unsigned pass = 0; pass < passes; ++pass) DrawOnce(shader, pass);
        shader->End();
      }
      // Leaves technique 0 selected, the one the player uses.
      shader->effect->SetTechnique(0);
    }
    device_->EndScene();
    device_->SetVertexProgram(nullptr);
    device_->SetPixelProgram(nullptr);
  }

  std::unique_ptr<gfx::Device> device_;
  ShaderConstants constants_;
  FullScreenQuad quad_;
};

void PrintErrors(const std::string& file, const std::vector<std::string>& errors) {
  for (const std::string& error : errors)
    std::printf("%s: error: %s\n", file.c_str(), error.c_str());
}

void ListShaderDefinition(const std::string& file, const ShaderDefinition& definition) {
  std::printf("%s: shader definition file\n", file.c_str());
  // The array is indexed by s.kind, so its order must follow ShaderSetting's kind values.
  static const char* const kinds[] = {"render", "sampler", "stage"};
  for (const ShaderSetting& s : definition.settings) {
    std::printf("  %s state %u", kinds[s.kind], s.state);
    // Render states are not per stage, so only sampler and stage states print one.
    if (s.kind != ShaderSetting::RENDER) std::printf(" of stage %d", s.stage);
    std::printf(" = 0x%08X\n", s.value);
  }
  for (const auto* ref : {&definition.vertexShader, &definition.pixelShader}) {
    if (!ref->present) continue;
    // The label is chosen by comparing addresses against the two members.
    const char* what = ref == &definition.vertexShader ? "vertexshader" : "pixelshader";
    std::printf("  %s file=%s version=%s function=%s\n", what, ref->file.c_str(),
                ref->version.c_str(), ref->function.c_str());
  }
  std::printf("  the player binds no parameters to the programs of a shader definition file\n");
}

void ListEffect(const std::string& file, const gfx::effect::Effect& effect) {
  std::printf("%s: effect file\n", file.c_str());
  for (int t = 0; t < effect.TechniqueCount(); ++t) {
    const gfx::hlsl::Technique& technique = effect.GetTechnique(t);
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
  for (int i = 0; i < effect.ParameterCount(); ++i) {
    const gfx::effect::Parameter& p = effect.GetParameter(i);
    // The semantic wins over the name, so "float t : TIME" is looked up as TIME.
    const std::string& key = p.semantic.empty() ? p.name : p.semantic;
    int slot = FindConstant(key.c_str());
    if (slot >= 0) {
      bound.push_back(Declaration(p, false) + "  <- " + ConstantName(slot));
    } else if (p.type.base == gfx::hlsl::BaseType::Texture) {
      unbound.push_back(Declaration(p, false) +
                        "  (a texture: ferrowane-fx draw --texture sets it)");
    } else {
      // The default is shown only when the parameter stores one.
      unbound.push_back(Declaration(p, true) + (p.bytes ? "  (keeps its default)" : ""));
    }
  }
  std::printf("  parameters the player binds: %zu\n", bound.size());
  for (const std::string& line : bound) std::printf("    %s\n", line.c_str());
  std::printf("  parameters the player does not bind: %zu\n", unbound.size());
  for (const std::string& line : unbound) std::printf("    %s\n", line.c_str());
  for (const std::string& warning : effect.Warnings())
    std::printf("%s: warning: %s\n", file.c_str(), warning.c_str());
}

}  // namespace

int RunCheck(const std::vector<std::string>& files) {
  PlayerLoad player;
  // Without a device nothing can be checked, so the run stops with 1 before any file.
  if (!player.Open()) {
    std::printf(
        "ferrowane-fx: error: no headless OpenGL device to compile and link the programs "
        "with\n");
    return 1;
  }
  int failures = 0;
  for (const std::string& file : files) {
    // Each file gets a fresh resource on the shared device and constants.
    ShaderResource shader(player.device(), player.constants());
    std::vector<std::string> errors;
    const bool ok = player.Run(file, &shader, &errors);
    ShaderDefinition definition;
    // The definition file is read again only to list it; if that read fails, nothing is listed,
    // but errors still print.
    if (shader.loaded && shader.kind == ShaderKind::kDefinition && ReadShaderDefinition(file.c_str(), &definition))
      ListShaderDefinition(file, definition);
    else if (shader.loaded && shader.effect)
      ListEffect(file, *shader.effect);
    PrintErrors(file, errors);
    if (!ok) {
      // A load that failed without a message of its own still fails.
      if (errors.empty()) PrintErrors(file, {"the player cannot load this file"});
      ++failures;
    }
    // Device objects are released whether or not the file passed, before the next file loads.
    shader.ReleaseDeviceObjects();
  }
  // The exit status is 1 if even one file failed.
  return failures ? 1 : 0;
}
