#pragma once
// Image passes applied to an FX's render target before it is composited: two glows, three
// blurs and a downscale for pixelation. They share a pool of six render targets and three effect
// files from the `resources` folder, held by the render context's PostPasses (made with the device,
// kept until it is destroyed) and found through RenderContext::Posts.
//
// Every pass except Downscale leaves its result in the source target, which is then the current
// render target; render states, stages and bound textures are left as the pass set them.
// `amount` is an opacity 0..1. Centres are texture coordinates of the source picture, x to the
// right and y downwards.
//
// On a picture larger than 640 x 480 the pool's targets are scaled by the picture's pixel scale
// k (RenderContext::PixelScale), and so are the distances the passes give in pixels (the box
// blur's steps), so that a glow or a blur covers the same part of the picture at every size.
// The effects' taps are spaced in texture coordinates (1/128 of the picture), which keeps their
// meaning on a 128k x 128k target. The zoom blurs' offsets are pixels of the source target: the
// caller scales what it gives in pixels of the 640 x 480 screen.

#include "render/resource_id.h"

class AssetFolder;
class RenderContext;
class ResourceManager;

constexpr int kPostTargetCount = 6;

// The pool of targets and the three effects, by their resource ids.
class PostPasses {
 public:
  enum EffectIndex { kGlowEffect, kBlurXEffect, kBlurYEffect, kEffectCount };

  PostPasses();
  ~PostPasses();
  PostPasses(const PostPasses&) = delete;
  PostPasses& operator=(const PostPasses&) = delete;

  // Creates the pool in `resources` (1024 x 1024, 320 x 240, then four 128 x 128 A8R8G8B8
  // render targets, each side multiplied by `pixelScale` and rounded, at most `maxSide`) and
  // loads "blurxglow.fx", "blurx.fx" and "blury.fx" from `effectFolder`. What fails to be made
  // keeps the id none.
  void Create(ResourceManager& resources, const AssetFolder& effectFolder, float pixelScale = 1.0f,
              int maxSide = 0);
  // Gives every id back to the manager it came from; nothing happens when not created.
  void Release();

  // Texture id of pool target 0..5 (none when it was not created or out of range).
  TextureId Target(int poolIndex) const;
  // Its width and height as made (0 x 0 out of range).
  int TargetWidth(int poolIndex) const;
  int TargetHeight(int poolIndex) const;
  // Effect ids of the glow, x blur and y blur effects (none when not loaded).
  ShaderId Effect(int index) const;

 private:
  ResourceManager* resources_ = nullptr;
  TextureId targets_[kPostTargetCount];
  int sizes_[kPostTargetCount][2] = {};
  ShaderId effects_[kEffectCount];
};

// The passes below use the pool and the effects of `device.Posts()`.

void GlowFixed(RenderContext& device, TextureId source, float amount);
void BoxBlur(RenderContext& device, TextureId target, float iterations);
void GlowEffect(RenderContext& device, TextureId source, float amount);
void BlurEffect(RenderContext& device, TextureId source, float amount);
void ZoomBlurDoubling(RenderContext& device, TextureId source, int maxOffset, float amount,
                      const float center[2]);
void ZoomBlurSteps(RenderContext& device, TextureId source, float spread, float amount, int steps,
                   const float center[2]);
// Draws a copy of source scaled by `scale` into pool target 0's top-left corner and returns that
// target's id; *uExtent and *vExtent receive the copy's extent in its texture coordinates.
TextureId Downscale(RenderContext& device, TextureId source, float scale, float* uExtent, float* vExtent);
