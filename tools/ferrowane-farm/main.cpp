// ferrowane-farm: renders a performance in segments, on a Slurm cluster or one after another on
// this machine, and joins them into one video file without re-encoding.
//
//   ferrowane-farm submit DIR -o OUT --segments N [--codec NAME] [--partition P] [--time LIMIT]
//                         [--local] [-y]
//   ferrowane-farm status JOB|OUT
//   ferrowane-farm cancel JOB|OUT
//   ferrowane-farm task WORK [INDEX]     (run by each task of the job array)
//   ferrowane-farm join WORK|OUT         (run by the join job)
//
// Everything a task needs is in the work folder OUT.farm (the plan, the segments, their progress
// and logs), so DIR and OUT must lie on storage every node of the cluster sees.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "common/asset_resolver.h"
#include "common/log.h"
#include "common/program_info.h"
#include "farm_plan.h"
#include "player/configuration.h"
#include "player/performance_scan.h"
#include "video/media_log.h"
#include "video/segment_join.h"
#include "video/video_file_writer.h"

namespace fs = std::filesystem;

namespace {

// Prefixes every message and names the program that the Slurm jobs run from this executable's
// directory.
constexpr char kProgram[] = "ferrowane-farm";

int Usage(FILE* out, int status) {
  std::fprintf(
      out,
      "Usage: ferrowane-farm submit DIR -o OUT --segments N [options]\n"
      "  or:  ferrowane-farm status JOB|OUT\n"
      "  or:  ferrowane-farm cancel JOB|OUT\n"
      "  or:  ferrowane-farm join OUT\n"
      "Renders the performance in DIR into OUT in N segments, each a task of a Slurm job array\n"
      "(or, with --local, one after another on this machine), and joins them without\n"
      "re-encoding, with the music muxed once. DIR and OUT must be on storage every node sees;\n"
      "the segments, their progress and logs go into the work folder OUT.farm.\n"
      "  -o FILE            the joined video file (.avi: Ut Video, .mkv: FFV1, both lossless;\n"
      "                     other containers are encoded from the lossless segments by the join)\n"
      "  --segments N       how many parts to render in parallel\n"
      "  --codec NAME       the joined file's video encoder, as ferrowane --codec takes it\n"
      "  --partition P      the Slurm partition of every job\n"
      "  --time LIMIT       the Slurm time limit of each segment's task (as sbatch --time)\n"
      "  --local            no Slurm: render the segments here, one after another, then join\n"
      "  -y, --overwrite    replace OUT and its work folder when they exist\n"
      "status shows each segment's progress and the jobs' states; cancel cancels every job of\n"
      "the render. JOB is the job id submit printed; OUT the output file.\n"
      "Exit status: 0 done; 1 a render, a join or Slurm failed; 2 a command-line error.\n");
  return status;
}

// Command-line mistakes go through CommandLineError; failures while running go through Failure,
// which exits with kExitInputUnusable.
int Error(const std::string& message) { return CommandLineError(kProgram, message); }

int Failure(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return kExitInputUnusable;
}

// Errors of fs::absolute are ignored; lexically_normal drops "." and "x/.." parts without touching
// the disk, so "/home/a/out/../b.mkv" becomes "/home/a/b.mkv".
std::string Absolute(const std::string& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored);
  return absolute.lexically_normal().string();
}

// The lowercased extension without its dot: "Film.MKV" gives "mkv"; a name without one gives "".
std::string Extension(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension.empty() ? extension : extension.substr(1);
}

// Helper programs are taken from this executable's own directory, not from PATH.
std::string ProgramPath(const char* name) { return ExecutableDirectory() + "/" + name; }

// The key=value pairs of the last block of a progress file.
std::map<std::string, std::string> LastProgressBlock(const std::string& path) {
  // Pairs collect in `current` until a "progress=" line closes the block; only closed blocks
  // replace `block`, so a block still being written is ignored, and a missing file gives an empty
  // map.
  std::map<std::string, std::string> block, current;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    current[line.substr(0, equals)] = line.substr(equals + 1);
    if (line.compare(0, 9, "progress=") == 0) {
      block = current;
      current.clear();
    }
  }
  return block;
}

