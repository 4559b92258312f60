/*
 * Builds test clips with FFmpeg. WriteClip picks the container from the path's extension and
 * configures an encoder from ClipSpec. For each frame it has the painter fill a BGRA buffer,
 * converts that buffer to the encoder's pixel format, encodes it and drains the packets into the
 * muxer; then it flushes and writes the trailer. Raw and palette formats are converted bit for bit
 * by ConvertRaw and the rest through swscale. Writer owns every FFmpeg object, so any failure
 * simply returns a message, and an empty string means success.
 */
#include "video/clip_writer.h"

#include <cstring>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The destructor frees every object whether WriteClip returned early or not; the file is closed
// only for containers that own one.
struct Writer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  AVStream* stream = nullptr;
  ~Writer() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
    avformat_free_context(format);
  }
  // Moves every packet the encoder has ready into the muxer. EAGAIN means the encoder needs more
  // input and EOF means it is flushed, and both end the loop without error.
  int Drain() {
    for (;;) {
      int result = avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
      if (result < 0) return result;
      // A zero duration becomes one tick of the codec time base, which is one frame.
      if (packet->duration == 0) packet->duration = 1;
      // Packets are stamped in frame units, and the muxer may have chosen another stream time base
      // in avformat_write_header: at 25/1, pts 3 becomes 120 in a 1/1000 stream.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format, packet);
      if (result < 0) return result;
    }
  }
};

// Exact conversions for the raw formats, so the tests know every stored bit.
void ConvertRaw(const uint8_t* bgra, int pitch, AVFrame* frame, const ClipSpec& spec) {
  for (int y = 0; y < spec.height; ++y) {
    const uint8_t* in = bgra + y * pitch;
    uint8_t* out = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < spec.width; ++x, in += 4) {
      const uint32_t rgb = (in[2] << 16) | (in[1] << 8) | in[0];
      switch (frame->format) {
        case AV_PIX_FMT_PAL8: {
          // The last palette entry equal to the colour wins, and a colour not in the palette
          // becomes index 0.
          uint8_t index = 0;
          for (size_t i = 0; i < spec.palette.size(); ++i)
            if (spec.palette[i] == rgb) index = static_cast<uint8_t>(i);
          out[x] = index;
          break;
        }
        case AV_PIX_FMT_RGB555LE: {
          // Keeps the top 5 bits of each channel, so 0xFF0000 gives 0x7C00.
          const uint16_t v = ((in[2] >> 3) << 10) | ((in[1] >> 3) << 5) | (in[0] >> 3);
          std::memcpy(out + 2 * x, &v, 2);
          break;
        }
        case AV_PIX_FMT_RGB565LE: {
          const uint16_t v = ((in[2] >> 3) << 11) | ((in[1] >> 2) << 5) | (in[0] >> 3);
          std::memcpy(out + 2 * x, &v, 2);
          break;
        }
        // BGRA already starts with B, G, R, so its first 3 bytes are copied.
        case AV_PIX_FMT_BGR24:
          std::memcpy(out + 3 * x, in, 3);
          break;
        // Any other raw format receives the 4 BGRA bytes unchanged.
        default:
          std::memcpy(out + 4 * x, in, 4);
          break;
      }
    }
  }
  // FFmpeg keeps the PAL8 palette in data[1] as 256 32-bit entries. Each is made opaque, and
  // entries past the palette are opaque black.
  if (frame->format == AV_PIX_FMT_PAL8) {
    uint32_t* table = reinterpret_cast<uint32_t*>(frame->data[1]);
    for (int i = 0; i < 256; ++i)
      table[i] = 0xFF000000u | (i < static_cast<int>(spec.palette.size()) ? spec.palette[i] : 0);
  }
}

}  // namespace

