#pragma once
// Joins the segment files of a render split into parts (each part rendered on its own, without
// sound) into one video file with the music muxed once over the whole, so that nothing is heard
// at the cuts. Where the segments' frames can go into the file as they are (the same codec,
// every frame a key frame), they are copied packet by packet, without re-encoding; otherwise the
// join decodes them and encodes the file with the settings' encoder, and says so.
//
// A segment that is missing, cannot be read or holds a different number of frames than it
// should refuses the whole join before anything is written: a joined file never has a gap.

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_file_writer.h"

namespace video {

struct JoinSegment {
  std::string path;
  int64_t frames = 0;  // the frames it must hold
};

struct JoinReport {
  bool copied = false;     // the frames went in as they were (else: re-encoded)
  std::string codec;       // the file's video codec
  int64_t frames = 0;      // frames written
  std::string audioNote;   // why the music was left out, if it was
};

// Checks every segment: it exists, has a video stream of the first segment's codec and size and
// holds exactly its frames. A failure's reason is one line naming the segment (1-based,
// "segment 2 of 4", and its file).
Outcome CheckSegments(const std::vector<JoinSegment>& segments);

// Writes `path` (replacing it) from the segments in order, at `fps`, with `settings.musicFile`
// from `settings.musicStartFrame`. `settings.codec` (empty: the default for the file's
// extension) decides whether the frames can be copied. On failure nothing is left at `path`;
// a reason from writing the file does not name it.
Outcome JoinSegments(const std::vector<JoinSegment>& segments, const std::string& path, int fps,
                     const VideoFileSettings& settings, JoinReport* report);

}  // namespace video