// The lossless, all-key-frame codec the segments are rendered with: the joined file's own when
// it is one (so the join copies), else Ut Video in AVI (and the join encodes).
void ChooseSegmentFormat(FarmPlan& plan) {
  // An "x.mkv" output without --codec keeps FFV1 in Matroska, so the segments match the joined
  // file; an "x.mp4" output gets Ut Video segments in AVI.
  const std::string codec =
      plan.codec.empty() ? video::DefaultVideoCodec(plan.output) : plan.codec;
  if (codec == "utvideo" || codec == "ffv1") {
    plan.segmentCodec = codec;
    plan.segmentExtension = Extension(plan.output);
  } else {
    plan.segmentCodec = "utvideo";
    plan.segmentExtension = "avi";
  }
}

// The player's command line that renders one segment, as an argument vector.
std::vector<std::string> SegmentCommand(const FarmPlan& plan, size_t index) {
  const FarmSegment& segment = plan.segments[index];
  // The music is left out of every segment because the join muxes it once; "--from 100f" counts in
  // frames, the first frame being 0.
  std::vector<std::string> argv = {ProgramPath("ferrowane"), "--headless", "--quiet", "-y",
                                   "--no-audio", "--fps", std::to_string(plan.fps),
                                   "--codec", plan.segmentCodec,
                                   "--from", std::to_string(segment.first) + "f"};
  // The last segment runs to the script's end, as a whole render does.
  if (index + 1 < plan.segments.size()) {
    // Every segment but the last stops before its end frame, which is the next segment's first.
    argv.push_back("--to");
    argv.push_back(std::to_string(segment.end) + "f");
  }
  // The performance directory goes last, as the player's positional argument.
  for (const std::string& arg : {std::string("--render"), plan.SegmentFile(index),
                                 std::string("--progress"), plan.ProgressFile(index),
                                 std::string("--log"), plan.LogFile(index), plan.directory})
    argv.push_back(arg);
  return argv;
}

// ---- task: one segment --------------------------------------------------------------------

// Renders one segment; a render that fails is tried once more (a task Slurm requeued has had
// its second chance already).
int RunTask(const std::string& work, const std::string& indexText) {
  FarmPlan plan;
  std::string error;
  if (!LoadPlan(work, plan, &error)) return Failure(error);
  char* end = nullptr;
  // The index must be the whole text: empty text, trailing characters, a negative number or one
  // past the last segment is refused.
  const long index = std::strtol(indexText.c_str(), &end, 10);
  if (indexText.empty() || *end || index < 0 || index >= static_cast<long>(plan.segments.size()))
    return Error("no segment " + indexText + " in " + work);
  const char* restarts = std::getenv("SLURM_RESTART_COUNT");
  // When Slurm has restarted this task (SLURM_RESTART_COUNT above 0) only one attempt is made;
  // otherwise two.
  const int attempts = restarts && std::atoi(restarts) > 0 ? 1 : 2;
  int status = 1;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Each attempt starts a fresh renderer; its -y lets the second attempt replace the first one's
    // segment file.
    const pid_t pid = StartProgram(SegmentCommand(plan, static_cast<size_t>(index)));
    if (pid < 0) return Failure("cannot run " + ProgramPath("ferrowane"));
    // For `status` and for whoever watches a task: the renderer's process.
    std::ofstream(plan.PidFile(static_cast<size_t>(index))) << pid << "\n";
    // The pid file exists only while the renderer runs, and is removed whatever its status.
    status = WaitProgram(pid);
    std::error_code ignored;
    fs::remove(plan.PidFile(static_cast<size_t>(index)), ignored);
    if (status == 0) break;
    std::fprintf(stderr, "%s: segment %ld failed (status %d; see %s)%s\n", kProgram, index + 1,
                 status, plan.LogFile(static_cast<size_t>(index)).c_str(),
                 attempt < attempts ? ": trying once more" : "");
  }
  // A failed render's own status is not passed on: any failure exits with kExitInputUnusable.
  return status == 0 ? kExitDone : kExitInputUnusable;
}

// ---- join ---------------------------------------------------------------------------------

