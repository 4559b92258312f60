// The player program as a whole: the bundled demo performance replayed in a window with its
// music played through SDL's disk driver, whose output file shows what was heard and when; and
// ended from the terminal, or asked for its live GL objects.

#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio_fixtures.h"
#include "player/script_text.h"
#include "common/display_mode.h"
#include "shell/app_shell.h"
#include "video/avi_reader.h"
#include "install_paths.h"

extern char** environ;

namespace {

pid_t StartPlayer(std::vector<std::string> args) {
  std::string program = std::string(FERROWANE_BINARY_DIR) + "/ferrowane";
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Exit status of the player, or -1 when it did not exit normally.
int WaitPlayer(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// How many files a folder holds (0 when it does not exist).
size_t FilesIn(const std::filesystem::path& dir) {
  std::error_code error;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(dir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

// The run ends cleanly, a video being rendered is finalised, and the exit status is the
// conventional 128 + the signal, so a script can tell an interrupted run from a complete one.
// Both runs use the fixed-step clock, so the replay's length is a number of frames: the frames
// written show that the signal cut it short, however fast the machine draws.
TEST(PlayerSignalTest, TerminalSignalsEndTheReplayCleanly) {
  namespace fs = std::filesystem;
  fs::path dir = MakeTempDirectory();
  std::string demo = (fs::path(FERROWANE_DATA_DIR) / "demo").string();
  // The demo's script ends at 72.5 s: at f frames per second the replay draws 72.5 f frames.
  const double kDemoSeconds = 72.5;
  for (int signal : {SIGINT, SIGTERM}) {
    std::string log = (dir / ("log" + std::to_string(signal) + ".txt")).string();
    std::string video = (dir / ("video" + std::to_string(signal) + ".avi")).string();
    const fs::path frames = dir / ("frames" + std::to_string(signal));
    const int fps = signal == SIGINT ? 25 : 1000;
    pid_t pid = signal == SIGINT
                    ? StartPlayer({"--headless", "--fps", std::to_string(fps), "--dump-frames",
                                   frames.string(), "--log", log, demo})
                    : StartPlayer({"--headless", "--quiet", "--fps", std::to_string(fps),
                                   "-y", "--render", video, "--log", log, demo});
    ASSERT_GT(pid, 0);
    // The signal is the shell's from the moment it is open, which the banner shows; it is sent
    // once frames are being written.
    auto written = [&] {
      if (signal == SIGINT) return FilesIn(frames) >= 2;
      std::error_code noFile;
      const auto size = fs::file_size(video, noFile);
      return !noFile && size >= 40000;
    };
    for (int i = 0; i < 6000 && (ReadText(log).find("Solvo Corvane") == std::string::npos ||
                                 !written());
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, signal);
    EXPECT_EQ(WaitPlayer(pid), 128 + signal) << "signal " << signal;
    std::string text = ReadText(log);
    const std::string end = "---------------------------------------\n End Application\n"
                            "---------------------------------------\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << "signal " << signal;
    const long whole = static_cast<long>(kDemoSeconds * fps);
    if (signal == SIGTERM) {
      AviReader reader;
      ASSERT_TRUE(reader.Open(video.c_str(), 0)) << "the interrupted video was not finalised";
      EXPECT_GT(reader.FrameCount(), 0);
      EXPECT_LT(reader.FrameCount(), whole) << "the render was not cut short";
    } else {
      EXPECT_GE(FilesIn(frames), 2u);
      EXPECT_LT(static_cast<long>(FilesIn(frames)), whole) << "the replay was not cut short";
    }
  }
  fs::remove_all(dir);
}

// SIGUSR1 asks a running player for one line with its live GL objects, as often as it is sent,
// from the moment the shell is open; the run goes on.
TEST(PlayerSignalTest, LiveObjectsAreLoggedOnRequest) {
  namespace fs = std::filesystem;
  fs::path dir = MakeTempDirectory();
  fs::create_directories(dir / "show" / "effects");
  std::ofstream(dir / "show" / "Rivet.xml") << "<rivet><script>show.rvs</script></rivet>";
  std::ofstream(dir / "show" / "effects" / "colour.xml")
      << "<layer><effect fxclass=\"FXColor\"/></layer>";
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript("0 LOAD_FX file=\"colour.xml\"\n0 PLACE_ON_LAYER layer=0 id=0\n"
                             "600 FADE_OUT_LAYER layer=0\n",
                             bytes, error))
      << error;
  std::ofstream(dir / "show" / "show.rvs", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string log = (dir / "log.txt").string();
  pid_t pid = StartPlayer({"--headless", "--fps", "25", "--log", log, (dir / "show").string()});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && ReadText(log).find("Solvo Corvane") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto lines = [&log] {
    std::vector<std::string> found;
    std::istringstream text(ReadText(log));
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("INF: Live GL objects: ", 0) == 0) found.push_back(line);
    }
    return found;
  };
  struct Counts {
    long long textures = 0, renderbuffers = 0, buffers = 0, shaders = 0, programs = 0,
              framebuffers = 0;
    bool Parse(const std::string& line) {
      return std::sscanf(line.c_str(),
                         "INF: Live GL objects: %lld textures, %lld renderbuffers, %lld buffers, "
                         "%lld shaders, %lld programs, %lld framebuffers",
                         &textures, &renderbuffers, &buffers, &shaders, &programs,
                         &framebuffers) == 6;
    }
  };
  // Every request is answered with one line. The device makes its own programs with the first
  // frames, which a loaded machine may not have drawn yet: ask again until they are counted.
  Counts counts;
  for (size_t want = 1; want <= 50; ++want) {
    kill(pid, SIGUSR1);
    for (int i = 0; i < 1000 && lines().size() < want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(lines().size(), want) << ReadText(log);
    ASSERT_TRUE(counts.Parse(lines().back())) << lines().back();
    if (want >= 2 && counts.programs >= 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitPlayer(pid), 128 + SIGTERM);
  // One device: its back buffer and depth surface, the FX's target, three framebuffers.
  const auto [textures, renderbuffers, buffers, shaders, programs, framebuffers] = counts;
  EXPECT_GE(textures, 2);
  EXPECT_GE(renderbuffers, 1);
  EXPECT_GE(buffers, 1);
  EXPECT_GE(programs, 1);
  EXPECT_GE(shaders, 2);
  EXPECT_EQ(framebuffers, 3);
  fs::remove_all(dir);
}

TEST(PlayerMusicTest, MusicIsHeardFromItsBeginningForAsLongAsTheReplayRuns) {
  std::string reason;
  if (!DisplayAvailable(&reason)) GTEST_SKIP() << "no display to open a window on: " << reason;
  namespace fs = std::filesystem;
  fs::path dir = MakeTempDirectory();
  fs::copy(fs::path(FERROWANE_DATA_DIR) / "demo", dir, fs::copy_options::recursive);
  // Noise, so that a stretch of the output names the one place in the music it came from.
  std::vector<int16_t> music(4 * 44100 * 2);
  uint32_t state = 99;
  for (int16_t& sample : music) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<int16_t>((state >> 16) % 20000) - 10000;
  }
  ASSERT_TRUE(WriteWav((dir / "music.wav").string(), 44100, 2, music));
  std::ofstream(dir / "Rivet.xml") << "<rivet><script>demo.rvs</script>"
                                      "<music>music.wav</music></rivet>\n";
  std::string raw = (dir / "heard.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  std::string log = (dir / "log.txt").string();
  pid_t pid = StartPlayer({"--until", "2", "--log", log, dir.string()});
  ASSERT_GT(pid, 0);
  int status = WaitPlayer(pid);
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(status, 0);

  std::vector<float> heard;
  if (FILE* f = fopen(raw.c_str(), "rb")) {
    float frame[2];
    while (fread(frame, sizeof frame, 1, f) == 1) heard.insert(heard.end(), frame, frame + 2);
    fclose(f);
  }
  std::string logLines = ReadText(log);
  fs::remove_all(dir);
  size_t frames = heard.size() / 2;
  size_t first = 0;
  while (first < frames && heard[2 * first] == 0.0f) ++first;
  ASSERT_LT(first + 256, frames) << "no music was heard; log:\n" << logLines;

  // The first stretch heard is the music from its beginning, less the moment by which the
  // device's first request came after the replay clock was restarted: a place in the music no
  // later than the end of the replay, 2 s. (How late that request comes, and how much the disk
  // driver writes in the run, depend on how busy the machine is: its clock is its sleeping
  // thread.) The music reaches the device through a resampler whose pass band ends near 20 kHz:
  // what it takes from white noise is the noise's top tenth or so of its power. So the right
  // place differs from what was heard by far less than the music's own power, and any other
  // place by twice that power.
  const long latest = 2 * 44100;
  const int kStretch = 256;
  ASSERT_LT(first + kStretch, frames);
  double power = 0.0;
  for (int i = 0; i < 2 * kStretch; ++i) power += heard[2 * first + i] * heard[2 * first + i];
  long offset = -1;
  double closest = 2.0;
  for (long k = 0; k <= latest; ++k) {
    double difference = 0.0;
    for (int i = 0; i < 2 * kStretch && difference < closest * power; ++i) {
      const double d = heard[2 * first + i] - music[2 * k + i] / 32768.0;
      difference += d * d;
    }
    if (difference < closest * power) {
      closest = difference / power;
      offset = k;
    }
  }
  ASSERT_GE(offset, 0) << "the output does not start with the music of the replay's two seconds";
  EXPECT_LT(closest, 0.25) << "the closest place in the music, at frame " << offset;
  // From then on it plays without gaps until the run ends. The device runs on for a moment
  // after the music is freed at the end: that silence is not a gap.
  size_t last = frames - 1;
  while (last > first && heard[2 * last] == 0.0f) --last;
  size_t silent = 0;
  for (size_t i = first; i < last; ++i) silent += heard[2 * i] == 0.0f;
  EXPECT_LT(silent, 100u);
}

// Paths on the command line are relative to where the program was started, the performance
// directory included; the files the performance names are relative to that directory.
TEST(PlayerPathsTest, CommandLinePathsFollowTheInvocationDirectory) {
  namespace fs = std::filesystem;
  const fs::path dir = MakeTempDirectory();
  const fs::path demo = fs::path(FERROWANE_DATA_DIR) / "demo";
  const std::string relativeDemo = fs::relative(demo, dir).string();
  const std::string program = std::string(FERROWANE_BINARY_DIR) + "/ferrowane";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(101);
    execl(program.c_str(), "ferrowane", "--headless", "--quiet", "--fps", "25", "--frames", "3",
          "--dump-frames", "frames", "--log", "log.txt", relativeDemo.c_str(),
          static_cast<char*>(nullptr));
    _exit(102);
  }
  EXPECT_EQ(WaitPlayer(pid), 0);
  EXPECT_TRUE(fs::exists(dir / "frames" / "frame_000002.png"));
  EXPECT_FALSE(fs::exists(dir / "frames" / "frame_000003.png"));
  EXPECT_FALSE(fs::exists(demo / "frames"));
  const std::string log = ReadText((dir / "log.txt").string());
  EXPECT_NE(log.find("Solvo Corvane"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERR: "), std::string::npos) << log;
  fs::remove_all(dir);
}

// The size a replay on screen draws at, as --stats says it: full screen without --size draws the
// largest 4:3 picture of the display's own size; --size decides wherever it is given, and a
// window without either draws 640 x 480.
TEST(PlayerSizeTest, FullScreenDrawsAtTheDisplaysSize) {
  namespace fs = std::filesystem;
  std::string reason;
  if (!DisplayAvailable(&reason)) GTEST_SKIP() << "no display to open a window on: " << reason;
  int width = 0, height = 0;
  ASSERT_TRUE(DesktopSize(0, &width, &height));
  DisplayMode expected = DisplayModeForFrame(width & ~1, height & ~1);
  if (expected.width < 640) expected = DisplayMode();
  const fs::path dir = MakeTempDirectory();
  const std::string demo = (fs::path(FERROWANE_DATA_DIR) / "demo").string();
  struct Case {
    const char* options;
    std::string said;
  } cases[] = {
      {"--fullscreen", "drawn at " + std::to_string(expected.width) + "x" +
                           std::to_string(expected.height)},
      {"--fullscreen --size 800x600", "drawn at 800x600 (1.25 x 640x480) in frames of 800x600"},
      {"--size 1024x576", "drawn at 768x576 (1.20 x 640x480) in frames of 1024x576"},
      {"", "drawn at 640x480 (1.00 x 640x480) in frames of 640x480"},
  };
  for (const Case& c : cases) {
    const std::string command = "SDL_AUDIODRIVER=dummy " + std::string(FERROWANE_BINARY_DIR) +
                                "/ferrowane --mute --fps 25 --frames 3 --stats " + c.options +
                                " --log " + (dir / "log.txt").string() + " " + demo;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << c.options;
    EXPECT_NE(out.find("stats: " + c.said), std::string::npos) << c.options << "\n" << out;
  }
  fs::remove_all(dir);
}

}  // namespace
