#pragma once
// The quad the tool draws a shader over: the whole target in clip space, with diffuse white and
// one texture coordinate set, moved by half a pixel so that texel centres meet pixel centres as
// they do on Direct3D 9.

#include <cstdint>
#include <memory>

#include "gfx/device.h"

struct FullScreenQuad {
  std::unique_ptr<gfx::VertexBuffer> vertices;
  uint32_t fvf = 0;
  uint32_t stride = 0;
};

// Null vertices when the buffer cannot be made.
FullScreenQuad CreateFullScreenQuad(gfx::Device& device, int width, int height);
