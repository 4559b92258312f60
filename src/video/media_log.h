#pragma once
// FFmpeg's own messages, sent to our log instead of straight to standard error.

namespace video {

// From the first call on (later calls do nothing), FFmpeg's warnings and errors go to the log
// as "WAR: FFmpeg: ..." and "ERR: FFmpeg: ..." lines, one per complete line of FFmpeg's; its
// informational and debugging chatter is dropped. Safe from any thread.
void RouteMediaLog();

}  // namespace video