int RunJoin(const FarmPlan& plan) {
  // Each segment is given with the frame count the plan expects of it.
  std::vector<video::JoinSegment> segments;
  for (size_t i = 0; i < plan.segments.size(); ++i)
    segments.push_back({plan.SegmentFile(i), plan.segments[i].Frames()});
  video::VideoFileSettings settings;
  settings.codec = plan.codec;
  settings.musicFile = plan.music;
  video::JoinReport report;
  // The join reads the segments' files, so every task must have finished; the report says how many
  // frames, which codec and whether it copied.
  const Outcome joined = video::JoinSegments(segments, plan.output, plan.fps, settings, &report);
  if (!joined)
    return Failure("join refused: " + joined.Reason() + "; nothing was written to " + plan.output);
  // The audio note is appended only when the join gave one.
  std::printf("%s: joined %zu segments into %s: %lld frames, %s (%s)%s%s\n", kProgram,
              segments.size(), plan.output.c_str(), static_cast<long long>(report.frames),
              report.codec.c_str(), report.copied ? "copied" : "re-encoded from the segments",
              plan.music.empty() ? "" : ", music from its start",
              report.audioNote.empty() ? "" : ("; " + report.audioNote).c_str());
  return kExitDone;
}

// ---- Slurm ----------------------------------------------------------------------------------

// The job script: runs its arguments as they come, so no path is ever written into shell text.
constexpr char kJobScript[] =
    "#!/bin/sh\n"
    "# A ferrowane-farm job: the program and its arguments are this script's arguments.\n"
    "exec \"$@\"\n";

// Text without a newline is taken whole, since find gives npos and substr then reaches the end.
std::string FirstLine(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  // sbatch --parsable prints "ID" or "ID;CLUSTER".
  return line.substr(0, line.find(';'));
}

// Writes the job script, submits the segments as one job array, then the join as a job that waits
// for all of them, and records both ids in the plan; false with a reason on any refusal.
bool Submit(FarmPlan& plan, const std::string& partition, const std::string& timeLimit,
            std::string* error) {
  const std::string script = plan.work + "/job.sh";
  {
    std::ofstream out(script);
    out << kJobScript;
    if (!out.flush()) {
      *error = "cannot write " + script;
      return false;
    }
  }
  // Adds the owner's read, write and execute bits to the job script.
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::add);
  auto common = [&](std::vector<std::string>& argv) {
    // Every job runs in the work folder, so the relative --output logs land there and FindWork can
    // read the folder back from Slurm's WorkDir.
    argv.push_back("--chdir=" + plan.work);
    if (!partition.empty()) argv.push_back("--partition=" + partition);
    if (!timeLimit.empty()) argv.push_back("--time=" + timeLimit);
  };
  // Task indices run from 0 to N-1, equal to segment indices; --requeue lets Slurm restart a task,
  // which RunTask counts; %a puts the task index into each log's name.
  std::vector<std::string> array = {"sbatch", "--parsable", "--job-name=ferrowane-farm",
                                    "--requeue",
                                    "--array=0-" + std::to_string(plan.segments.size() - 1),
                                    "--output=segment-%a.slurm.log"};
  common(array);
  // No index is passed: each task reads it from SLURM_ARRAY_TASK_ID in main.
  for (const std::string& arg : {script, ProgramPath(kProgram), std::string("task"), plan.work})
    array.push_back(arg);
  ChildResult submitted = RunProgram(array, true);
  if (!submitted.started) {
    *error = "sbatch cannot be run: is Slurm installed here?";
    return false;
  }
  // A zero status without a job id in the output is also a refusal.
  if (submitted.status != 0 || FirstLine(submitted.output).empty()) {
    *error = "sbatch refused the segments' job array";
    return false;
  }
  plan.arrayJob = FirstLine(submitted.output);
  std::vector<std::string> join = {"sbatch", "--parsable", "--job-name=ferrowane-farm-join",
                                   "--dependency=afterok:" + plan.arrayJob,
                                   "--kill-on-invalid-dep=yes", "--output=join.slurm.log"};
  common(join);
  for (const std::string& arg : {script, ProgramPath(kProgram), std::string("join"), plan.work})
    join.push_back(arg);
  submitted = RunProgram(join, true);
  if (submitted.status != 0 || FirstLine(submitted.output).empty()) {
    // The array is cancelled so no segments render without a join to use them.
    RunProgram({"scancel", plan.arrayJob}, false);
    *error = "sbatch refused the join job (the segments' job was cancelled)";
    return false;
  }
  plan.joinJob = FirstLine(submitted.output);
  return true;
}

// ---- submit ---------------------------------------------------------------------------------

