// Drawing a loaded scene: camera, constants, lights, back-to-front order and the three drawing
// paths of an object's material groups.
#include <algorithm>
#include <cstring>

#include "render/render_context.h"
#include "render/resource_manager.h"
#include "render/shader_constants.h"
#include "scene/scene3d.h"
#include "scene/scene_material.h"

namespace scene {

namespace {

// The untextured layout filled after locking XYZ_NORMAL_DIFFUSE: position, normal and packed
// colour, seven 4-byte fields, which the assertion pins at 28 bytes.
struct VertexNormalDiffuse {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
};
static_assert(sizeof(VertexNormalDiffuse) == 28);

// The textured layout adds four (u, v) pairs: 28 + 4 x 2 x 4 = 60 bytes; texture slot s of a
// material reads uv[s].
struct VertexNormalDiffuseTex4 {
  float x, y, z;
  float nx, ny, nz;
  uint32_t diffuse;
  float uv[4][2];
};
static_assert(sizeof(VertexNormalDiffuseTex4) == 60);

// The projection is fixed at a 4:3 aspect with depth from 10 to 10000 view units.
constexpr float kAspect = 1.3333334f;
constexpr float kNearPlane = 10.0f;
constexpr float kFarPlane = 10000.0f;

// Hands SetConstant a pointer to the matrix's first element, so its floats go over in memory
// order.
void SetMatrixConstant(ShaderConstants& constants, int index, const math::Matrix& matrix) {
  constants.SetConstant(index, &matrix.m[0][0]);
}

// Render states take float values as their bit patterns, hence FloatBits; depth testing is
// switched off so the sprites never hide one another.
void SetPointSpriteStates(gfx::Device* d) {
  using gfx::RenderState;
  d->SetRenderState(RenderState::kPointSpriteEnable, 1);
  d->SetRenderState(RenderState::kPointScaleEnable, 1);
  d->SetRenderState(RenderState::kPointSize, gfx::FloatBits(64.0f));
  d->SetRenderState(RenderState::kPointSizeMin, gfx::FloatBits(1.0f));
  d->SetRenderState(RenderState::kPointScaleA, gfx::FloatBits(0.0f));
  d->SetRenderState(RenderState::kPointScaleB, gfx::FloatBits(0.0f));
  d->SetRenderState(RenderState::kPointScaleC, gfx::FloatBits(1.0f));
  d->SetRenderState(RenderState::kZEnable, gfx::kZBufferFalse);
}

// Draws the vertices of the last lock once per pass of the material.
void DrawPasses(RenderContext& device, SceneMaterial& material, VertexFormat format,
                gfx::PrimitiveType type, int primitives) {
  // Begin returns the number of passes; each pass redraws the same locked vertices with that
  // pass's state.
  unsigned passes = material.Begin(device);
  for (unsigned pass = 0; pass < passes; ++pass) {
    material.BeginPass(device, pass);
    device.DrawVertices(format, type, primitives);
    material.EndPass();
  }
  material.End();
}

}  // namespace

void Scene3D::Render(RenderContext& device, ResourceManager& resources) {
  gfx::Device* d = device.Device();
  if (!loaded_ || !d) return;
  Pose();
  device.RestoreDefaultStates();
  d->SetTextureStageState(0, gfx::StageState::kColorOp, gfx::kOpModulate);
  d->SetTextureStageState(0, gfx::StageState::kColorArg1, gfx::kArgTexture);
  d->SetTextureStageState(0, gfx::StageState::kColorArg2, gfx::kArgDiffuse);
  d->SetRenderState(gfx::RenderState::kCullMode, gfx::kCullClockwise);
  d->SetRenderState(gfx::RenderState::kTextureFactor, 0xFF000000u);

  // Without a camera there is no view to draw with.
  SceneCamera* camera = GetCamera(camera_);
  if (!camera) return;
  // A left-handed look-at with +Y as the up direction.
  view_ = math::MatrixLookAtLH({camera->position[0], camera->position[1], camera->position[2]},
                               {camera->target[0], camera->target[1], camera->target[2]},
                               {0.0f, 1.0f, 0.0f});
  projection_ = math::MatrixPerspectiveFovLH(camera->fov, kAspect, kNearPlane, kFarPlane);
  // The combined view-projection also goes into the shader constants, where DrawObject reads it
  // back for each object.
  viewProjection_ = math::MatrixMultiply(view_, projection_);
  d->SetTransform(gfx::TransformType::kView, view_);
  d->SetTransform(gfx::TransformType::kProjection, projection_);
  ShaderConstants& constants = device.Constants();
  SetMatrixConstant(constants, CONST_VIEW, view_);
  SetMatrixConstant(constants, CONST_PROJECTION, projection_);
  SetMatrixConstant(constants, CONST_VIEWPROJECTION, viewProjection_);

  // Fixed-function lighting is on only when the scene has lights, and light i occupies device
  // light slot i.
  d->SetRenderState(gfx::RenderState::kLighting, lights_.empty() ? 0 : 1);
  for (size_t i = 0; i < lights_.size(); ++i) {
    d->SetLight(static_cast<int>(i), lights_[i].light);
    d->LightEnable(static_cast<int>(i), true);
  }

  for (size_t i = 0; i < objects_.size(); ++i) {
    SceneObject& object = objects_[i];
    // Environment coordinates depend on the view, so they are refreshed every frame before any
    // object is drawn.
    object.ComputeEnvironmentCoordinates(view_, needsSphereMap_, needsFlatMap_);
    // Clip-space depth of the object's origin: row 4, column 3 of world x view x projection.
    math::Matrix m = math::MatrixMultiply(object.world, viewProjection_);
    object.depthKey = m.m[3][2];
    // The draw order is reset to file order each frame before sorting.
    drawOrder_[i] = static_cast<int32_t>(i);
  }
  // Farthest first; equal depths keep file order so that frames repeat exactly.
  std::sort(drawOrder_.begin(), drawOrder_.end(), [this](int32_t a, int32_t b) {
    float da = objects_[a].depthKey, db = objects_[b].depthKey;
    // The index tie-break keeps the comparison a strict order: depths 5, 5, 3 at indexes 0, 1, 2
    // draw 0, 1, 2, and depths 3, 5 draw index 1 first.
    return da > db || (da == db && a < b);
  });
  for (int32_t index : drawOrder_) DrawObject(device, resources, objects_[index]);

  // Lighting is left off once the scene has been drawn.
  d->SetRenderState(gfx::RenderState::kLighting, 0);
}

void Scene3D::DrawObject(RenderContext& device, ResourceManager& resources, SceneObject& object) {
  gfx::Device* d = device.Device();
  d->SetTransform(gfx::TransformType::kWorld, object.world);
  math::Matrix viewProjection;
  ShaderConstants& constants = device.Constants();
  // The view-projection is read back from the constants Render set and combined with this object's
  // world matrix for the world-view-projection constant.
  constants.GetConstant(CONST_VIEWPROJECTION, &viewProjection.m[0][0]);
  SetMatrixConstant(constants, CONST_WORLD, object.world);
  SetMatrixConstant(constants, CONST_WORLDVIEWPROJECTION,
                    math::MatrixMultiply(object.world, viewProjection));

  const uint32_t colour = object.colour;
  const int vertexCount = object.vertexCount;
  const bool textured = !object.fileUvs.empty();
  const bool pointSprites = object.renderMode == static_cast<int32_t>(RenderMode::kPointSprite);

  for (const MaterialGroup& group : object.groups) {
    const int count = static_cast<int>(group.faces.size());
    if (count == 0) continue;
    // A slot whose material did not load was reported when the scene resolved its materials.
    auto* material = dynamic_cast<SceneMaterial*>(resources.FindMaterial(group.materialId));
    if (!material) continue;

    // Point-sprite mode sends every object vertex rather than face corners, once per group, so
    // each group with a material draws all the points again with its own material.
    if (pointSprites) {
      if (vertexCount == 0) continue;
      SetPointSpriteStates(d);
      auto* out =
          static_cast<VertexNormalDiffuse*>(device.LockVertices(XYZ_NORMAL_DIFFUSE, vertexCount));
      if (!out) continue;
      for (int v = 0; v < vertexCount; ++v) {
        const math::Vector3& p = object.vertices[v];
        const math::Vector3& n = object.vertexNormals[v];
        out[v] = {p.x, p.y, p.z, n.x, n.y, n.z, colour};
      }
      device.UnlockVertices(XYZ_NORMAL_DIFFUSE);
      DrawPasses(device, *material, XYZ_NORMAL_DIFFUSE, gfx::PrimitiveType::kPointList,
                 vertexCount);
      continue;
    }

    if (textured) {
      // The coordinate set of each texture slot: sphere map in EnvMap mode or for an envmap
      // texture, flat map in EnvMapFlat mode or for an envmapflat texture, else the base set.
      const TexCoord* sets[kMaxMaterialTextures] = {};
      // Only the first kMaxMaterialTextures texture slots get coordinates.
      const int slots = std::min(material->TextureCount(), kMaxMaterialTextures);
      for (int s = 0; s < slots; ++s) {
        // Render mode and texture flags are checked together, sphere first: in EnvMapFlat mode a
        // texture flagged envmap still gets the sphere set.
        int32_t flags = material->TextureFlagsOf(s);
        if (object.renderMode == static_cast<int32_t>(RenderMode::kEnvMap) ||
            (flags & kTextureEnvMap)) {
          sets[s] = object.sphereUvs.data();
        } else if (object.renderMode == static_cast<int32_t>(RenderMode::kEnvMapFlat) ||
                   (flags & kTextureEnvMapFlat)) {
          sets[s] = object.flatUvs.data();
        } else {
          sets[s] = object.baseUvs.data();
        }
      }
      auto* out = static_cast<VertexNormalDiffuseTex4*>(
          device.LockVertices(XYZ_NORMAL_DIFFUSE_TEX4, 3 * count));
      if (!out) continue;
      for (int32_t f : group.faces) {
        for (int k = 0; k < 3; ++k) {
          int v = object.faces[f].corner[k];
          const math::Vector3& p = object.vertices[v];
          const math::Vector3& n = object.vertexNormals[v];
          VertexNormalDiffuseTex4& vertex = *out++;
          // The coordinate pairs start at zero, so slots the material does not use stay (0, 0).
          vertex = {p.x, p.y, p.z, n.x, n.y, n.z, colour, {}};
          for (int s = 0; s < slots; ++s) {
            // Coordinate sets are indexed by the face's own index f, not by its position in the
            // group.
            vertex.uv[s][0] = sets[s][3 * f + k][0];
            vertex.uv[s][1] = sets[s][3 * f + k][1];
          }
        }
      }
      device.UnlockVertices(XYZ_NORMAL_DIFFUSE_TEX4);
      DrawPasses(device, *material, XYZ_NORMAL_DIFFUSE_TEX4, gfx::PrimitiveType::kTriangleList,
                 count);
      continue;
    }

    auto* out =
        static_cast<VertexNormalDiffuse*>(device.LockVertices(XYZ_NORMAL_DIFFUSE, 3 * count));
    // A failed lock skips only this group.
    if (!out) continue;
    for (int32_t f : group.faces) {
      for (int k = 0; k < 3; ++k) {
        int v = object.faces[f].corner[k];
        const math::Vector3& p = object.vertices[v];
        const math::Vector3& n = object.vertexNormals[v];
        *out++ = {p.x, p.y, p.z, n.x, n.y, n.z, colour};
      }
    }
    device.UnlockVertices(XYZ_NORMAL_DIFFUSE);
    const float white[4] = {1, 1, 1, 1};
    // Pixel shader constant register 8 is set to opaque white on the untextured path only.
    d->SetPixelShaderConstantF(8, white, 1);
    DrawPasses(device, *material, XYZ_NORMAL_DIFFUSE, gfx::PrimitiveType::kTriangleList, count);
  }
}

}  // namespace scene
