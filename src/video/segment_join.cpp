/*
 * Checks and joins rendered segment files through FFmpeg. Check opens each segment on its own,
 * holds its codec and picture size against segment 1 and counts its video packets against the
 * expected number. JoinSegments runs that check first, then reopens each segment in order. Segment
 * 1 decides whether packets are copied or decoded and re-encoded, and opens the writer. After each
 * segment the frames written are counted again. On any failure the output file is removed.
 */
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

  // Valid only after Open succeeded; before that, stream is -1.
  const AVCodecParameters& Video() const { return *format->streams[stream]->codecpar; }

  // Fails when the file cannot be opened or has no video stream.
  Outcome Open(const std::string& path) {
    int result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (result < 0) return Outcome::Failure(MediaErrorText(result));
    result = avformat_find_stream_info(format, nullptr);
    // av_find_best_stream returns the stream index or a negative error, so a failed stream-info
    // probe and a file without video give the same reason.
    if (result >= 0) result = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (result < 0) return Outcome::Failure("no video stream");
    stream = result;
    return {};
  }
};

std::string Name(size_t index, size_t count, const std::string& path) {
  return "segment " + std::to_string(index + 1) + " of " + std::to_string(count) + " (" + path +
         ")";
}

// Counts the video packets of the file and whether all of them are key frames.
bool CountFrames(SegmentFile& file, int64_t* frames, bool* allKey) {
  // Reads the file to its end, so the same SegmentFile cannot be read again; JoinSegments opens
  // each segment anew for that reason.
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
  // The encoder's name is tried first, so "libx264" maps to H.264's id; the descriptor lookup
  // covers codec names that are not also encoder names.
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  if (encoder) return encoder->id;
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
  return descriptor ? descriptor->id : AV_CODEC_ID_NONE;
}

// Checks every segment; on success `allKey` says whether every frame of every segment is a key
// frame.
Outcome Check(const std::vector<JoinSegment>& segments, bool* allKey) {
  RouteMediaLog();
  if (segments.empty()) return Outcome::Failure("no segments to join");
  *allKey = true;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string name = Name(i, segments.size(), segments[i].path);
    // The error_code overload keeps a filesystem error from throwing, so it is reported as a
    // missing segment.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(segments[i].path, ignored))
      return Outcome::Failure(name + " is missing: its render has not run or did not finish");
    SegmentFile file;
    if (const Outcome opened = file.Open(segments[i].path); !opened) {
      return Outcome::Failure(name + " cannot be read (" + opened.Reason() +
                              "): its render did not finish");
    }
    const AVCodecParameters& video = file.Video();
    // Segment 1 sets the codec and size that every later segment must match.
    if (i == 0) {
      codec = video.codec_id;
      width = video.width;
      height = video.height;
    } else if (video.codec_id != codec || video.width != width || video.height != height) {
      return Outcome::Failure(name + " is not like segment 1 (its codec or picture size differs)");
    }
    int64_t frames = 0;
    bool key = true;
    CountFrames(file, &frames, &key);
    // For example, 180 frames where 250 are expected gets the "did not finish" note, while 300
    // frames where 250 are expected gets the plain count message.
    if (frames != segments[i].frames) {
      return Outcome::Failure(name + " holds " + std::to_string(frames) +
                              " frames where it should hold " + std::to_string(segments[i].frames) +
                              (frames < segments[i].frames ? ": its render did not finish" : ""));
    }
    *allKey = *allKey && key;
  }
  return {};
}