int RunSubmit(int argc, char** argv) {
  std::string directory, output, codec, partition, timeLimit;
  long segments = 0;
  bool local = false, overwrite = false;
  // Arguments start at 2, past the program name and "submit".
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as the option's value; false when the option is the last
    // argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "-o" || arg == "--output") {
      if (!value(output)) return Error(arg + " needs a file");
    } else if (arg == "--segments") {
      char* end = nullptr;
      // The comma expression parses, then fails on trailing text: "8x" and "" are refused, as is
      // anything outside 1 to 10000.
      if (!value(text) || (segments = std::strtol(text.c_str(), &end, 10), *end) || segments < 1 ||
          segments > 10000)
        return Error("--segments needs a number from 1 to 10000");
    } else if (arg == "--codec") {
      if (!value(codec)) return Error("--codec needs an encoder name");
    } else if (arg == "--partition") {
      if (!value(partition)) return Error("--partition needs a partition name");
    } else if (arg == "--time") {
      if (!value(timeLimit)) return Error("--time needs a time limit");
    } else if (arg == "--local") {
      local = true;
    } else if (arg == "-y" || arg == "--overwrite") {
      overwrite = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Error("unknown option " + arg);
    } else if (directory.empty()) {
      directory = arg;
    } else {
      return Error("more than one performance directory given");
    }
  }
  if (directory.empty()) return Error("no performance directory given");
  if (output.empty()) return Error("no output file given (-o OUT)");
  if (segments < 1) return Error("no segment count given (--segments N)");
  // The plan keeps one value a line.
  for (const std::string* text : {&directory, &output, &codec, &partition, &timeLimit})
    if (text->find('\n') != std::string::npos) return Error("a name with a line break");
  std::error_code ignored;
  if (!fs::is_directory(directory, ignored))
    return Error("cannot enter the performance directory " + directory);

  FarmPlan plan;
  plan.directory = Absolute(directory);
  plan.output = Absolute(output);
  // The work folder is derived from the absolute output, so OUT.farm lies beside OUT.
  plan.work = WorkFolderOf(plan.output);
  plan.codec = codec;
  video::VideoFileSettings settings;
  settings.codec = codec;
  // The codec is checked against the output's extension before anything is removed or written.
  const Outcome accepted = video::CheckVideoFileSettings(plan.output, settings);
  if (!accepted) return Error(accepted.Reason());
  ChooseSegmentFormat(plan);
  // An existing output or work folder is refused unless -y is given.
  if (!overwrite && (fs::exists(plan.output, ignored) || fs::exists(plan.work, ignored)))
    return Failure(plan.output + " or its work folder " + plan.work +
                   " already exists (-y replaces them)");

  const AssetResolver assets(plan.directory);
  const PerformanceLength length = ReadPerformanceLength(assets, 0);
  // A negative last frame means the script could not be read.
  if (length.lastFrame < 0) return Failure("cannot read the performance script of " + directory);
  // The performance's own rate replaces the plan's default of 25.
  plan.fps = length.fps;
  Configuration config;
  // The music path is resolved from the performance root, and only a non-empty music entry is
  // kept.
  if (ReadConfiguration(assets.Root().Resolve(kConfigurationFile).c_str(), config) &&
      config.music && !config.music->empty())
    plan.music = assets.Root().Resolve(*config.music);
  // Each segment needs at least one frame: with lastFrame 99 there are 100 frames, so up to 100
  // segments.
  if (segments > length.lastFrame + 1)
    return Error("--segments " + std::to_string(segments) + " is more than the " +
                 std::to_string(length.lastFrame + 1) + " frames of the performance");

  // Removal happens only after every check passed, so a refused submit leaves earlier files in
  // place.
  fs::remove_all(plan.work, ignored);
  fs::remove(plan.output, ignored);
  if (!fs::create_directories(plan.work, ignored))
    return Failure("cannot create the work folder " + plan.work);
  // Where to cut: the performance is advanced once, without drawing; the player's log of that
  // run goes into the work folder.
  std::fprintf(stderr, "%s: finding where to cut %s (%lld frames at %d fps)\n", kProgram,
               directory.c_str(), static_cast<long long>(length.lastFrame + 1), plan.fps);
  const std::string scanLog = plan.work + "/scan.log";
  // The player's log of the scan goes into the work folder rather than stderr.
  LogSetFile(scanLog);
  std::vector<bool> feeds;
  if (!ScanEarlierPictureLayers(plan.directory, plan.fps, feeds))
    return Failure("cannot advance through the performance (see " + scanLog + ")");
  std::vector<bool> clear;
  const std::vector<int64_t> cuts =
      ChooseCuts(feeds, length.lastFrame, static_cast<int>(segments), &clear);
  int64_t first = 0;
  for (long i = 0; i < segments; ++i) {
    // cuts[i] ends segment i for every segment but the last, which ends after lastFrame: with cuts
    // 100 and 200 and 300 frames the segments are 0-99, 100-199 and 200-299.
    const int64_t end = i + 1 < segments ? cuts[i] : length.lastFrame + 1;
    plan.segments.push_back({first, end, clear[i]});
    first = end;
  }

  // Saved before any task runs, because each task reads the plan from disk.
  if (!SavePlan(plan)) return Failure("cannot write the work folder " + plan.work);
  for (size_t i = 0; i < plan.segments.size(); ++i) {
    const FarmSegment& s = plan.segments[i];
    std::fprintf(stderr, "%s: segment %zu: frames %lld-%lld%s\n", kProgram, i + 1,
                 static_cast<long long>(s.first), static_cast<long long>(s.end - 1),
                 s.clear ? "" : " (starts with a layer that feeds on earlier pictures: warm-up)");
  }

  if (local) {
    for (size_t i = 0; i < plan.segments.size(); ++i) {
      // Each local task rereads the plan through RunTask, exactly as a Slurm task would.
      if (RunTask(plan.work, std::to_string(i)) != kExitDone)
        return Failure("segment " + std::to_string(i + 1) + " failed; nothing was joined");
    }
    return RunJoin(plan);
  }
  std::string error;
  if (!Submit(plan, partition, timeLimit, &error)) return Failure(error);
  // Saved again to record the job ids that status and cancel read.
  if (!SavePlan(plan)) return Failure("cannot write the work folder " + plan.work);
  std::printf("%s: submitted %zu segments as job %s and the join as job %s\n"
              "  ferrowane-farm status %s\n",
              kProgram, plan.segments.size(), plan.arrayJob.c_str(), plan.joinJob.c_str(),
              plan.arrayJob.c_str());
  return kExitDone;
}

