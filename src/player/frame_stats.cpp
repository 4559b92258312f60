/*
 * Collects what each layer and each drawing class costs between bracket calls, then prints it as a
 * table alongside process and thread CPU figures. BeginFrame and EndFrame record a frame's wall
 * span and its counter deltas. BeginSection and EndSection, called inside a frame, add a section's
 * pass, pixel and CPU-time deltas to both its layer row and its class row, and queue its timer
 * ticket. Collect reads the queued tickets in issue order into gpuSeconds: without blocking after
 * each frame, and blocking in Print. The Begin calls do nothing while the device is not created,
 * so nothing counts before the device exists.
 */
#include "player/frame_stats.h"

#include <cxxabi.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/render_context.h"
#include "video/avi_recorder.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU seconds (user + system) of this process's live threads, split into the main thread, the
// graphics driver's rasteriser threads (Mesa's llvmpipe names them "llvmpipe-N"), the video
// recorder's encoding thread and the rest.
struct ThreadTimes {
  double main = 0.0, driver = 0.0, encoder = 0.0, other = 0.0;
  bool known = false;
  bool recording = false;  // the encoding thread is running
};

// The main thread is the one whose tid equals the pid. known stays false when the task directory
// cannot be opened or no thread's line parses, and Print then leaves out the thread line. Only
// threads alive at the time of the read are counted.
ThreadTimes ReadThreadTimes() {
  ThreadTimes times;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return times;
  // Clock ticks per second, the unit of the stat times: 250 ticks at 100 ticks per second is 2.5
  // s.
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const long self = static_cast<long>(getpid());
  while (dirent* entry = readdir(tasks)) {
    // Skips "." and "..".
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;
    char line[1024] = {};
    // At most 1023 bytes are read, leaving room for the terminator set below.
    const size_t length = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[length] = '\0';
    // "tid (name) state ...": the name may hold spaces and parentheses, so it ends at the
    // last ')'. utime and stime are the 14th and 15th fields.
    const char* open = std::strchr(line, '(');
    const char* close = std::strrchr(line, ')');
    if (!open || !close || close < open) continue;
    const std::string name(open + 1, close);
    // close + 2 steps over ") " onto field 3, the state. The loop then advances 11 times (i =
    // 3..13), so field ends on field 14, utime.
    const char* field = close + 2;
    for (int i = 3; i < 14 && field; ++i) {
      field = std::strchr(field, ' ');
      if (field) ++field;
    }
    // A line that ends before the 14th field is skipped.
    if (!field) continue;
    char* end = nullptr;
    const double user = static_cast<double>(std::strtoull(field, &end, 10));
    // strtoull leaves end on the space after utime and skips leading whitespace, so this reads
    // field 15, stime.
    const double system = static_cast<double>(std::strtoull(end, nullptr, 10));
    const double seconds = (user + system) / tick;
    if (std::atol(entry->d_name) == self) {
      times.main += seconds;
    } else if (name.rfind("llvmpipe", 0) == 0) {
      times.driver += seconds;
    } else if (name == kEncoderThreadName) {
      times.encoder += seconds;
      // Set only when a thread with the encoder's name is alive at the time of the read.
      times.recording = true;
    } else {
      times.other += seconds;
    }
    times.known = true;
  }
  closedir(tasks);
  return times;
}

// User plus system time of the whole process; 0 when getrusage fails.
double ProcessCpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

FrameStats::FrameStats(RenderContext& device) : device_(device) {}

std::string FrameStats::ClassNameOf(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, released with free below. When status is non-zero,
  // the mangled name is kept.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  // The plain filter is the base class itself; its definitions call it FilterBasic.
  if (name == "Filter") name = "FilterBasic";
  return name;
}

void FrameStats::BeginFrame() {
  if (!device_.IsCreated()) return;
  frameStart_ = std::chrono::steady_clock::now();
  // firstFrame_ is the start of the wall time Print divides the frame count by. frameAtStart_ lets
  // EndFrame take this frame's counter deltas.
  if (frames_ == 0) firstFrame_ = frameStart_;
  frameAtStart_ = device_.Count();
}

