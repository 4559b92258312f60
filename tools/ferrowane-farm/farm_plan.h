#pragma once
// A split render's plan, kept in its work folder (OUTPUT.farm/plan) so that every task, the join,
// `status` and `cancel` read the same facts: the performance, the output, the segments and the
// Slurm jobs.

#include <cstdint>
#include <string>
#include <vector>

struct FarmSegment {
  int64_t first = 0;  // the first frame it shows
  int64_t end = 0;    // the first frame it does not show
  bool clear = true;  // no layer that feeds on earlier pictures is visible at its first frame
  int64_t Frames() const { return end - first; }
};

struct FarmPlan {
  std::string directory;  // the performance, absolute
  std::string output;     // the joined file, absolute
  std::string work;       // the work folder, absolute
  int fps = 25;
  std::string codec;             // --codec for the joined file; empty: the extension's default
  std::string segmentCodec;      // the segments' lossless codec
  std::string segmentExtension;  // their container
  std::string music;             // the music file, absolute; empty: none
  std::vector<FarmSegment> segments;
  std::string arrayJob, joinJob;  // Slurm job ids; empty with --local

  std::string SegmentFile(size_t index) const;
  std::string ProgressFile(size_t index) const;
  std::string LogFile(size_t index) const;
  std::string PidFile(size_t index) const;
  std::string PlanFile() const { return work + "/plan"; }
  int64_t TotalFrames() const { return segments.empty() ? 0 : segments.back().end; }
};

// The work folder of an output file: OUTPUT.farm beside it.
std::string WorkFolderOf(const std::string& output);

// Writes the plan file. False when it cannot be written.
bool SavePlan(const FarmPlan& plan);
// Reads the plan file of a work folder. False with the reason when it is missing or damaged.
bool LoadPlan(const std::string& work, FarmPlan& plan, std::string* error);
