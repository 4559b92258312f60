/*
 * Tests AviReader against clips that WriteClip builds on the spot, whose frames carry known
 * colours: a top and a bottom colour per frame, or a colour equal to the frame number. Each test
 * opens a clip and checks its size, frame count and duration. It then copies frames with CopyFrame
 * into Texture memory, which is padded with 0xAB guard bytes so stray writes show. The
 * parameterised suite runs raw and lossy codecs in several containers. The ReaderTest fixture
 * checks the time-to-frame mapping, decode and seek counts, refused textures, guard bytes and
 * logged open failures.
 */
#include "video/avi_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "support/media_probe.h"
#include "video/clip_writer.h"

namespace {

// Frame k of a Halves clip shows kTop[k] over kBottom[k]; both tables hold kFrames entries.
constexpr uint32_t kTop[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x10A0F0, 0x804020};
constexpr uint32_t kBottom[] = {0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x404040, 0xF0A010, 0x2080C0};
constexpr int kFrames = 6;

// Every painted colour in one list, used as the pal8 clip's palette so that each colour has an
// index there.
std::vector<uint32_t> AllColours() {
  std::vector<uint32_t> colours(std::begin(kTop), std::end(kTop));
  colours.insert(colours.end(), std::begin(kBottom), std::end(kBottom));
  return colours;
}

// The frame number indexes the colour tables directly, so it must stay below kFrames.
ClipPainter Halves(int width, int height) {
  return [=](int frame, uint8_t* rows, int pitch) {
    PaintHalves(rows, pitch, width, height, kTop[frame], kBottom[frame]);
  };
}

// A texture's worth of memory with guard bytes around the texels that may be written.
struct Texture {
  // The pitch is the row width plus extraPitch bytes, and one extra row follows the last, all
  // filled with 0xAB; for 3×2 in A1R5G5B5 that is a 12-byte pitch and 36 bytes. Row 0 of rect
  // starts at the first byte.
  Texture(int width, int height, gfx::Format format, int extraPitch = 6)
      : bytes(static_cast<size_t>((width * gfx::BytesPerPixel(format) + extraPitch) * (height + 1)), 0xAB) {
    rect = {bytes.data(), width * gfx::BytesPerPixel(format) + extraPitch, width, height, format};
  }
  // Copies the texel's 2 or 4 bytes into a zeroed value, so on a little-endian host a 16-bit texel
  // comes back with its upper bytes zero.
  uint32_t At(int x, int row) const {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + row * rect.pitch + x * gfx::BytesPerPixel(rect.format),
                gfx::BytesPerPixel(rect.format));
    return value;
  }
  std::vector<uint8_t> bytes;
  gfx::LockedRect rect;
};

// Channels of a texel as 8-bit values (16-bit formats scaled up by their top bits).
void Channels(uint32_t texel, gfx::Format format, int out[3]) {
  // 5-bit channels are shifted left by 3, so 31 becomes 248; a 16-bit texel therefore matches its
  // 8-bit colour only to within 7 per channel.
  if (format == gfx::Format::kA1R5G5B5) {
    out[0] = ((texel >> 10) & 31) << 3, out[1] = ((texel >> 5) & 31) << 3,
    out[2] = (texel & 31) << 3;
  } else {
    out[0] = (texel >> 16) & 0xFF, out[1] = (texel >> 8) & 0xFF, out[2] = texel & 0xFF;
  }
}