// ---- status and cancel ------------------------------------------------------------------------

// The work folder of JOB: a Slurm job id (its working directory, as Slurm knows it while the job
// is known), an output file or a work folder.
bool FindWork(const std::string& job, std::string& work, std::string* error) {
  std::error_code ignored;
  // Text of digits and underscores, like "1234" or "1234_5", is taken as a Slurm job id; anything
  // else as a path.
  const bool number = !job.empty() && job.find_first_not_of("0123456789_") == std::string::npos;
  if (!number) {
    const std::string absolute = Absolute(job);
    // A folder holding a plan is the work folder itself; any other path is taken as the output
    // file.
    work = fs::is_regular_file(absolute + "/plan", ignored) ? absolute : WorkFolderOf(absolute);
    return true;
  }
  const ChildResult shown = RunProgram({"scontrol", "show", "job", job}, true);
  const size_t at = shown.output.find("WorkDir=");
  if (shown.status != 0 || at == std::string::npos) {
    *error = "Slurm does not know job " + job +
             " (any more): give the output file instead (ferrowane-farm status OUT)";
    return false;
  }
  // 8 is the length of "WorkDir="; the value runs to the end of that line.
  const size_t start = at + 8;
  work = shown.output.substr(start, shown.output.find('\n', start) - start);
  return true;
}

