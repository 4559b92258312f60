#include "video/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

AudioDecoder::~AudioDecoder() { Close(); }

void AudioDecoder::Close() {
  swr_free(&resampler_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  streamIndex_ = -1;
  flushingDecoder_ = false;
  finished_ = false;
}

Outcome AudioDecoder::Open(const std::string& fileName, int rate) {
  Close();
  fileName_ = fileName;
  rate_ = rate;
  auto fail = [&](const std::string& cause) {
    Close();
    return Outcome::Failure(cause);
  };
  int result = avformat_open_input(&format_, fileName.c_str(), nullptr, nullptr);
  if (result < 0) return fail(ErrorText(result));
  result = avformat_find_stream_info(format_, nullptr);
  if (result < 0) return fail(ErrorText(result));
  const AVCodec* decoder = nullptr;
  streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (streamIndex_ < 0 || !decoder) return fail("no audio stream");
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_) return fail("out of memory");
  result = avcodec_parameters_to_context(codec_, format_->streams[streamIndex_]->codecpar);
  if (result < 0) return fail(ErrorText(result));
  result = avcodec_open2(codec_, decoder, nullptr);
  if (result < 0) return fail(ErrorText(result));
  if (codec_->sample_rate <= 0) return fail("unknown sample rate");

  AVChannelLayout inputLayout;
  if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec_->ch_layout.nb_channels <= 0) {
    av_channel_layout_default(&inputLayout, codec_->ch_layout.nb_channels > 0
                                                ? codec_->ch_layout.nb_channels
                                                : 2);
  } else {
    av_channel_layout_copy(&inputLayout, &codec_->ch_layout);
  }
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  result = swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_FLT, rate_, &inputLayout,
                               codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
  bool mono = inputLayout.nb_channels == 1;
  av_channel_layout_uninit(&inputLayout);
  if (result < 0 || !resampler_) return fail("cannot resample");
  // A mono recording plays at full level on both sides, not as a centre channel lowered by
  // 3 dB as the resampler's default mix would have it.
  if (mono) {
    const double both[2] = {1.0, 1.0};
    swr_set_matrix(resampler_, both, 1);
  }
  result = swr_init(resampler_);
  if (result < 0) return fail(ErrorText(result));
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !packet_) return fail("out of memory");
  return {};
}

bool AudioDecoder::Convert(const AVFrame* frame, std::vector<float>& out) {
  int capacity = swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
  if (capacity <= 0) return false;
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(capacity) * kSoundChannels);
  uint8_t* destination = reinterpret_cast<uint8_t*>(out.data() + start);
  int produced = swr_convert(resampler_, &destination, capacity,
                             frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                             frame ? frame->nb_samples : 0);
  if (produced < 0) produced = 0;
  out.resize(start + static_cast<size_t>(produced) * kSoundChannels);
  return produced > 0;
}

bool AudioDecoder::Drain(std::vector<float>& out) {
  // The resampler keeps a few input samples for its filter; flush them once at the end.
  finished_ = true;
  return Convert(nullptr, out);
}

bool AudioDecoder::Decode(std::vector<float>& out) {
  if (!format_ || finished_) return false;
  for (;;) {
    int result = avcodec_receive_frame(codec_, frame_);
    if (result == 0) {
      bool converted = Convert(frame_, out);
      av_frame_unref(frame_);
      if (converted) return true;
      continue;
    }
    if (result == AVERROR_EOF) return Drain(out);
    if (result != AVERROR(EAGAIN)) return Drain(out);
    if (flushingDecoder_) return Drain(out);

    result = av_read_frame(format_, packet_);
    if (result < 0) {
      // End of file (or a read error, treated the same): let the decoder give what it holds.
      flushingDecoder_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index == streamIndex_) {
      result = avcodec_send_packet(codec_, packet_);
      // A damaged packet is skipped; the decoder carries on with the next one.
      (void)result;
    }
    av_packet_unref(packet_);
  }
}

bool AudioDecoder::Rewind() {
  // Reopening is the one way back to the start that works for every container, including
  // streams that cannot seek.
  std::string name = fileName_;
  return Open(name, rate_).Ok();
}
