// ferrowane-fx: a tool for shader authors.
//
//   ferrowane-fx check FILE...
//       loads and compiles each effect or shader definition file and prints its parameters,
//       techniques and passes; exits 1 with the compiler's message and line when one fails.
//   ferrowane-fx draw FILE -o OUT.png [--texture IMAGE] [--set NAME=V1,V2,...]...
//       draws the first technique over a 640 x 480 quad, headless, into a PNG.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/effect/effect.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "gfx/image.h"
#include "render/shader_constants.h"
#include "render/shader_definition.h"
#include "render/shader_resource.h"
#include "common/log.h"

namespace {

int Help() {
  std::fputs(
      "usage: ferrowane-fx check FILE...\n"
      "       ferrowane-fx draw FILE -o OUT.png [--texture IMAGE] [--set NAME=V1,V2,...]...\n",
      stdout);
  return 0;
}

// One line on a command-line mistake; the usage is --help's.
int Usage() {
  std::fputs("ferrowane-fx: bad arguments (try --help)\n", stderr);
  return 2;
}

std::string TypeText(const gfx::hlsl::TypeRef& type) { return type.spelling; }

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
  for (int i = 0; i < effect->ParameterCount(); ++i) {
    const gfx::effect::Parameter& p = effect->GetParameter(i);
    std::printf("  parameter %s %s%s%s", TypeText(p.type).c_str(), p.name.c_str(),
                p.elements ? ("[" + std::to_string(p.elements) + "]").c_str() : "",
                p.semantic.empty() ? "" : (" : " + p.semantic).c_str());
    std::string value = ValueText(p);
    if (!value.empty()) std::printf(" = %s", value.c_str());
    std::printf("\n");
  }
  for (int t = 0; t < effect->TechniqueCount(); ++t) {
    const gfx::hlsl::Technique& technique = effect->GetTechnique(t);
    std::printf("  technique %s\n", technique.name.c_str());
    for (const gfx::hlsl::Pass& pass : technique.passes) {
      std::printf("    pass %s\n", pass.name.c_str());
      for (const auto& state : pass.states) std::printf("      %s\n", StateText(state).c_str());
    }
  }
  for (const std::string& warning : effect->Warnings())
    std::printf("%s: warning: %s\n", file.c_str(), warning.c_str());
  return true;
}

int Check(const std::vector<std::string>& files) {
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

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

int Draw(const std::string& file, const std::string& output, const std::string& image,
         const std::vector<std::string>& settings) {
  auto device = gfx::Device::Create(gfx::DeviceDesc{});
  if (!device) {
    std::fprintf(stderr, "ferrowane-fx: no headless OpenGL device\n");
    return 1;
  }
  ShaderConstants constants;
  constants.Init();
  int status = 0;
  {
    std::unique_ptr<gfx::Texture> texture;
    if (!image.empty()) {
      std::ifstream in(image, std::ios::binary);
      std::vector<char> data((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      texture =
          data.empty() ? nullptr : gfx::CreateTextureFromImage(*device, data.data(), data.size());
      if (!texture) {
        std::fprintf(stderr, "ferrowane-fx: cannot read image %s\n", image.c_str());
        return 1;
      }
    }
    ShaderResource shader(device.get(), &constants);
    std::filesystem::path path(file);
    shader.directory = path.has_parent_path() ? path.parent_path().string() : ".";
    shader.name = path.filename().string();
    shader.loaded = shader.Load();
    if (!shader.loaded) return 1;
    for (const std::string& setting : settings) {
      size_t equals = setting.find('=');
      std::string name = setting.substr(0, equals);
      int index = shader.effect ? shader.effect->FindParameter(name) : -1;
      if (equals == std::string::npos || index < 0) {
        std::fprintf(stderr, "ferrowane-fx: no parameter %s\n", name.c_str());
        return 1;
      }
      const gfx::effect::Parameter& p = shader.effect->GetParameter(index);
      std::vector<uint32_t> words(p.value);
      std::stringstream list(setting.substr(equals + 1));
      std::string item;
      for (size_t k = 0; std::getline(list, item, ',') && k < words.size(); ++k) {
        float f = std::strtof(item.c_str(), nullptr);
        if (p.type.base == gfx::hlsl::BaseType::Float || p.type.base == gfx::hlsl::BaseType::Half)
          std::memcpy(&words[k], &f, 4);
        else if (p.type.base == gfx::hlsl::BaseType::Bool)
          words[k] = f != 0.0f;
        else
          words[k] = static_cast<uint32_t>(static_cast<int64_t>(f));
      }
      shader.effect->SetValue(index, words.data(), p.bytes);
      // Keep the value: the constant binding only touches parameters bound to a slot.
      for (ParameterSlot& slot : shader.parameterSlots) {
        if (slot.parameter == index) slot.slot = -1;
      }
    }
    const uint32_t fvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse | (1 << gfx::kFvfTexCountShift);
    auto buffer = device->CreateVertexBuffer(4 * sizeof(Vertex), fvf);
    Vertex* v = static_cast<Vertex*>(buffer->Lock(0, 4 * sizeof(Vertex), gfx::kLockDiscard));
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                            {639.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                            {639.5f, 479.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                            {-0.5f, 479.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
    std::memcpy(v, quad, sizeof(quad));
    buffer->Unlock();
    device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f);
    device->BeginScene();
    device->SetRenderState(gfx::RenderState::kLighting, 0);
    device->SetRenderState(gfx::RenderState::kCullMode, gfx::kCullNone);
    device->SetTexture(0, texture.get());
    device->SetFvf(fvf);
    device->SetStreamSource(buffer.get(), 0, sizeof(Vertex));
    unsigned passes = shader.Begin();
    for (unsigned pass = 0; pass < passes; ++pass) {
      shader.BeginPass(pass);
      device->DrawPrimitive(gfx::PrimitiveType::kTriangleFan, 0, 2);
      shader.EndPass();
    }
    shader.End();
    device->EndScene();
    std::vector<uint8_t> pixels(640 * 480 * 4);
    if (!device->ReadBackBuffer(pixels.data(), 640 * 4) ||
        !gfx::WritePng(output, pixels.data(), 640, 480, 640 * 4)) {
      std::fprintf(stderr, "ferrowane-fx: cannot write %s\n", output.c_str());
      status = 1;
    }
    device->SetTexture(0, nullptr);
    device->SetVertexProgram(nullptr);
    device->SetPixelProgram(nullptr);
    device->SetStreamSource(nullptr, 0, 0);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    return Help();
  }
  if (argc < 3) return Usage();
  std::string command = argv[1];
  if (command == "check") {
    return Check(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (command == "draw") {
    std::string file, output, image;
    std::vector<std::string> settings;
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg == "-o" && i + 1 < argc)
        output = argv[++i];
      else if (arg == "--texture" && i + 1 < argc)
        image = argv[++i];
      else if (arg == "--set" && i + 1 < argc)
        settings.push_back(argv[++i]);
      else if (file.empty() && arg[0] != '-')
        file = arg;
      else
        return Usage();
    }
    if (file.empty() || output.empty()) return Usage();
    return Draw(file, output, image, settings);
  }
  return Usage();
}
