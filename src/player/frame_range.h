#pragma once
// Which frames of a performance a run shows: --from, --to and --frame. A moment is given in
// seconds ("40", "1.5") or as a frame number ("1000f"); at f frames per second the moment T is
// frame round(T x f), the frame a whole render shows at that position.

#include <cstdint>
#include <string>

struct Configuration;

struct MomentSpec {
  enum class Kind { kNone, kSeconds, kFrame };
  Kind kind = Kind::kNone;
  double seconds = 0.0;  // kSeconds: finite, >= 0
  int64_t frame = 0;     // kFrame: >= 0

  bool Given() const { return kind != Kind::kNone; }
  // The frame at `fps` frames per second.
  int64_t FrameAt(int fps) const;
};

// Parses "SECONDS" or "Nf". False for anything else: empty, negative, NaN, infinite, trailing
// characters, a frame number beyond 2^53.
bool ParseMoment(const std::string& text, MomentSpec& out);

// Frames [first, last] of a run, numbered as a whole render numbers them; last < 0: up to the
// script's end.
struct FrameRange {
  int64_t first = 0;
  int64_t last = -1;

  bool Whole() const { return first == 0 && last < 0; }
  // The frame is shown (written, presented).
  bool Contains(int64_t frame) const { return frame >= first && (last < 0 || frame <= last); }
};

// The last frame a whole replay of the script draws at `fps`: the pass in which the clock (plus
// `startOffset`, in float32 as the replay adds it) first passes the last record's time; 0 for a
// script without records. -1 when the script cannot be read.
int64_t ScriptLastFrame(const std::string& scriptPath, int fps, float startOffset);

// Turns --from/--to into frames: the frames from `from` up to, not including, `to` (a still is
// `from` alone, with last set to first by the caller). False with one line in `error` when from
// lies beyond `lastFrame`, or to is not after from.
bool ResolveFrameRange(const MomentSpec& from, const MomentSpec& to, int fps, int64_t lastFrame,
                       FrameRange& range, std::string& error);