int RunStatus(const std::string& job) {
  std::string work, error;
  FarmPlan plan;
  if (!FindWork(job, work, &error) || !LoadPlan(work, plan, &error)) return Failure(error);
  std::printf("%s: %zu segments of %s, %lld frames at %d fps\n", plan.output.c_str(),
              plan.segments.size(), plan.directory.c_str(),
              static_cast<long long>(plan.TotalFrames()), plan.fps);
  // Slurm's view, while it has one: "ID_INDEX STATE" per task.
  std::map<std::string, std::string> states;
  if (!plan.arrayJob.empty()) {
    // With --array squeue prints one "ID_INDEX STATE" line per task; when it fails or the jobs
    // have left the queue, the map stays empty and no state is shown.
    const ChildResult queue = RunProgram(
        {"squeue", "--noheader", "--array", "--jobs=" + plan.arrayJob + "," + plan.joinJob,
         "--format=%i %T"},
        true);
    std::istringstream lines(queue.output);
    std::string id, state;
    while (lines >> id >> state) states[id] = state;
  }
  int64_t done = 0;
  for (size_t i = 0; i < plan.segments.size(); ++i) {
    const FarmSegment& segment = plan.segments[i];
    const auto block = LastProgressBlock(plan.ProgressFile(i));
    // The frame count comes from the last finished block; a segment without one shows 0.
    const long long frames = block.count("frame") ? std::atoll(block.at("frame").c_str()) : 0;
    std::string state = "waiting";
    if (block.count("progress")) {
      // "continue" means the renderer still runs; otherwise it ended, and only a frame count equal
      // to the segment's length counts as done.
      state = block.at("progress") == "continue" ? "rendering"
              : frames == segment.Frames()       ? "done"
                                                 : "ended short (see " + plan.LogFile(i) + ")";
    }
    const auto slurm = states.find(plan.arrayJob + "_" + std::to_string(i));
    if (slurm != states.end()) state += " [" + slurm->second + "]";
    if (state == "done") done += frames;
    std::printf("  segment %zu: frames %lld-%lld  %lld/%lld  %s\n", i + 1,
                static_cast<long long>(segment.first), static_cast<long long>(segment.end - 1),
                frames, static_cast<long long>(segment.Frames()), state.c_str());
  }
  std::error_code ignored;
  // The join counts as done once the output file exists.
  std::string join = fs::exists(plan.output, ignored) ? "done" : "waiting";
  const auto slurm = states.find(plan.joinJob);
  if (slurm != states.end()) join += " [" + slurm->second + "]";
  std::printf("  join: %s\n", join.c_str());
  std::printf("  %lld of %lld frames rendered\n", static_cast<long long>(done),
              static_cast<long long>(plan.TotalFrames()));
  return kExitDone;
}

int RunCancel(const std::string& job) {
  std::string work, error;
  FarmPlan plan;
  if (!FindWork(job, work, &error) || !LoadPlan(work, plan, &error)) return Failure(error);
  // Without an array job id the plan was made with --local and there is nothing to cancel.
  if (plan.arrayJob.empty()) return Failure(plan.output + " was rendered without Slurm (--local)");
  const ChildResult cancelled = RunProgram({"scancel", plan.arrayJob, plan.joinJob}, false);
  if (!cancelled.started || cancelled.status != 0)
    return Failure("scancel failed for jobs " + plan.arrayJob + " and " + plan.joinJob);
  std::printf("%s: cancelled jobs %s (segments) and %s (join)\n", kProgram, plan.arrayJob.c_str(),
              plan.joinJob.c_str());
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  video::RouteMediaLog();
  // Only errors are logged, so the status and submit output stay readable.
  LogSetLevel(LogLevel::kError);
  if (argc < 2) return Error("no command given (submit, status, cancel or join)");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") return Usage(stdout, kExitDone);
  if (command == "--version") {
    std::printf("%s\n", VersionLine(kProgram).c_str());
    return kExitDone;
  }
  if (command == "submit") return RunSubmit(argc, argv);
  // status and cancel each need exactly one argument.
  if ((command == "status" || command == "cancel") && argc != 3)
    return Error(command + " takes one JOB or OUT");
  if (command == "status") return RunStatus(argv[2]);
  if (command == "cancel") return RunCancel(argv[2]);
  if (command == "task") {
    // The index comes from the command line or, in a Slurm array task, from SLURM_ARRAY_TASK_ID;
    // neither is an error.
    const char* index = argc > 3 ? argv[3] : std::getenv("SLURM_ARRAY_TASK_ID");
    if (argc < 3 || argc > 4 || !index) return Error("task takes WORK [INDEX]");
    return RunTask(Absolute(argv[2]), index);
  }
  if (command == "join") {
    if (argc != 3) return Error("join takes OUT (or its work folder)");
    std::string work, error;
    FarmPlan plan;
    const std::string absolute = Absolute(argv[2]);
    // The same path rule as FindWork, without asking Slurm: a folder with a plan, else the output
    // file.
    work = fs::is_regular_file(absolute + "/plan") ? absolute : WorkFolderOf(absolute);
    if (!LoadPlan(work, plan, &error)) return Failure(error);
    return RunJoin(plan);
  }
  return Error("unknown command " + command);
}
