// Files for sharing: each container's default encoders, the colour description that players
// and browsers read (checked with ffprobe), the index at the front of MP4 and QuickTime files,
// one decode of each format back to the colour that was drawn, and the encoder settings the
// command line may give, checked against what the chosen encoder takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/media_probe.h"
#include "video/clip_writer.h"
#include "video/video_file_writer.h"

namespace {

// The types of the top-level boxes of an MP4 or QuickTime file, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> boxes;
  for (;;) {
    unsigned char header[16];
    if (!in.read(reinterpret_cast<char*>(header), 8)) break;
    uint64_t size = (uint64_t(header[0]) << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header) + 4, 4);
    uint64_t headerSize = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header) + 8, 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
      headerSize = 16;
    }
    if (size < headerSize) break;  // 0: to the end of the file
    in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
  }
  return boxes;
}

// The first frame decoded by the ffmpeg program to 8-bit RGB, converted as the file's colour
// description says.
std::vector<uint8_t> FirstFrameRgb(const std::string& path, int width, int height) {
  const std::string command =
      "ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  const size_t read = std::fread(rgb.data(), 1, rgb.size(), pipe);
  pclose(pipe);
  if (read != rgb.size()) return {};
  return rgb;
}

struct Format {
  const char* name;
  const char* extension;
  int width, height;
  const char* videoCodec;
  const char* pixelFormat;
  const char* range;      // "" where the format has none (RGB)
  const char* colourSpace;
  const char* audioCodec;
  bool indexFirst;
  int tolerance;  // per colour channel after the round trip
};

class SharingFormats : public ::testing::TestWithParam<Format> {};

