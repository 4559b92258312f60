#include "video/video_file_writer.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "common/outcome.h"
#include "video/audio_decoder.h"
#include "video/media_error.h"
#include "video/media_log.h"
#include "video/planar_rgb.h"
#include "video/ut_video_encoder.h"

namespace video {
namespace {

std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool IsLossy(const AVCodec* codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
  return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSY);
}

bool Supports(const AVCodec* codec, AVPixelFormat format) {
  if (!codec->pix_fmts) return false;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == format) return true;
  return false;
}

bool IsYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
         descriptor->nb_components >= 3;
}

bool IsFullRangeFormat(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P;
}

// Lossy codecs get 4:2:0, the sampling every player decodes, in the limited range players and
// browsers assume (Motion JPEG keeps its own full-range convention). Lossless ones get RGB
// without alpha (the back buffer's alpha is not part of the picture) in a layout the conversion
// from BGRA only reorders, so every colour byte reaches the encoder unchanged: planar GBR
// first, as Ut Video and FFV1 store it, then packed RGB.
AVPixelFormat ChoosePixelFormat(const AVCodec* codec) {
  if (!codec->pix_fmts) return AV_PIX_FMT_BGRA;
  if (IsLossy(codec)) {
    const bool motionJpeg = std::strcmp(codec->name, "mjpeg") == 0;
    if (motionJpeg && Supports(codec, AV_PIX_FMT_YUVJ420P)) return AV_PIX_FMT_YUVJ420P;
    if (Supports(codec, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
    if (Supports(codec, AV_PIX_FMT_YUVJ420P)) return AV_PIX_FMT_YUVJ420P;
  } else {
    for (AVPixelFormat rgb : {AV_PIX_FMT_GBRP, AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR24,
                              AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA})
      if (Supports(codec, rgb)) return rgb;
  }
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGRA, 0, nullptr);
}

// The colour description of YUV pictures made from our RGB frames, which the conversion
// follows (OpenConversion): BT.601 below 720 lines and BT.709 from 720 up, as players assume
// for pictures without one; limited range, except in the full-range ("J") formats.
void DescribeColour(AVCodecContext* context) {
  if (!IsYuv(context->pix_fmt)) return;
  if (IsFullRangeFormat(context->pix_fmt)) {
    context->color_range = AVCOL_RANGE_JPEG;
    context->colorspace = AVCOL_SPC_BT470BG;
    return;
  }
  const bool highDefinition = context->height >= 720;
  context->color_range = AVCOL_RANGE_MPEG;
  context->colorspace = highDefinition ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  context->color_primaries = highDefinition ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
  context->color_trc = highDefinition ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
}

bool HasCrf(const AVCodecContext* context) {
  return av_opt_find(context->priv_data, "crf", nullptr, 0, 0) != nullptr;
}

bool IsX264(const std::string& name) { return name == "libx264" || name == "libx264rgb"; }

// Rate factors the libraries take where FFmpeg's option table does not say (x264 and x265
// clamp anything above 51 without a word).
struct CrfRange {
  const char* encoder;
  int lowest, highest;
};
constexpr CrfRange kCrfRanges[] = {{"libx264", 0, 51}, {"libx264rgb", 0, 51}, {"libx265", 0, 51}};

constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};

void CrfRangeOf(const AVCodecContext* context, int* lowest, int* highest) {
  for (const CrfRange& range : kCrfRanges) {
    if (std::strcmp(context->codec->name, range.encoder) == 0) {
      *lowest = range.lowest;
      *highest = range.highest;
      return;
    }
  }
  const AVOption* option = av_opt_find(context->priv_data, "crf", nullptr, 0, 0);
  *lowest = std::max(0, static_cast<int>(std::ceil(option->min)));
  *highest = static_cast<int>(std::min(option->max, 1000.0));
}

