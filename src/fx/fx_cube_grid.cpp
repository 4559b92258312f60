#include "fx/fx_cube_grid.h"

#include "common/random.h"
#include "render/render_context.h"
#include "render/resource_manager.h"

namespace {

const VariableInfo kCubeGridVariables[] = {
    {SLIDER, 0, "Fov", 1, 0, {}}, {SLIDER, 1, "X", 1, 0, {}}, {SLIDER, 2, "Y", 1, 0, {}},
    {SLIDER, 3, "Z", 1, 0, {}},   {VAR_END, 0, "", 0, 0, {}},
};

constexpr uint32_t kFootColor = 0xFF000000u;

// Two triangles per face: floor, top, the sides at y1, x1, y0 and x0. Corners 0-3 are the foot
// (x0 y0, x1 y0, x0 y1, x1 y1), 4-7 the same corners at the top.
constexpr uint16_t kBoxIndices[kCubeGridIndicesPerBox] = {
    0, 2, 1, 2, 3, 1,  // floor
    4, 5, 7, 4, 7, 6,  // top
    6, 7, 3, 6, 3, 2,  // side at y1
    7, 5, 1, 7, 1, 3,  // side at x1
    5, 4, 0, 5, 0, 1,  // side at y0
    4, 6, 2, 4, 2, 0,  // side at x0
};

}  // namespace

FXCubeGrid::FXCubeGrid() {
  variables = VariableTable(kCubeGridVariables);
  variables.Bind(0, &Fov);
  variables.Bind(1, &X);
  variables.Bind(2, &Y);
  variables.Bind(3, &Z);
}

FXCubeGrid::~FXCubeGrid() { FXCubeGrid::Unload(); }

bool FXCubeGrid::Load(const XmlElement* element) {
  Fov = 60.0f / 255.0f;
  X = Y = Z = 1.0f;
  Columns = 30;
  Rows = 30;
  BoxSize = 10.0f;
  BoxGap = 2.5f;
  Heights.assign(static_cast<size_t>(Columns) * Rows, 0.0f);
  FX::Load(element);
  Length = 9999.0f;
  Loaded = true;
  for (float& height : Heights) height = static_cast<float>((RandomNext() & 31) + 50);
  Reset();
  return Loaded;
}

void FXCubeGrid::Unload() {
  if (!Loaded) return;
  FX::Unload();
}

uint32_t FXCubeGrid::TopColor(float height) {
  const uint32_t a = (static_cast<uint32_t>(static_cast<int>(height - 50.0f)) << 3) & 0xFFu;
  const uint32_t g = 255u - a;
  return 0x80000000u | 0x00FF0000u | (g << 8) | g;
}

void FXCubeGrid::Eye(float eye[3]) const {
  eye[0] = X * 1024.0f - 512.0f;
  eye[1] = Y * 1024.0f - 512.0f;
  eye[2] = Z * 1024.0f - 512.0f;
}

math::Matrix FXCubeGrid::ViewMatrix() const {
  float eye[3];
  Eye(eye);
  return math::MatrixLookAtLH({eye[0], eye[1], eye[2]}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
}

math::Matrix FXCubeGrid::ProjectionMatrix() const {
  // The angle is handed over as it is: Fov * 57.32484 is taken as radians, which is what gives
  // the grid its look (about 13.49 for the default Fov).
  return math::MatrixPerspectiveFovLH(Fov * kCubeGridFovFactor, 4.0f / 3.0f, 10.0f, 10000.0f);
}

void FXCubeGrid::BuildGeometry(CubeGridVertex* vertices, uint16_t* indices) const {
  const float pitch = BoxSize + BoxGap;
  int box = 0;
  for (int i = 0; i < Rows; ++i) {
    const float y0 = static_cast<float>(i - Rows / 2) * pitch;
    const float y1 = y0 + BoxSize;
    for (int j = 0; j < Columns; ++j, ++box) {
      const float x0 = static_cast<float>(j - Columns / 2) * pitch;
      const float x1 = x0 + BoxSize;
      const float h = Heights[static_cast<size_t>(i) * Columns + j];
      const uint32_t top = TopColor(h);

      CubeGridVertex* v = vertices + box * kCubeGridVerticesPerBox;
      v[0] = {x0, y0, 0.0f, kFootColor};
      v[1] = {x1, y0, 0.0f, kFootColor};
      v[2] = {x0, y1, 0.0f, kFootColor};
      v[3] = {x1, y1, 0.0f, kFootColor};
      v[4] = {x0, y0, h, top};
      v[5] = {x1, y0, h, top};
      v[6] = {x0, y1, h, top};
      v[7] = {x1, y1, h, top};

      uint16_t* out = indices + box * kCubeGridIndicesPerBox;
      const int base = box * kCubeGridVerticesPerBox;
      for (int k = 0; k < kCubeGridIndicesPerBox; ++k) {
        out[k] = static_cast<uint16_t>(base + kBoxIndices[k]);
      }
    }
  }
}

void FXCubeGrid::Render(RenderContext& device) {
  AdoptPixelScale(device);
  using gfx::RenderState;
  using gfx::StageState;
  device.SelectTarget(RenderTarget);
  device.Clear(true, true, 0x00000000u, 1.0f);
  gfx::Device* gpu = device.Device();
  gpu->SetTexture(0, nullptr);
  // The boxes are given in world coordinates; whatever an earlier FX left as world transform
  // must not move them.
  gpu->SetTransform(gfx::TransformType::kWorld, math::Matrix::Identity());
  gpu->SetTransform(gfx::TransformType::kView, ViewMatrix());
  gpu->SetTransform(gfx::TransformType::kProjection, ProjectionMatrix());

  uint16_t* indices = device.LockIndices(BoxCount() * kCubeGridIndicesPerBox);
  auto* vertices = static_cast<CubeGridVertex*>(
      device.LockVertices(XYZ_DIFFUSE, BoxCount() * kCubeGridVerticesPerBox));
  if (indices && vertices) BuildGeometry(vertices, indices);
  if (indices) device.UnlockIndices();
  if (vertices) device.UnlockVertices(XYZ_DIFFUSE);
  device.RestoreDefaultStates();
  if (!indices || !vertices) return;

  gpu->SetTextureStageState(0, StageState::kColorOp, gfx::kOpSelectArg1);
  gpu->SetTextureStageState(0, StageState::kColorArg1, gfx::kArgDiffuse);
  gpu->SetTextureStageState(0, StageState::kAlphaOp, gfx::kOpSelectArg1);
  gpu->SetTextureStageState(0, StageState::kAlphaArg1, gfx::kArgDiffuse);
  // The boxes carry no normals: with lighting on, their colours would be replaced by the unlit
  // material (black). Lighting is not part of the default states, so it is switched off here
  // rather than inherited from whatever drew before.
  gpu->SetRenderState(RenderState::kLighting, 0);
  gpu->SetRenderState(RenderState::kZEnable, gfx::kZBufferFalse);
  gpu->SetRenderState(RenderState::kAlphaBlendEnable, 1);
  gpu->SetRenderState(RenderState::kBlendOp, gfx::kBlendOpAdd);
  gpu->SetRenderState(RenderState::kSrcBlend, gfx::kBlendSrcAlpha);
  gpu->SetRenderState(RenderState::kDestBlend, gfx::kBlendOne);
  device.DrawIndexedVertices(XYZ_DIFFUSE, gfx::PrimitiveType::kTriangleList,
                             BoxCount() * kCubeGridTrianglesPerBox);
}
