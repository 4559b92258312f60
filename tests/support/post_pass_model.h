#pragma once
// The image passes worked out on the CPU from their documented arithmetic, so that the tests can
// compare what the device drew with values that owe nothing to the code under test. Pictures
// are ARGB words, rows top first; the model keeps the RGB channels.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

// A picture of 0..255 values per channel; a pixel marked unknown depends on texels the passes
// read from outside the picture (the rest of a larger scratch target).
struct Picture {
  int width = 0, height = 0;
  std::vector<double> rgb;     // 3 per pixel
  std::vector<bool> unknown;  // 1 per pixel

  Picture() = default;
  Picture(int w, int h);
  static Picture FromArgb(const std::vector<uint32_t>& argb, int w, int h);
  double& At(int x, int y, int c) { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
  double At(int x, int y, int c) const {
    return rgb[(static_cast<size_t>(y) * width + x) * 3 + c];
  }
  bool Unknown(int x, int y) const { return unknown[static_cast<size_t>(y) * width + x]; }
  // Each value rounded to the 8 bits a render target keeps.
  void Quantise();
};

// Linear filtering of texture coordinate (u, v) in texels (texel centres at i + 0.5).
enum class Address { kWrap, kClamp, kOutsideUnknown };
// One channel; *unknown is set when a tap of non-zero weight lies outside the picture and the
// address mode is kOutsideUnknown.
double SampleLinear(const Picture& picture, double u, double v, int channel, Address address,
                    bool* unknown);

// Draws `texture` over the quad (x0, y0)-(x1, y1) of `target` with Direct3D's pixel centres
// (the quad's corners shifted by half a pixel, as the screen quads do), the texture coordinates
// running from (0, 0) to (u1, v1) in units of `textureSpan` texels (the texture's full size when
// it is drawn whole), linear filtering, and blends each covered pixel as
// source x srcWeight + destination x dstWeight, clamped to 0..255 and rounded.
void DrawBlended(Picture& target, const Picture& texture, double x0, double y0, double x1,
                 double y1, double spanU, double spanV, Address address, double srcWeight,
                 double dstWeight);

// One pass of the zoom blur: the picture is copied, then drawn enlarged by `offset` pixels on
// every side about (CX, CY) = (W (k o / n + 0.5), H (...)), over itself with opacity
// trunc(amount x 255) / 255. `kx`, `ky` and `n` are the pass's constants (2 n (0.5 - cx) / W,
// and the max offset or the spread).
void ZoomPass(Picture& picture, double offset, double kx, double ky, double n, double amount);
// The two zoom blurs: offsets 1, 2, 4, ... below maxOffset; or `steps` offsets 1, 1 + s, ...
// with s = (spread - 1) / steps.
void ZoomBlurDoubling(Picture& picture, int maxOffset, double amount, const double centre[2]);
void ZoomBlurSteps(Picture& picture, double spread, double amount, int steps,
                   const double centre[2]);

// The effect passes with the installation's effect files, on a 128 x 128 source (so that each
// pass reads texel centres): the separable binomial blur, weights {70, 56, 28, 8, 1} / 256
// across nine texels clamped at the border, first along x and then along y, each pass into an
// 8-bit target. The glow blurs the bright part of each channel, max(0, (c - 0.5) / 0.5), and
// adds the result onto the source with weight A / 255; the blur lays the blurred picture over
// the source with opacity A / 255, A = trunc(amount x 255).
void GlowEffect(Picture& picture, double amount);
void BlurEffect(Picture& picture, double amount);

// The fixed-function glow on a 320 x 240 source (the size of its scratch target, so that the
// copies in and out read texel centres): each channel's bright part, 2 c - 245 (of 255) clamped
// at 0, drawn five times additively (saturating); then the box blur, four times with d = 2, 4,
// 6, 8: the scratch picture copied with point filtering into a 128 x 128 target, which is drawn
// back over it shifted by d to the left, right, up and down with opacities 128, 84, 128 and 84
// (of 255), linear filtering, wrapped addressing; the result is added onto the source.
void GlowFixed(Picture& picture);

// The largest difference of any channel between `actual` (ARGB, the picture's size) and the
// known pixels of `expected`, where it is (*x, *y), and how many pixels were compared.
int WorstDifference(const std::vector<uint32_t>& actual, const Picture& expected, int* x, int* y,
                    int* compared);

}  // namespace model
