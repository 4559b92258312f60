// Offline render throughput at 640 × 480: the colour conversion to the lossless encoder's planar
// GBR (swscale against the plain byte split), one Ut Video frame (our encoder against FFmpeg's,
// from BGRA, conversion included), encoding alone (the file writer on this thread), and
// the recorder's pipeline (frames handed over while the encoding thread works), with and
// without a stand-in for the rendering work, so the pipelined rate can be set beside the rate
// of each stage alone. Rendering proper is measured against the graphics device when one can
// be created.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "video/avi_recorder.h"
#include "video/planar_rgb.h"
#include "video/ut_video_encoder.h"
#include "video/video_file_writer.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFps = 25;

// A handful of busy pictures (moving gradients and rings), so that encoders have real work.
const std::vector<std::vector<uint8_t>>& Pictures() {
  static const std::vector<std::vector<uint8_t>> pictures = [] {
    std::vector<std::vector<uint8_t>> result(8, std::vector<uint8_t>(kWidth * kHeight * 4));
    for (size_t k = 0; k < result.size(); ++k)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t* p = &result[k][(y * kWidth + x) * 4];
          const double r = std::hypot(x - 320.0 - 20.0 * k, y - 240.0);
          p[0] = static_cast<uint8_t>(x + 8 * k);
          p[1] = static_cast<uint8_t>(y * 2 - 5 * k);
          p[2] = static_cast<uint8_t>(128 + 127 * std::sin(r / 9.0 + k));
          p[3] = 255;
        }
    return result;
  }();
  return pictures;
}

std::string OutputPath(const std::string& extension) {
  const auto dir = std::filesystem::temp_directory_path() / "ferrowane-bench";
  std::filesystem::create_directories(dir);
  return (dir / ("out" + extension)).string();
}

// Busy work standing in for rendering one frame, about `microseconds` long.
void Render(int microseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  while (std::chrono::steady_clock::now() < end) {
  }
}

void EncodeOnly(benchmark::State& state, const char* extension, const char* codec) {
  const auto& pictures = Pictures();
  video::VideoFileWriter writer;
  video::VideoFileSettings settings;
  settings.codec = codec;
  if (const Outcome opened = writer.Open(OutputPath(extension), kWidth, kHeight, kFps, settings);
      !opened) {
    state.SkipWithError(opened.Reason().c_str());
    return;
  }
  size_t k = 0;
  for (auto _ : state) {
    const Outcome written = writer.WriteFrame(pictures[k++ % pictures.size()].data(), kWidth * 4);
    if (!written) {
      state.SkipWithError(written.Reason().c_str());
      break;
    }
  }
  static_cast<void>(writer.Finish());
  state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// BGRA to planar GBR, one frame per iteration: swscale (range 0) or the byte split (range 1).
void ConvertToPlanarGbr(benchmark::State& state) {
  const auto& pictures = Pictures();
  std::vector<uint8_t> planes(static_cast<size_t>(kWidth) * kHeight * 3);
  uint8_t* data[3] = {planes.data(), planes.data() + kWidth * kHeight,
                      planes.data() + 2 * kWidth * kHeight};
  const int linesizes[3] = {kWidth, kWidth, kWidth};
  SwsContext* scaler =
      sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_GBRP,
                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  const int pitch[1] = {kWidth * 4};
  size_t k = 0;
  for (auto _ : state) {
    const uint8_t* bgra = pictures[k++ % pictures.size()].data();
    if (state.range(0) == 0) {
      sws_scale(scaler, &bgra, pitch, 0, kHeight, data, linesizes);
    } else {
      video::BgraToPlanarGbr(bgra, kWidth * 4, kWidth, kHeight, data, linesizes);
    }
    benchmark::DoNotOptimize(planes.data());
  }
  sws_freeContext(scaler);
}

// One frame to Ut Video from BGRA: Arg(0) our encoder, Arg(1) FFmpeg's after the byte split.
void UtVideoFrame(benchmark::State& state) {
  const auto& pictures = Pictures();
  size_t k = 0, bytes = 0;
  if (state.range(0) == 0) {
    video::UtVideoRgbEncoder encoder(kWidth, kHeight);
    std::vector<uint8_t> frame;
    for (auto _ : state) {
      encoder.Encode(pictures[k++ % pictures.size()].data(), kWidth * 4, &frame);
      bytes += frame.size();
    }
  } else {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_UTVIDEO);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (!context || !picture || !packet) {
      state.SkipWithError("no Ut Video encoder in FFmpeg");
      return;
    }
    context->width = picture->width = kWidth;
    context->height = picture->height = kHeight;
    context->pix_fmt = AV_PIX_FMT_GBRP;
    picture->format = AV_PIX_FMT_GBRP;
    context->time_base = AVRational{1, kFps};
    if (avcodec_open2(context, codec, nullptr) < 0 || av_frame_get_buffer(picture, 0) < 0) {
      state.SkipWithError("FFmpeg's Ut Video encoder did not open");
      return;
    }
    for (auto _ : state) {
      av_frame_make_writable(picture);
      video::BgraToPlanarGbr(pictures[k % pictures.size()].data(), kWidth * 4, kWidth, kHeight,
                             picture->data, picture->linesize);
      picture->pts = static_cast<int64_t>(k++);
      avcodec_send_frame(context, picture);
      while (avcodec_receive_packet(context, packet) == 0) {
        bytes += static_cast<size_t>(packet->size);
        av_packet_unref(packet);
      }
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&context);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / std::max<size_t>(k, 1);
}

void RenderOnly(benchmark::State& state) {
  for (auto _ : state) Render(static_cast<int>(state.range(0)));
  state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void Pipelined(benchmark::State& state, const char* extension, const char* codec) {
  const auto& pictures = Pictures();
  AviRecorder recorder;
  RecorderSettings settings;
  settings.codec = codec;
  if (!recorder.Open(OutputPath(extension).c_str(), kFps, kWidth, kHeight, settings)) {
    state.SkipWithError("recorder did not open");
    return;
  }
  size_t k = 0;
  for (auto _ : state) {
    Render(static_cast<int>(state.range(0)));
    recorder.WriteFrame(pictures[k++ % pictures.size()].data(), kWidth * 4);
  }
  recorder.Close();  // the queue drains inside the measured time's last frames
  state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(ConvertToPlanarGbr)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(UtVideoFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EncodeOnly, avi_default, ".avi", "")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(EncodeOnly, mp4_default, ".mp4", "")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(RenderOnly)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pipelined, avi_default, ".avi", "")
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Pipelined, mp4_default, ".mp4", "")
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
