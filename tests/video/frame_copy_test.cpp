/*
 * Checks how FrameCopier turns decoded frames into packed texels. Each case builds a 2 × 1
 * AVFrame, in BGR24 or RGB555LE, that holds two known colours. It copies the frame into a 16-byte
 * buffer in one texture format and reads each texel back. The expected values keep each channel's
 * top bits and set every alpha bit the format has.
 */
#include "video/frame_copy.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// One 2 × 1 frame in `format` holding the 24-bit colours left and right.
AVFrame* MakeFrame(AVPixelFormat format, uint32_t left, uint32_t right) {
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->width = 2;
  frame->height = 1;
  // An alignment of 0 lets libavutil choose the padding of each row.
  av_frame_get_buffer(frame, 0);
  const uint32_t colours[2] = {left, right};
  for (int x = 0; x < 2; ++x) {
    const uint32_t c = colours[x];
    const uint8_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if (format == AV_PIX_FMT_BGR24) {
      uint8_t* p = frame->data[0] + 3 * x;
      p[0] = b, p[1] = g, p[2] = r;
    } else {  // RGB555LE
      // The top 5 bits of each channel: 0x0F8733 gives R 1, G 16, B 6.
      const uint16_t v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      std::memcpy(frame->data[0] + 2 * x, &v, 2);
    }
  }
  return frame;
}

TEST(FrameCopier, ConvertsToEachTextureFormatKeepingTheTopBits) {
  const uint32_t left = 0x0F8733, right = 0xF80408;
  struct {
    AVPixelFormat source;
    gfx::Format format;
    uint32_t left, right;
  } cases[] = {
      // 0x0F8733: R 00001, G 10000, B 00110 (5 bits); G 100001 (6 bits); R 0, G 8, B 3 (4 bits).
      {AV_PIX_FMT_BGR24, gfx::Format::kA1R5G5B5, 0x8000 | 1 << 10 | 16 << 5 | 6,
       0x8000 | 31 << 10 | 0 << 5 | 1},
      {AV_PIX_FMT_BGR24, gfx::Format::kX1R5G5B5, 1 << 10 | 16 << 5 | 6, 31 << 10 | 0 << 5 | 1},
      {AV_PIX_FMT_BGR24, gfx::Format::kR5G6B5, 1 << 11 | 33 << 5 | 6, 31 << 11 | 1 << 5 | 1},
      {AV_PIX_FMT_BGR24, gfx::Format::kA4R4G4B4, 0xF083, 0xFF00},
      {AV_PIX_FMT_BGR24, gfx::Format::kA8R8G8B8, 0xFF000000 | left, 0xFF000000 | right},
      {AV_PIX_FMT_BGR24, gfx::Format::kX8R8G8B8, 0xFF000000 | left, 0xFF000000 | right},
      // 16-bit frames into a 16-bit texture: the bits as they are, alpha set.
      {AV_PIX_FMT_RGB555LE, gfx::Format::kA1R5G5B5, 0x8000 | 1 << 10 | 16 << 5 | 6,
       0x8000 | 31 << 10 | 0 << 5 | 1},
  };
  video::FrameCopier copier;
  for (const auto& c : cases) {
    AVFrame* frame = MakeFrame(c.source, left, right);
    // 16 bytes hold two texels of up to 4 bytes each; the 16 passed next to the buffer is its
    // pitch, and 2 × 1 its size.
    uint8_t texels[16] = {};
    const int size = gfx::BytesPerPixel(c.format);
    ASSERT_TRUE(copier.Copy(*frame, {texels, 16, 2, 1, c.format}));
    uint32_t got[2] = {0, 0};
    // Only `size` bytes are copied into the zeroed words, so the upper half of a 2-byte texel
    // stays 0.
    std::memcpy(&got[0], texels, size);
    std::memcpy(&got[1], texels + size, size);
    EXPECT_EQ(got[0], c.left) << "format " << static_cast<int>(c.format) << " source " << c.source;
    EXPECT_EQ(got[1], c.right) << "format " << static_cast<int>(c.format) << " source " << c.source;
    av_frame_free(&frame);
  }
}

}  // namespace
