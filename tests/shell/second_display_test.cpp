// The window on a second monitor. Xvfb's screens are separate X screens that SDL sees as
// displays at the same place, so the test starts an X server of its own with two monitors side
// by side on one screen: Xorg's dummy driver, whose second output is switched on with xrandr.

#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio_fixtures.h"
#include "common/log.h"
#include "common/quit.h"
#include "shell/app_shell.h"
#include "x11_close_request.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kXorg = "/usr/lib/xorg/Xorg";
constexpr const char* kDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";
constexpr const char* kXrandr = "/usr/bin/xrandr";

// The second of the two monitors (the first is 1024 x 768 at 0,0).
constexpr SDL_Rect kSecond = {1024, 0, 1920, 1080};

// No input devices are taken and no virtual terminal is switched to: the server must not
// disturb a machine that runs the tests as root.
constexpr const char* kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
  Modeline "1920x1080" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768"
    Virtual 2944 1080
  EndSubSection
EndSection
)";

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The output of a shell command, run with DISPLAY set to `display`; `status` gets its exit status.
std::string RunWithDisplay(const std::string& display, const std::string& command,
                           int* status = nullptr) {
  std::string text;
  FILE* pipe = popen(("DISPLAY=" + display + " " + command + " 2>&1").c_str(), "r");
  if (!pipe) return text;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe)) text += buffer.data();
  const int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return text;
}

class SecondDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!Executable(kXorg) || !fs::exists(kDummyDriver) || !Executable(kXrandr))
      GTEST_SKIP() << "Xorg, its dummy driver or xrandr is not installed (scripts/install-deps.sh)";
    dir_ = MakeTempDirectory();
    std::ofstream(dir_ / "xorg.conf") << kConfig;
    // A display number nobody uses; another may take it meanwhile, so try the next ones too.
    for (int number = 40; number < 80 && server_ <= 0; ++number) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
          fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        continue;
      display_ = ":" + std::to_string(number);
      if (!StartServer()) server_ = 0;
    }
    ASSERT_GT(server_, 0) << "Xorg did not start; its log: " << (dir_ / "xorg.log").string();
    // The dummy driver's second output is connected once it is given a mode; the server says
    // so after its next probe of the outputs (SDL reads what the last probe found).
    for (const char* command : {"xrandr --addmode DUMMY1 1920x1080",
                                "xrandr --output DUMMY1 --mode 1920x1080 --right-of DUMMY0",
                                "xrandr --query"}) {
      int status = -1;
      const std::string output = RunWithDisplay(display_, command, &status);
      ASSERT_EQ(status, 0) << command << ": " << output;
    }
    const char* saved = getenv("DISPLAY");
    savedDisplay_ = saved ? saved : "";
    setenv("DISPLAY", display_.c_str(), 1);
    QuitRequested = 0;
  }

  void TearDown() override {
    TheAppShell().Close();
    TheAppShell().Configure(ShellSettings{});
    if (!display_.empty()) {
      if (savedDisplay_.empty()) unsetenv("DISPLAY");
      else setenv("DISPLAY", savedDisplay_.c_str(), 1);
    }
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts Xorg on display_ and waits until it answers; false when it ended first.
  bool StartServer() {
    std::vector<std::string> args = {kXorg, display_, "-config", (dir_ / "xorg.conf").string(),
                                     "-logfile", (dir_ / "xorg.log").string(), "-noreset",
                                     "-nolisten", "tcp", "-sharevts", "-novtswitch"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&server_, kXorg, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(server_, nullptr, WNOHANG) == server_) return false;
      int status = -1;
      RunWithDisplay(display_, "xrandr --current >/dev/null", &status);
      if (status == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    return false;
  }

  fs::path dir_;
  std::string display_;
  std::string savedDisplay_;
  pid_t server_ = 0;
};

bool Inside(const SDL_Rect& outer, int x, int y, int w, int h) {
  return x >= outer.x && y >= outer.y && x + w <= outer.x + outer.w && y + h <= outer.y + outer.h;
}

std::string Describe(int x, int y, int w, int h) {
  return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
         std::to_string(y);
}

// --list-displays names both monitors with their places; --display 1 puts full screen on the
// second, and the window that f leaves it for, centred there.
TEST_F(SecondDisplayTest, DisplayOneTakesTheWindowAndFullScreen) {
  const std::string player = std::string(FERROWANE_BINARY_DIR) + "/ferrowane";
  int status = -1;
  EXPECT_EQ(RunWithDisplay(display_, player + " --list-displays", &status),
            "0: DUMMY0, 1024x768 at 0,0\n1: DUMMY1, 1920x1080 at 1024,0\n");
  EXPECT_EQ(status, 0);

  ShellSettings settings;
  settings.title = "Ferrowane - show";
  TheAppShell().Configure(settings);
  DisplayMode mode;
  mode.fullScreen = true;
  mode.adapter = 1;
  ASSERT_TRUE(TheAppShell().Open(mode, nullptr, LOG_DEBUGGER, false));
  SDL_Window* window = TheAppShell().Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SDL_GetWindowDisplayIndex(window), 1);
  // SDL gives the full-screen window the second monitor's place and size. No window manager
  // runs here to stretch the X window to them, but the X server has it on that monitor.
  int x = -1, y = -1, w = 0, h = 0;
  for (Uint32 until = SDL_GetTicks() + 3000; SDL_GetTicks() < until; SDL_Delay(10)) {
    TheAppShell().PumpMessages();
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    if (w == kSecond.w && h == kSecond.h) break;
  }
  EXPECT_EQ(Describe(x, y, w, h), Describe(kSecond.x, kSecond.y, kSecond.w, kSecond.h));
  ASSERT_TRUE(ReadWindowGeometry(window, &x, &y, &w, &h));
  EXPECT_TRUE(Inside(kSecond, x, y, w, h)) << Describe(x, y, w, h);

  // f: a 640 x 480 window in the middle of the second monitor.
  PushKey(window, SDLK_f);
  TheAppShell().PumpMessages();
  ASSERT_FALSE(TheAppShell().FullScreen());
  for (Uint32 until = SDL_GetTicks() + 3000; SDL_GetTicks() < until; SDL_Delay(10)) {
    TheAppShell().PumpMessages();
    if (ReadWindowGeometry(window, &x, &y, &w, &h) && w == 640 && h == 480 &&
        x == kSecond.x + (kSecond.w - 640) / 2)
      break;
  }
  EXPECT_EQ(Describe(x, y, w, h),
            Describe(kSecond.x + (kSecond.w - 640) / 2, kSecond.y + (kSecond.h - 480) / 2, 640,
                     480));
}

}  // namespace
