#include "render/resource_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "common/asset_resolver.h"
#include "common/compare.h"
#include "gfx/device.h"
#include "gfx/image.h"
#include "render/shader_resource.h"

namespace {

bool IsCreatableFormat(gfx::Format format) {
  return format == gfx::Format::kA8R8G8B8 || format == gfx::Format::kR5G6B5 ||
         format == gfx::Format::kA1R5G5B5 || format == gfx::Format::kA4R4G4B4;
}

// Walks a list from the oldest entry; the first entry with that name (any case) wins.
template <typename List>
auto FindByName(List& list, const char* name) -> decltype(list.front().get()) {
  if (!name) return nullptr;
  for (auto& entry : list) {
    const std::string* entryName = nullptr;
    if constexpr (requires { entry->name.get(); }) {
      entryName = entry->name.get();
    } else {
      entryName = &entry->name;
    }
    if (entryName && EqualsNoCase(*entryName, name)) return entry.get();
  }
  return nullptr;
}

template <typename List>
auto FindById(List& list, int id) -> decltype(list.front().get()) {
  if (id < 0) return nullptr;
  for (auto& entry : list) {
    if (entry->id == id) return entry.get();
  }
  return nullptr;
}

// One user fewer; the last user's release unlinks and destroys the entry.
template <typename List>
void ReleaseById(List& list, int id) {
  if (id < 0) return;
  auto it = std::find_if(list.begin(), list.end(), [id](auto& entry) { return entry->id == id; });
  if (it == list.end()) return;
  if (--(*it)->refCount > 0) return;
  list.erase(it);
}

// Stores a resource that was made and loaded: it takes the next id of its kind and its first
// user. Returns the id.
template <typename List, typename Resource>
int32_t Store(List& list, std::unique_ptr<Resource> resource, int32_t& nextId) {
  resource->loaded = true;
  resource->id = nextId++;
  resource->refCount = 1;
  list.push_back(std::move(resource));
  return list.back()->id;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& data) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // fopen accepts a directory on Linux; it is a file that cannot be read.
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    return false;
  }
  uint8_t chunk[65536];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    data.insert(data.end(), chunk, chunk + count);
  }
  std::fclose(file);
  return true;
}

}  // namespace



// ---------------------------------------------------------------------------------------------
// TextureResource

TextureResource::~TextureResource() { ReleaseDeviceObjects(); }

bool TextureResource::CreateDeviceObjects() {
  if (!device) return false;
  if (name) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(AssetFolder(directory).Resolve(*name).c_str(), data)) return false;
    gfx::ImageInfo info;
    texture = gfx::CreateTextureFromImage(*device, data.data(), data.size(), &info);
    if (!texture) return false;
    width = texture->Width();
    height = texture->Height();
    dynamic = false;
    return true;
  }
  if (!IsCreatableFormat(format)) return false;
  // Depth-stencil textures are not used as such; the shared depth surface serves every target.
  uint32_t deviceUsage = (usage & USAGE_RENDERTARGET) ? gfx::kUsageRenderTarget : 0u;
  if (usage & USAGE_DYNAMIC) deviceUsage |= gfx::kUsageDynamic;
  texture = device->CreateTexture(width, height, 1, deviceUsage, format);
  if (!texture) return false;
  device->ColorFill(texture->Level0(), nullptr, 0x00000000u);
  return true;
}

void TextureResource::ReleaseDeviceObjects() { texture.reset(); }

bool TextureResource::Lock(gfx::LockedRect* out, const int32_t* area) {
  if (locked || !texture) return false;
  gfx::Rect rect;
  if (area) {
    rect.left = area[0];
    rect.top = area[1];
    rect.right = area[0] + area[2];
    rect.bottom = area[1] + area[3];
  }
  gfx::LockedRect mapped;
  if (!texture->Lock(area ? &rect : nullptr, &mapped)) return false;
  if (out) *out = mapped;
  locked = true;
  return true;
}

bool TextureResource::Unlock() {
  if (!locked || !texture) return false;
  texture->Unlock();
  locked = false;
  return true;
}

void TextureResource::SetOnStage(int stage) {
  if (texture && device) device->SetTexture(stage, texture.get());
}

// ---------------------------------------------------------------------------------------------
// ResourceManager

ResourceManager::ResourceManager(gfx::Device* device, const ShaderConstants* constants,
                                 MaterialMaker materials)
    : device_(device), constants_(constants), materialMaker_(materials) {}

