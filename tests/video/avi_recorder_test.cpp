/*
 * Tests AviRecorder end to end. Each test opens a recorder with RecorderSettings, feeds it BGRA
 * pictures through WriteFrame and closes it, then inspects the file with ProbeFile, DecodeVideo,
 * DecodeAudio or AviReader. Cases cover containers and codecs with per-channel tolerances, music
 * mixed in from a WAV with a timed burst, lossless default AVI output and the rate factor's effect
 * on size. They also cover failures at Open, during writing and when an open recorder is
 * destroyed, with log capture checking the exact messages.
 */
#include "video/avi_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/log.h"
#include "video/avi_reader.h"
#include "video/clip_writer.h"
#include "support/media_probe.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFps = 25;

// Red is k × 40, and green is 0xFF on even frames or blue is 0xFF on odd ones, with blue 0x20
// always set; frame 0 gives 0x00FF20 and frame 1 gives 0x2800FF.
uint32_t TopColour(int frame) { return (frame * 40) << 16 | 0x00FF00 >> (frame % 2 * 8) | 0x20; }
// Blue 0xF0, and green falls by 10 per frame from 200, so frame 3 is 0x00AAF0.
uint32_t BottomColour(int frame) { return 0x0000F0 | (200 - frame * 10) << 8; }

// Records `frames` frames, each with its own top and bottom colour.
bool Record(AviRecorder& recorder, int frames) {
  // One reused, tightly packed BGRA buffer with a pitch of kWidth × 4.
  std::vector<uint8_t> picture(kWidth * kHeight * 4);
  for (int k = 0; k < frames; ++k) {
    PaintHalves(picture.data(), kWidth * 4, kWidth, kHeight, TopColour(k), BottomColour(k));
    // Stops at the first refused frame, so false means the later frames were never offered.
    if (!recorder.WriteFrame(picture.data(), kWidth * 4)) return false;
  }
  return true;
}

