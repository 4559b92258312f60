/*
 * Loads one shader and drives its drawing. A shader definition file becomes a recorded state block
 * and two compiled programs; an effect file has its parameters bound to shader-constant slots.
 * Load tries the definition reader first and falls back to the effect loader only when the file is
 * not a definition. Begin, BeginPass, EndPass and End branch on kind, and all of them do nothing
 * while the public loaded flag is false; no code here sets that flag.
 */
#include "render/shader_resource.h"

#include <algorithm>

#include "common/asset_resolver.h"
#include "gfx/device.h"
#include "gfx/effect/effect.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "render/shader_constants.h"
#include "render/shader_definition.h"
#include "common/log.h"

namespace {

// Converts the compiler's output into the device's program description. Each sampler stage sets
// its bit in samplerMask, and cube samplers also set it in cubeSamplerMask, so samplers on stages
// 0 and 3 give the mask 0b1001.
gfx::ProgramSource ToProgramSource(const gfx::hlsl::CompiledProgram& program,
                                   const std::string& debugName) {
  gfx::ProgramSource source;
  source.stage = program.stage == gfx::hlsl::ShaderStage::Vertex ? gfx::ProgramStage::kVertex
                                                                 : gfx::ProgramStage::kPixel;
  source.glsl = program.glsl;
  source.constantRegisterCount = program.constantRegisterCount;
  source.varyings = program.varyings;
  for (const gfx::hlsl::SamplerBinding& s : program.samplers) {
    source.samplerMask |= 1u << s.stage;
    if (s.dim == gfx::hlsl::SamplerDim::Cube) source.cubeSamplerMask |= 1u << s.stage;
  }
  source.writesPointSize = program.writesPointSize;
  source.debugName = debugName;
  return source;
}

// Compiles one program of a shader definition file. A missing attribute makes the compile fail,
// as a missing string does for the Direct3D compiler.
std::unique_ptr<gfx::Program> CompileProgram(gfx::Device* device, const std::string& directory,
                                             const ShaderProgramRef& ref,
                                             gfx::hlsl::ShaderStage stage,
                                             const char* failureFormat) {
  // Used in messages, so a missing file attribute still prints something.
  const char* fileText = ref.hasFile ? ref.file.c_str() : "(null)";
  gfx::hlsl::CompiledProgram program;
  gfx::hlsl::CompileError error;
  gfx::hlsl::ShaderStage profileStage;
  int major = 0;
  bool ok = ref.hasFile && ref.hasVersion && ref.hasFunction;
  if (!ok) {
    error.message =
        std::string(fileText) + ": the file, version and function attributes are needed";
  } else if (!gfx::hlsl::ParseProfile(ref.version, &profileStage, &major) ||
             profileStage != stage) {
    ok = false;
    error.message = ref.file + ": profile '" + ref.version + "' does not fit this shader";
  } else {
    ok = gfx::hlsl::CompileFile(ref.file, ref.function, ref.version, &program, &error, directory);
  }
  std::unique_ptr<gfx::Program> created;
  // Without a device the source is still compiled, which reports its errors, but nothing is
  // created and null is returned.
  if (ok && device) {
    created = device->CreateProgram(ToProgramSource(program, ref.file + ":" + ref.function));
    if (!created) {
      ok = false;
      error.message = ref.file + ": the device did not accept the program";
    }
  }
  if (!ok) {
    // failureFormat takes exactly one %s, the file name.
    LogMessage(failureFormat, fileText);
    LogMessage("ERR: %s\n", error.message.c_str());
  }
  return created;
}

}  // namespace

ShaderResource::ShaderResource(gfx::Device* device, const ShaderConstants* constants)
    : device_(device), constants_(constants) {}

ShaderResource::~ShaderResource() { ReleaseDeviceObjects(); }

// A file that reads as a definition never reaches the effect loader, even when its programs fail
// to compile.
bool ShaderResource::Load() { return ReadShaderDefinitionFile() || ReadEffectFile(); }

