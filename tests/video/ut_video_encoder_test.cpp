#include "video/ut_video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace {

struct Picture {
  int width, height, pitch;
  std::vector<uint8_t> bgra;
  uint8_t& At(int x, int y, int channel) {
    return bgra[static_cast<size_t>(y) * pitch + x * 4 + channel];
  }
};

Picture Blank(int width, int height, int pad) {
  Picture p{width, height, width * 4 + pad, {}};
  p.bgra.assign(static_cast<size_t>(p.pitch) * height, 0);
  return p;
}

// Random bytes everywhere, the row padding too.
Picture Noise(int width, int height, int pad, uint32_t seed) {
  Picture p = Blank(width, height, pad);
  for (uint8_t& byte : p.bgra) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return p;
}

Picture Filled(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  Picture p = Blank(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.At(x, y, 0) = b, p.At(x, y, 1) = g, p.At(x, y, 2) = r;
  return p;
}

// Smooth shading with a few hard edges and some noise: a rendered frame's statistics.
Picture Rendered(int width, int height) {
  Picture p = Blank(width, height, 0);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = (seed >> 29) - 3;
      const bool inside = (x / 40 + y / 30) % 3 == 0;
      p.At(x, y, 0) = static_cast<uint8_t>(inside ? 30 : 128 + 100 * std::sin(x * 0.05));
      p.At(x, y, 1) = static_cast<uint8_t>(std::clamp(y / 2 + grain, 0, 255));
      p.At(x, y, 2) = static_cast<uint8_t>(inside ? 220 : (x + y) / 5);
      p.At(x, y, 3) = 0xFF;
    }
  return p;
}

struct Decoded {
  std::vector<uint8_t> planes[3];  // G, B, R, rows packed
};

AVCodecContext* OpenDecoder(const video::UtVideoRgbEncoder& encoder, int width, int height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_UTVIDEO);
  if (!codec) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = width;
  context->height = height;
  context->codec_tag = MKTAG('U', 'L', 'R', 'G');
  const auto extradata = encoder.Extradata();
  context->extradata =
      static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, extradata.data(), extradata.size());
  context->extradata_size = static_cast<int>(extradata.size());
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

// FFmpeg's Ut Video decoder on one encoded frame; false when it refuses it.
bool Decode(AVCodecContext* context, const std::vector<uint8_t>& frame, Decoded* out) {
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  bool ok = av_new_packet(packet, static_cast<int>(frame.size())) == 0;
  if (ok) {
    std::memcpy(packet->data, frame.data(), frame.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    ok = avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, picture) == 0;
  }
  ok = ok && picture->format == AV_PIX_FMT_GBRP;
  for (int k = 0; ok && k < 3; ++k) {
    out->planes[k].resize(static_cast<size_t>(picture->width) * picture->height);
    av_image_copy_plane(out->planes[k].data(), picture->width, picture->data[k],
                        picture->linesize[k], picture->width, picture->height);
  }
  av_frame_free(&picture);
  av_packet_free(&packet);
  return ok;
}

// Every colour byte of `picture` must come back from the decoder.
void ExpectRoundTrip(const Picture& picture, int slices) {
  video::UtVideoRgbEncoder encoder(picture.width, picture.height, slices);
  std::vector<uint8_t> frame;
  encoder.Encode(picture.bgra.data(), picture.pitch, &frame);
  ASSERT_EQ(frame.size() % 4, 0u);
  AVCodecContext* context = OpenDecoder(encoder, picture.width, picture.height);
  ASSERT_NE(context, nullptr);
  Decoded decoded;
  const bool ok = Decode(context, frame, &decoded);
  avcodec_free_context(&context);
  ASSERT_TRUE(ok) << "FFmpeg's decoder refused the frame";
  const int channel[3] = {1, 0, 2};  // G, B, R in BGRA
  int wrong = 0;
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        wrong += decoded.planes[k][static_cast<size_t>(y) * picture.width + x] !=
                 const_cast<Picture&>(picture).At(x, y, channel[k]);
  EXPECT_EQ(wrong, 0);
}

TEST(UtVideoEncoder, FfmpegDecodesEveryByteBack) {
  const struct {
    const char* name;
    Picture picture;
    int slices;
  } cases[] = {
      {"one pixel", Noise(1, 1, 0, 1), 0},
      {"narrower than a vector, padded rows", Noise(15, 3, 4, 2), 0},
      {"one vector", Noise(16, 2, 0, 3), 0},
      {"a vector and one, odd pitch", Noise(17, 5, 12, 4), 0},
      {"a slice per row", Noise(37, 7, 3, 5), 7},
      {"uneven slices", Noise(64, 50, 0, 6), 3},
      {"noise, demo size", Noise(640, 480, 0, 8), 0},
      {"rendered, demo size", Rendered(640, 480), 0},
      {"rendered, many slices", Rendered(200, 300), 256},
      // Grey: blue and red equal green, so two planes hold one value; a green of 0x80 makes the
      // third one value too.
      {"grey", Filled(33, 9, 77, 77, 77), 0},
      {"all 0x80", Filled(33, 9, 0x80, 0x80, 0x80), 2},
      {"one colour", Filled(20, 4, 10, 200, 30), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.picture, c.slices);
  }
}

