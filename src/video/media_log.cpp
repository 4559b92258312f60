#include "video/media_log.h"

#include <cstdarg>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "common/log.h"

namespace video {

namespace {

void ForwardToLog(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  // FFmpeg may build one line from several calls; each thread (decoder, encoder) has its own.
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  char piece[1024];
  av_log_format_line2(context, level, format, args, piece, sizeof piece, &printPrefix);
  pending += piece;
  if (pending.empty() || pending.back() != '\n') return;
  LogMessage("%s FFmpeg: %s", level <= AV_LOG_ERROR ? "ERR:" : "WAR:", pending.c_str());
  pending.clear();
}

}  // namespace

void RouteMediaLog() {
  static const bool once = [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(ForwardToLog);
    return true;
  }();
  (void)once;
}

}  // namespace video