// Packs 0xRRGGBB into A1R5G5B5 with the alpha bit set, keeping the top 5 bits of each channel:
// 0xFF0000 gives 0x8000 | 0x7C00 = 0xFC00.
uint32_t Expected1555(uint32_t rgb) {
  return 0x8000 | (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
}

struct CodecCase {
  const char* name;
  const char* codec;
  const char* pixelFormat;
  const char* extension;
  int width, height;
  int tolerance;         // per 8-bit channel; 0: exact
  bool fiveBit = false;  // the clip keeps 5 bits per channel
};

class ReaderCodecs : public ::testing::TestWithParam<CodecCase> {};

// Writes a kFrames clip for the case, then reads frames in a mixed order into both 16- and 32-bit
// textures and checks the middle column of the first and last texture rows.
TEST_P(ReaderCodecs, DeliversEachFrameBottomRowFirstInTheTexturesFormat) {
  const CodecCase& c = GetParam();
  ClipSpec spec;
  spec.codec = c.codec;
  spec.pixelFormat = c.pixelFormat;
  spec.width = c.width;
  spec.height = c.height;
  spec.frames = kFrames;
  // With a group size of 3, the six frames span more than one group for codecs that use groups, so
  // the jumps below cross group boundaries.
  spec.gop = 3;
  spec.palette = AllColours();
  const std::string path = TempPath(std::string("codec_") + c.name + c.extension);
  // WriteClip returns an empty string on success and its error message otherwise.
  ASSERT_EQ(WriteClip(path, spec, Halves(c.width, c.height)), "");

  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  EXPECT_EQ(reader.Width(), c.width);
  EXPECT_EQ(reader.Height(), c.height);
  EXPECT_EQ(reader.FrameCount(), kFrames);

  // Forward, backwards and jumping, in both texture formats.
  for (int frame : {0, 1, 2, 5, 3, 4, 0, 4}) {
    for (gfx::Format format : {gfx::Format::kA1R5G5B5, gfx::Format::kA8R8G8B8}) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame << " format " << static_cast<int>(format));
      Texture texture(c.width, c.height, format);
      ASSERT_TRUE(reader.CopyFrame(frame, texture.rect));
      const int x = c.width / 2;
      // Texture row 0 must hold the clip's bottom half and the last row its top half, because
      // Halves paints the top colour into the first rows of the clip.
      const uint32_t bottom = texture.At(x, 0), top = texture.At(x, c.height - 1);
      // Alpha must come back set: bit 0x8000 in A1R5G5B5 and 0xFF in the top byte of A8R8G8B8.
      if (format == gfx::Format::kA1R5G5B5) {
        EXPECT_EQ(bottom & 0x8000, 0x8000u);
        EXPECT_EQ(top & 0x8000, 0x8000u);
      } else {
        EXPECT_EQ(bottom >> 24, 0xFFu);
      }
      if (c.tolerance == 0) {
        if (format == gfx::Format::kA1R5G5B5) {
          EXPECT_EQ(bottom, Expected1555(kBottom[frame]));
          EXPECT_EQ(top, Expected1555(kTop[frame]));
        } else {
          // The rgb555 clip keeps only the top 5 bits of each channel, so the low 3 bits of each
          // byte are masked off: 0x10A0F0 and 0x10A0F7 compare equal.
          const uint32_t mask = c.fiveBit ? 0xF8F8F8 : 0xFFFFFF;
          EXPECT_EQ(bottom & mask, kBottom[frame] & mask);
          EXPECT_EQ(top & mask, kTop[frame] & mask);
        }
        continue;
      }
      const uint32_t expected[2] = {kBottom[frame], kTop[frame]};
      const uint32_t got[2] = {bottom, top};
      for (int i = 0; i < 2; ++i) {
        int want[3], have[3];
        // For 16-bit textures the expected colour is first reduced to 5 bits per channel, so both
        // sides are compared at the same precision before tolerance applies.
        Channels(format == gfx::Format::kA1R5G5B5 ? Expected1555(expected[i]) : expected[i], format, want);
        Channels(got[i], format, have);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(have[k], want[k], c.tolerance) << "channel " << k;
      }
    }
  }
}