// A picture of random bytes: nothing in it a codec could drop unseen.
std::vector<uint8_t> Noise(uint32_t& seed) {
  std::vector<uint8_t> picture(kWidth * kHeight * 4);
  for (uint8_t& byte : picture) {
    // Linear congruential step. The seed is passed by reference, so consecutive calls give
    // different pictures and the same starting seed repeats them.
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return picture;
}

struct OutputCase {
  const char* name;
  const char* extension;
  const char* codec;
  int tolerance;
};

class RecorderOutputs : public ::testing::TestWithParam<OutputCase> {};

// Records kFrames two-colour pictures. Checks one video stream and no audio, 25 fps in whatever
// fraction the container stores, one packet per frame from time 0, and each frame's colours read
// back within tolerance.
TEST_P(RecorderOutputs, FramesAtTheFixedRateWithThePicturesGiven) {
  const OutputCase& c = GetParam();
  const std::string path = TempPath(std::string("out_") + c.name + c.extension);
  constexpr int kFrames = 12;
  {
    // Scoped so that the recorder is destroyed before the file is probed.
    AviRecorder recorder;
    RecorderSettings settings;
    settings.codec = c.codec;
    ASSERT_TRUE(recorder.Open(path.c_str(), kFps, kWidth, kHeight, settings));
    ASSERT_TRUE(Record(recorder, kFrames));
    EXPECT_EQ(recorder.FrameIndex(), kFrames);
    ASSERT_TRUE(recorder.Close());
  }
  const ProbedFile file = ProbeFile(path);
  ASSERT_TRUE(file.opened);
  ASSERT_EQ(file.video.size(), 1u);
  EXPECT_TRUE(file.audio.empty());
  // Any fraction equal to 25, such as 50/2, passes.
  EXPECT_EQ(file.video[0].rateNumerator, kFps * file.video[0].rateDenominator);
  EXPECT_EQ(file.video[0].packets, kFrames);
  EXPECT_DOUBLE_EQ(file.video[0].startSeconds, 0.0);

  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  EXPECT_EQ(reader.FrameCount(), kFrames);
  EXPECT_FLOAT_EQ(reader.Duration(), kFrames / float(kFps));
  std::vector<uint8_t> texture(kWidth * kHeight * 4);
  for (int k = 0; k < kFrames; ++k) {
    ASSERT_TRUE(reader.CopyFrame(k, {texture.data(), kWidth * 4, kWidth, kHeight, gfx::Format::kA8R8G8B8}));
    const uint32_t expected[2] = {BottomColour(k), TopColour(k)};  // texture row 0 is the bottom
    for (int half = 0; half < 2; ++half) {
      const uint8_t* texel = texture.data() + (half * (kHeight - 1)) * kWidth * 4 + kWidth * 2;
      // The texel sits at column kWidth / 2 (byte offset kWidth × 2) of row 0 or row kHeight − 1.
      // Channel 0 is its first byte and is compared with the colour's lowest byte, blue.
      for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(texel[channel], (expected[half] >> (8 * channel)) & 0xFF, c.tolerance)
            << "frame " << k << " half " << half << " channel " << channel;
    }
  }
}

// The default AVI, rawvideo and FFV1 are lossless and must match exactly; the rest get 6 per
// channel. An empty codec leaves the choice to the recorder.
INSTANTIATE_TEST_SUITE_P(Containers, RecorderOutputs,
                         ::testing::Values(OutputCase{"avi_default", ".avi", "", 0},
                                           OutputCase{"avi_mjpeg", ".avi", "mjpeg", 6},
                                           OutputCase{"mkv_default", ".mkv", "", 6},
                                           OutputCase{"mp4_default", ".mp4", "", 6},
                                           OutputCase{"mov_default", ".mov", "", 6},
                                           OutputCase{"webm_default", ".webm", "", 6},
                                           OutputCase{"avi_raw", ".avi", "rawvideo", 0},
                                           OutputCase{"mkv_ffv1", ".mkv", "ffv1", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Music with one loud 10 ms burst at 0.2 s; the burst must sit at 0.2 s of the output's audio.
class RecorderMusic : public ::testing::TestWithParam<const char*> {};

TEST_P(RecorderMusic, MusicStartsWithFrameZeroAndEndsWithTheLastFrame) {
  // One music file per container: the cases may run in parallel processes.
  const std::string music = TempPath(std::string("burst") + GetParam() + ".wav");
  // One second of silence at 44.1 kHz with a 441-sample (10 ms) burst of alternating ±0.9 starting
  // at sample 8820, which is 0.2 s.
  std::vector<float> samples(44100, 0.0f);
  for (int i = 0; i < 441; ++i) samples[8820 + i] = (i % 2 ? 0.9f : -0.9f);
  ASSERT_TRUE(WriteWav(music, 44100, samples));

  const std::string path = TempPath(std::string("music") + GetParam());
  AviRecorder recorder;
  RecorderSettings settings;
  settings.musicFile = music;
  ASSERT_TRUE(recorder.Open(path.c_str(), kFps, kWidth, kHeight, settings));
  ASSERT_TRUE(Record(recorder, 15));  // 0.6 s
  ASSERT_TRUE(recorder.Close());

  const ProbedFile file = ProbeFile(path);
  ASSERT_EQ(file.audio.size(), 1u);
  // WebM states Opus's encoder delay (6.5 ms) as a negative audio start and moves the video by
  // as much, as FFmpeg's own program writes it.
  const bool opus = std::string(GetParam()) == ".webm";
  EXPECT_NEAR(file.audio[0].startSeconds, file.video[0].startSeconds, opus ? 0.015 : 0.001);
  int rate = 0;
  const std::vector<float> audio = DecodeAudio(path, &rate);
  // Opus takes 48 kHz only.
  ASSERT_EQ(rate, opus ? 48000 : 44100);
  // The music must be cut to the 0.6 s of video, within 30 ms.
  EXPECT_NEAR(audio.size() / double(rate), 0.6, 0.03);
  // The onset is the first sample of magnitude 0.3 or more, which only the burst reaches; it must
  // land within 3 ms of 0.2 s.
  size_t onset = 0;
  while (onset < audio.size() && std::fabs(audio[onset]) < 0.3f) ++onset;
  EXPECT_NEAR(onset / double(rate), 0.2, 0.003);
}

INSTANTIATE_TEST_SUITE_P(Containers, RecorderMusic,
                         ::testing::Values(".avi", ".mp4", ".mkv", ".webm"));

// Noise defeats any codec that only keeps what the eye sees: the default AVI must give back
// every colour byte of every pixel, and store them as RGB.
TEST(Recorder, TheDefaultAviKeepsEveryPixel) {
  const std::string path = TempPath("noise.avi");
  constexpr int kFrames = 3;
  std::vector<std::vector<uint8_t>> pictures;
  uint32_t seed = 12345;
  {
    AviRecorder recorder;
    // Empty settings pick the default codec, which the probe below requires to be utvideo.
    ASSERT_TRUE(recorder.Open(path.c_str(), kFps, kWidth, kHeight, {}));
    for (int k = 0; k < kFrames; ++k) {
      std::vector<uint8_t> picture = Noise(seed);
      ASSERT_TRUE(recorder.WriteFrame(picture.data(), kWidth * 4));
      pictures.push_back(std::move(picture));
    }
    ASSERT_TRUE(recorder.Close());
  }
  const ProbedFile file = ProbeFile(path);
  ASSERT_EQ(file.video.size(), 1u);
  EXPECT_EQ(file.video[0].codec, "utvideo");
  const std::vector<DecodedPicture> decoded = DecodeVideo(path);
  ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    // gbrp means planar RGB was stored, with no conversion to YUV.
    EXPECT_EQ(decoded[k].pixelFormat, "gbrp");
    ASSERT_EQ(decoded[k].rgb.size(), static_cast<size_t>(kWidth * kHeight * 3)) << "frame " << k;
    int differing = 0;
    // Source byte 2 − channel of each BGRA pixel is the matching R, G or B of the decoded RGB
    // triple; alpha is not compared.
    for (int i = 0; i < kWidth * kHeight; ++i)
      for (int channel = 0; channel < 3; ++channel)
        differing += decoded[k].rgb[i * 3 + channel] != pictures[k][i * 4 + 2 - channel];
    EXPECT_EQ(differing, 0) << "frame " << k;
  }
}

// The rate factor reaches H.264: a finer one gives a larger file of the same pictures.
TEST(Recorder, TheRateFactorSetsTheQualityOfH264) {
  uintmax_t sizes[2] = {};
  // The same seed gives both files the same four noise pictures, so only the rate factor differs;
  // factor 4 must yield more than twice the bytes of factor 40.
  const int factors[2] = {4, 40};
  for (int i = 0; i < 2; ++i) {
    const std::string path = TempPath("crf" + std::to_string(factors[i]) + ".mp4");
    AviRecorder recorder;
    RecorderSettings settings;
    settings.crf = factors[i];
    ASSERT_TRUE(recorder.Open(path.c_str(), kFps, kWidth, kHeight, settings));
    uint32_t seed = 7;
    for (int k = 0; k < 4; ++k) {
      const std::vector<uint8_t> picture = Noise(seed);
      ASSERT_TRUE(recorder.WriteFrame(picture.data(), kWidth * 4));
    }
    ASSERT_TRUE(recorder.Close());
    sizes[i] = std::filesystem::file_size(path);
  }
  EXPECT_GT(sizes[0], 2 * sizes[1]);
}

TEST(Recorder, MusicThatCannotBeReadIsLeftOut) {
  const std::string path = TempPath("nomusic.avi");
  AviRecorder recorder;
  RecorderSettings settings;
  settings.musicFile = TempPath("no-such-music.ogg");
  LogCaptureBegin();
  // Music that cannot be read does not stop the recording: Open succeeds and logs a warning, and
  // the file gets no audio stream.
  ASSERT_TRUE(recorder.Open(path.c_str(), kFps, kWidth, kHeight, settings));
  EXPECT_NE(LogCaptureEnd().find("WAR: Music left out of " + path), std::string::npos);
  ASSERT_TRUE(Record(recorder, 2));
  ASSERT_TRUE(recorder.Close());
  const ProbedFile file = ProbeFile(path);
  EXPECT_EQ(file.video.size(), 1u);
  EXPECT_TRUE(file.audio.empty());
}

TEST(Recorder, OpenFailuresSayWhy) {
  // Each case must fail Open with a log that begins with the common prefix and contains its
  // reason. The causes are an unknown extension, an unknown codec, an audio encoder, a directory
  // that TempPath removed and never created, and a rate factor for the default AVI encoder.
  struct {
    std::string path, codec, reason;
    int crf = -1;
  } cases[] = {
      {TempPath("video.xyz"), "", "no container"},
      {TempPath("video.avi"), "no-such-codec", "no video encoder named no-such-codec"},
      {TempPath("video.avi"), "aac", "no video encoder named aac"},
      {TempPath("missing-dir") + "/video.avi", "", "cannot create"},
      {TempPath("video.avi"), "", "utvideo encoder has no constant rate factor", 20},
  };
  for (const auto& c : cases) {
    AviRecorder recorder;
    RecorderSettings settings;
    settings.codec = c.codec;
    settings.crf = c.crf;
    LogCaptureBegin();
    EXPECT_FALSE(recorder.Open(c.path.c_str(), kFps, kWidth, kHeight, settings));
    const std::string log = WithoutMediaLibraryLines(LogCaptureEnd());
    // rfind from position 0 can only match at the start, so the prefix must open the log.
    EXPECT_EQ(log.rfind("ERR: Can't record video to " + c.path + ": ", 0), 0u) << log;
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    // After a failed Open the recorder is not ready, refuses frames and counts none.
    EXPECT_FALSE(recorder.Ready());
    std::vector<uint8_t> picture(kWidth * kHeight * 4);
    EXPECT_FALSE(recorder.WriteFrame(picture.data(), kWidth * 4));
    EXPECT_EQ(recorder.FrameIndex(), 0);
  }
  AviRecorder recorder;
  // A rate of 0 frames per second is refused.
  EXPECT_FALSE(recorder.Open(TempPath("zero.avi").c_str(), 0, kWidth, kHeight, {}));
}

TEST(Recorder, AFailedWriteIsReportedAndEndsTheRecording) {
  const std::string path = TempPath("full.avi");
  // /dev/full fails every write for lack of space; TempPath has removed any earlier link, so the
  // symlink can be created anew.
  std::filesystem::create_symlink("/dev/full", path);
  AviRecorder recorder;
  RecorderSettings settings;
  settings.codec = "rawvideo";
  LogCaptureBegin();
  // The header write can already fail, in which case Open fails and only the open error is logged;
  // either message passes.
  if (recorder.Open(path.c_str(), kFps, kWidth, kHeight, settings)) {
    // Frames are written behind the queue: the failure shows up within a few frames.
    Record(recorder, 40);
    // Record's result is not checked because the error can surface at any frame or only at Close;
    // afterwards Close must report it and Failed must stay true.
    EXPECT_FALSE(recorder.Close());
    EXPECT_TRUE(recorder.Failed());
  }
  const std::string log = LogCaptureEnd();
  EXPECT_TRUE(log.find("ERR: Can't write video file " + path + ": ") != std::string::npos ||
              log.find("ERR: Can't record video to " + path + ": ") != std::string::npos)
      << log;
}

// The recorder goes out of scope without Close, and the mp4 must still be readable with all 5
// frames.
TEST(Recorder, DestroyingAnOpenRecorderFinalisesTheFile) {
  const std::string path = TempPath("abandoned.mp4");
  {
    AviRecorder recorder;
    ASSERT_TRUE(recorder.Open(path.c_str(), kFps, kWidth, kHeight, {}));
    ASSERT_TRUE(Record(recorder, 5));
  }
  AviReader reader;
  ASSERT_TRUE(reader.Open(path.c_str(), 16));
  EXPECT_EQ(reader.FrameCount(), 5);
}

}  // namespace