TEST_P(SharingFormats, DefaultEncodersDescribeTheirColourAndDecodeToIt) {
  const Format& f = GetParam();
  const std::string path = TempPath(std::string("sharing_") + f.name + f.extension);
  const std::string music = TempPath(std::string("sharing_") + f.name + ".wav");
  ASSERT_TRUE(WriteWav(music, 44100, std::vector<float>(44100 / 2, 0.25f)));
  // A saturated orange: a matrix or range that differs from the description moves it by far
  // more than the tolerance.
  constexpr uint8_t kRed = 220, kGreen = 90, kBlue = 30;
  std::vector<uint8_t> bgra(static_cast<size_t>(f.width) * f.height * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = kBlue;
    bgra[i + 1] = kGreen;
    bgra[i + 2] = kRed;
    bgra[i + 3] = 255;
  }
  constexpr int kFrames = 5;
  {
    video::VideoFileWriter writer;
    video::VideoFileSettings settings;
    settings.musicFile = music;
    Outcome written = writer.Open(path, f.width, f.height, 25, settings);
    for (int k = 0; k < kFrames && written; ++k)
      written = writer.WriteFrame(bgra.data(), f.width * 4);
    if (written) written = writer.Finish();
    ASSERT_TRUE(written) << written.Reason();
  }
  std::map<std::string, std::string> video = ProbeStreamEntries(path, "v:0");
  EXPECT_EQ(video["codec_name"], f.videoCodec);
  EXPECT_EQ(video["pix_fmt"], f.pixelFormat);
  EXPECT_EQ(video["width"], std::to_string(f.width));
  if (*f.range) {
    EXPECT_EQ(video["color_range"], f.range);
    EXPECT_EQ(video["color_space"], f.colourSpace);
    EXPECT_EQ(video["color_primaries"], f.colourSpace);
    EXPECT_EQ(video["color_transfer"], f.colourSpace);
  }
  EXPECT_EQ(ProbeStreamEntries(path, "a:0")["codec_name"], f.audioCodec);
  if (f.indexFirst) {
    const std::vector<std::string> boxes = TopLevelBoxes(path);
    const auto at = [&](const char* type) {
      return std::find(boxes.begin(), boxes.end(), type) - boxes.begin();
    };
    ASSERT_LT(at("mdat"), static_cast<long>(boxes.size()));
    EXPECT_LT(at("moov"), at("mdat"));
  }
  EXPECT_EQ(DecodeVideo(path).size(), static_cast<size_t>(kFrames));
  const std::vector<uint8_t> rgb = FirstFrameRgb(path, f.width, f.height);
  ASSERT_FALSE(rgb.empty());
  const size_t centre = (static_cast<size_t>(f.height / 2) * f.width + f.width / 2) * 3;
  EXPECT_NEAR(rgb[centre], kRed, f.tolerance);
  EXPECT_NEAR(rgb[centre + 1], kGreen, f.tolerance);
  EXPECT_NEAR(rgb[centre + 2], kBlue, f.tolerance);
  std::filesystem::remove(path);
  std::filesystem::remove(music);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, SharingFormats,
    ::testing::Values(
        Format{"sd_mp4", ".mp4", 640, 480, "h264", "yuv420p", "tv", "smpte170m", "aac", true, 3},
        Format{"hd_mp4", ".mp4", 1280, 720, "h264", "yuv420p", "tv", "bt709", "aac", true, 3},
        Format{"sd_mov", ".mov", 320, 240, "h264", "yuv420p", "tv", "smpte170m", "pcm_s16le",
               true, 3},
        Format{"sd_webm", ".webm", 320, 240, "vp9", "yuv420p", "tv", "smpte170m", "opus", false,
               3},
        Format{"hd_webm", ".webm", 1280, 720, "vp9", "yuv420p", "tv", "bt709", "opus", false, 3},
        Format{"mkv", ".mkv", 320, 240, "ffv1", "bgr0", "", "", "flac", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings of the command line, checked before anything is written against the range of
// the encoder that the file's extension (or --codec) chooses.
TEST(SharingFormats, EncoderSettingsAreCheckedAgainstTheChosenEncoder) {
  struct Case {
    const char* path;
    const char* codec;
    int crf;
    const char* preset;
    const char* pixelFormat;
    int64_t bitrate;
    const char* error;  // "" when the settings are accepted
  };
  const Case cases[] = {
      {"a.mp4", "", 51, "", "", 0, ""},
      {"a.mp4", "", 52, "", "", 0, "--crf 52 is outside the range of libx264 (0 to 51)"},
      {"a.webm", "", 63, "", "", 0, ""},
      {"a.webm", "", 64, "", "", 0, "--crf 64 is outside the range of libvpx-vp9 (0 to 63)"},
      {"a.avi", "", 10, "", "", 0, "the utvideo encoder has no constant rate factor (--crf)"},
      {"a.mkv", "ffv1", 10, "", "", 0, "the ffv1 encoder has no constant rate factor (--crf)"},
      {"a.mp4", "", -1, "veryslow", "", 0, ""},
      {"a.mov", "", -1, "warp", "", 0, "the libx264 encoder has no preset warp (it has ultrafast,"},
      {"a.webm", "", -1, "fast", "", 0, "the libvpx-vp9 encoder has no preset (--preset)"},
      {"a.avi", "", -1, "fast", "", 0, "the utvideo encoder has no preset (--preset)"},
      {"a.mp4", "", -1, "", "yuv444p", 0, ""},
      {"a.mp4", "", -1, "", "gbrp", 0, "the libx264 encoder takes no gbrp pictures (it takes "},
      {"a.mp4", "", -1, "", "nonsense", 0, "no pixel format named nonsense (--pix-fmt)"},
      {"a.avi", "", -1, "", "yuv420p", 0, "the utvideo encoder takes no yuv420p pictures"},
      {"a.mp4", "", 20, "", "", 2000000, ""},
      {"a.webm", "", -1, "", "", 2000000, ""},
      {"a.mkv", "", -1, "", "", 2000000, "the ffv1 encoder is lossless and takes no bit rate"},
      {"a.avi", "ffv1", -1, "", "", 2000000, "the ffv1 encoder is lossless and takes no bit rate"},
      {"a.xyz", "", -1, "", "", 0, "no container for the file's extension"},
      {"a.avi", "no-such-codec", -1, "", "", 0, "no video encoder named no-such-codec"},
  };
  for (const Case& c : cases) {
    video::VideoFileSettings settings;
    settings.codec = c.codec;
    settings.crf = c.crf;
    settings.preset = c.preset;
    settings.pixelFormat = c.pixelFormat;
    settings.bitrate = c.bitrate;
    const Outcome accepted = video::CheckVideoFileSettings(TempPath(c.path), settings);
    const std::string& error = accepted.Reason();
    SCOPED_TRACE(std::string(c.path) + " " + c.codec + " " + c.preset + " " + c.pixelFormat);
    EXPECT_EQ(accepted.Ok(), !*c.error) << error;
    if (*c.error) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

}  // namespace