// Raw formats and qtrle must match exactly, while the codecs that approximate colour get a
// per-channel tolerance. Sizes differ per codec: rawvideo 3×2, qtrle 5×4, msvideo1 16×16 and the
// rest 32×32. An empty pixel format lets WriteClip take the encoder's first format.
INSTANTIATE_TEST_SUITE_P(
    Clips, ReaderCodecs,
    ::testing::Values(CodecCase{"pal8", "rawvideo", "pal8", ".avi", 3, 2, 0},
                      CodecCase{"rgb555", "rawvideo", "rgb555le", ".avi", 3, 2, 0, true},
                      CodecCase{"bgr24", "rawvideo", "bgr24", ".avi", 3, 2, 0},
                      CodecCase{"bgra", "rawvideo", "bgra", ".avi", 3, 2, 0},
                      CodecCase{"qtrle", "qtrle", "rgb24", ".mov", 5, 4, 0},
                      CodecCase{"msvideo1", "msvideo1", "", ".avi", 16, 16, 8},
                      CodecCase{"cinepak", "cinepak", "", ".avi", 32, 32, 24},
                      CodecCase{"mjpeg", "mjpeg", "yuvj420p", ".avi", 32, 32, 12},
                      CodecCase{"mpeg4", "mpeg4", "", ".avi", 32, 32, 12},
                      CodecCase{"h264avi", "libx264", "yuv420p", ".avi", 32, 32, 12},
                      CodecCase{"h264mp4", "libx264", "yuv420p", ".mp4", 32, 32, 12}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

class ReaderTest : public ::testing::Test {
 protected:
  // Writes a bgr24 clip at the given rate in which every pixel of frame k has colour k, and
  // returns its path. A write failure fails the test, but the path is still returned.
  std::string Clip(const std::string& name, int width, int height, int frames, int rateNum = 25,
                   int rateDen = 1) {
    ClipSpec spec;
    spec.pixelFormat = "bgr24";
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.rateNumerator = rateNum;
    spec.rateDenominator = rateDen;
    const std::string path = TempPath(name);
    EXPECT_EQ(WriteClip(path, spec,
                        [&](int frame, uint8_t* rows, int pitch) {
                          // Frame k has blue k % 256 and green k / 256: every frame distinct.
                          const uint32_t rgb = static_cast<uint32_t>(frame);
                          PaintHalves(rows, pitch, width, height, rgb, rgb);
                        }),
              "");
    return path;
  }
  // Decodes the frame number from texel (0, 0) as blue plus green × 256, which sit in the low 16
  // bits of an A8R8G8B8 texel; frame 300 is 0x00012C. Returns -1 when CopyFrame refuses.
  static int FrameShown(AviReader& reader, int frame) {
    Texture texture(reader.Width(), reader.Height(), gfx::Format::kA8R8G8B8);
    if (!reader.CopyFrame(frame, texture.rect)) return -1;
    return static_cast<int>(texture.At(0, 0) & 0xFFFF);
  }
};

// At 25 frames per second, 39.9 ms is still frame 0 and 40 ms is frame 1. Times at or past the end
// clamp to the last frame, and negative times clamp to frame 0.
TEST_F(ReaderTest, TimeAndDurationInWholeMilliseconds) {
  const std::string path = Clip("time25.avi", 2, 2, 100);
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  EXPECT_FLOAT_EQ(reader.Duration(), 4.0f);
  struct {
    float seconds;
    int frame;
  } cases[] = {{0.0f, 0},   {0.0399f, 0}, {0.04f, 1},   {1.9999f, 49}, {2.0f, 50},
               {3.99f, 99}, {4.0f, 99},   {100.0f, 99}, {-1.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(reader.FrameAtTime(c.seconds), c.frame) << c.seconds;

  // 30000/1001 frames per second: 100 frames last 3336.67 ms, kept as 3336.
  const std::string ntsc = Clip("time2997.avi", 2, 2, 100, 30000, 1001);
  // The same reader is opened again; its duration and frame mapping must now come from the second
  // clip.
  ASSERT_TRUE(reader.Open(ntsc.c_str(), 16));
  EXPECT_FLOAT_EQ(reader.Duration(), 3.336f);
  EXPECT_EQ(reader.FrameAtTime(1.0f), 29);  // 1000 ms × 29.97 = 29.97
}

TEST_F(ReaderTest, SequentialPlayDecodesForwardWithoutSeeking) {
  const std::string path = Clip("sequential.avi", 4, 2, 120);
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  // Frames decoded during Open are left out of the count below.
  const int64_t decodedAtOpen = reader.DecodedFrames();
  for (int frame = 0; frame < 120; ++frame) ASSERT_EQ(FrameShown(reader, frame), frame);
  EXPECT_EQ(reader.Seeks(), 0);
  // At most one decode per frame: forward play never decodes a frame twice.
  EXPECT_LE(reader.DecodedFrames() - decodedAtOpen, 120);

  // The same frame again decodes nothing; skipping a few decodes forward.
  const int64_t decoded = reader.DecodedFrames();
  EXPECT_EQ(FrameShown(reader, 119), 119);
  EXPECT_EQ(reader.DecodedFrames(), decoded);

  // Backwards and far ahead seek, and still land on the right frame.
  EXPECT_EQ(FrameShown(reader, 10), 10);
  EXPECT_EQ(FrameShown(reader, 13), 13);
  // Going back to 10 costs one seek, and stepping on to 13 decodes forward without another;
  // jumping to 110 is the second seek.
  EXPECT_EQ(reader.Seeks(), 1);
  EXPECT_EQ(FrameShown(reader, 110), 110);
  EXPECT_EQ(reader.Seeks(), 2);
  EXPECT_EQ(FrameShown(reader, 500), 119);  // limited to the last frame
}

TEST_F(ReaderTest, RefusesATextureSmallerThanTheFrame) {
  // A 320×240 frame is offered three textures: one tall enough but too narrow, one wide enough but
  // too short, and one of the right size whose format value lies outside gfx::Format.
  const std::string path = Clip("big.avi", 320, 240, 1);
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  Texture small(256, 256, gfx::Format::kA1R5G5B5);
  const std::vector<uint8_t> before = small.bytes;
  EXPECT_FALSE(reader.CopyFrame(0, small.rect));
  // A refused copy leaves every byte untouched, guards included.
  EXPECT_EQ(small.bytes, before);
  Texture wide(320, 200, gfx::Format::kA1R5G5B5);
  EXPECT_FALSE(reader.CopyFrame(0, wide.rect));
  Texture unknown(320, 240, gfx::Format::kA1R5G5B5);
  unknown.rect.format = static_cast<gfx::Format>(50);
  EXPECT_FALSE(reader.CopyFrame(0, unknown.rect));
}

TEST_F(ReaderTest, WritesNothingPastTheFrameInALargerTexture) {
  const std::string path = Clip("small.avi", 3, 2, 1);
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  for (gfx::Format format : {gfx::Format::kA1R5G5B5, gfx::Format::kX8R8G8B8, gfx::Format::kR5G6B5, gfx::Format::kA4R4G4B4}) {
    Texture texture(8, 4, format);
    ASSERT_TRUE(reader.CopyFrame(0, texture.rect));
    const int size = gfx::BytesPerPixel(format);
    for (int row = 0; row < 5; ++row)
      for (int byte = 0; byte < texture.rect.pitch; ++byte) {
        // A 3×2 frame may change only the first 3 texels of rows 0 and 1. Rows 2 to 4 (row 4 is
        // the guard row) and the padding of every row must keep 0xAB.
        const bool written = row < 2 && byte < 3 * size;
        if (!written) {
          EXPECT_EQ(texture.bytes[row * texture.rect.pitch + byte], 0xAB)
              << "format " << static_cast<int>(format) << " row " << row << " byte " << byte;
        }
      }
  }
}

// Two failed opens must log exactly one line each; WithoutMediaLibraryLines drops what the media
// library logs on its own.
TEST_F(ReaderTest, OpenFailuresAreLogged) {
  LogCaptureBegin();
  AviReader reader;
  const std::string missing = TempPath("missing.avi");
  EXPECT_FALSE(reader.Open(missing.c_str(), 16));
  EXPECT_FALSE(reader.IsOpen());

  // A file that holds no video stream at all.
  ClipSpec spec;
  const std::string text = TempPath("notvideo.avi");
  FILE* file = std::fopen(text.c_str(), "wb");
  std::fputs("RIFF this is no video", file);
  std::fclose(file);
  EXPECT_FALSE(reader.Open(text.c_str(), 16));
  EXPECT_EQ(WithoutMediaLibraryLines(LogCaptureEnd()),
            "ERR: AVIStreamOpenFromFile failed for " + missing +
                "\nERR: AVIStreamOpenFromFile failed for " + text + "\n");

  Texture texture(4, 4, gfx::Format::kA1R5G5B5);
  // A reader whose opens have all failed refuses to copy.
  EXPECT_FALSE(reader.CopyFrame(0, texture.rect));
}

}  // namespace

// A clip found by fuzzing: its frame rate's denominator is so large that the duration in
// milliseconds overflowed 64-bit arithmetic. Time and frame lookups stay in range.
TEST(ReaderFuzzedTest, HugeRateDenominatorKeepsTimesInRange) {
  AviReader reader;
  const std::string path =
      std::string(FERROWANE_TEST_DATA) + "/fuzz/avi/rate_overflows_duration.avi";
  // The test is skipped rather than failed when the installed FFmpeg will not open the clip, since
  // nothing is left to check.
  if (!reader.Open(path.c_str(), 32)) GTEST_SKIP() << "this FFmpeg does not open the clip";
  EXPECT_GE(reader.Duration(), 0.0f);
  // Even 1e9 seconds must map to a frame in [0, FrameCount).
  for (float seconds : {0.0f, 1.0f, 1e9f}) {
    const int frame = reader.FrameAtTime(seconds);
    EXPECT_GE(frame, 0);
    EXPECT_LT(frame, reader.FrameCount());
  }
}
