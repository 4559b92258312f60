#pragma once
// `ferrowane-fx draw`: draws the first technique of an effect (or a shader definition file)
// over a full-screen quad on a headless device, with the constants the player would set at the
// given time, into a PNG or, over several frames, into a video file.

#include <string>
#include <utility>
#include <vector>

struct PreviewOptions {
  std::string file;
  std::string output;  // .png: one frame; anything else: a video of `frames` frames
  // Bound to every texture parameter and to every sampler stage that the effect gives no
  // texture of its own.
  std::string image;
  std::vector<std::pair<std::string, std::string>> namedImages;  // texture parameter, image
  std::vector<std::string> settings;                             // NAME=V1,V2,...
  float time = 0.0f;  // TIME of the first frame, in seconds
  int frames = 1;     // frames drawn; TIME advances by 1 / fps from one to the next
  int fps = 25;
  float wave[6] = {};  // WAVE, WAVEFREQ1..5
};

// Returns the exit status: 0 on success, 1 after a message on stderr.
int RunPreview(const PreviewOptions& options);