std::string PixelFormatsOf(const AVCodec* codec) {
  std::string list;
  for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) {
    if (const char* name = av_get_pix_fmt_name(*f)) list += (list.empty() ? "" : ", ") + std::string(name);
  }
  return list;
}

// Quality settings for the encoders we pick ourselves or that users commonly name; other
// encoders run with their own defaults.
void Tune(AVCodecContext* context, const AVCodec* codec) {
  const std::string name = codec->name;
  if (name == "mjpeg" || name == "mpeg4" || name == "msmpeg4" || name == "msmpeg4v2" ||
      name == "libxvid") {
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = FF_QP2LAMBDA * 2;
  }
  // FFV1 otherwise carries its statistics from frame to frame: editors could not seek.
  if (name == "ffv1") context->gop_size = 1;
  if (IsX264(name)) {
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set_int(context->priv_data, "crf", kDefaultCrf, 0);
  }
  // Constant quality at libvpx's usual rate factor; "good" at speed 4 with row threads renders
  // at a pace comparable to x264's veryfast instead of many times slower.
  if (name == "libvpx-vp9") {
    av_opt_set_int(context->priv_data, "crf", kDefaultVp9Crf, 0);
    av_opt_set(context->priv_data, "deadline", "good", 0);
    av_opt_set_int(context->priv_data, "cpu-used", 4, 0);
    av_opt_set_int(context->priv_data, "row-mt", 1, 0);
  }
}

constexpr const char* kNoContainer =
    "no container for the file's extension (use .avi, .mkv, .mp4, .mov or .webm)";

// The user's --pix-fmt, --preset, --crf and --bitrate on an encoder tuned by Tune; fails when
// one is outside what the encoder takes.
Outcome ApplySettings(AVCodecContext* context, const AVCodec* codec,
                      const VideoFileSettings& settings) {
  const std::string name = codec->name;
  if (!settings.preset.empty()) {
    if (!av_opt_find(context->priv_data, "preset", nullptr, 0, 0)) {
      return Outcome::Failure("the " + name + " encoder has no preset (--preset)");
    }
    bool known = !IsX264(name);
    for (const char* preset : kX264Presets) known = known || settings.preset == preset;
    if (!known || av_opt_set(context->priv_data, "preset", settings.preset.c_str(), 0) < 0) {
      std::string list;
      if (IsX264(name))
        for (const char* preset : kX264Presets) list += (list.empty() ? "" : ", ") + std::string(preset);
      return Outcome::Failure("the " + name + " encoder has no preset " + settings.preset +
                              (list.empty() ? "" : " (it has " + list + ")"));
    }
  }
  if (settings.crf >= 0) {
    if (!HasCrf(context)) {
      return Outcome::Failure("the " + name + " encoder has no constant rate factor (--crf)");
    }
    int lowest = 0, highest = 0;
    CrfRangeOf(context, &lowest, &highest);
    if (settings.crf < lowest || settings.crf > highest ||
        av_opt_set_int(context->priv_data, "crf", settings.crf, 0) < 0) {
      return Outcome::Failure("--crf " + std::to_string(settings.crf) +
                              " is outside the range of " + name + " (" + std::to_string(lowest) +
                              " to " + std::to_string(highest) + ")");
    }
  }
  if (settings.bitrate > 0) {
    if (!IsLossy(codec)) {
      return Outcome::Failure("the " + name +
                              " encoder is lossless and takes no bit rate (--bitrate)");
    }
    if (settings.crf >= 0 && IsX264(name)) {
      // A rate factor capped by the bit rate: x264 follows the rate factor until the buffer
      // of two seconds' worth of bits would overflow.
      context->rc_max_rate = settings.bitrate;
      context->rc_buffer_size = static_cast<int>(std::min<int64_t>(2 * settings.bitrate, INT32_MAX));
    } else {
      // An average bit rate instead of our rate factor; VP9 given both takes the bit rate as
      // the ceiling of its constrained quality.
      context->bit_rate = settings.bitrate;
      if (settings.crf < 0 && HasCrf(context)) av_opt_set_int(context->priv_data, "crf", -1, 0);
    }
  }
  return {};
}

