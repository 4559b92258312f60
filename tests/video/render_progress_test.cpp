#include "video/render_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Collects what the progress writes.
struct Capture {
  Capture() { file = open_memstream(&data, &size); }
  ~Capture() { std::free(data); }
  std::string Text() {
    std::fflush(file);
    return std::string(data, size);
  }
  void Close() { std::fclose(file); }
  char* data = nullptr;
  size_t size = 0;
  FILE* file;
};

TEST(RenderProgress, TimeLeftFollowsTheScriptEndAndTheRenderingRate) {
  RenderProgress progress(nullptr, false, 25, 60.0);
  // 250 frames (10 s at 25 fps) in 5 s: 50 frames per second; 50 s × 25 frames left take 25 s.
  EXPECT_EQ(progress.Text(250, 10.0, 5.0),
            "frame 250  clock 10.00 s of 60.00 s  50.0 fps  left 0:00:25");
  EXPECT_EQ(progress.Text(9000, 360.0, 60.0),
            "frame 9000  clock 360.00 s of 60.00 s  150.0 fps  left 0:00:00");
  RenderProgress open(nullptr, false, 25, 0.0);
  EXPECT_EQ(open.Text(3, 0.08, 0.0), "frame 3  clock 0.08 s  0.0 fps");
}

// A damaged clock, a script end far away or a crawling start never print a negative or
// overflowing time.
TEST(RenderProgress, TimesStayBoundedWhateverTheClock) {
  RenderProgress progress(nullptr, false, 25, 86400.0);
  EXPECT_EQ(progress.Text(1, 1.0e30, 10.0), "frame 1  clock ? s of 86400.00 s  0.1 fps  left 0:00:00");
  EXPECT_EQ(progress.Text(1, -1.0e30, 1.0e-9),
            "frame 1  clock ? s of 86400.00 s  1000000000.0 fps  left 9999:59:59");
  EXPECT_EQ(progress.Text(5, std::nan(""), 1.0), "frame 5  clock ? s of 86400.00 s  5.0 fps  left 0:00:00");
  // A day at 25 frames per second, rendered at one frame a minute: longer than can be shown.
  EXPECT_EQ(progress.Text(1, 0.04, 60.0),
            "frame 1  clock 0.04 s of 86400.00 s  0.0 fps  left 9999:59:59");
}

TEST(RenderProgress, RedrawsOnATerminalAndWritesPlainLinesElsewhere) {
  Capture terminal;
  RenderProgress redraw(terminal.file, true, 25, 10.0);
  redraw.Frame(1, 0.0, 0.0);
  redraw.Frame(2, 0.04, 0.1);  // too soon: not shown
  redraw.Frame(100, 3.96, 1.0);
  redraw.Finish(250, 9.96, 2.0);
  const std::string shown = terminal.Text();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\r'), 3);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1);
  EXPECT_EQ(shown.back(), '\n');
  EXPECT_EQ(shown.find("frame 2 "), std::string::npos);
  terminal.Close();

  Capture log;
  RenderProgress plain(log.file, false, 25, 10.0);
  for (int frame = 1; frame <= 250; ++frame) plain.Frame(frame, (frame - 1) / 25.0, frame * 0.05);
  plain.Finish(250, 9.96, 12.5);
  const std::string lines = log.Text();
  EXPECT_EQ(lines.find('\r'), std::string::npos);
  // Shown at 0.05 s, 5.05 s and 10.05 s, then the final line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4);
  log.Close();
}

}  // namespace
