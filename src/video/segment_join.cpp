#include "video/segment_join.h"

#include <filesystem>
#include <memory>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "video/media_error.h"
#include "video/media_log.h"

namespace video {
namespace {

// One segment file opened for reading, with its first video stream.
struct SegmentFile {
  AVFormatContext* format = nullptr;
  int stream = -1;

  ~SegmentFile() { avformat_close_input(&format); }

  const AVCodecParameters& Video() const { return *format->streams[stream]->codecpar; }

  // False with the reason when the file cannot be opened or has no video stream.
  bool Open(const std::string& path, std::string* reason) {
    int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (result < 0) {
      *reason = MediaErrorText(result);
      return false;
    }
    result = avformat_find_stream_info(format, nullptr);
    if (result >= 0) result = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (result < 0) {
      *reason = "no video stream";
      return false;
    }
    stream = result;
    return true;
  }
};

std::string Name(size_t index, size_t count, const std::string& path) {
  return "segment " + std::to_string(index + 1) + " of " + std::to_string(count) + " (" + path +
         ")";
}

// Counts the video packets of the file and whether all of them are key frames.
bool CountFrames(SegmentFile& file, int64_t* frames, bool* allKey) {
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  *frames = 0;
  *allKey = true;
  while (av_read_frame(file.format, packet) >= 0) {
    if (packet->stream_index == file.stream) {
      ++*frames;
      if (!(packet->flags & AV_PKT_FLAG_KEY)) *allKey = false;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return true;
}

// The encoder's codec, as FFmpeg identifies it ("utvideo" is also our own encoder's name).
AVCodecID CodecIdOf(const std::string& name) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  if (encoder) return encoder->id;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
  return descriptor ? descriptor->id : AV_CODEC_ID_NONE;
}

// Checks every segment; on success `allKey` says whether every frame of every segment is a key
// frame.
bool Check(const std::vector<JoinSegment>& segments, bool* allKey, std::string* error) {
  RouteMediaLog();
  if (segments.empty()) {
    *error = "no segments to join";
    return false;
  }
  *allKey = true;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string name = Name(i, segments.size(), segments[i].path);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(segments[i].path, ignored)) {
      *error = name + " is missing: its render has not run or did not finish";
      return false;
    }
    SegmentFile file;
    std::string reason;
    if (!file.Open(segments[i].path, &reason)) {
      *error = name + " cannot be read (" + reason + "): its render did not finish";
      return false;
    }
    const AVCodecParameters& video = file.Video();
    if (i == 0) {
      codec = video.codec_id;
      width = video.width;
      height = video.height;
    } else if (video.codec_id != codec || video.width != width || video.height != height) {
      *error = name + " is not like segment 1 (its codec or picture size differs)";
      return false;
    }
    int64_t frames = 0;
    bool key = true;
    CountFrames(file, &frames, &key);
    if (frames != segments[i].frames) {
      *error = name + " holds " + std::to_string(frames) + " frames where it should hold " +
               std::to_string(segments[i].frames) +
               (frames < segments[i].frames ? ": its render did not finish" : "");
      return false;
    }
    *allKey = *allKey && key;
  }
  return true;
}

// Decodes every frame of one segment and hands it to the writer.
bool ReencodeSegment(SegmentFile& file, VideoFileWriter& writer, int64_t* written,
                     std::string* error) {
  const AVCodecParameters& parameters = file.Video();
  const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> bgra(static_cast<size_t>(parameters.width) * parameters.height * 4);
  bool ok = context && packet && frame &&
            avcodec_parameters_to_context(context, &parameters) >= 0 &&
            avcodec_open2(context, decoder, nullptr) >= 0;
  if (!ok) *error = "cannot decode the segments";
  auto take = [&]() {
    while (ok && avcodec_receive_frame(context, frame) >= 0) {
      scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                    nullptr);
      uint8_t* planes[1] = {bgra.data()};
      const int pitches[1] = {frame->width * 4};
      ok = scaler && sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes,
                               pitches) > 0;
      ok = ok && writer.WriteFrame(bgra.data(), pitches[0], error);
      if (ok) ++*written;
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(file.format, packet) >= 0) {
    if (packet->stream_index == file.stream) {
      ok = avcodec_send_packet(context, packet) >= 0;
      take();
    }
    av_packet_unref(packet);
  }
  if (ok) {
    avcodec_send_packet(context, nullptr);
    take();
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return ok;
}

}  // namespace

bool CheckSegments(const std::vector<JoinSegment>& segments, std::string* error) {
  bool allKey = false;
  return Check(segments, &allKey, error);
}

bool JoinSegments(const std::vector<JoinSegment>& segments, const std::string& path, int fps,
                  const VideoFileSettings& settings, JoinReport* report, std::string* error) {
  bool allKey = false;
  if (!Check(segments, &allKey, error)) return false;
  const std::string codec = settings.codec.empty() ? DefaultVideoCodec(path) : settings.codec;
  JoinReport done;
  VideoFileWriter writer;
  bool ok = true;
  for (size_t i = 0; ok && i < segments.size(); ++i) {
    SegmentFile file;
    std::string reason;
    if (!file.Open(segments[i].path, &reason)) {
      *error = Name(i, segments.size(), segments[i].path) + " cannot be read (" + reason + ")";
      ok = false;
      break;
    }
    if (i == 0) {
      // Copied only where every frame stands on its own and the file wants that codec anyway.
      done.copied = allKey && CodecIdOf(codec) == file.Video().codec_id;
      ok = done.copied ? writer.OpenCopy(path, file.Video(), fps, settings, error)
                       : writer.Open(path, file.Video().width, file.Video().height, fps,
                                     settings, error);
      if (!ok) break;
      done.codec = writer.VideoCodec();
      done.audioNote = writer.AudioNote();
    }
    const int64_t before = done.frames;
    if (done.copied) {
      AVPacket* packet = av_packet_alloc();
      while (ok && packet && av_read_frame(file.format, packet) >= 0) {
        if (packet->stream_index == file.stream) {
          ok = writer.WriteEncodedFrame(packet->data, static_cast<size_t>(packet->size),
                                        (packet->flags & AV_PKT_FLAG_KEY) != 0, error);
          ++done.frames;
        }
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    } else {
      ok = ReencodeSegment(file, writer, &done.frames, error);
    }
    // The file changed since it was checked: a render still writing it, or a second join.
    if (ok && done.frames - before != segments[i].frames) {
      *error = Name(i, segments.size(), segments[i].path) + " changed while it was joined";
      ok = false;
    }
  }
  ok = ok && writer.Finish(error);
  if (!ok) {
    writer.Finish(nullptr);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return false;
  }
  if (report) *report = done;
  return true;
}

}  // namespace video