// The pixel format the encoder gets: the user's, when the encoder takes it, else our choice.
Outcome ChooseEncoderPixelFormat(const AVCodec* codec, const std::string& requested,
                                 AVPixelFormat* format) {
  if (requested.empty()) {
    *format = ChoosePixelFormat(codec);
    return {};
  }
  *format = av_get_pix_fmt(requested.c_str());
  if (*format == AV_PIX_FMT_NONE) {
    return Outcome::Failure("no pixel format named " + requested + " (--pix-fmt)");
  }
  if (codec->pix_fmts && !Supports(codec, *format)) {
    return Outcome::Failure("the " + std::string(codec->name) + " encoder takes no " + requested +
                            " pictures (it takes " + PixelFormatsOf(codec) + ")");
  }
  return {};
}

// Opus only takes 48 kHz and a few lower rates; every other encoder ours.
int AudioRateFor(const AVCodec* encoder) {
  if (!encoder->supported_samplerates) return kSoundRate;
  int chosen = 0;
  for (const int* rate = encoder->supported_samplerates; *rate; ++rate) {
    if (*rate == kSoundRate) return kSoundRate;
    if (*rate == 48000 || !chosen) chosen = *rate;
  }
  return chosen;
}

const char* AudioCodecFor(const AVOutputFormat* container) {
  const std::string name = container->name;
  // PCM where players expect it; FLAC in Matroska (lossless and, unlike AAC, without the
  // encoder delay that Matroska cannot trim); Opus in WebM, the one audio codec besides Vorbis
  // that browsers take there; AAC in MP4, whose edit list trims that delay.
  if (name == "avi" || name == "mov" || name == "wav") return "pcm_s16le";
  if (name == "matroska") return "flac";
  if (name == "webm") return "libopus";
  return "aac";
}

// MP4 and QuickTime files carry their index at the front, written when the file is finished,
// so that a browser or phone plays them while they download.
bool IndexAtFront(const AVOutputFormat* container) {
  const std::string name = container->name;
  return name == "mp4" || name == "mov";
}

}  // namespace

std::string DefaultVideoCodec(const std::string& path) {
  const std::string extension = Extension(path);
  if (extension == "avi") return "utvideo";
  // FFV1 is Matroska's own lossless codec; Ut Video would go in only through the VfW mapping.
  if (extension == "mkv") return "ffv1";
  if (extension == "webm") return "libvpx-vp9";
  if (avcodec_find_encoder_by_name("libx264")) return "libx264";
  return "mpeg4";
}

