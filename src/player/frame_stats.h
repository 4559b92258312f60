#pragma once
// What each layer and each FX and filter class costs, for `--stats`: frames drawn, passes
// (draw calls and copies), pixels filled (the area each pass covers) and time, taken from the
// device's counters around every section of a frame: one layer's FX drawing into its target or
// one instance's filter compositing it. Time is the graphics implementation's own (timer
// queries) when the device offers it, otherwise the CPU time spent issuing the section. Printed
// as a table at the end of the run, with the frame rate, the CPU time of the process's threads
// and, when music played, how far it moved from the replay clock.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "render/render_context.h"

class FrameStats {
 public:
  // Measures on `device` (its timer when it has one). `device` must outlive the stats.
  explicit FrameStats(RenderContext& device);
  FrameStats(const FrameStats&) = delete;
  FrameStats& operator=(const FrameStats&) = delete;

  // Brackets of one frame, from its clear to its presentation.
  void BeginFrame();
  void EndFrame();
  // Brackets of one section on `layer`, drawn by an object of class `className`. Sections do
  // not nest; a section begun while another is open is ignored.
  void BeginSection(int layer, const std::string& className);
  void EndSection();
  // One reading of the music's distance from the replay clock, in seconds (positive: ahead).
  void MusicDrift(double seconds);
  // The music's corrections so far (MusicStream::Jumps, LargestJump, Waits) and whether the
  // sound device's thread runs real-time (SoundThreadRealtime); the last call is printed.
  void MusicCorrections(int64_t jumps, double largestJumpSeconds, int64_t waits,
                        bool realtimeDevice);

  // Totals of one row of the table.
  struct Row {
    int64_t frames = 0;   // frames in which the row drew at least one section
    uint64_t passes = 0;
    uint64_t pixels = 0;
    double cpuSeconds = 0.0;
    double gpuSeconds = 0.0;
    int64_t lastFrame = -1;  // frame index of the last section counted
  };
  const std::map<int, Row>& Layers() const { return layers_; }
  const std::map<std::string, Row>& Classes() const { return classes_; }
  int64_t Frames() const { return frames_; }
  // Whether the times are the graphics implementation's (timer queries) rather than CPU time.
  bool GpuTimed() const { return device_.Timed(); }

  // Waits for every outstanding timer result, then writes the table to `out`. `screenLayer` is
  // marked as such.
  void Print(FILE* out, int screenLayer);

  // The class name of an object as the table shows it ("FXColor", "FilterBlur", "FilterBasic"
  // for the plain filter).
  static std::string ClassNameOf(const std::type_info& type);

 private:
  struct Pending {
    int ticket;
    int layer;
    std::string className;
  };
  void Collect(bool wait);

  RenderContext& device_;
  std::map<int, Row> layers_;
  std::map<std::string, Row> classes_;
  std::vector<Pending> pending_;
  int64_t frames_ = 0;
  bool inSection_ = false;
  int sectionLayer_ = 0;
  std::string sectionClass_;
  int sectionTicket_ = -1;
  RenderContext::Counters sectionAtStart_;
  RenderContext::Counters frameAtStart_;
  uint64_t framePasses_ = 0;
  uint64_t framePixels_ = 0;
  std::chrono::steady_clock::time_point sectionStart_;
  std::chrono::steady_clock::time_point frameStart_;
  std::chrono::steady_clock::time_point firstFrame_;
  std::chrono::steady_clock::time_point lastFrameEnd_;
  double frameCpuSeconds_ = 0.0;
  int64_t musicJumps_ = 0;
  double musicLargestJump_ = 0.0;
  int64_t musicWaits_ = 0;
  bool musicRealtimeDevice_ = false;
  int64_t driftSamples_ = 0;
  double driftMax_ = 0.0;
  double driftLast_ = 0.0;
  double driftSum_ = 0.0;
};