bool ShaderResource::ReadShaderDefinitionFile() {
  ShaderDefinition definition;
  const std::string path = AssetFolder(directory).Resolve(name);
  if (!ReadShaderDefinition(path.c_str(), &definition)) return false;
  kind = ShaderKind::kDefinition;
  gfx::Device* device = device_;
  // Settings are recorded in the reader's order. When BeginStateBlock fails no block is recorded,
  // yet kind is already set and the programs are still compiled.
  if (device && device->BeginStateBlock()) {
    for (const ShaderSetting& s : definition.settings) {
      switch (s.kind) {
        case ShaderSetting::RENDER:
          device->SetRenderState(static_cast<gfx::RenderState>(s.state), s.value);
          break;
        case ShaderSetting::SAMPLER:
          device->SetSamplerState(s.stage, static_cast<gfx::SamplerState>(s.state), s.value);
          break;
        case ShaderSetting::STAGE:
          device->SetTextureStageState(s.stage, static_cast<gfx::StageState>(s.state), s.value);
          break;
      }
    }
    stateBlock = device->EndStateBlock();
  }
  if (definition.vertexShader.present) {
    vertexShader = CompileProgram(device_, directory, definition.vertexShader,
                                  gfx::hlsl::ShaderStage::Vertex,
                                  "ERR: Can't load VertexShader from %s\n");
  }
  if (definition.pixelShader.present) {
    pixelShader = CompileProgram(device_, directory, definition.pixelShader,
                                 gfx::hlsl::ShaderStage::Pixel,
                                 "ERR: Can't load PixelShader from %s\n");
  }
  return true;
}

bool ShaderResource::ReadEffectFile() {
  std::string error;
  effect = gfx::effect::Effect::Load(device_, name, &error, directory);
  if (!effect) {
    LogMessage("ERR: Can't load D3D Effect file %s\n", name.c_str());
    LogMessage("ERR: %s\n", error.c_str());
    return false;
  }
  for (const std::string& warning : effect->Warnings()) LogMessage("WAR: %s\n", warning.c_str());
  kind = ShaderKind::kEffect;
  parameterCount = effect->ParameterCount();
  parameterSlots.clear();
  for (int i = 0; i < parameterCount; ++i) {
    const gfx::effect::Parameter& p = effect->GetParameter(i);
    // The semantic is preferred over the name. When neither matches a slot, FindConstant gives -1
    // and Begin skips that binding.
    const std::string& key = p.semantic.empty() ? p.name : p.semantic;
    parameterSlots.push_back({FindConstant(key.c_str()), i});
  }
  // Technique 0 is always the one used.
  effect->SetTechnique(0);
  return true;
}

void ShaderResource::ReleaseDeviceObjects() {
  effect.reset();
  parameterSlots.clear();
  stateBlock.reset();
  vertexShader.reset();
  pixelShader.reset();
}

unsigned ShaderResource::Begin() {
  if (!loaded) return 0;
  // A definition always has exactly one pass.
  if (kind == ShaderKind::kDefinition) return 1;
  if (!effect) return 0;
  for (const ParameterSlot& binding : parameterSlots) {
    if (binding.slot < 0 || !constants_) continue;
    const float* data = constants_->ConstantData(binding.slot);
    if (!data) continue;
    // As many bytes as the parameter holds, but never past the end of the constant block.
    const gfx::effect::Parameter& p = effect->GetParameter(binding.parameter);
    // A 64-byte matrix bound to VAR16 at float 119 gets min(64, (480 - 119) * 4) = 64 bytes. The
    // cap matters only for parameters larger than the room left before the block's end.
    int bytes = std::min(p.bytes, constants_->ConstantFloatsAvailable(binding.slot) * 4);
    if (bytes > 0) effect->SetValue(binding.parameter, data, bytes);
  }
  return effect->Begin(0);
}

void ShaderResource::BeginPass(unsigned pass) {
  if (!loaded) return;
  if (kind == ShaderKind::kEffect) {
    if (effect) effect->BeginPass(pass);
    return;
  }
  gfx::Device* device = device_;
  if (!device) return;
  // The state block is applied before the programs are set. The pass index is not used, because a
  // definition has a single pass.
  if (stateBlock) stateBlock->Apply();
  device->SetVertexProgram(vertexShader.get());
  device->SetPixelProgram(pixelShader.get());
}

void ShaderResource::EndPass() {
  // Definitions need no end calls, since they begin nothing that must be ended.
  if (loaded && kind == ShaderKind::kEffect && effect) effect->EndPass();
}

void ShaderResource::End() {
  if (loaded && kind == ShaderKind::kEffect && effect) effect->End();
}