struct VideoFileWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  std::unique_ptr<UtVideoRgbEncoder> utVideo;  // our encoder, in place of `video`
  std::vector<uint8_t> encoded;                // its last frame
  std::unique_ptr<AudioDecoder> music;
  std::vector<float> musicSamples;  // decoded, interleaved stereo, not yet encoded
  bool musicEnded = false;
  int64_t musicSkip = 0;     // samples at the music's start still to be left out
  int64_t audioSamples = 0;  // samples handed to the audio encoder
  int audioFrameSize = 1024;
  int audioRate = kSoundRate;  // samples per second of the sound track
  int width = 0, height = 0, fps = 0;
  int64_t frames = 0;
  bool headerWritten = false;
  bool failed = false;
  std::string codecName;
  std::string audioNote;

  ~State() {
    // Whatever was written stays a readable file, even after a failed write.
    if (format && headerWritten) av_write_trailer(format);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&picture);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
    avformat_free_context(format);
  }

  // Marks the file failed (every later write refuses) and says why.
  Outcome Fail(std::string reason) {
    failed = true;
    return Outcome::Failure(std::move(reason));
  }

  Outcome OpenUtVideo(const VideoFileSettings& settings);
  // The video stream for encoded frames copied from a stream `source` describes.
  Outcome OpenCopy(const AVCodecParameters& source);
  Outcome OpenVideoEncoder(const VideoFileSettings& settings);
  // The frame for the encoder and, for formats other than planar GBR, the conversion to it.
  Outcome OpenConversion();

  // Sends the frame our own encoder made to the muxer, as frame `frames`.
  Outcome WriteEncoded() { return WritePacket(encoded.data(), encoded.size(), true); }

  // Sends one encoded frame to the muxer, as frame `frames`.
  Outcome WritePacket(const uint8_t* data, size_t size, bool key) {
    av_packet_unref(packet);
    int result = av_new_packet(packet, static_cast<int>(size));
    if (result < 0) return Fail("out of memory");
    std::memcpy(packet->data, data, size);
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = frames;
    packet->duration = 1;
    av_packet_rescale_ts(packet, AVRational{1, fps}, videoStream->time_base);
    packet->stream_index = videoStream->index;
    result = av_interleaved_write_frame(format, packet);
    if (result < 0) return Fail("video: " + MediaErrorText(result));
    return {};
  }

  // Tells an FFmpeg encoder, if there is one, that no frame follows and sends what it still
  // holds to the muxer.
  int DrainToEnd(AVCodecContext* codec, AVStream* stream) {
    if (!codec) return 0;
    const int result = avcodec_send_frame(codec, nullptr);
    return result < 0 ? result : Drain(codec, stream);
  }

  // Sends everything the encoder has ready to the muxer.
  int Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      int result = avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
      if (result < 0) return result;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format, packet);
      if (result < 0) return result;
    }
  }

  Outcome OpenAudio(const std::string& musicFile) {
    const char* codecName = AudioCodecFor(format->oformat);
    const AVCodec* encoder = avcodec_find_encoder_by_name(codecName);
    if (!encoder || avformat_query_codec(format->oformat, encoder->id, FF_COMPLIANCE_NORMAL) != 1) {
      audioNote = std::string("the ") + format->oformat->name + " container takes no " + codecName +
                  " audio";
      return {};
    }
    audioRate = AudioRateFor(encoder);
    music = std::make_unique<AudioDecoder>();
    if (const Outcome opened = music->Open(musicFile, audioRate); !opened) {
      audioNote = musicFile + ": " + opened.Reason();
      music.reset();
      return {};
    }
    audio = avcodec_alloc_context3(encoder);
    if (!audio) return Fail("out of memory");
    audio->sample_rate = audioRate;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio->ch_layout, &stereo);
    audio->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (audio->sample_fmt != AV_SAMPLE_FMT_S16 && audio->sample_fmt != AV_SAMPLE_FMT_FLTP &&
        audio->sample_fmt != AV_SAMPLE_FMT_FLT)
      return Fail(std::string("audio encoder ") + codecName + " wants an unusual format");
    audio->time_base = AVRational{1, audioRate};
    if (encoder->id == AV_CODEC_ID_AAC) audio->bit_rate = 192000;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(audio, encoder, nullptr);
    if (result < 0)
      return Fail(std::string("audio encoder ") + codecName + ": " + MediaErrorText(result));
    audioStream = avformat_new_stream(format, nullptr);
    if (!audioStream) return Fail("out of memory");
    audioStream->time_base = audio->time_base;
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    audioFrameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    sound = av_frame_alloc();
    if (!sound) return Fail("out of memory");
    return {};
  }

  // Encodes music until `endSample` samples have gone to the encoder, or the music ends.
  Outcome WriteAudioUntil(int64_t endSample, bool final) {
    if (!audio) return {};
    // A file that starts later in the performance starts its music there, to the sample.
    while (musicSkip > 0 && !musicEnded) {
      if (musicSamples.empty() && !music->Decode(musicSamples)) {
        musicEnded = true;
        break;
      }
      const int64_t dropped = std::min<int64_t>(musicSkip, musicSamples.size() / 2);
      musicSamples.erase(musicSamples.begin(), musicSamples.begin() + dropped * 2);
      musicSkip -= dropped;
    }
    while (audioSamples < endSample) {
      while (!musicEnded && static_cast<int64_t>(musicSamples.size() / 2) < audioFrameSize) {
        if (!music->Decode(musicSamples)) musicEnded = true;
      }
      int64_t count =
          std::min<int64_t>(audioFrameSize, static_cast<int64_t>(musicSamples.size() / 2));
      count = std::min(count, endSample - audioSamples);
      // A short frame is only allowed as the last one.
      if (count <= 0 || (count < audioFrameSize && !final && !musicEnded &&
                         !(audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
        break;
      av_frame_unref(sound);
      sound->nb_samples = static_cast<int>(count);
      sound->format = audio->sample_fmt;
      sound->sample_rate = audio->sample_rate;
      av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
      int result = av_frame_get_buffer(sound, 0);
      if (result < 0) return Fail("out of memory");
      const float* in = musicSamples.data();
      for (int64_t i = 0; i < count; ++i) {
        for (int channel = 0; channel < 2; ++channel) {
          const float value = in[i * 2 + channel];
          switch (audio->sample_fmt) {
            case AV_SAMPLE_FMT_S16:
              reinterpret_cast<int16_t*>(sound->data[0])[i * 2 + channel] =
                  static_cast<int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
              break;
            case AV_SAMPLE_FMT_FLT:
              reinterpret_cast<float*>(sound->data[0])[i * 2 + channel] = value;
              break;
            default:
              reinterpret_cast<float*>(sound->data[channel])[i] = value;
              break;
          }
        }
      }
      musicSamples.erase(musicSamples.begin(), musicSamples.begin() + count * 2);
      sound->pts = audioSamples;
      audioSamples += count;
      result = avcodec_send_frame(audio, sound);
      if (result >= 0) result = Drain(audio, audioStream);
      if (result < 0) return Fail("audio: " + MediaErrorText(result));
      if (count < audioFrameSize) break;
    }
    return {};
  }
};

VideoFileWriter::VideoFileWriter() = default;
VideoFileWriter::~VideoFileWriter() = default;

Outcome VideoFileWriter::Open(const std::string& path, int width, int height, int fps,
                              const VideoFileSettings& settings) {
  return OpenFile(path, width, height, fps, settings, nullptr);
}

Outcome VideoFileWriter::OpenCopy(const std::string& path, const AVCodecParameters& video, int fps,
                                  const VideoFileSettings& settings) {
  return OpenFile(path, video.width, video.height, fps, settings, &video);
}

Outcome VideoFileWriter::OpenFile(const std::string& path, int width, int height, int fps,
                                  const VideoFileSettings& settings,
                                  const AVCodecParameters* copy) {
  state_.reset();
  RouteMediaLog();
  auto state = std::make_unique<State>();
  auto fail = [](std::string reason) { return Outcome::Failure(std::move(reason)); };
  if (width <= 0 || height <= 0) return fail("no picture size");
  if (fps <= 0) return fail("frame rate must be at least 1");
  state->width = width;
  state->height = height;
  state->fps = fps;

  int result = avformat_alloc_output_context2(&state->format, nullptr, nullptr, path.c_str());
  if (result < 0 || !state->format) return fail(kNoContainer);

  Outcome opened;
  if (copy) {
    opened = state->OpenCopy(*copy);
  } else {
    state->codecName = settings.codec.empty() ? DefaultVideoCodec(path) : settings.codec;
    opened = state->codecName == "utvideo" ? state->OpenUtVideo(settings)
                                           : state->OpenVideoEncoder(settings);
  }
  if (!opened) return opened;
  if (!settings.musicFile.empty()) {
    if (Outcome audio = state->OpenAudio(settings.musicFile); !audio) return audio;
  }
  if (settings.musicStartFrame > 0) {
    state->musicSkip =
        (settings.musicStartFrame * kSoundRate * 2 + fps) / (2 * static_cast<int64_t>(fps));
  }

  if (!(state->format->oformat->flags & AVFMT_NOFILE)) {
    result = avio_open(&state->format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (result < 0) return fail("cannot create the file: " + MediaErrorText(result));
  }
  AVDictionary* muxerOptions = nullptr;
  if (IndexAtFront(state->format->oformat)) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
  result = avformat_write_header(state->format, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (result < 0) return fail("cannot write the header: " + MediaErrorText(result));
  state->headerWritten = true;
  state->packet = av_packet_alloc();
  if (!state->packet) return fail("out of memory");
  if (!copy && !state->utVideo) {
    if (Outcome conversion = state->OpenConversion(); !conversion) return conversion;
  }
  state_ = std::move(state);
  return {};
}

Outcome VideoFileWriter::State::OpenUtVideo(const VideoFileSettings& settings) {
  if (avformat_query_codec(format->oformat, AV_CODEC_ID_UTVIDEO, FF_COMPLIANCE_NORMAL) == 0)
    return Fail(std::string("the ") + format->oformat->name +
                " container cannot hold utvideo video");
  if (settings.crf >= 0) return Fail("the utvideo encoder has no constant rate factor (--crf)");
  if (!settings.preset.empty()) return Fail("the utvideo encoder has no preset (--preset)");
  if (settings.bitrate > 0)
    return Fail("the utvideo encoder is lossless and takes no bit rate (--bitrate)");
  if (!settings.pixelFormat.empty() && settings.pixelFormat != "gbrp")
    return Fail("the utvideo encoder takes no " + settings.pixelFormat +
                " pictures (it takes gbrp)");
  utVideo = std::make_unique<UtVideoRgbEncoder>(width, height);
  // The recorder encodes beside the rendering, whose rasteriser threads fill every core. A
  // rasteriser thread that the encoder displaces holds up the whole pass it is drawing, so the
  // encoder gives its core back after every step instead of at the end of its time slice.
  utVideo->SetPause([] { sched_yield(); });
  videoStream = avformat_new_stream(format, nullptr);
  if (!videoStream) return Fail("out of memory");
  videoStream->time_base = AVRational{1, fps};
  videoStream->avg_frame_rate = AVRational{fps, 1};
  AVCodecParameters* parameters = videoStream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_UTVIDEO;
  parameters->codec_tag = MKTAG('U', 'L', 'R', 'G');
  parameters->format = AV_PIX_FMT_GBRP;
  parameters->width = width;
  parameters->height = height;
  parameters->bits_per_coded_sample = 24;
  parameters->sample_aspect_ratio = AVRational{1, 1};
  const auto extradata = utVideo->Extradata();
  parameters->extradata =
      static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata) return Fail("out of memory");
  std::memcpy(parameters->extradata, extradata.data(), extradata.size());
  parameters->extradata_size = static_cast<int>(extradata.size());
  return {};
}

Outcome VideoFileWriter::State::OpenCopy(const AVCodecParameters& source) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(source.codec_id);
  codecName = descriptor ? descriptor->name : "unknown";
  if (avformat_query_codec(format->oformat, source.codec_id, FF_COMPLIANCE_NORMAL) == 0)
    return Fail(std::string("the ") + format->oformat->name + " container cannot hold " +
                codecName + " video");
  videoStream = avformat_new_stream(format, nullptr);
  if (!videoStream) return Fail("out of memory");
  videoStream->time_base = AVRational{1, fps};
  videoStream->avg_frame_rate = AVRational{fps, 1};
  if (avcodec_parameters_copy(videoStream->codecpar, &source) < 0) return Fail("out of memory");
  // The tag is the source container's, and the bit rate its reader's estimate of that file: the
  // muxer picks its own tag, and the file states its rate as an encoder's would.
  videoStream->codecpar->codec_tag = 0;
  videoStream->codecpar->bit_rate = 0;
  if (source.codec_id == AV_CODEC_ID_UTVIDEO && std::strcmp(format->oformat->name, "avi") == 0)
    videoStream->codecpar->codec_tag = MKTAG('U', 'L', 'R', 'G');
  return {};
}

Outcome VideoFileWriter::State::OpenVideoEncoder(const VideoFileSettings& settings) {
  auto fail = [&](std::string reason) { return Fail(std::move(reason)); };
  const AVCodec* encoder = avcodec_find_encoder_by_name(codecName.c_str());
  if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO)
    return fail("no video encoder named " + codecName);
  if (avformat_query_codec(format->oformat, encoder->id, FF_COMPLIANCE_NORMAL) == 0)
    return fail(std::string("the ") + format->oformat->name + " container cannot hold " +
                codecName + " video");

  video = avcodec_alloc_context3(encoder);
  if (!video) return fail("out of memory");
  video->width = width;
  video->height = height;
  video->time_base = AVRational{1, fps};
  video->framerate = AVRational{fps, 1};
  video->sample_aspect_ratio = AVRational{1, 1};
  if (Outcome chosen = ChooseEncoderPixelFormat(encoder, settings.pixelFormat, &video->pix_fmt);
      !chosen)
    return fail(chosen.Reason());
  DescribeColour(video);
  if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Tune(video, encoder);
  if (Outcome applied = ApplySettings(video, encoder, settings); !applied)
    return fail(applied.Reason());
  const int result = avcodec_open2(video, encoder, nullptr);
  if (result < 0) return fail("video encoder " + codecName + ": " + MediaErrorText(result));

  videoStream = avformat_new_stream(format, nullptr);
  if (!videoStream) return fail("out of memory");
  videoStream->time_base = video->time_base;
  videoStream->avg_frame_rate = video->framerate;
  avcodec_parameters_from_context(videoStream->codecpar, video);
  return {};
}

Outcome VideoFileWriter::State::OpenConversion() {
  picture = av_frame_alloc();
  if (!picture) return Fail("out of memory");
  picture->format = video->pix_fmt;
  picture->width = width;
  picture->height = height;
  picture->color_range = video->color_range;
  picture->colorspace = video->colorspace;
  picture->color_primaries = video->color_primaries;
  picture->color_trc = video->color_trc;
  if (av_frame_get_buffer(picture, 0) < 0) return Fail("out of memory");
  // Planar GBR only needs the bytes moved, which BgraToPlanarGbr does in one pass; swscale
  // converts every other format.
  if (video->pix_fmt == AV_PIX_FMT_GBRP) return {};
  // The full-range ("J") formats are plain YUV in memory; swscale wants the plain format with
  // the range set below, and warns of a deprecated format otherwise.
  AVPixelFormat target = video->pix_fmt;
  if (target == AV_PIX_FMT_YUVJ420P) target = AV_PIX_FMT_YUV420P;
  if (target == AV_PIX_FMT_YUVJ422P) target = AV_PIX_FMT_YUV422P;
  if (target == AV_PIX_FMT_YUVJ444P) target = AV_PIX_FMT_YUV444P;
  scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, target,
                          SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!scaler) return Fail("no conversion to the encoder's pixel format");
  if (IsYuv(video->pix_fmt)) {
    // The matrix and range the colour description states; the frames are full-range RGB.
    const int* rgb = sws_getCoefficients(SWS_CS_DEFAULT);
    const int* yuv = sws_getCoefficients(video->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709
                                                                              : SWS_CS_ITU601);
    const int fullRange = video->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler, rgb, 1, yuv, fullRange, 0, 1 << 16, 1 << 16);
  }
  return {};
}