TEST(UtVideoEncoder, SlicesAndHeaderFollowThePictureHeight) {
  const struct {
    int height, asked, slices;
  } cases[] = {{1, 0, 1}, {119, 0, 1}, {480, 0, 4}, {1080, 0, 9}, {40000, 0, 256}, {5, 9, 5},
               {300, 256, 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    video::UtVideoRgbEncoder encoder(8, c.height, c.asked);
    EXPECT_EQ(encoder.Slices(), c.slices);
    const auto extradata = encoder.Extradata();
    EXPECT_EQ(extradata[15], c.slices - 1);  // slices - 1 in the flags' top byte
    EXPECT_EQ(extradata[12], 1);             // Huffman-coded
    EXPECT_EQ(extradata[8], 4);              // four bytes of frame information
  }
}

// Sum over the code of 2^-length, scaled to 2^32: a complete prefix code sums to exactly 2^32.
uint64_t KraftSum(const uint8_t lengths[256]) {
  uint64_t sum = 0;
  for (int s = 0; s < 256; ++s)
    if (lengths[s]) sum += uint64_t{1} << (32 - lengths[s]);
  return sum;
}

TEST(UtVideoEncoder, CodeLengthsAreCompleteAndAtMost32) {
  uint64_t counts[256] = {};
  uint8_t lengths[256];
  // Two values: one bit each; values that do not occur get no code.
  counts[3] = 1000;
  counts[250] = 1;
  video::UtVideoCodeLengths(counts, lengths);
  EXPECT_EQ(lengths[3], 1);
  EXPECT_EQ(lengths[250], 1);
  EXPECT_EQ(lengths[0], 0);
  // Fibonacci counts make the optimal code as deep as there are values: 40 levels here, so the
  // counts must be flattened to fit 32 bits.
  std::fill(counts, counts + 256, 0);
  uint64_t a = 1, b = 1;
  for (int s = 0; s < 41; ++s) {
    counts[s] = a;
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  video::UtVideoCodeLengths(counts, lengths);
  EXPECT_LE(*std::max_element(lengths, lengths + 256), 32);
  EXPECT_EQ(KraftSum(lengths), uint64_t{1} << 32);
  for (int s = 0; s < 41; ++s) EXPECT_GE(lengths[s], 1) << s;
  // Every value equally often: eight bits each.
  std::fill(counts, counts + 256, 5);
  video::UtVideoCodeLengths(counts, lengths);
  for (int s = 0; s < 256; ++s) EXPECT_EQ(lengths[s], 8) << s;
}

// An optimal code: the frame is as small as FFmpeg's own Ut Video encoder makes it, up to how
// the same number of bits falls into each slice's whole 32-bit words.
TEST(UtVideoEncoder, AsSmallAsFfmpegsEncoder) {
  const Picture picture = Rendered(640, 480);
  video::UtVideoRgbEncoder ours(640, 480);
  std::vector<uint8_t> frame;
  ours.Encode(picture.bgra.data(), picture.pitch, &frame);

  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_UTVIDEO);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = 640;
  context->height = 480;
  context->pix_fmt = AV_PIX_FMT_GBRP;
  context->time_base = AVRational{1, 25};
  ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
  EXPECT_EQ(context->extradata_size, 16);
  EXPECT_EQ(std::memcmp(context->extradata, ours.Extradata().data(), 16), 0);
  AVFrame* input = av_frame_alloc();
  input->format = AV_PIX_FMT_GBRP;
  input->width = 640;
  input->height = 480;
  ASSERT_EQ(av_frame_get_buffer(input, 0), 0);
  const int channel[3] = {1, 0, 2};
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        input->data[k][y * input->linesize[k] + x] =
            picture.bgra[static_cast<size_t>(y) * picture.pitch + x * 4 + channel[k]];
  AVPacket* packet = av_packet_alloc();
  ASSERT_EQ(avcodec_send_frame(context, input), 0);
  ASSERT_EQ(avcodec_receive_packet(context, packet), 0);
  const size_t padding = 4 * static_cast<size_t>(ours.Slices()) * 3;
  EXPECT_LE(frame.size(), static_cast<size_t>(packet->size) + padding);
  EXPECT_GE(frame.size() + padding, static_cast<size_t>(packet->size));
  av_packet_free(&packet);
  av_frame_free(&input);
  avcodec_free_context(&context);
}

}  // namespace
