/*
 * Loads a scene material in two steps and drives it while drawing. Load only parses the XML
 * definition, or takes the path as an image, recording file names and flags. Acquire, which must
 * follow, turns these into texture and shader ids held from one ResourceManager, which Release and
 * the destructor give back. Begin, BeginPass, EndPass and End then bind those textures and hand
 * over to the shader when one was loaded, or else set fixed-function states.
 */
#include "scene/scene_material.h"

#include <cstring>

#include "common/log.h"
#include "common/xml.h"
#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/shader_resource.h"

namespace scene {

namespace {

// Only the exact text "1" counts; "true", "2" or a missing attribute leave the flag off.
bool AttributeIsOne(const XmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

SceneMaterial::~SceneMaterial() { Release(); }

bool SceneMaterial::Load(const char* path) {
  // Every field Load fills is reset first, so a second Load leaves no old files or flags behind.
  definition_ = false;
  textureCount_ = 0;
  hasShaderElement_ = false;
  shaderFile_.clear();
  for (int i = 0; i < kMaxMaterialTextures; ++i) {
    textureFiles_[i].clear();
    textureFlags_[i] = 0;
    textureIds_[i] = TextureId::None();
  }
  shaderId_ = ShaderId::None();
  name = path ? path : "";

  XmlDocument document;
  const XmlElement* material = nullptr;
  // Read like every definition file, so that nesting too deep for the parser is refused
  // (with its line) before it can exhaust the stack; such a file is then no definition.
  if (XmlLoadFile(name, document) == XmlLoadResult::kOk) {
    material = document.FirstChildElement("material");
  }
  if (!material) {
    // Not a definition: the file itself is the one texture.
    textureCount_ = 1;
    textureFiles_[0] = name;
    return true;
  }
  definition_ = true;
  // Textures are counted first only to give the warning; the second loop keeps the first four.
  int textures = 0;
  for (const XmlElement* t = material->FirstChildElement("texture"); t;
       t = t->NextSiblingElement("texture")) {
    ++textures;
  }
  if (textures > kMaxMaterialTextures) {
    LogMessage("WAR: Material %s specified more than %d textures\n", Shown(),
               kMaxMaterialTextures);
  }
  for (const XmlElement* t = material->FirstChildElement("texture");
       t && textureCount_ < kMaxMaterialTextures; t = t->NextSiblingElement("texture")) {
    const char* file = t->Attribute("file");
    textureFiles_[textureCount_] = file ? file : "";
    // For example, glow="1" envmapflat="1" gives 1 | 4 = 5.
    textureFlags_[textureCount_] = (AttributeIsOne(t, "glow") ? kTextureGlow : 0) |
                                   (AttributeIsOne(t, "envmap") ? kTextureEnvMap : 0) |
                                   (AttributeIsOne(t, "envmapflat") ? kTextureEnvMapFlat : 0);
    ++textureCount_;
  }
  // Only the first <shader> is read. An element with no file attribute is still remembered, so
  // Acquire can report it.
  if (const XmlElement* shader = material->FirstChildElement("shader")) {
    hasShaderElement_ = true;
    const char* file = shader->Attribute("file");
    shaderFile_ = file ? file : "";
  }
  return true;
}

bool SceneMaterial::Acquire(ResourceManager& manager, const AssetFolder& folder) {
  if (acquired_) return true;
  // The material is marked as acquired before anything loads, so a later call returns true even
  // when this call failed.
  acquired_ = true;
  owner_ = &manager;
  if (!definition_) {
    // The material's own path, already resolved.
    textureIds_[0] = manager.LoadTexture(AssetFolder(), textureFiles_[0].c_str(), 0);
    if (!textureIds_[0].Valid()) {
      LogMessage("ERR: Can't load Material %s\n", Shown());
      return false;
    }
    return true;
  }
  for (int i = 0; i < textureCount_; ++i) {
    if (textureFiles_[i].empty()) {
      LogMessage("ERR: Texture file not specified on Material %s\n", Shown());
      // A slot with no file, or whose texture fails to load, stays at None and loading goes on;
      // Begin binds id 0 for such slots.
      continue;
    }
    textureIds_[i] = manager.LoadTexture(folder, textureFiles_[i].c_str(), textureFlags_[i]);
    if (!textureIds_[i].Valid()) {
      LogMessage("ERR: Can't load texture %s on Material %s\n", textureFiles_[i].c_str(),
                 Shown());
    }
  }
  if (hasShaderElement_) {
    if (shaderFile_.empty()) {
      LogMessage("ERR: Shader file not specified on Material %s\n", Shown());
    } else {
      shaderId_ = manager.LoadShader(folder, shaderFile_.c_str());
      if (!shaderId_.Valid()) {
        LogMessage("ERR: Can't load Shader %s on Material %s\n", shaderFile_.c_str(), Shown());
      }
    }
  }
  return true;
}

void SceneMaterial::Release() {
  // Only ids obtained from a manager are given back; afterwards Acquire can run again.
  if (owner_) {
    for (TextureId& id : textureIds_) {
      owner_->ReleaseTexture(id);
      id = TextureId::None();
    }
    owner_->ReleaseShader(shaderId_);
    shaderId_ = ShaderId::None();
  }
  owner_ = nullptr;
  acquired_ = false;
}

int32_t SceneMaterial::TextureFlagsOf(int slot) const {
  // The flags come from the manager's texture resource, not from those parsed by Load. The result
  // is 0 before Acquire or for a slot without a texture.
  if (!owner_ || slot < 0 || slot >= textureCount_ || !textureIds_[slot].Valid()) return 0;
  TextureResource* texture = owner_->FindTexture(textureIds_[slot]);
  return texture ? texture->flags : 0;
}

unsigned SceneMaterial::Begin(RenderContext& device) {
  (void)device;
  if (!owner_) return 0;
  // Stage 0 gets the store's first texture, and so does every used slot without a texture.
  constexpr TextureId kFirstTexture{0};
  // The loop rebinds stage 0 whenever there is at least one slot, so this first bind is what stays
  // only for a material with no textures.
  owner_->BindTexture(kFirstTexture, 0);
  for (int i = 0; i < textureCount_; ++i) {
    owner_->BindTexture(textureIds_[i].Valid() ? textureIds_[i] : kFirstTexture, i);
  }
  if (ShaderResource* shader = owner_->FindShader(shaderId_)) {
    // The shader's Begin gives the pass count the caller loops over.
    return shader->Begin();
  }
  return 1;
}

void SceneMaterial::BeginPass(RenderContext& device, unsigned pass) {
  if (ShaderResource* shader = owner_ ? owner_->FindShader(shaderId_) : nullptr) {
    shader->BeginPass(pass);
    return;
  }
  // The fixed path multiplies the texture colour by the diffuse colour and takes alpha from the
  // texture alone. Depth testing is less-or-equal with writes on, blending and alpha test are off,
  // stage 1 is disabled and no programs are set.
  gfx::Device* d = device.Device();
  if (!d) return;
  using gfx::RenderState;
  using gfx::StageState;
  d->SetRenderState(RenderState::kFillMode, gfx::kFillSolid);
  d->SetRenderState(RenderState::kCullMode, gfx::kCullClockwise);
  d->SetRenderState(RenderState::kClipping, 1);
  d->SetRenderState(RenderState::kZEnable, gfx::kZBufferTrue);
  d->SetRenderState(RenderState::kZFunc, gfx::kCompareLessEqual);
  d->SetRenderState(RenderState::kZWriteEnable, 1);
  d->SetRenderState(RenderState::kAlphaBlendEnable, 0);
  d->SetRenderState(RenderState::kAlphaTestEnable, 0);
  d->SetSamplerState(0, gfx::SamplerState::kMagFilter, gfx::kFilterLinear);
  d->SetSamplerState(0, gfx::SamplerState::kMinFilter, gfx::kFilterLinear);
  d->SetTextureStageState(0, StageState::kColorOp, gfx::kOpModulate);
  d->SetTextureStageState(0, StageState::kColorArg1, gfx::kArgTexture);
  d->SetTextureStageState(0, StageState::kColorArg2, gfx::kArgDiffuse);
  d->SetTextureStageState(0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  d->SetTextureStageState(0, StageState::kAlphaArg1, gfx::kArgTexture);
  d->SetTextureStageState(1, StageState::kColorOp, gfx::kOpDisable);
  d->SetTextureStageState(1, StageState::kAlphaOp, gfx::kOpDisable);
  d->SetVertexProgram(nullptr);
  d->SetPixelProgram(nullptr);
}

void SceneMaterial::EndPass() {
  // Without a shader, the fixed-function path leaves nothing to undo.
  if (ShaderResource* shader = owner_ ? owner_->FindShader(shaderId_) : nullptr) {
    shader->EndPass();
  }
}

void SceneMaterial::End() {
  if (ShaderResource* shader = owner_ ? owner_->FindShader(shaderId_) : nullptr) {
    shader->End();
  }
}

// Each call returns a new, unloaded material; the manager then calls Load on it.
std::unique_ptr<MaterialResource> MakeSceneMaterial() { return std::make_unique<SceneMaterial>(); }

}  // namespace scene
