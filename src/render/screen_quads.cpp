/*
 * Builds screen-space rectangles from pre-transformed vertices. DrawQuadUV is the one drawing
 * path: it locks four vertices of the device's dynamic stream, fills them through Corner and draws
 * them as a two-triangle fan. DrawQuad and the two viewport helpers only choose corners and
 * texture coordinates. FillQuadList writes six triangle-list vertices into memory the caller
 * already locked, and draws nothing.
 */
#include "render/screen_quads.h"

#include "render/render_context.h"

namespace {

// Direct3D puts pixel centres at integer coordinates: shifting every corner by half a pixel
// makes a quad's edges fall on pixel edges, so texels map one to one onto pixels.
constexpr float kPixelShift = 0.5f;

// Sets z to 0 and rhw to 1, so the vertex is a flat pre-transformed point whose position is used
// as given once the half-pixel shift is applied.
void Corner(ScreenVertex& vertex, float x, float y, float u, float v, uint32_t color) {
  vertex.x = x - kPixelShift;
  vertex.y = y - kPixelShift;
  vertex.z = 0.0f;
  vertex.rhw = 1.0f;
  vertex.diffuse = color;
  vertex.u = u;
  vertex.v = v;
}

}  // namespace

void DrawQuadUV(RenderContext& device, const float c0[2], const float c1[2], const float uv0[2],
                const float uv1[2]) {
  auto* vertices = static_cast<ScreenVertex*>(device.LockVertices(XYZRHW_DIFFUSE_TEX1, 4));
  // A failed lock leaves nothing to fill, so the quad is skipped without unlocking or drawing.
  if (!vertices) return;
  // Corners run (c0x, c0y), (c1x, c0y), (c1x, c1y), (c0x, c1y); a fan from vertex 0 makes
  // triangles 0-1-2 and 0-2-3.
  Corner(vertices[0], c0[0], c0[1], uv0[0], uv0[1], 0xFFFFFFFFu);
  Corner(vertices[1], c1[0], c0[1], uv1[0], uv0[1], 0xFFFFFFFFu);
  Corner(vertices[2], c1[0], c1[1], uv1[0], uv1[1], 0xFFFFFFFFu);
  Corner(vertices[3], c0[0], c1[1], uv0[0], uv1[1], 0xFFFFFFFFu);
  device.UnlockVertices(XYZRHW_DIFFUSE_TEX1);
  device.DrawVertices(XYZRHW_DIFFUSE_TEX1, gfx::PrimitiveType::kTriangleFan, 2);
}

void DrawQuad(RenderContext& device, const float c0[2], const float c1[2]) {
  const float uv0[2] = {0.0f, 0.0f};
  const float uv1[2] = {1.0f, 1.0f};
  DrawQuadUV(device, c0, c1, uv0, uv1);
}

void DrawViewportQuad(RenderContext& device, bool flip) {
  const float x = static_cast<float>(device.ViewportX());
  const float y = static_cast<float>(device.ViewportY());
  const float right = x + static_cast<float>(device.ViewportWidth());
  const float bottom = y + static_cast<float>(device.ViewportHeight());
  if (flip) {
    // Swapping the y values puts texture v = 0 on the bottom row, so the image appears upside
    // down.
    const float c0[2] = {x, bottom};
    const float c1[2] = {right, y};
    DrawQuad(device, c0, c1);
  } else {
    const float c0[2] = {x, y};
    const float c1[2] = {right, bottom};
    DrawQuad(device, c0, c1);
  }
}

void DrawViewportQuadUV(RenderContext& device, const float uv0[2], const float uv1[2]) {
  const float x = static_cast<float>(device.ViewportX());
  const float y = static_cast<float>(device.ViewportY());
  // c0 is the bottom-left corner and c1 the top-right, as in the flipped case of DrawViewportQuad.
  const float c0[2] = {x, y + static_cast<float>(device.ViewportHeight())};
  const float c1[2] = {x + static_cast<float>(device.ViewportWidth()), y};
  DrawQuadUV(device, c0, c1, uv0, uv1);
}

void FillQuadList(ScreenVertex* vertices, const float c0[2], const float c1[2], uint32_t color) {
  Corner(vertices[0], c0[0], c0[1], 0.0f, 0.0f, color);
  Corner(vertices[1], c1[0], c0[1], 1.0f, 0.0f, color);
  Corner(vertices[2], c1[0], c1[1], 1.0f, 1.0f, color);
  // The second triangle repeats c0 and c1 and closes with the (c0x, c1y) corner, because a
  // triangle list shares no vertices.
  Corner(vertices[3], c0[0], c0[1], 0.0f, 0.0f, color);
  Corner(vertices[4], c1[0], c1[1], 1.0f, 1.0f, color);
  Corner(vertices[5], c0[0], c1[1], 0.0f, 1.0f, color);
}
