#pragma once
// The owner of every shared device resource: textures loaded from image files, textures created
// empty (render targets and CPU-filled textures), shaders (shader definition and effect files)
// and materials. Each is handed out as a typed id (`TextureId`, `ShaderId`, `MaterialId`,
// render/resource_id.h), per kind, starting at 0, growing by one per successful creation and
// never reused. A request by name for something already loaded returns the existing id and
// counts one more user; every user releases its id once, and the last release destroys the
// resource. The counts are the store's own (`TextureUsers` and the like read them). Names are
// compared without regard to ASCII case; the first folder a name was loaded from wins.
//
// Each render context owns one manager (RenderContext::Resources), made on its graphics device and
// its shader constants; the modules that load or draw are handed it. Requests write no log
// lines: a failed request returns an id that is not `Valid()` and consumes no number; the caller,
// which knows what the resource was for, says so.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/types.h"
#include "render/material_resource.h"
#include "render/resource_id.h"
#include "render/resource_store.h"
#include "render/shader_resource.h"

class AssetFolder;
class ShaderConstants;

namespace gfx {
class Device;
class Texture;
}

// Usage bits of a created texture.
enum TextureUsage : uint32_t {
  USAGE_RENDERTARGET = 0x1,
  USAGE_DEPTHSTENCIL = 0x2,
  USAGE_DYNAMIC = 0x200,
};

// Memory pool of a created texture: managed when it has no usage bits, default otherwise.
enum TexturePool : int32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1 };

class TextureResource {
 public:
  ~TextureResource();

  // Makes the device texture on `device`: a file texture (it has a name) is read from the folder
  // `directory` and
  // decoded with a full mip chain; a created texture gets one level in `format` (A8R8G8B8,
  // R5G6B5, A1R5G5B5 or A4R4G4B4 only) cleared to transparent black. False when no texture
  // could be made.
  bool CreateDeviceObjects();
  // Drops the device texture; the description (size, name, flags) stays.
  void ReleaseDeviceObjects();
  // Locks level 0 (the whole level when `area` is null: x, y, width, height otherwise); `out`
  // describes the locked rectangle. Fails when already locked or when there is no texture.
  bool Lock(gfx::LockedRect* out, const int32_t* area = nullptr);
  bool Unlock();
  // Binds the texture to `stage` when there is one.
  void SetOnStage(int stage);

  gfx::Texture* DeviceTexture() const { return texture.get(); }

  gfx::Device* device = nullptr;  // the manager's; null makes no texture
  bool locked = false;
  std::string directory;  // the folder the name was requested in ("" for the working directory)
  std::unique_ptr<std::string> name;  // null for created textures
  int32_t width = 0;
  int32_t height = 0;
  gfx::Format format = gfx::Format::kA8R8G8B8;
  bool dynamic = false;
  uint32_t usage = 0;
  int32_t pool = POOL_MANAGED;
  int32_t flags = 0;
  std::unique_ptr<gfx::Texture> texture;
};

class ResourceManager {
 public:
  // Textures and shaders are made on `device` and effects read `constants`; either may be null
  // (then nothing is created, or effect parameters keep their defaults). Both must outlive the
  // manager. Materials are made by `materials`; without one no material loads.
  ResourceManager(gfx::Device* device, const ShaderConstants* constants,
                  MaterialMaker materials = nullptr);
  ResourceManager() : ResourceManager(nullptr, nullptr) {}
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  void Init();
  // Releases the device objects of every shader, then of every texture, in list order.
  void OnDeviceLost();
  // Destroys every material, then every texture, then every shader, whatever their counts.
  void Shutdown();
  bool Initialised() const { return initialised; }

  // `fileName` is relative to `folder` (or absolute).
  TextureId LoadTexture(const AssetFolder& folder, const char* fileName, int flags);
  TextureId CreateTexture(int width, int height, gfx::Format format, bool dynamic,
                          bool renderTarget, bool depthStencil, int flags);
  void ReleaseTexture(TextureId id);
  TextureResource* FindTexture(TextureId id) const { return textures.Find(id); }
  // None: clears the stage. Known id with a device texture: binds it. Otherwise nothing.
  void BindTexture(TextureId id, int stage);

  // `fileName`, and the HLSL files a shader definition names, are relative to `folder`.
  ShaderId LoadShader(const AssetFolder& folder, const char* fileName);
  void ReleaseShader(ShaderId id);
  ShaderResource* FindShader(ShaderId id) const { return shaders.Find(id); }

  // `name` is the path; `shownName` (null: the path) is how messages name the material: as
  // the scene that named it wrote it.
  MaterialId LoadMaterial(const char* name, const char* shownName = nullptr);
  void ReleaseMaterial(MaterialId id);
  MaterialResource* FindMaterial(MaterialId id) const { return materials.Find(id); }

  // The constants the manager was made with (null when none): what the device's producers
  // write, for readers that have no device at hand.
  const ShaderConstants* Constants() const { return constants_; }

  int TextureCount() const { return textures.Count(); }
  int MaterialCount() const { return materials.Count(); }
  int ShaderCount() const { return shaders.Count(); }
  // The live ids of a kind, oldest first.
  std::vector<TextureId> TextureIds() const { return textures.Ids(); }
  // How many users hold an id (0 when it is not live).
  int32_t TextureUsers(TextureId id) const { return textures.Users(id); }
  int32_t ShaderUsers(ShaderId id) const { return shaders.Users(id); }
  int32_t MaterialUsers(MaterialId id) const { return materials.Users(id); }

 private:
  gfx::Device* device_ = nullptr;
  const ShaderConstants* constants_ = nullptr;
  MaterialMaker materialMaker_ = nullptr;
  bool initialised = false;
  ResourceStore<MaterialResource, MaterialId> materials;
  ResourceStore<TextureResource, TextureId> textures;
  ResourceStore<ShaderResource, ShaderId> shaders;
};

