#pragma once
// An FX that draws a field of boxes of random heights as glowing additive geometry, seen through a
// perspective camera that always looks at the centre of the field. Each box fades from opaque
// black at its foot to a half-transparent top that goes from white (lowest) to red (highest).
// The heights are drawn from the shared random sequence once, when the FX loads.
//
// Variables (any class number): 0 Fov, 1 X, 2 Y, 3 Z, all SLIDER floats. The eye sits at
// (X, Y, Z) * 1024 - 512; the vertical field of view is Fov * 57.32484 radians.

#include <cstdint>
#include <vector>

#include "fx/fx.h"
#include "common/math.h"

// One vertex of the XYZ_DIFFUSE layout.
struct CubeGridVertex {
  float x, y, z;
  uint32_t diffuse;  // ARGB
};
static_assert(sizeof(CubeGridVertex) == 16);

constexpr int kCubeGridVerticesPerBox = 8;
constexpr int kCubeGridIndicesPerBox = 36;
constexpr int kCubeGridTrianglesPerBox = 12;

class FXCubeGrid : public FX {
 public:
  FXCubeGrid();
  ~FXCubeGrid() override;

  // Sets the defaults, base Load, Length 9999, then one height per box (row by row) from the
  // shared random sequence. Always succeeds.
  bool Load(const XmlElement* element) override;
  void Unload() override;
  // Clears the render target, sets the camera and draws every box additively without depth test.
  void Render(RenderContext& device) override;

  int BoxCount() const { return Columns * Rows; }
  // Writes BoxCount() * 8 vertices and BoxCount() * 36 indices: box by box, row by row.
  void BuildGeometry(CubeGridVertex* vertices, uint16_t* indices) const;
  // The camera position: (X, Y, Z) * 1024 - 512.
  void Eye(float eye[3]) const;
  // The camera: looking from Eye() at the origin with y up; vertical field of view
  // Fov * kCubeGridFovFactor, aspect 4/3, near 10, far 10000.
  math::Matrix ViewMatrix() const;
  math::Matrix ProjectionMatrix() const;
  // The colour of a box top of height `height`: alpha 0x80, red 0xFF, green and blue
  // 255 - (((int)(height - 50) << 3) mod 256).
  static uint32_t TopColor(float height);

  int32_t Columns = 30;
  int32_t Rows = 30;
  float BoxSize = 10.0f;
  float BoxGap = 2.5f;
  std::vector<float> Heights;  // Rows x Columns, row by row, 50..81
  float Fov = 60.0f / 255.0f;
  float X = 1.0f;
  float Y = 1.0f;
  float Z = 1.0f;
};

// The factor that turns Fov into the angle handed to the projection (180 / 3.14, not 180 / pi).
constexpr float kCubeGridFovFactor = 57.32484f;