Outcome VideoFileWriter::WriteEncodedFrame(const uint8_t* data, size_t size, bool key) {
  if (!state_ || state_->failed || state_->video || state_->utVideo)
    return Outcome::Failure("the file is not open for encoded frames");
  State& s = *state_;
  if (Outcome written = s.WritePacket(data, size, key); !written) return written;
  ++s.frames;
  return s.WriteAudioUntil(s.frames * s.audioRate / s.fps, false);
}

Outcome VideoFileWriter::WriteFrame(const uint8_t* bgra, int pitch) {
  if (!state_ || state_->failed) return Outcome::Failure("the file is not open");
  State& s = *state_;
  if (s.utVideo) {
    s.utVideo->Encode(bgra, pitch, &s.encoded);
    if (Outcome written = s.WriteEncoded(); !written) return written;
    ++s.frames;
    return s.WriteAudioUntil(s.frames * s.audioRate / s.fps, false);
  }
  int result = av_frame_make_writable(s.picture);
  if (result < 0) return s.Fail("out of memory");
  if (s.scaler) {
    const uint8_t* planes[1] = {bgra};
    const int pitches[1] = {pitch};
    sws_scale(s.scaler, planes, pitches, 0, s.height, s.picture->data, s.picture->linesize);
  } else {
    BgraToPlanarGbr(bgra, pitch, s.width, s.height, s.picture->data, s.picture->linesize);
  }
  s.picture->pts = s.frames;
  s.picture->pict_type = AV_PICTURE_TYPE_NONE;
  result = avcodec_send_frame(s.video, s.picture);
  if (result >= 0) result = s.Drain(s.video, s.videoStream);
  if (result < 0) return s.Fail("video: " + MediaErrorText(result));
  ++s.frames;
  // Keep the music level with the pictures, so the muxer can interleave as it goes.
  return s.WriteAudioUntil(s.frames * s.audioRate / s.fps, false);
}

