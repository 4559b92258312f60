#pragma once
// Screen-space rectangles drawn from pre-transformed XYZRHW_DIFFUSE_TEX1 vertices through the
// device wrapper's dynamic vertex stream. They set no render state and bind no texture.
//
// Corners are pixels of the current render target. Every corner is moved by -0.5 in x and y so
// that texel centres fall on pixel centres: a quad from (0, 0) to (128, 128) covers exactly the
// 128 x 128 pixels of a 128 x 128 target, texel for pixel.

#include <cstdint>

class RenderContext;

struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;  // ARGB
  float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);

// Texture (0, 0) at c0, (1, 1) at c1; a triangle fan of 2 triangles.
void DrawQuad(RenderContext& device, const float c0[2], const float c1[2]);
// The same corners with texture coordinates from uv0 (at c0) to uv1 (at c1).
void DrawQuadUV(RenderContext& device, const float c0[2], const float c1[2], const float uv0[2],
                const float uv1[2]);
// Covers the current viewport: texture upright, or upside down when flipped.
void DrawViewportQuad(RenderContext& device, bool flip);
// Covers the current viewport with uv0 at its bottom-left and uv1 at its top-right corner.
void DrawViewportQuadUV(RenderContext& device, const float uv0[2], const float uv1[2]);
// Writes six vertices (two triangles of a triangle list) into memory the caller has locked.
void FillQuadList(ScreenVertex* vertices, const float c0[2], const float c1[2], uint32_t color);
