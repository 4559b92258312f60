#pragma once
// The handles of the resource manager's store: one type per kind of resource, so that a texture's
// id cannot be passed where a shader's is meant. A handle wraps the store's number (per kind,
// starting at 0, never reused); a default-made handle is none, which is also what a failed request
// gives back: `Valid()` tells the two apart. `value` is the number the messages print (-1 for
// none).

#include <cstdint>

template <typename Tag>
struct ResourceId {
  int32_t value = -1;

  static constexpr ResourceId None() { return ResourceId{}; }
  constexpr bool Valid() const { return value >= 0; }
  friend constexpr bool operator==(ResourceId, ResourceId) = default;
};

using TextureId = ResourceId<struct TextureIdTag>;
using ShaderId = ResourceId<struct ShaderIdTag>;
using MaterialId = ResourceId<struct MaterialIdTag>;

// Where drawing goes: the back buffer or a texture of the store (a render target). A texture id
// converts to a target; the back buffer is named only as `RenderTarget::BackBuffer()`.
class RenderTarget {
 public:
  constexpr RenderTarget(TextureId texture) : texture_(texture) {}  // NOLINT: a texture is a target
  static constexpr RenderTarget BackBuffer() {
    RenderTarget target{TextureId::None()};
    target.backBuffer_ = true;
    return target;
  }
  constexpr bool IsBackBuffer() const { return backBuffer_; }
  // The texture drawn into; none for the back buffer.
  constexpr TextureId Texture() const { return texture_; }
  friend constexpr bool operator==(RenderTarget, RenderTarget) = default;

 private:
  TextureId texture_;
  bool backBuffer_ = false;
};

inline constexpr RenderTarget kBackBuffer = RenderTarget::BackBuffer();