void FrameStats::EndFrame() {
  if (!device_.IsCreated()) return;
  lastFrameEnd_ = std::chrono::steady_clock::now();
  frameCpuSeconds_ += Seconds(lastFrameEnd_ - frameStart_);
  const RenderContext::Counters now = device_.Count();
  framePasses_ += now.passes - frameAtStart_.passes;
  framePixels_ += now.pixelsFilled - frameAtStart_.pixelsFilled;
  // Incremented after the deltas. Sections of the next frame compare their rows' lastFrame against
  // the new value.
  ++frames_;
  // Reads only the timer results that are already available, so drawing is not stalled.
  Collect(false);
}

void FrameStats::BeginSection(int layer, const std::string& className) {
  if (inSection_ || !device_.IsCreated()) return;
  inSection_ = true;
  sectionLayer_ = layer;
  sectionClass_ = className;
  sectionAtStart_ = device_.Count();
  // EndSection queues only tickets >= 0; other sections get CPU time only.
  sectionTicket_ = device_.BeginTiming();
  sectionStart_ = std::chrono::steady_clock::now();
}

void FrameStats::EndSection() {
  if (!inSection_) return;
  inSection_ = false;
  const double cpu = Seconds(std::chrono::steady_clock::now() - sectionStart_);
  device_.EndTiming();
  const RenderContext::Counters now = device_.Count();
  const uint64_t passes = now.passes - sectionAtStart_.passes;
  const uint64_t pixels = now.pixelsFilled - sectionAtStart_.pixelsFilled;
  // The same deltas go to the layer's row and to the class's row, and operator[] creates a row on
  // first use. A row counts a frame once: two sections on layer 3 during frame 7 add both
  // sections' passes and times, but leave frames at 1.
  for (Row* row : {&layers_[sectionLayer_], &classes_[sectionClass_]}) {
    if (row->lastFrame != frames_) {
      ++row->frames;
      row->lastFrame = frames_;
    }
    row->passes += passes;
    row->pixels += pixels;
    row->cpuSeconds += cpu;
  }
  // The rows' gpuSeconds are added later, by Collect.
  if (sectionTicket_ >= 0) pending_.push_back({sectionTicket_, sectionLayer_, sectionClass_});
  sectionTicket_ = -1;
}

void FrameStats::Collect(bool wait) {
  if (!GpuTimed()) return;
  // Results arrive in the order the sections were issued; a frame or two behind is normal.
  size_t done = 0;
  // Stops at the first result that is not ready, so results are taken in the order they were
  // issued. With 300 pending, the first 44 are waited for and the rest are read only if ready.
  for (; done < pending_.size(); ++done) {
    const Pending& item = pending_[done];
    uint64_t nanoseconds = 0;
    // Without waiting, a long backlog would hold a query per section forever.
    const bool mustWait = wait || pending_.size() - done > 256;
    if (!device_.ReadTiming(item.ticket, nanoseconds, mustWait)) break;
    const double seconds = static_cast<double>(nanoseconds) * 1e-9;
    layers_[item.layer].gpuSeconds += seconds;
    classes_[item.className].gpuSeconds += seconds;
  }
  // Removes the read entries from the front in one step.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(done));
}

void FrameStats::MusicDrift(double seconds) {
  ++driftSamples_;
  driftLast_ = seconds;
  // The mean and the max use the absolute drift, so readings ahead and behind do not cancel. The
  // last reading keeps its sign.
  driftSum_ += std::fabs(seconds);
  driftMax_ = std::max(driftMax_, std::fabs(seconds));
}

void FrameStats::MusicCorrections(int64_t jumps, double largestJumpSeconds, int64_t waits,
                                  bool realtimeDevice) {
  musicJumps_ = jumps;
  musicLargestJump_ = largestJumpSeconds;
  musicWaits_ = waits;
  musicRealtimeDevice_ = realtimeDevice;
}

