/*
 * Builds the quad as a new vertex buffer holding four corners in fan order, each with a position,
 * white diffuse and one texture coordinate pair.
 */
#include "full_screen_quad.h"

#include <cstring>

namespace {

// The layout must match the FVF built below: xyz, diffuse, one texture coordinate set.
struct Vertex {
  float x, y, z;
  uint32_t diffuse;
  float u, v;
};

}  // namespace

FullScreenQuad CreateFullScreenQuad(gfx::Device& device, int width, int height) {
  FullScreenQuad quad;
  // Clip space spans 2 units, so 1/width is half a pixel: 0.015625 for a width of 64.
  const float dx = 1.0f / static_cast<float>(width), dy = 1.0f / static_cast<float>(height);
  const Vertex corners[4] = {{-1 - dx, 1 + dy, 0, 0xFFFFFFFF, 0, 0},
                             {1 - dx, 1 + dy, 0, 0xFFFFFFFF, 1, 0},
                             {1 - dx, -1 + dy, 0, 0xFFFFFFFF, 1, 1},
                             {-1 - dx, -1 + dy, 0, 0xFFFFFFFF, 0, 1}};
  quad.fvf = gfx::kFvfXyz | gfx::kFvfDiffuse | (1 << gfx::kFvfTexCountShift);
  quad.stride = sizeof(Vertex);
  quad.vertices = device.CreateVertexBuffer(sizeof(corners), quad.fvf);
  // On failure, the quad is returned with null vertices.
  if (!quad.vertices) return quad;
  void* data = quad.vertices->Lock(0, sizeof(corners), gfx::kLockDiscard);
  std::memcpy(data, corners, sizeof(corners));
  quad.vertices->Unlock();
  return quad;
}
