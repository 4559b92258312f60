/*
 * Reads back media the tests produced, through libavformat and libavcodec and, for stream
 * properties, the ffprobe tool. ProbeFile lists the video and audio streams with header facts and
 * a count of non-empty packets. DecodeStream is the shared open, decode and flush loop, and
 * DecodeAudio and DecodeVideo feed their own per-frame callbacks into it. DecodeAudio mixes down
 * to mono floats, DecodeVideo copies 8-bit RGB formats into packed RGB, and WriteWav writes mono
 * floats back out as a file. WithoutMediaLibraryLines and ProbeStreamEntries work on text: a
 * player log and ffprobe's output.
 */
#include "support/media_probe.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

ProbedFile ProbeFile(const std::string& path) {
  ProbedFile result;
  AVFormatContext* format = nullptr;
  // When opening or reading stream info fails, the result keeps opened false and lists no streams.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return result;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    return result;
  }
  result.opened = true;
  // Maps a container stream index to its entry in result; streams of other kinds stay null so
  // their packets are not counted.
  std::vector<ProbedStream*> byIndex(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    ProbedStream probed;
    probed.codec = avcodec_get_name(stream->codecpar->codec_id);
    // nb_frames is 0 when the container states no count.
    probed.headerFrames = static_cast<long>(stream->nb_frames);
    if (stream->start_time != AV_NOPTS_VALUE)
      probed.startSeconds = stream->start_time * av_q2d(stream->time_base);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      probed.rateNumerator = stream->avg_frame_rate.num;
      probed.rateDenominator = stream->avg_frame_rate.den;
      result.video.push_back(probed);
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      probed.sampleRate = stream->codecpar->sample_rate;
      probed.channels = stream->codecpar->ch_layout.nb_channels;
      result.audio.push_back(probed);
    }
  }
  // Count packets per kind (pointers are taken once the vectors stopped growing).
  size_t v = 0, a = 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const auto type = format->streams[i]->codecpar->codec_type;
    // Pointers are taken only after every push_back above, since a reallocating push_back would
    // leave earlier pointers dangling; v and a follow the same stream order as the first loop.
    if (type == AVMEDIA_TYPE_VIDEO) byIndex[i] = &result.video[v++];
    if (type == AVMEDIA_TYPE_AUDIO) byIndex[i] = &result.audio[a++];
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    // Packets of size 0 are not counted.
    if (byIndex[packet->stream_index] && packet->size > 0) ++byIndex[packet->stream_index]->packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return result;
}

namespace {

// Opens the best stream of `type` in `path`, decodes every packet of it and hands each decoded
// frame to `take` (the codec context tells its rate and layout). False when nothing opens.
template <typename Take>
bool DecodeStream(const std::string& path, AVMediaType type, Take take) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(format, nullptr);
  const AVCodec* decoder = nullptr;
  // av_find_best_stream also fills decoder with a decoder for that stream, and the context below
  // is built for it.
  const int index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
  if (index < 0) {
    avformat_close_input(&format);
    return false;
  }
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
  // Gives the decoder the packets' time base so that frame timestamps come out in stream units.
  codec->pkt_timebase = format->streams[index]->time_base;
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Takes every frame the decoder has ready; a non-zero return, such as needing more input, ends
  // the loop, and each frame is unreferenced after take so the same AVFrame can be reused.
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      take(*codec, frame);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    // Packets of other streams are only released; draining after each packet keeps decoded frames
    // from piling up in the decoder.
    if (packet->stream_index == index) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    drain();
  }
  // A null packet puts the decoder into draining mode, so the final drain collects the frames it
  // was still holding.
  avcodec_send_packet(codec, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return true;
}

}  // namespace

std::vector<float> DecodeAudio(const std::string& path, int* sampleRate) {
  std::vector<float> samples;
  // The rate is written on each decoded frame, so it is left untouched when no frame decodes.
  DecodeStream(path, AVMEDIA_TYPE_AUDIO, [&](const AVCodecContext& codec, const AVFrame* frame) {
    *sampleRate = codec.sample_rate;
    const int channels = frame->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) {
        switch (frame->format) {
          // Interleaved 16-bit samples are scaled by 1/32768, so 16384 becomes 0.5.
          case AV_SAMPLE_FMT_S16:
            sum += reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] / 32768.0f;
            break;
          // Planar float: each channel has its own plane, data[c].
          case AV_SAMPLE_FMT_FLTP:
            sum += reinterpret_cast<float*>(frame->data[c])[i];
            break;
          case AV_SAMPLE_FMT_FLT:
            sum += reinterpret_cast<float*>(frame->data[0])[i * channels + c];
            break;
          // Any other sample format adds nothing, so its samples come out as 0.
          default:
            break;
        }
      }
      // Channels are averaged: a stereo pair of 0.5 and -0.5 becomes 0.
      samples.push_back(sum / channels);
    }
  });
  return samples;
}

