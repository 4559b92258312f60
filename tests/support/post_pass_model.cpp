/*
 * Models post-processing passes (zoom blur, separable blur and glow) in double precision, so a
 * test can predict the player's output pixel by pixel. model::Picture holds RGB levels as doubles
 * plus an unknown mask for pixels whose value draws on texels outside a texture. DrawBlended
 * samples with SampleLinear and blends into a target, and the zoom and glow passes are built from
 * it. Quantise rounds and clamps to 8-bit levels wherever a pass writes into an 8-bit target.
 * WorstDifference compares rendered ARGB pixels with a model picture, skipping unknown pixels.
 */
#include "support/post_pass_model.h"

#include <algorithm>
#include <cmath>

namespace model {

// Every level starts at 0 and no pixel is unknown.
Picture::Picture(int w, int h)
    : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3, 0.0),
      unknown(static_cast<size_t>(w) * h, false) {}

Picture Picture::FromArgb(const std::vector<uint32_t>& argb, int w, int h) {
  Picture picture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = argb[static_cast<size_t>(y) * w + x];
      // Channel c is taken from bit 16 - 8c, so 0xFF112233 gives R 0x11, G 0x22 and B 0x33; the
      // top byte is ignored.
      for (int c = 0; c < 3; ++c) picture.At(x, y, c) = (p >> (16 - 8 * c)) & 0xFF;
    }
  }
  return picture;
}

void Picture::Quantise() {
  // Clamped before rounding: 255.6 becomes 255, -3 becomes 0, and 12.5 rounds away from zero to
  // 13.
  for (double& v : rgb) v = std::round(std::clamp(v, 0.0, 255.0));
}

double SampleLinear(const Picture& picture, double u, double v, int channel, Address address,
                    bool* unknown) {
  // u and v are in texel units, with texel i centred at i + 0.5: u = 1.0 gives fu = 0.5, i0 = 0
  // and a = 0.5, an even mix of texels 0 and 1.
  const double fu = u - 0.5, fv = v - 0.5;
  const int i0 = static_cast<int>(std::floor(fu)), j0 = static_cast<int>(std::floor(fv));
  const double a = fu - i0, b = fv - j0;
  double sum = 0.0;
  for (int dj = 0; dj < 2; ++dj) {
    for (int di = 0; di < 2; ++di) {
      const double weight = (di ? a : 1 - a) * (dj ? b : 1 - b);
      int i = i0 + di, j = j0 + dj;
      const bool outside = i < 0 || j < 0 || i >= picture.width || j >= picture.height;
      if (outside) {
        if (address == Address::kOutsideUnknown) {
          // A neighbour outside counts as unknown only when it carries real weight, so a sample
          // exactly on a border texel's centre stays known; the neighbour's weight is left out of
          // the sum.
          if (weight > 1e-6) *unknown = true;
          continue;
        }
        if (address == Address::kWrap) {
          // Adding the size before the second modulo keeps negative indices in range: -1 on a
          // 128-wide texture becomes 127.
          i = ((i % picture.width) + picture.width) % picture.width;
          j = ((j % picture.height) + picture.height) % picture.height;
        } else {
          // Any other address mode clamps to the edge texel.
          i = std::clamp(i, 0, picture.width - 1);
          j = std::clamp(j, 0, picture.height - 1);
        }
      }
      // Unknown spreads: a sample that gives real weight to an unknown texel is unknown too.
      if (picture.Unknown(i, j) && weight > 1e-6) *unknown = true;
      sum += weight * picture.At(i, j, channel);
    }
  }
  return sum;
}

void DrawBlended(Picture& target, const Picture& texture, double x0, double y0, double x1,
                 double y1, double spanU, double spanV, Address address, double srcWeight,
                 double dstWeight) {
  for (int y = 0; y < target.height; ++y) {
    // Direct3D's pixel centre (x, y) lies at x + 0.5 of the quad's corners shifted by -0.5.
    const double cy = y + 0.5;
    // Only pixels whose centre lies in [y0, y1), and below in [x0, x1), are drawn; the rest of
    // target is left as it was.
    if (cy < y0 || cy >= y1) continue;
    // Texture coordinates run linearly, in texels, from 0 at the quad's top-left to spanU and
    // spanV at its bottom-right.
    const double v = (cy - y0) / (y1 - y0) * spanV;
    for (int x = 0; x < target.width; ++x) {
      const double cx = x + 0.5;
      if (cx < x0 || cx >= x1) continue;
      const double u = (cx - x0) / (x1 - x0) * spanU;
      bool unknown = false;
      double source[3];
      for (int c = 0; c < 3; ++c) source[c] = SampleLinear(texture, u, v, c, address, &unknown);
      // DrawBlended only ever sets this flag, so unknown pixels accumulate over passes.
      if (unknown) target.unknown[static_cast<size_t>(y) * target.width + x] = true;
      for (int c = 0; c < 3; ++c) {
        const double out = source[c] * srcWeight + target.At(x, y, c) * dstWeight;
        // Each write is clamped and rounded as an 8-bit target would be, so repeated passes round
        // at every step.
        target.At(x, y, c) = std::round(std::clamp(out, 0.0, 255.0));
      }
    }
  }
}

