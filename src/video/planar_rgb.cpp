#include "video/planar_rgb.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace video {
namespace {

// One row. SSE2 is part of every x86-64 processor, so this path needs no run-time check; the
// scalar loop finishes the row and serves other processors.
void SplitRow(const uint8_t* in, int width, uint8_t* g, uint8_t* b, uint8_t* r) {
  int x = 0;
#if defined(__SSE2__)
  // Sixteen pixels at a time: each channel is masked out of the 32-bit pixels, then packed to
  // 16 and to 8 bits; the values are below 256, so the saturating packs keep them as they are.
  const __m128i low = _mm_set1_epi32(0xFF);
  for (; x + 16 <= width; x += 16) {
    __m128i p[4];
    for (int k = 0; k < 4; ++k)
      p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (x + k * 4) * 4));
    auto channel = [&](int shift) {
      __m128i c[4];
      for (int k = 0; k < 4; ++k) c[k] = _mm_and_si128(_mm_srli_epi32(p[k], shift), low);
      return _mm_packus_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), channel(0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), channel(8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), channel(16));
  }
#endif
  for (; x < width; ++x) {
    b[x] = in[x * 4];
    g[x] = in[x * 4 + 1];
    r[x] = in[x * 4 + 2];
  }
}

}  // namespace

void BgraToPlanarGbr(const uint8_t* bgra, int pitch, int width, int height,
                     uint8_t* const planes[3], const int linesizes[3]) {
  if (width <= 0 || height <= 0) return;
  for (int y = 0; y < height; ++y)
    SplitRow(bgra + static_cast<ptrdiff_t>(y) * pitch, width,
             planes[0] + static_cast<ptrdiff_t>(y) * linesizes[0],
             planes[1] + static_cast<ptrdiff_t>(y) * linesizes[1],
             planes[2] + static_cast<ptrdiff_t>(y) * linesizes[2]);
}

}  // namespace video