std::string WriteClip(const std::string& path, const ClipSpec& spec, const ClipPainter& paint) {
  Writer w;
  if (avformat_alloc_output_context2(&w.format, nullptr, nullptr, path.c_str()) < 0)
    return "no container for " + path;
  const AVCodec* encoder = avcodec_find_encoder_by_name(spec.codec.c_str());
  if (!encoder) return "no encoder " + spec.codec;
  w.stream = avformat_new_stream(w.format, nullptr);
  w.codec = avcodec_alloc_context3(encoder);
  w.codec->width = spec.width;
  w.codec->height = spec.height;
  // The time base is one frame, so pts i below is frame i: 25/1 gives 1/25, and 30000/1001 gives
  // 1001/30000.
  w.codec->time_base = AVRational{spec.rateDenominator, spec.rateNumerator};
  w.codec->framerate = AVRational{spec.rateNumerator, spec.rateDenominator};
  if (spec.gop > 0) w.codec->gop_size = spec.gop;
  // An empty pixel format takes the encoder's first supported format, or BGRA when the encoder
  // lists none.
  AVPixelFormat pixelFormat = spec.pixelFormat.empty()
                                  ? (encoder->pix_fmts ? encoder->pix_fmts[0] : AV_PIX_FMT_BGRA)
                                  : av_get_pix_fmt(spec.pixelFormat.c_str());
  w.codec->pix_fmt = pixelFormat;
  // MJPEG uses full-range YUV and a fixed quantiser of 2, mpeg4 the same quantiser, and libx264 a
  // constant rate factor of 10.
  if (spec.codec == "mjpeg") {
    w.codec->color_range = AVCOL_RANGE_JPEG;
    w.codec->flags |= AV_CODEC_FLAG_QSCALE;
    w.codec->global_quality = FF_QP2LAMBDA * 2;
  }
  if (spec.codec == "mpeg4") {
    w.codec->flags |= AV_CODEC_FLAG_QSCALE;
    w.codec->global_quality = FF_QP2LAMBDA * 2;
  }
  if (spec.codec == "libx264") av_opt_set(w.codec->priv_data, "crf", "10", 0);
  // Containers that keep codec headers once, in the stream header, need the encoder to emit them
  // as extradata.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(w.codec, encoder, nullptr);
  if (result < 0) return "cannot open encoder " + spec.codec;
  avcodec_parameters_from_context(w.stream->codecpar, w.codec);
  // Set before the header is written; if the muxer replaces it, Drain's rescaling covers the
  // change.
  w.stream->time_base = w.codec->time_base;
  if (!(w.format->oformat->flags & AVFMT_NOFILE) &&
      avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
    return "cannot create " + path;
  if (avformat_write_header(w.format, nullptr) < 0) return "cannot write header";

  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  w.frame->format = pixelFormat;
  w.frame->width = spec.width;
  w.frame->height = spec.height;
  if (av_frame_get_buffer(w.frame, 0) < 0) return "no frame";
  // Raw output and palette output go through ConvertRaw, and every other format through swscale
  // from BGRA.
  const bool raw = spec.codec == "rawvideo" || pixelFormat == AV_PIX_FMT_PAL8;
  if (!raw) {
    w.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                              pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                              nullptr, nullptr, nullptr);
    if (!w.scaler) return "no conversion to " + std::string(av_get_pix_fmt_name(pixelFormat));
    if (spec.codec == "mjpeg") {
      // Uses BT.601 coefficients and full range on both sides, with neutral brightness, contrast
      // and saturation (1 << 16 is 1.0 in 16.16 fixed point), to match the full-range MJPEG set up
      // above.
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
      sws_setColorspaceDetails(w.scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
  }
  std::vector<uint8_t> bgra(static_cast<size_t>(spec.width) * spec.height * 4);
  for (int i = 0; i < spec.frames; ++i) {
    paint(i, bgra.data(), spec.width * 4);
    // The encoder may still hold a reference to the last frame's buffers, so the frame gets
    // buffers of its own before they are overwritten.
    if (av_frame_make_writable(w.frame) < 0) return "frame not writable";
    if (raw) {
      ConvertRaw(bgra.data(), spec.width * 4, w.frame, spec);
    } else {
      const uint8_t* planes[1] = {bgra.data()};
      const int pitches[1] = {spec.width * 4};
      sws_scale(w.scaler, planes, pitches, 0, spec.height, w.frame->data, w.frame->linesize);
    }
    w.frame->pts = i;
    if (avcodec_send_frame(w.codec, w.frame) < 0 || w.Drain() < 0) return "encoding failed";
  }
  // A null frame starts the flush, and Drain then collects the remaining packets until EOF.
  avcodec_send_frame(w.codec, nullptr);
  if (w.Drain() < 0) return "flush failed";
  if (av_write_trailer(w.format) < 0) return "trailer failed";
  return "";
}

// Rows above height / 2 get top and the rest bottom, so an odd height gives the extra row to the
// bottom: height 3 paints row 0 top and rows 1 and 2 bottom. Bytes are B, G, R, then alpha 0xFF.
void PaintHalves(uint8_t* rows, int pitch, int width, int height, uint32_t top, uint32_t bottom) {
  for (int y = 0; y < height; ++y) {
    const uint32_t rgb = y < height / 2 ? top : bottom;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = rows + y * pitch + x * 4;
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
      p[3] = 0xFF;
    }
  }
}

// Maps a name into the build's test-output/video directory and creates that directory. Anything
// already at the path, file or directory, is removed, and the path itself is left uncreated.
std::string TempPath(const std::string& name) {
  const std::filesystem::path dir =
      std::filesystem::path(FERROWANE_BINARY_DIR) / "test-output" / "video";
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  std::filesystem::remove_all(path);
  return path.string();
}
