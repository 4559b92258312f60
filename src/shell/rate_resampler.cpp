#include "shell/rate_resampler.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "video/audio_decoder.h"

namespace {

// The rate is handed to the filter as a number of output samples to add over this many: large,
// so the rate is followed to a few parts in a million rather than to the 1/1024 a buffer's
// length would allow. It is set again before every buffer, so it never runs out.
constexpr int kCompensationDistance = 1 << 24;
// Fractions of a frame in which the position is read back.
constexpr int64_t kPositionSteps = 1 << 20;

}  // namespace

RateResampler::RateResampler() { Reset(0); }

RateResampler::~RateResampler() { swr_free(&context_); }

void RateResampler::Reset(int64_t position) {
  swr_free(&context_);
  nextInput_ = position;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&context_, &stereo, AV_SAMPLE_FMT_FLT, kSoundRate, &stereo,
                          AV_SAMPLE_FMT_FLT, kSoundRate, 0, nullptr) < 0) {
    swr_free(&context_);
    return;
  }
  // Equal rates would otherwise copy samples straight through, and switching the filter on at
  // the first rate change would shift the music by the filter's delay.
  av_opt_set_int(context_, "flags", SWR_FLAG_RESAMPLE, 0);
  if (swr_init(context_) < 0) swr_free(&context_);
}

void RateResampler::SetRate(double rate) {
  if (!context_ || !std::isfinite(rate)) return;
  const int delta = static_cast<int>(std::lround((1.0 - rate) * kCompensationDistance));
  swr_set_compensation(context_, delta, kCompensationDistance);
}

int RateResampler::Convert(const float* in, int inFrames, float* out, int outFrames) {
  nextInput_ += inFrames;
  if (!context_) {
    std::memset(out, 0, static_cast<size_t>(outFrames) * kSoundChannels * sizeof(float));
    return outFrames;
  }
  const uint8_t* input = reinterpret_cast<const uint8_t*>(in);
  uint8_t* output = reinterpret_cast<uint8_t*>(out);
  const int written = swr_convert(context_, &output, outFrames, &input, inFrames);
  return written < 0 ? 0 : written;
}

double RateResampler::Position() const {
  if (!context_) return static_cast<double>(nextInput_);
  const int64_t delay = swr_get_delay(context_, static_cast<int64_t>(kSoundRate) * kPositionSteps);
  return static_cast<double>(nextInput_) - static_cast<double>(delay) / kPositionSteps;
}