// Decodes every frame of one segment and hands it to the writer.
Outcome ReencodeSegment(SegmentFile& file, VideoFileWriter& writer, int64_t* written) {
  const AVCodecParameters& parameters = file.Video();
  const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
  AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  // Check has already made every segment the same size, so one buffer of width × height × 4 bytes
  // fits each frame.
  std::vector<uint8_t> bgra(static_cast<size_t>(parameters.width) * parameters.height * 4);
  // The chain short-circuits, so context is never used when it or the decoder is null.
  bool ok = context && packet && frame &&
            avcodec_parameters_to_context(context, &parameters) >= 0 &&
            avcodec_open2(context, decoder, nullptr) >= 0;
  Outcome outcome;  // the writer's failure, when it is what stopped the segment
  // Takes every frame the decoder has ready. Each is converted to BGRA at its own size, so point
  // sampling only reorders colours, and then handed to the writer. written grows only for frames
  // the writer accepted.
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
      if (ok) {
        outcome = writer.WriteFrame(bgra.data(), pitches[0]);
        ok = outcome.Ok();
      }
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
  // A null packet puts the decoder into draining mode, so take() receives the frames it still held
  // back.
  if (ok) {
    avcodec_send_packet(context, nullptr);
    take();
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  // When ok is false but outcome is still a success, the decoder or scaler stopped the segment,
  // not the writer; when the writer failed, its own reason is returned.
  if (!ok && outcome) return Outcome::Failure("cannot decode the segments");
  return outcome;
}

}  // namespace

Outcome CheckSegments(const std::vector<JoinSegment>& segments) {
  // CheckSegments has no use for the key-frame result.
  bool allKey = false;
  return Check(segments, &allKey);
}

Outcome JoinSegments(const std::vector<JoinSegment>& segments, const std::string& path, int fps,
                     const VideoFileSettings& settings, JoinReport* report) {
  bool allKey = false;
  if (Outcome checked = Check(segments, &allKey); !checked) return checked;
  // This is the same choice OpenFile makes, so comparing codec ids predicts the codec of the
  // written file.
  const std::string codec = settings.codec.empty() ? DefaultVideoCodec(path) : settings.codec;
  JoinReport done;
  VideoFileWriter writer;
  Outcome outcome;
  // The loop ends at the first failure, with outcome holding its reason.
  for (size_t i = 0; outcome && i < segments.size(); ++i) {
    SegmentFile file;
    if (const Outcome opened = file.Open(segments[i].path); !opened) {
      outcome = Outcome::Failure(Name(i, segments.size(), segments[i].path) + " cannot be read (" +
                                 opened.Reason() + ")");
      break;
    }
    if (i == 0) {
      // Copied only where every frame stands on its own and the file wants that codec anyway.
      done.copied = allKey && CodecIdOf(codec) == file.Video().codec_id;
      outcome = done.copied
                    ? writer.OpenCopy(path, file.Video(), fps, settings)
                    : writer.Open(path, file.Video().width, file.Video().height, fps, settings);
      if (!outcome) break;
      done.codec = writer.VideoCodec();
      done.audioNote = writer.AudioNote();
    }
    // This is the frame total before this segment, so the difference is this segment's count
    // alone.
    const int64_t before = done.frames;
    if (done.copied) {
      AVPacket* packet = av_packet_alloc();
      while (outcome && packet && av_read_frame(file.format, packet) >= 0) {
        if (packet->stream_index == file.stream) {
          outcome = writer.WriteEncodedFrame(packet->data, static_cast<size_t>(packet->size),
                                             (packet->flags & AV_PKT_FLAG_KEY) != 0);
          ++done.frames;
        }
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    } else {
      outcome = ReencodeSegment(file, writer, &done.frames);
    }
    // The file changed since it was checked: a render still writing it, or a second join.
    if (outcome && done.frames - before != segments[i].frames) {
      outcome = Outcome::Failure(Name(i, segments.size(), segments[i].path) +
                                 " changed while it was joined");
    }
  }
  // Finish writes the trailer and closes the file; it can still fail here.
  if (outcome) outcome = writer.Finish();
  if (!outcome) {
    // If the Finish above failed, it had already released the writer's state, so this call returns
    // at once.
    static_cast<void>(writer.Finish());  // closes the file as far as it was written
    std::error_code ignored;
    // The removal error is ignored, so the caller sees the reason the join failed.
    std::filesystem::remove(path, ignored);
    return outcome;
  }
  // The report is filled only after a successful join.
  if (report) *report = done;
  return {};
}

}  // namespace video
