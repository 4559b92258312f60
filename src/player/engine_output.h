#pragma once
// Where the Engine's finished frames go, and what it measures of them: the video recorder (while
// rendering offline), the frame output that reads each frame back once for its sinks (the
// recorder, the frame dump, a still or a PNG sequence), the --stats measurement, and the
// statistics overlay (frame rate and clock) with its font.

#include <cstdint>
#include <memory>

#include "render/frame_output.h"
#include "render/render_context.h"
#include "video/avi_recorder.h"

class FrameStats;
class FrameDump;

class EngineOutput {
 public:
  EngineOutput() = default;
  ~EngineOutput() { Shutdown(); }
  EngineOutput(const EngineOutput&) = delete;
  EngineOutput& operator=(const EngineOutput&) = delete;

  // The sinks a frame goes to besides the recorder, each joining once it is open; not owned,
  // they must outlive the output.
  void AddFileSinks(FrameDump* frameDump, FrameDump* imageFiles);

  // Opens the video output (at `fps`, width x height, with Settings()) after the frames rendered
  // so far reached their sinks; a recorder already there is closed first. Returns whether it
  // opened; the recorder stays in place either way.
  bool StartRecording(const char* fileName, int fps, int width, int height);
  // Hands the last frame to the outputs, then finalises the video output.
  void StopRecording();
  // The video output could not be opened or written: the run cannot produce a complete file.
  bool RecordingFailed() const;
  // The recorder, from StartRecording to Shutdown; null before.
  AviRecorder* Recorder() const { return recorder_.get(); }
  // Encoder and music for the next StartRecording.
  RecorderSettings& Settings() { return settings_; }

  // The size of the frames every sink gets (the picture between bars when it is larger).
  void SetFrameSize(int width, int height) { frames_.SetFrameSize(width, height); }
  // Hands the finished back buffer of `device` to every sink (read while the next frame
  // renders).
  void Capture(RenderContext& device);
  // Delivers the frame still being read back.
  void Flush() { frames_.Flush(); }
  // Delivers the last frame, finalises the recording, detaches every sink, destroys the
  // recorder and the overlay font.
  void Shutdown();

  // --stats: measures every frame shown while set; not owned.
  void SetStats(FrameStats* stats) { stats_ = stats; }
  FrameStats* Stats() const { return stats_; }

  // The overlay: its font (on a device that can draw), whether it is drawn, and the frame rate
  // it shows, measured over the frames shown, published at most once a second. `counter` is the
  // clock's counter in nanoseconds.
  void CreateOverlayFont(RenderContext& device);
  void ShowOverlay(bool shown) { overlayShown_ = shown; }
  bool OverlayShown() const { return overlayShown_; }
  OverlayFont& Font() { return font_; }
  void StartFrameRate(int64_t counter);
  void CountFrame(int64_t counter);
  float FrameRate() const { return framesPerSecond_; }
  // Draws the rate and `clock` in white at the top left.
  void DrawOverlay(RenderContext& device, float clock);

 private:
  std::unique_ptr<AviRecorder> recorder_;
  FrameOutput frames_;
  RecorderSettings settings_;
  bool recordingFailed_ = false;
  FrameDump* frameDump_ = nullptr;
  FrameDump* imageFiles_ = nullptr;
  FrameStats* stats_ = nullptr;
  OverlayFont font_;
  bool overlayShown_ = false;
  float framesPerSecond_ = 0.0f;
  uint32_t framesCounted_ = 0;
  float reference_ = 0.0f;  // milliseconds of the counter at the last measurement
};
