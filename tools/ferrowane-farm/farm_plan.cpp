/*
 * Names the files of a split render's work folder and saves and loads its plan as key=value lines.
 * SavePlan writes a sibling ".new" file and renames it over the plan, so a reader meets either the
 * old plan or the whole new one. LoadPlan rebuilds the plan from nothing, skipping comments, lines
 * without '=' and unknown keys, appending one segment per segment line in file order, then refuses
 * a plan whose required fields are missing.
 */
#include "farm_plan.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string Numbered(const FarmPlan& plan, size_t index, const std::string& suffix) {
  char name[32];
  // The index is zero-based, the name one-based and padded to three digits: index 4 gives
  // "/segment-005.", so names sort in order up to 999.
  std::snprintf(name, sizeof name, "/segment-%03zu.", index + 1);
  return plan.work + name + suffix;
}

}  // namespace

std::string FarmPlan::SegmentFile(size_t index) const {
  return Numbered(*this, index, segmentExtension);
}
std::string FarmPlan::ProgressFile(size_t index) const { return Numbered(*this, index, "progress"); }
std::string FarmPlan::LogFile(size_t index) const { return Numbered(*this, index, "log"); }
std::string FarmPlan::PidFile(size_t index) const { return Numbered(*this, index, "pid"); }

std::string WorkFolderOf(const std::string& output) { return output + ".farm"; }

bool SavePlan(const FarmPlan& plan) {
  const std::string path = plan.PlanFile();
  {
    // The scope closes the stream before the rename below.
    std::ofstream out(path + ".new");
    out << "# ferrowane-farm plan: one key=value a line; segment=FIRST END CLEAR\n"
        << "directory=" << plan.directory << "\n"
        << "output=" << plan.output << "\n"
        << "fps=" << plan.fps << "\n"
        << "codec=" << plan.codec << "\n"
        << "segment_codec=" << plan.segmentCodec << "\n"
        << "segment_extension=" << plan.segmentExtension << "\n"
        << "music=" << plan.music << "\n"
        << "array_job=" << plan.arrayJob << "\n"
        << "join_job=" << plan.joinJob << "\n";
    for (const FarmSegment& segment : plan.segments)
      out << "segment=" << segment.first << " " << segment.end << " " << (segment.clear ? 1 : 0)
          << "\n";
    out.flush();
    // Checked after the flush, so a failed write of buffered text is caught before the rename
    // replaces the plan.
    if (!out) return false;
  }
  return std::rename((path + ".new").c_str(), path.c_str()) == 0;
}

bool LoadPlan(const std::string& work, FarmPlan& plan, std::string* error) {
  // Reset first, so no field or segment of the caller's earlier plan survives.
  plan = FarmPlan();
  plan.work = work;
  std::ifstream in(plan.PlanFile());
  if (!in) {
    *error = "no plan in " + work + " (not a ferrowane-farm work folder?)";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "directory") plan.directory = value;
    else if (key == "output") plan.output = value;
    else if (key == "fps") plan.fps = std::atoi(value.c_str());
    else if (key == "codec") plan.codec = value;
    else if (key == "segment_codec") plan.segmentCodec = value;
    else if (key == "segment_extension") plan.segmentExtension = value;
    else if (key == "music") plan.music = value;
    else if (key == "array_job") plan.arrayJob = value;
    else if (key == "join_job") plan.joinJob = value;
    else if (key == "segment") {
      std::istringstream fields(value);
      FarmSegment segment;
      int clear = 1;
      // "segment=0 250 1" gives frames 0 to 249, clear; "segment=250 250 0" is refused because it
      // would hold no frame, and a line with only two numbers fails on the third.
      if (!(fields >> segment.first >> segment.end >> clear) || segment.end <= segment.first) {
        *error = "damaged plan " + plan.PlanFile();
        return false;
      }
      segment.clear = clear != 0;
      plan.segments.push_back(segment);
    }
  }
  // Codec, music and job ids may stay empty: they mean the extension's default, no music and a
  // render without Slurm.
  if (plan.directory.empty() || plan.output.empty() || plan.fps <= 0 || plan.segments.empty() ||
      plan.segmentExtension.empty()) {
    *error = "damaged plan " + plan.PlanFile();
    return false;
  }
  return true;
}
