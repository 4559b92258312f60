#include "video/avi_reader.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/log.h"
#include "video/frame_copy.h"
#include "video/media_log.h"

namespace {

// Going further ahead than this decodes forward no longer: a seek to the nearest key frame
// before the target is cheaper.
constexpr int kForwardDecodeLimit = 48;

// Decoders report recoverable trouble through FFmpeg's log; it goes to ours.
void QuietMediaLibraries() { video::RouteMediaLog(); }

}  // namespace

struct AviReader::Stream {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* current = nullptr;    // the last frame taken from the decoder
  AVFrame* lookahead = nullptr;  // the frame after it, when it had to be peeked at
  int streamIndex = -1;
  AVRational timeBase{0, 1};
  AVRational frameRate{0, 1};
  int64_t firstPts = 0;  // time stamp of frame 0
  int64_t firstDts = 0;  // decoding time stamp of the first packet
  int anchorIndex = 0;   // frame number of the first picture after a seek, for streams without
                         // presentation time stamps
  bool anchorPending = true;
  bool originPending = true;
  int currentIndex = -1;    // frame number of `current`, -1 when none
  int lookaheadIndex = -1;  // frame number of `lookahead`, -1 when none
  bool draining = false;    // the demuxer is exhausted, the decoder is being drained
  bool ended = false;       // the decoder has nothing more
  int64_t decoded = 0;
  int64_t seeks = 0;
  video::FrameCopier copier;

