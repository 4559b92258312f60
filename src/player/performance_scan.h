#pragma once
// What a render of a whole performance will be, found before rendering it: its frame rate and
// last frame, and at which frames a layer that feeds on earlier pictures is visible (the frames
// a render started there cannot reproduce without a warm-up). Used to split a render into
// segments at good places.

#include <cstdint>
#include <string>
#include <vector>

class AssetResolver;

struct PerformanceLength {
  int fps = 0;             // the render's frame rate: the given one, else avifps, else 25
  int64_t lastFrame = -1;  // the last frame a whole render draws; -1: the script cannot be read
};

// The frame rate (`fps` when > 0) and the last frame of a render of the performance.
PerformanceLength ReadPerformanceLength(const AssetResolver& assets, int fps);

// Advances the whole performance at `fps` frames per second without drawing anything (headless,
// no sound, no file written) and sets feeds[k] for every frame k: a visible layer feeds on
// earlier pictures there. False when the performance cannot be run (no graphics device, no
// script); the log says why.
bool ScanEarlierPictureLayers(const std::string& directory, int fps, std::vector<bool>& feeds);

// Where to split a render of frames 0 .. lastFrame into `segments` parts of about equal length:
// the first frame of each part after the first. Each cut is the frame nearest the equal split,
// within a tenth of a part's length either way, at which no layer that feeds on earlier pictures
// is visible (`feeds`, as ScanEarlierPictureLayers gives it; frames beyond it count as clear);
// where there is none, the equal split itself (the part's warm-up then reproduces what it can).
// `clear`, when given, receives for each part whether its first frame is such a clear frame.
// Empty when there are more parts than frames.
std::vector<int64_t> ChooseCuts(const std::vector<bool>& feeds, int64_t lastFrame, int segments,
                                std::vector<bool>* clear = nullptr);
