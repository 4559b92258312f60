/*
 * Turns texture descriptions into device textures and keeps textures, shaders and materials in
 * typed stores. A texture resource either reads and decodes an image file or creates one empty
 * level. The manager fills in a resource's description, makes or loads it, and only then calls the
 * store's Add, so a failed request hands back none and uses no id. Requests by name look in the
 * store first, and a repeat request only counts one more user. Shutdown does nothing until Init
 * has run, and it destroys materials before textures and shaders.
 */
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

// These are the only formats CreateDeviceObjects accepts for a created texture; any other format
// fails the creation.
bool IsCreatableFormat(gfx::Format format) {
  return format == gfx::Format::kA8R8G8B8 || format == gfx::Format::kR5G6B5 ||
         format == gfx::Format::kA1R5G5B5 || format == gfx::Format::kA4R4G4B4;
}

// Appends the file's bytes to `data` in 64 KiB chunks. It returns false when the file cannot be
// opened or is not a regular file; otherwise the loop runs until fread returns 0.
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

// A file texture takes its width and height from the decoded image, replacing any stored size. A
// created texture keeps the size it was given.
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
  // Clears the new level so that a created texture holds transparent black until something draws
  // into it.
  device->ColorFill(texture->Level0(), nullptr, 0x00000000u);
  return true;
}

void TextureResource::ReleaseDeviceObjects() { texture.reset(); }

// `area` is x, y, width, height. For example {10, 20, 30, 40} becomes the rectangle left 10, top
// 20, right 40, bottom 60.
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
  // The flag is set only after the device lock succeeds. Unlock refuses to run unless it is set,
  // so every unlock matches one successful lock.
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

// Reset empties each store and starts its ids at 0 again, destroying whatever the stores held.
void ResourceManager::Init() {
  materials.Reset();
  textures.Reset();
  shaders.Reset();
  initialised = true;
}

// Only device objects are dropped, so each description stays and CreateDeviceObjects can remake
// it. Materials are not touched.
void ResourceManager::OnDeviceLost() {
  shaders.ForEach([](ShaderResource& shader) { shader.ReleaseDeviceObjects(); });
  textures.ForEach([](TextureResource& texture) { texture.ReleaseDeviceObjects(); });
}

void ResourceManager::Shutdown() {
  if (!initialised) return;
  // Destroying a material may release texture and shader ids through this manager, so the
  // materials go first and one at a time, each unlinked before it is destroyed.
  while (materials.TakeFirst()) {
  }
  textures.Reset();
  shaders.Reset();
  initialised = false;
}

TextureId ResourceManager::LoadTexture(const AssetFolder& folder, const char* fileName,
                                       int flags) {
  if (!fileName) return TextureId::None();
  // Names match without regard to ASCII case. A repeat request from another folder returns the
  // texture loaded from the first folder.
  if (TextureId existing = textures.FindByName(fileName); existing.Valid()) {
    textures.AddUser(existing);
    return existing;
  }
  auto texture = std::make_unique<TextureResource>();
  texture->device = device_;
  texture->directory = folder.Path();
  texture->name = std::make_unique<std::string>(fileName);
  texture->flags = flags;
  // On failure the description is destroyed here, and the id counter does not move.
  if (!texture->CreateDeviceObjects()) return TextureId::None();
  return textures.Add(std::move(texture));
}

TextureId ResourceManager::CreateTexture(int width, int height, gfx::Format format, bool dynamic,
                                         bool renderTarget, bool depthStencil, int flags) {
  auto texture = std::make_unique<TextureResource>();
  texture->device = device_;
  texture->width = width;
  texture->height = height;
  texture->format = format;
  texture->dynamic = dynamic;
  texture->usage = (dynamic ? USAGE_DYNAMIC : 0u) | (renderTarget ? USAGE_RENDERTARGET : 0u) |
                   (depthStencil ? USAGE_DEPTHSTENCIL : 0u);
  // A texture with any usage bit goes to the default pool. For example, dynamic plus render target
  // gives usage 0x201 and POOL_DEFAULT; with no usage bits it is POOL_MANAGED.
  texture->pool = texture->usage == 0 ? POOL_MANAGED : POOL_DEFAULT;
  texture->flags = flags;
  if (!texture->CreateDeviceObjects()) return TextureId::None();
  return textures.Add(std::move(texture));
}

void ResourceManager::ReleaseTexture(TextureId id) { textures.Release(id); }

void ResourceManager::BindTexture(TextureId id, int stage) {
  // A none id unbinds the stage. An id that is valid but not live binds nothing.
  if (!id.Valid()) {
    if (device_) device_->SetTexture(stage, nullptr);
    return;
  }
  if (TextureResource* texture = FindTexture(id)) texture->SetOnStage(stage);
}

ShaderId ResourceManager::LoadShader(const AssetFolder& folder, const char* fileName) {
  if (!fileName) return ShaderId::None();
  if (ShaderId existing = shaders.FindByName(fileName); existing.Valid()) {
    shaders.AddUser(existing);
    return existing;
  }
  auto shader = std::make_unique<ShaderResource>(device_, constants_);
  shader->directory = folder.Path();
  shader->name = fileName;
  if (!shader->Load()) return ShaderId::None();
  // `loaded` is set only after Load succeeds, so every stored shader has it set.
  shader->loaded = true;
  return shaders.Add(std::move(shader));
}

void ResourceManager::ReleaseShader(ShaderId id) { shaders.Release(id); }

MaterialId ResourceManager::LoadMaterial(const char* name, const char* shownName) {
  if (!name) return MaterialId::None();
  if (MaterialId existing = materials.FindByName(name); existing.Valid()) {
    materials.AddUser(existing);
    return existing;
  }
  // Without a maker, or when the maker returns null, every new material request fails; materials
  // already loaded are still found by name.
  if (!materialMaker_) return MaterialId::None();
  std::unique_ptr<MaterialResource> material = materialMaker_();
  if (!material) return MaterialId::None();
  material->name = name;
  // With no shown name given, messages use the path itself.
  material->shownName = shownName ? shownName : name;
  if (!material->Load(name)) return MaterialId::None();
  return materials.Add(std::move(material));
}

void ResourceManager::ReleaseMaterial(MaterialId id) {
  // The material is unlinked before it is destroyed: destroying it may release other ids.
  materials.Release(id);
}