  ~Stream() {
    av_frame_free(&lookahead);
    av_frame_free(&current);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  int FrameOfStamp(int64_t stamp, int64_t origin) const {
    return static_cast<int>(av_rescale_q_rnd(stamp - origin, timeBase, av_inv_q(frameRate),
                                             static_cast<AVRounding>(AV_ROUND_NEAR_INF)));
  }

  // Containers with presentation time stamps number frames by them. AVI has none once frames
  // are reordered (B-frames): there frames are counted in display order from the key frame the
  // last seek landed on, whose decoding position is its frame number.
  int IndexOf(const AVFrame& frame, int previous) const {
    if (frame.pts != AV_NOPTS_VALUE) return FrameOfStamp(frame.pts, firstPts);
    return previous < 0 ? anchorIndex : previous + 1;
  }

  // Takes the next picture from the decoder into `into`, reading packets as needed.
  bool Decode(AVFrame* into) {
    while (!ended) {
      int result = avcodec_receive_frame(codec, into);
      if (result == 0) {
        ++decoded;
        return true;
      }
      if (result != AVERROR(EAGAIN)) {
        ended = true;
        break;
      }
      if (draining) {
        ended = true;
        break;
      }
      result = av_read_frame(format, packet);
      if (result < 0) {
        draining = true;
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == streamIndex) {
        const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (originPending) {
          firstDts = stamp != AV_NOPTS_VALUE ? stamp : 0;
          originPending = false;
        }
        if (anchorPending) {
          anchorIndex = stamp != AV_NOPTS_VALUE ? FrameOfStamp(stamp, firstDts) : 0;
          anchorPending = false;
        }
        // A damaged packet is skipped; the decoder carries on with the next one.
        avcodec_send_packet(codec, packet);
      }
      av_packet_unref(packet);
    }
    return false;
  }

  // Moves to the next picture in decoding order.
  bool Advance() {
    if (lookaheadIndex >= 0) {
      std::swap(current, lookahead);
      currentIndex = lookaheadIndex;
      lookaheadIndex = -1;
      av_frame_unref(lookahead);
      return true;
    }
    av_frame_unref(lookahead);
    if (!Decode(lookahead)) return false;
    std::swap(current, lookahead);
    currentIndex = IndexOf(*current, currentIndex);
    return true;
  }

  bool Peek() {
    if (lookaheadIndex >= 0) return true;
    if (!Decode(lookahead)) return false;
    lookaheadIndex = IndexOf(*lookahead, currentIndex);
    return true;
  }

  bool SeekTo(int frame) {
    ++seeks;
    const int64_t target = firstPts + av_rescale_q(frame, av_inv_q(frameRate), timeBase);
    if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(format, streamIndex, firstPts, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    avcodec_flush_buffers(codec);
    draining = ended = false;
    anchorPending = true;
    currentIndex = lookaheadIndex = -1;
    av_frame_unref(current);
    av_frame_unref(lookahead);
    return Advance();
  }

  // Leaves `current` holding the picture of `frame`: the frame itself, or the last picture
  // before it when the stream repeats a picture (dropped frames) or ends early.
  bool Seek(int frame) {
    if (currentIndex < 0 || frame < currentIndex || frame - currentIndex > kForwardDecodeLimit) {
      if (!SeekTo(frame)) return false;
      // A container without a usable index may land after the target: start over.
      if (currentIndex > frame && !(SeekRestart() && currentIndex <= frame)) return false;
    }
    while (currentIndex < frame) {
      if (!Peek() || lookaheadIndex > frame) return true;
      Advance();
    }
    return true;
  }

  bool SeekRestart() {
    ++seeks;
    if (avformat_seek_file(format, streamIndex, INT64_MIN, firstPts, firstPts, 0) < 0 &&
        av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    avcodec_flush_buffers(codec);
    draining = ended = false;
    anchorPending = true;
    currentIndex = lookaheadIndex = -1;
    av_frame_unref(current);
    av_frame_unref(lookahead);
    return Advance();
  }
};

AviReader::AviReader() = default;

AviReader::~AviReader() { Close(); }

void AviReader::Close() {
  stream_.reset();
  frameCount_ = width_ = height_ = 0;
}

bool AviReader::IsOpen() const { return stream_ != nullptr; }

bool AviReader::Open(const char* path, int bitDepth, const char* name) {
  Close();
  const char* shown = name ? name : (path ? path : "");
  QuietMediaLibraries();
  auto stream = std::make_unique<Stream>();
  if (!path || avformat_open_input(&stream->format, path, nullptr, nullptr) < 0 ||
      avformat_find_stream_info(stream->format, nullptr) < 0) {
    LogMessage("ERR: AVIStreamOpenFromFile failed for %s\n", shown);
    return false;
  }
  for (unsigned i = 0; i < stream->format->nb_streams; ++i) {
    // The first video stream, as the file orders them; cover pictures are not video.
    const AVStream* candidate = stream->format->streams[i];
    if (candidate->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(candidate->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      stream->streamIndex = static_cast<int>(i);
      break;
    }
  }
  if (stream->streamIndex < 0) {
    LogMessage("ERR: AVIStreamOpenFromFile failed for %s\n", shown);
    return false;
  }
  AVStream* video = stream->format->streams[stream->streamIndex];
  for (unsigned i = 0; i < stream->format->nb_streams; ++i)
    if (static_cast<int>(i) != stream->streamIndex)
      stream->format->streams[i]->discard = AVDISCARD_ALL;

  // Frames are converted to the texture's format when copied, so these depths always work;
  // any other depth falls back to the decoder's own format.
  if (bitDepth > 0 && bitDepth != 16 && bitDepth != 24 && bitDepth != 32 && bitDepth != 8)
    LogMessage("ERR: AVIStreamGetFrameOpen failed to load in %dbpp for %s\n", bitDepth, shown);

  const AVCodec* decoder = avcodec_find_decoder(video->codecpar->codec_id);
  stream->codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  if (!stream->codec || avcodec_parameters_to_context(stream->codec, video->codecpar) < 0) {
    return false;
  }
  stream->codec->pkt_timebase = video->time_base;
  stream->codec->thread_count = 1;  // one frame at a time, on demand
  if (avcodec_open2(stream->codec, decoder, nullptr) < 0) return false;

  stream->packet = av_packet_alloc();
  stream->current = av_frame_alloc();
  stream->lookahead = av_frame_alloc();
  if (!stream->packet || !stream->current || !stream->lookahead) return false;

  stream->timeBase = video->time_base;
  stream->frameRate = av_guess_frame_rate(stream->format, video, nullptr);
  if (stream->frameRate.num <= 0 || stream->frameRate.den <= 0)
    stream->frameRate = av_inv_q(video->time_base);
  if (stream->frameRate.num <= 0 || stream->frameRate.den <= 0) return false;

  // Frame 0 gives the size and the time stamp that frame numbers count from.
  if (!stream->Decode(stream->current)) return false;
  stream->firstPts = stream->current->pts != AV_NOPTS_VALUE ? stream->current->pts : 0;
  stream->currentIndex = 0;

  int64_t frames = video->nb_frames;
  if (frames <= 0 && video->duration > 0 && video->duration != AV_NOPTS_VALUE)
    frames = av_rescale_q(video->duration, video->time_base, av_inv_q(stream->frameRate));
  if (frames <= 0 && stream->format->duration > 0)
    frames = av_rescale_q(stream->format->duration, AV_TIME_BASE_Q, av_inv_q(stream->frameRate));
  if (frames <= 0 || frames > INT32_MAX) {
    LogMessage("ERR: AVIStreamLength failed for %s\n", shown);
    return false;
  }

  width_ = stream->current->width;
  height_ = stream->current->height;
  frameCount_ = static_cast<int>(frames);
  stream_ = std::move(stream);
  return true;
}

int AviReader::FrameAtTime(float seconds) const {
  if (!stream_) return 0;
  // In single precision, as the time is kept: 0.04 s is 40 ms, 1.9999 s is 1999 ms.
  const int64_t milliseconds = static_cast<int64_t>(seconds * 1000.0f);
  const AVRational rate = stream_->frameRate;
  // milliseconds × rate / 1000, truncated.
  const int64_t frame =
      milliseconds <= 0 ? 0
                        : static_cast<int64_t>(std::clamp<__int128>(
                              static_cast<__int128>(milliseconds) * rate.num /
                                  (static_cast<__int128>(rate.den) * 1000),
                              0, frameCount_));
  return static_cast<int>(std::clamp<int64_t>(frame, 0, frameCount_ - 1));
}

float AviReader::Duration() const {
  if (!stream_) return 0.0f;
  const AVRational rate = stream_->frameRate;
  // In 128 bits: a damaged file's rate may have a denominator that overflows 64.
  const __int128 milliseconds = static_cast<__int128>(frameCount_) * rate.den * 1000 / rate.num;
  return static_cast<float>(static_cast<double>(milliseconds)) * 0.001f;
}

bool AviReader::DecodeFrame(int frame) {
  if (!stream_) return false;
  frame = std::clamp(frame, 0, frameCount_ - 1);
  return stream_->Seek(frame) && stream_->currentIndex >= 0;
}

bool AviReader::CopyFrame(int frame, const gfx::LockedRect& target) {
  if (!DecodeFrame(frame)) return false;
  return stream_->copier.Copy(*stream_->current, target);
}

int64_t AviReader::DecodedFrames() const { return stream_ ? stream_->decoded : 0; }

int64_t AviReader::Seeks() const { return stream_ ? stream_->seeks : 0; }