ResourceManager::~ResourceManager() { Shutdown(); }

void ResourceManager::Init() {
  materials.clear();
  textures.clear();
  shaders.clear();
  nextMaterialId = 0;
  nextTextureId = 0;
  nextShaderId = 0;
  initialised = true;
}

void ResourceManager::OnDeviceLost() {
  for (auto& shader : shaders) shader->ReleaseDeviceObjects();
  for (auto& texture : textures) texture->ReleaseDeviceObjects();
}

void ResourceManager::Shutdown() {
  if (!initialised) return;
  // Destroying a material may release texture and shader ids through this manager, so the
  // materials go first and one at a time.
  while (!materials.empty()) {
    std::unique_ptr<MaterialResource> material = std::move(materials.front());
    materials.erase(materials.begin());
    material.reset();
  }
  textures.clear();
  shaders.clear();
  initialised = false;
}

int ResourceManager::LoadTexture(const AssetFolder& folder, const char* fileName, int flags) {
  if (!fileName) return -1;
  if (TextureResource* existing = FindByName(textures, fileName)) {
    ++existing->refCount;
    return existing->id;
  }
  auto texture = std::make_unique<TextureResource>();
  texture->device = device_;
  texture->directory = folder.Path();
  texture->name = std::make_unique<std::string>(fileName);
  texture->flags = flags;
  if (!texture->CreateDeviceObjects()) return -1;
  return Store(textures, std::move(texture), nextTextureId);
}

int ResourceManager::CreateTexture(int width, int height, gfx::Format format, bool dynamic,
                                   bool renderTarget, bool depthStencil, int flags) {
  auto texture = std::make_unique<TextureResource>();
  texture->device = device_;
  texture->width = width;
  texture->height = height;
  texture->format = format;
  texture->dynamic = dynamic;
  texture->usage = (dynamic ? USAGE_DYNAMIC : 0u) | (renderTarget ? USAGE_RENDERTARGET : 0u) |
                   (depthStencil ? USAGE_DEPTHSTENCIL : 0u);
  texture->pool = texture->usage == 0 ? POOL_MANAGED : POOL_DEFAULT;
  texture->flags = flags;
  if (!texture->CreateDeviceObjects()) return -1;
  return Store(textures, std::move(texture), nextTextureId);
}

void ResourceManager::ReleaseTexture(int id) { ReleaseById(textures, id); }

TextureResource* ResourceManager::FindTexture(int id) { return FindById(textures, id); }

void ResourceManager::BindTexture(int id, int stage) {
  if (id < 0) {
    if (device_) device_->SetTexture(stage, nullptr);
    return;
  }
  if (TextureResource* texture = FindTexture(id)) texture->SetOnStage(stage);
}

int ResourceManager::LoadShader(const AssetFolder& folder, const char* fileName) {
  if (!fileName) return -1;
  if (ShaderResource* existing = FindByName(shaders, fileName)) {
    ++existing->refCount;
    return existing->id;
  }
  auto shader = std::make_unique<ShaderResource>(device_, constants_);
  shader->directory = folder.Path();
  shader->name = fileName;
  if (!shader->Load()) return -1;
  return Store(shaders, std::move(shader), nextShaderId);
}

void ResourceManager::ReleaseShader(int id) { ReleaseById(shaders, id); }

ShaderResource* ResourceManager::FindShader(int id) { return FindById(shaders, id); }

int ResourceManager::LoadMaterial(const char* name, const char* shownName) {
  if (!name) return -1;
  if (MaterialResource* existing = FindByName(materials, name)) {
    ++existing->refCount;
    return existing->id;
  }
  if (!materialMaker_) return -1;
  std::unique_ptr<MaterialResource> material = materialMaker_();
  if (!material) return -1;
  material->name = name;
  material->shownName = shownName ? shownName : name;
  if (!material->Load(name)) return -1;
  return Store(materials, std::move(material), nextMaterialId);
}

void ResourceManager::ReleaseMaterial(int id) {
  // Destroying a material may release other ids through this manager: unlink it first.
  auto it = std::find_if(materials.begin(), materials.end(),
                         [id](auto& entry) { return entry->id == id; });
  if (id < 0 || it == materials.end()) return;
  if (--(*it)->refCount > 0) return;
  std::unique_ptr<MaterialResource> material = std::move(*it);
  materials.erase(it);
}

MaterialResource* ResourceManager::FindMaterial(int id) { return FindById(materials, id); }