Outcome VideoFileWriter::Finish() {
  if (!state_) return {};
  std::unique_ptr<State> state = std::move(state_);
  State& s = *state;
  if (s.failed) return Outcome::Failure("an earlier write failed");
  if (Outcome music = s.WriteAudioUntil(s.frames * s.audioRate / s.fps, true); !music) return music;
  int result = s.DrainToEnd(s.video, s.videoStream);
  if (result < 0) return s.Fail("video: " + MediaErrorText(result));
  result = s.DrainToEnd(s.audio, s.audioStream);
  if (result < 0) return s.Fail("audio: " + MediaErrorText(result));
  s.headerWritten = false;
  result = av_write_trailer(s.format);
  if (result < 0) return s.Fail("cannot finish the file: " + MediaErrorText(result));
  if (!(s.format->oformat->flags & AVFMT_NOFILE)) {
    result = avio_closep(&s.format->pb);
    if (result < 0) return s.Fail("cannot close the file: " + MediaErrorText(result));
  }
  return {};
}

Outcome CheckVideoFileSettings(const std::string& path, const VideoFileSettings& settings) {
  RouteMediaLog();
  VideoFileWriter::State state;
  // Any size: what is checked does not depend on it.
  state.width = 640;
  state.height = 480;
  state.fps = 25;
  const int result = avformat_alloc_output_context2(&state.format, nullptr, nullptr, path.c_str());
  if (result < 0 || !state.format) return Outcome::Failure(kNoContainer);
  state.codecName = settings.codec.empty() ? DefaultVideoCodec(path) : settings.codec;
  if (state.codecName == "utvideo") return state.OpenUtVideo(settings);
  return state.OpenVideoEncoder(settings);
}

bool VideoFileWriter::IsOpen() const { return state_ != nullptr; }
int64_t VideoFileWriter::FramesWritten() const { return state_ ? state_->frames : 0; }
bool VideoFileWriter::HasAudio() const { return state_ && state_->audio; }
const std::string& VideoFileWriter::VideoCodec() const {
  static const std::string none;
  return state_ ? state_->codecName : none;
}
const std::string& VideoFileWriter::AudioNote() const {
  static const std::string none;
  return state_ ? state_->audioNote : none;
}

}  // namespace video
