/*
 * Checks video::BgraToPlanarGbr byte for byte against the split of each BGRA pixel into G, B and R
 * planes, and runs swscale's BGRA to GBRP conversion on the same noise as a second reference. Each
 * case also requires the bytes after a row's width to keep the planes' 0xA5 sentinel, so a write
 * past the width fails the test.
 */
#include "video/planar_rgb.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

// pitch is the byte distance between rows, width * 4 plus the padding; bgra holds pitch * height
// bytes.
struct Picture {
  int width, height, pitch;
  std::vector<uint8_t> bgra;
};

// Random bytes, alpha too, with `pad` bytes of noise after every row.
Picture Noise(int width, int height, int pad, uint32_t seed) {
  Picture p{width, height, width * 4 + pad, {}};
  p.bgra.resize(static_cast<size_t>(p.pitch) * height);
  for (uint8_t& byte : p.bgra) {
    // One linear congruential step per byte, keeping its top byte; the seed comes from width and
    // pad, so each case gets its own noise.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return p;
}

// Three planes with rows `linesize` apart, filled with a sentinel.
struct Planes {
  // data and linesizes are laid out as swscale takes them and point into bytes' own buffers.
  explicit Planes(int linesize, int height)
      : bytes(3, std::vector<uint8_t>(static_cast<size_t>(linesize) * height, 0xA5)),
        data{bytes[0].data(), bytes[1].data(), bytes[2].data()},
        linesizes{linesize, linesize, linesize} {}
  std::vector<std::vector<uint8_t>> bytes;
  uint8_t* data[3];
  int linesizes[3];
};

// Widths around the sixteen pixels done at once, and an odd pitch.
TEST(PlanarRgb, SplitsEveryByteAsSwscaleDoes) {
  const struct {
    int width, height, pad;
  } cases[] = {{1, 1, 0}, {15, 3, 4}, {16, 2, 0}, {17, 5, 12}, {37, 4, 3}, {640, 480, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pad " << c.pad);
    const Picture in = Noise(c.width, c.height, c.pad, static_cast<uint32_t>(c.width * 7 + c.pad));
    // Rounds the width up to a multiple of 64: width 17 gives 64, width 640 stays 640, so the last
    // case has no slack after a row.
    const int linesize = (c.width + 63) / 64 * 64;
    Planes ours(linesize, c.height), theirs(linesize, c.height);
    video::BgraToPlanarGbr(in.bgra.data(), in.pitch, c.width, c.height, ours.data, ours.linesizes);
    SwsContext* scaler =
        sws_getContext(c.width, c.height, AV_PIX_FMT_BGRA, c.width, c.height, AV_PIX_FMT_GBRP,
                       SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    const uint8_t* src[1] = {in.bgra.data()};
    const int srcPitch[1] = {in.pitch};
    sws_scale(scaler, src, srcPitch, 0, c.height, theirs.data, theirs.linesizes);
    sws_freeContext(scaler);
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
          const size_t at = static_cast<size_t>(y) * linesize + x;
          // G, B, R are bytes 1, 0 and 2 of a BGRA pixel.
          const uint8_t expected = in.bgra[static_cast<size_t>(y) * in.pitch + x * 4 +
                                           (plane == 0   ? 1
                                            : plane == 1 ? 0
                                                         : 2)];
          ASSERT_EQ(ours.bytes[plane][at], expected)
              << "plane " << plane << " at " << x << "," << y;
          // swscale is checked against the same expected byte, so a failure shows whether the
          // reference agrees with ours.
          ASSERT_EQ(theirs.bytes[plane][at], expected) << "swscale, plane " << plane;
        }
    // Nothing is written past a row's width.
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < c.height; ++y)
        for (int x = c.width; x < linesize; ++x)
          ASSERT_EQ(ours.bytes[plane][static_cast<size_t>(y) * linesize + x], 0xA5);
  }
}

}  // namespace