void FrameStats::Print(FILE* out, int screenLayer) {
  // The device is made current before waiting on the OpenGL queries, which need its context.
  if (GpuTimed()) device_.MakeCurrent();
  Collect(true);
  // 600 frames from the first frame's start to the last frame's end over 10 s print 60 frames per
  // second. No frames, or a zero span, print 0.
  const double wall = frames_ > 0 ? Seconds(lastFrameEnd_ - firstFrame_) : 0.0;
  const double fps = wall > 0.0 ? static_cast<double>(frames_) / wall : 0.0;
  const char* timeKind =
      GpuTimed() ? "GPU/driver time (OpenGL timer queries)" : "CPU (wall) time, no timer queries";
  std::fprintf(out, "stats: %lld frames in %.2f s: %.2f frames per second\n",
               static_cast<long long>(frames_), wall, fps);
  const DisplayMode& mode = device_.Mode();
  std::fprintf(out, "stats: drawn at %dx%d (%.2f x 640x480) in frames of %dx%d\n", mode.width,
               mode.height, static_cast<double>(mode.PixelScale()), mode.FrameWidth(),
               mode.FrameHeight());
  std::fprintf(out,
               "stats: ms/frame is %s per frame drawn, wall ms/f the time spent issuing it; "
               "pixels are the areas the passes cover\n",
               timeKind);
  auto printRow = [&](const std::string& label, const Row& row) {
    // A row with no frames divides by 1, printing its totals.
    const double frames = row.frames > 0 ? static_cast<double>(row.frames) : 1.0;
    // The ms/frame column is GPU time when timed, otherwise wall issue time. The last column is
    // always the wall time.
    const double seconds = GpuTimed() ? row.gpuSeconds : row.cpuSeconds;
    std::fprintf(out, "  %-26s %8lld %10llu %9.2f %13.0f %9.3f %9.3f\n", label.c_str(),
                 static_cast<long long>(row.frames), static_cast<unsigned long long>(row.passes),
                 static_cast<double>(row.passes) / frames, static_cast<double>(row.pixels) / frames,
                 seconds * 1000.0 / frames, row.cpuSeconds * 1000.0 / frames);
  };
  const char* header = "  %-26s %8s %10s %9s %13s %9s %9s\n";
  std::fprintf(out, header, "layer", "frames", "passes", "passes/f", "pixels/frame", "ms/frame",
               "wall ms/f");
  for (const auto& [layer, row] : layers_) {
    std::string label = std::to_string(layer);
    if (layer == screenLayer) label += " (screen)";
    printRow(label, row);
  }
  std::fprintf(out, header, "class", "frames", "passes", "passes/f", "pixels/frame", "ms/frame",
               "wall ms/f");
  for (const auto& [name, row] : classes_) printRow(name, row);
  // The frame counters include passes outside any section, such as the clear and the overlay.
  // There is no timer per frame, so the GPU figure is the layers' sum.
  Row whole;
  whole.frames = frames_;
  whole.passes = framePasses_;
  whole.pixels = framePixels_;
  whole.cpuSeconds = frameCpuSeconds_;
  whole.gpuSeconds = 0.0;
  // Summed over layers only: every section is also in a class row, so adding the classes too would
  // count it twice.
  for (const auto& [layer, row] : layers_) whole.gpuSeconds += row.gpuSeconds;
  std::fprintf(out, header, "whole frame", "frames", "passes", "passes/f", "pixels/frame",
               GpuTimed() ? "layers ms" : "ms/frame", "wall ms/f");
  printRow("all (with clear, overlay)", whole);
  // Read at print time, so these cover the run up to now and are spread over frames_. "Outside the
  // driver's threads" is the process total minus the driver threads.
  const ThreadTimes threads = ReadThreadTimes();
  const double process = ProcessCpuSeconds();
  if (frames_ > 0 && threads.known) {
    const double perFrame = 1000.0 / static_cast<double>(frames_);
    std::fprintf(out,
                 "stats: CPU ms per frame: process %.2f, main thread %.2f, graphics driver "
                 "threads %.2f, outside the driver's threads %.2f\n",
                 process * perFrame, threads.main * perFrame, threads.driver * perFrame,
                 (process - threads.driver) * perFrame);
    if (threads.recording)
      std::fprintf(out, "stats: CPU ms per frame in the video encoder's thread: %.2f\n",
                   threads.encoder * perFrame);
  }
  // Both music lines are printed only when drift readings came in.
  if (driftSamples_ > 0) {
    std::fprintf(out,
                 "stats: music against the replay clock: max %.1f ms, mean %.1f ms, last %+.1f ms "
                 "(%lld readings)\n",
                 driftMax_ * 1000.0, driftSum_ * 1000.0 / static_cast<double>(driftSamples_),
                 driftLast_ * 1000.0, static_cast<long long>(driftSamples_));
    std::fprintf(out,
                 "stats: music jumps to the clock: %lld (at most %.1f ms behind before one), "
                 "silent waits for it: %lld buffers; sound device thread %s\n",
                 static_cast<long long>(musicJumps_), musicLargestJump_ * 1000.0,
                 static_cast<long long>(musicWaits_),
                 musicRealtimeDevice_ ? "real-time" : "time-shared");
  }
}
