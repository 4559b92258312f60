#pragma once
// A scene material: up to four textures, each with flags that choose its texture coordinates,
// and optionally a shader (a shader definition file or an effect file) that draws it in one or
// more passes. Without a shader the material draws its first texture modulated by the vertex
// colour with fixed-function defaults.
//
// A material file is either an XML definition
//   <material>
//     <texture file="stone.png" glow="1" envmap="1" envmapflat="1"/>   (0 to 4 used)
//     <shader file="shiny.fx"/>                                         (the first one used)
//   </material>
// or, when it is not one, an image file that becomes a one-texture material.
//
// Two steps, so that reading a file needs no device and no global resource manager:
// Load (called by ResourceManager::LoadMaterial through the maker MakeSceneMaterial)
// reads the definition; Acquire then gets the textures and the shader from the manager the
// scene resolves its materials with. The material gives them back when destroyed.
//
// Messages: "WAR: Material %s specified more than %d textures\n" (Load);
// "ERR: Texture file not specified on Material %s\n", "ERR: Can't load texture %s on Material
// %s\n", "ERR: Shader file not specified on Material %s\n", "ERR: Can't load Shader %s on
// Material %s\n", "ERR: Can't load Material %s\n" (Acquire).

#include <cstdint>
#include <string>

#include "common/asset_resolver.h"
#include "render/material_resource.h"
#include "render/resource_id.h"

class ResourceManager;
class RenderContext;

namespace scene {

// The word stored with each texture of a material.
enum TextureFlags : int32_t { kTextureGlow = 1, kTextureEnvMap = 2, kTextureEnvMapFlat = 4 };

constexpr int kMaxMaterialTextures = 4;

class SceneMaterial : public MaterialResource {
 public:
  ~SceneMaterial() override;

  // Reads `path`: a definition when it is an XML document with a top-level <material>,
  // otherwise the path is taken as an image. Always true: whether an image loads is known only
  // at Acquire.
  bool Load(const char* path) override;

  // Gets the textures and the shader from `manager`, their file names relative to `folder`. Only
  // the first call does anything. False only for an image material whose image cannot be loaded
  // ("ERR: Can't load Material %s\n"); a definition is usable whatever its textures and shader did.
  bool Acquire(ResourceManager& manager, const AssetFolder& folder);
  // Gives back what Acquire got; done again by the destructor.
  void Release();

  // The drawing protocol around one batch of faces:
  //   n = Begin(); for i < n: BeginPass(i), draw, EndPass(); End();
  // Begin binds texture id 0 on stage 0, then each used slot on its stage (a slot without a
  // texture binds id 0), and answers the shader's pass count, or 1 without a shader.
  // BeginPass without a shader sets the fixed-function defaults.
  unsigned Begin(RenderContext& device);
  void BeginPass(RenderContext& device, unsigned pass);
  void EndPass();
  void End();

  int32_t TextureCount() const { return textureCount_; }
  TextureId Texture(int slot) const { return textureIds_[slot]; }
  int32_t TextureFlagsOf(int slot) const;  // the flag word of the slot's texture, 0 without one
  ShaderId Shader() const { return shaderId_; }
  bool IsDefinition() const { return definition_; }

 private:
  // The material's name in messages: as the scene named it, else its path.
  const char* Shown() const { return shownName.empty() ? name.c_str() : shownName.c_str(); }

  bool definition_ = false;
  int32_t textureCount_ = 0;
  std::string textureFiles_[kMaxMaterialTextures];
  int32_t textureFlags_[kMaxMaterialTextures] = {};
  TextureId textureIds_[kMaxMaterialTextures];
  bool hasShaderElement_ = false;
  std::string shaderFile_;
  ShaderId shaderId_;
  ResourceManager* owner_ = nullptr;
  bool acquired_ = false;
};

// The material maker for a resource manager whose materials are scene materials (the player's,
// handed to RenderContext::Create).
std::unique_ptr<MaterialResource> MakeSceneMaterial();

}  // namespace scene