bool WriteWav(const std::string& path, int sampleRate, const std::vector<float>& mono) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, file); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, file); };
  // Each mono sample becomes a left and a right 16-bit value, 4 bytes per frame.
  const uint32_t dataBytes = static_cast<uint32_t>(mono.size() * 4);
  std::fwrite("RIFF", 1, 4, file);
  // The RIFF size counts everything after this field: the WAVE tag, the fmt chunk and the data
  // header make 36 bytes, plus the samples.
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  // The fmt chunk: 16 bytes long, format 1 (integer PCM), 2 channels, the rate, a byte rate of
  // rate * 4, a block align of 4 and 16 bits per sample.
  u32(16);
  u16(1);
  u16(2);
  u32(sampleRate);
  u32(sampleRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, file);
  u32(dataBytes);
  for (float v : mono) {
    // Scaled by 32767 and rounded half away from zero: 0.5 gives 16384 and -1 gives -32767.
    const int16_t s = static_cast<int16_t>(std::lround(v * 32767.0f));
    std::fwrite(&s, 2, 1, file);
    std::fwrite(&s, 2, 1, file);
  }
  // fclose's result is returned, so an error while flushing buffered writes still reports false.
  return std::fclose(file) == 0;
}

namespace {

// Copies one decoded picture's colour bytes into packed RGB; false for other formats.
bool MoveToRgb(const AVFrame* frame, std::vector<uint8_t>& rgb) {
  const int w = frame->width, h = frame->height;
  // Zeroed first; a false return leaves these zeros, which DecodeVideo then clears.
  rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  // Byte offsets of R, G and B in a packed pixel of `size` bytes.
  int r = -1, g = -1, b = -1, size = 0;
  switch (frame->format) {
    // Planar GBR keeps G in data[0], B in data[1] and R in data[2]; the alpha plane of GBRAP is
    // ignored.
    case AV_PIX_FMT_GBRP:
    case AV_PIX_FMT_GBRAP:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint8_t* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
          out[0] = frame->data[2][y * frame->linesize[2] + x];
          out[1] = frame->data[0][y * frame->linesize[0] + x];
          out[2] = frame->data[1][y * frame->linesize[1] + x];
        }
      return true;
    case AV_PIX_FMT_RGB24: r = 0, g = 1, b = 2, size = 3; break;
    case AV_PIX_FMT_BGR24: r = 2, g = 1, b = 0, size = 3; break;
    case AV_PIX_FMT_RGBA:
    // The fourth byte, alpha or unused, only widens the pixel to 4 bytes and is dropped.
    case AV_PIX_FMT_RGB0: r = 0, g = 1, b = 2, size = 4; break;
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0: r = 2, g = 1, b = 0, size = 4; break;
    default: return false;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are addressed through linesize, which can be larger than width * size because of
      // padding.
      const uint8_t* in = frame->data[0] + y * frame->linesize[0] + x * size;
      uint8_t* out = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      out[0] = in[r], out[1] = in[g], out[2] = in[b];
    }
  return true;
}

}  // namespace

std::vector<DecodedPicture> DecodeVideo(const std::string& path) {
  std::vector<DecodedPicture> pictures;
  DecodeStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVCodecContext&, AVFrame* frame) {
    DecodedPicture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    // av_get_pix_fmt_name gives null for an unknown format, which is shown as "?".
    picture.pixelFormat = name ? name : "?";
    // A picture in a format MoveToRgb does not take is still listed with its size and format name,
    // but with an empty rgb.
    if (!MoveToRgb(frame, picture.rgb)) picture.rgb.clear();
    pictures.push_back(std::move(picture));
  });
  return pictures;
}

// The log without FFmpeg's own lines, which come and go with its version.
std::string WithoutMediaLibraryLines(const std::string& log) {
  std::string kept;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // Each line keeps its newline; a last line without one runs to the end of the log and is
    // judged the same way.
    end = end == std::string::npos ? log.size() : end + 1;
    const std::string line = log.substr(start, end - start);
    // A line is dropped when it contains " FFmpeg: ", spaces included, anywhere; every other line
    // is copied as it is.
    if (line.find(" FFmpeg: ") == std::string::npos) kept += line;
    start = end;
  }
  return kept;
}

std::map<std::string, std::string> ProbeStreamEntries(const std::string& path,
                                                      const char* selector) {
  // -v error silences ffprobe's banner, and default=nw=1 prints bare key=value lines with no
  // section wrappers; the path is wrapped in single quotes for the shell.
  const std::string command = "ffprobe -v error -select_streams " + std::string(selector) +
                              " -show_entries stream=codec_name,pix_fmt,color_range,color_space,"
                              "color_primaries,color_transfer,width,height -of default=nw=1 '" +
                              path + "'";
  std::map<std::string, std::string> fields;
  FILE* pipe = popen(command.c_str(), "r");
  // When the command cannot be started the map is empty, just as for a stream that has none of the
  // fields.
  if (!pipe) return fields;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t equals = text.find('=');
    // Split at the first '=', so a value may hold further '=' signs; a repeated key keeps its last
    // value, and lines without '=' are skipped.
    if (equals != std::string::npos) fields[text.substr(0, equals)] = text.substr(equals + 1);
  }
  pclose(pipe);
  return fields;
}
