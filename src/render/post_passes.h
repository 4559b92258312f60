#pragma once
// Image passes applied to an FX's render target before it is composited: two glows, three
// blurs and a downscale for pixelation. They share a pool of six render targets (texture ids
// 0-5, the first textures the fresh resource manager creates) and three effect files from the
// `resources` directory, made with the device and kept until it is destroyed.
//
// Every pass except Downscale leaves its result in the source target, which is then the current
// render target; render states, stages and bound textures are left as the pass set them.
// `amount` is an opacity 0..1. Centres are texture coordinates of the source picture, x to the
// right and y downwards.

class RenderDevice;

constexpr int kPostTargetCount = 6;

// Creates the pool (1024 x 1024, 320 x 240, then four 128 x 128 A8R8G8B8 render targets) and
// loads "blurxglow.fx", "blurx.fx" and "blury.fx" from `resources` under the current directory,
// or from the installed data when the current directory has none.
void CreatePostResources();
void ReleasePostResources();

// Texture id of pool target 0..5 (-1 when it was not created or out of range).
int PostTarget(int poolIndex);
// Effect ids of the glow, x blur and y blur effects (-1 when not loaded).
int PostEffect(int index);

void GlowFixed(RenderDevice& device, int source, float amount);
void BoxBlur(RenderDevice& device, int target, float iterations);
void GlowEffect(RenderDevice& device, int source, float amount);
void BlurEffect(RenderDevice& device, int source, float amount);
void ZoomBlurDoubling(RenderDevice& device, int source, int maxOffset, float amount,
                      const float center[2]);
void ZoomBlurSteps(RenderDevice& device, int source, float spread, float amount, int steps,
                   const float center[2]);
// Draws a copy of source scaled by `scale` into pool target 0's top-left corner and returns that
// target's id; *uExtent and *vExtent receive the copy's extent in its texture coordinates.
int Downscale(RenderDevice& device, int source, float scale, float* uExtent, float* vExtent);