void ZoomPass(Picture& picture, double offset, double kx, double ky, double n, double amount) {
  const Picture copy = picture;  // the point-filtered copy into the scratch target
  const double w = picture.width, h = picture.height;
  // The amount is cut to whole 1/255 steps: 0.5 gives trunc(127.5) = 127, a weight of 127 / 255.
  const double alpha = std::trunc(amount * 255.0) / 255.0;
  // The quad grows by offset on each side, and its centre moves by 2 * offset * (0.5 - centre)
  // pixels because kx and ky fold in the picture size; sampling outside the copy marks pixels
  // unknown.
  const double cx = w * (kx * offset / n + 0.5), cy = h * (ky * offset / n + 0.5);
  DrawBlended(picture, copy, cx - w / 2 - offset, cy - h / 2 - offset, cx + w / 2 + offset,
              cy + h / 2 + offset, w, h, Address::kOutsideUnknown, alpha, 1.0 - alpha);
}

void ZoomBlurDoubling(Picture& picture, int maxOffset, double amount, const double centre[2]) {
  // Passes run at offsets 1, 2, 4 and so on while below n: a maxOffset of 10 gives passes at 1, 2,
  // 4 and 8, and a maxOffset of 1 or less gives none.
  const int n = std::max(maxOffset, 1);
  const double kx = 2.0 * n * (0.5 - centre[0]) / picture.width;
  const double ky = 2.0 * n * (0.5 - centre[1]) / picture.height;
  for (int o = 1; o < n; o *= 2) ZoomPass(picture, o, kx, ky, n, amount);
}

void ZoomBlurSteps(Picture& picture, double spread, double amount, int steps,
                   const double centre[2]) {
  // A spread below 1 is raised to 1.
  const double s = std::max(spread, 1.0);
  const double kx = 2.0 * s * (0.5 - centre[0]) / picture.width;
  const double ky = 2.0 * s * (0.5 - centre[1]) / picture.height;
  // Runs steps passes at offsets 1, 1 + step and so on: a spread of 5 with 4 steps gives offsets
  // 1, 2, 3 and 4, so the last offset stays below the spread.
  const double step = (s - 1.0) / steps;
  double o = 1.0;
  for (int i = 0; i < steps; ++i, o += step) ZoomPass(picture, o, kx, ky, s, amount);
}

namespace {

// The installation's separable blur of a 128 x 128 source: nine taps one texel apart (clamped at
// the border) with the binomial weights {70, 56, 28, 8, 1} / 256, first along x (of the bright
// part of each channel, max(0, (c - 0.5) / 0.5), for the glow), then along y, each pass into an
// 8-bit target.
Picture SeparableBlur(const Picture& picture, bool brightOnly) {
  // The weights sum to (70 + 2 * (56 + 28 + 8 + 1)) / 256 = 1.
  const double weights[5] = {70.0 / 256, 56.0 / 256, 28.0 / 256, 8.0 / 256, 1.0 / 256};
  const int w = picture.width, h = picture.height;
  auto level = [brightOnly](double c) {
    // For the glow only levels above half count: 191.25 maps to (0.75 - 0.5) / 0.5 * 255 = 127.5,
    // and anything up to 127.5 maps to 0.
    return brightOnly ? std::min(1.0, std::max(0.0, (c / 255.0 - 0.5) / 0.5)) * 255.0 : c;
  };
  Picture across(w, h), down(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int i = -4; i <= 4; ++i)
          sum += weights[std::abs(i)] * level(picture.At(std::clamp(x + i, 0, w - 1), y, c));
        across.At(x, y, c) = sum;
      }
    }
  }
  // Rounded between the passes, as the intermediate 8-bit target would be.
  across.Quantise();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int i = -4; i <= 4; ++i)
          sum += weights[std::abs(i)] * across.At(x, std::clamp(y + i, 0, h - 1), c);
        down.At(x, y, c) = sum;
      }
    }
  }
  down.Quantise();
  return down;
}

}  // namespace

void GlowEffect(Picture& picture, double amount) {
  const Picture glow = SeparableBlur(picture, true);
  // The weight is cut to whole 1/255 steps, as in ZoomPass; the glow is added on top, and the sum
  // saturates at 255 in Quantise.
  const double weight = std::trunc(amount * 255.0) / 255.0;
  for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] += glow.rgb[i] * weight;
  picture.Quantise();
}

void BlurEffect(Picture& picture, double amount) {
  const Picture blurred = SeparableBlur(picture, false);
  const double weight = std::trunc(amount * 255.0) / 255.0;
  for (size_t i = 0; i < picture.rgb.size(); ++i)
    picture.rgb[i] = blurred.rgb[i] * weight + picture.rgb[i] * (1.0 - weight);
  picture.Quantise();
}

void GlowFixed(Picture& picture) {
  // Fixed at 320 x 240: picture must have that size, since its rgb and glow's rgb are walked with
  // the same index.
  const int w = 320, h = 240;
  Picture glow(w, h);
  for (size_t i = 0; i < glow.rgb.size(); ++i) {
    // Bright pass: a level of 122.5 or less gives 0, 127 gives (254 - 245) * 5 = 45, and 128 or
    // more gives (255 - 245) * 5 = 50, the most the glow starts with.
    const double bright = std::max(0.0, std::min(255.0, 2.0 * picture.rgb[i]) - 245.0);
    glow.rgb[i] = std::min(255.0, 5.0 * bright);
  }
  for (int iteration = 1; iteration <= 4; ++iteration) {
    const double d = 2.0 * iteration;
    Picture small(128, 128);
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        // Nearest-texel reduction to 128 x 128: column x reads source column floor((x + 0.5) *
        // 2.5), so x = 0 reads 1 and x = 127 reads 318.
        const int sx = static_cast<int>(std::floor((x + 0.5) * w / 128.0));
        const int sy = static_cast<int>(std::floor((y + 0.5) * h / 128.0));
        for (int c = 0; c < 3; ++c) small.At(x, y, c) = glow.At(sx, sy, c);
      }
    }
    const double half = 128.0 / 255.0, third = 84.0 / 255.0;
    // Four wrapped copies are shifted left, right, up and down by d (2, 4, 6 and then 8 pixels
    // over the iterations). The left and up copies are weighted 128/255, the right and down copies
    // 84/255, and each is blended over the result of the one before.
    DrawBlended(glow, small, -d, 0, w - d, h, 128, 128, Address::kWrap, half, 1 - half);
    DrawBlended(glow, small, d, 0, w + d, h, 128, 128, Address::kWrap, third, 1 - third);
    DrawBlended(glow, small, 0, -d, w, h - d, 128, 128, Address::kWrap, half, 1 - half);
    DrawBlended(glow, small, 0, d, w, h + d, 128, 128, Address::kWrap, third, 1 - third);
  }
  // The glow is added to the original picture and the sum saturates at 255 in Quantise.
  for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] += glow.rgb[i];
  picture.Quantise();
}

int WorstDifference(const std::vector<uint32_t>& actual, const Picture& expected, int* x, int* y,
                    int* compared) {
  // Returns the largest channel difference; x and y name the first pixel in row order that reaches
  // it, and stay -1 when every compared pixel matches exactly.
  int worst = 0;
  *x = *y = -1;
  *compared = 0;
  for (int j = 0; j < expected.height; ++j) {
    for (int i = 0; i < expected.width; ++i) {
      // Unknown pixels are skipped and not counted in compared.
      if (expected.Unknown(i, j)) continue;
      ++*compared;
      const uint32_t p = actual[static_cast<size_t>(j) * expected.width + i];
      for (int c = 0; c < 3; ++c) {
        const int level = static_cast<int>((p >> (16 - 8 * c)) & 0xFF);
        const int difference =
            std::abs(level - static_cast<int>(std::lround(expected.At(i, j, c))));
        if (difference > worst) {
          worst = difference;
          *x = i;
          *y = j;
        }
      }
    }
  }
  return worst;
}

}  // namespace model
