#include "shell/app_shell.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "common/quit.h"
#include "shell/sound.h"

namespace {

TEST(FullScreenModeTest, ExclusiveOnlyWhenTheExactModeIsOffered) {
  OfferedMode withMode[] = {{1920, 1080}, {800, 600}, {640, 480}};
  OfferedMode withoutMode[] = {{1920, 1080}, {640, 400}, {480, 640}};
  EXPECT_TRUE(OffersExactMode(withMode, 3, 640, 480));
  EXPECT_FALSE(OffersExactMode(withoutMode, 3, 640, 480));
  EXPECT_FALSE(OffersExactMode(nullptr, 0, 640, 480));
}

class ShellTest : public testing::Test {
 protected:
  void SetUp() override { QuitRequested = 0; }
  void TearDown() override {
    TheAppShell().Close();
    TheAppShell().Configure(ShellSettings{});
    QuitRequested = 0;
  }
};

TEST_F(ShellTest, HeadlessOpensWithoutWindowOrSoundDevice) {
  ShellSettings settings;
  settings.headless = true;
  TheAppShell().Configure(settings);
  LogCaptureBegin();
  DisplayMode mode;
  ASSERT_TRUE(TheAppShell().Open(mode, nullptr, LOG_DEBUGGER, true));
  EXPECT_EQ(TheAppShell().Window(), nullptr);
  EXPECT_FALSE(SoundRunning());
  EXPECT_FALSE(TheAppShell().SoundEnabled());
  TheAppShell().PumpMessages();
  EXPECT_EQ(QuitRequested, 0);
  TheAppShell().Close();
  EXPECT_FALSE(TheAppShell().IsOpen());
  TheAppShell().Close();  // a second close does nothing
  std::string log = LogCaptureEnd();
  // The graphics device names the OpenGL it runs on; that line depends on the machine.
  const size_t device = log.find("INF: OpenGL");
  if (device != std::string::npos) log.erase(device, log.find('\n', device) + 1 - device);
  EXPECT_EQ(log,
            "---------------------------------------\n Start Application \n"
            "---------------------------------------\n---------------------------------------\n"
            " End Application\n---------------------------------------\n");
}

TEST_F(ShellTest, TerminalSignalsEndTheRunLikeEscape) {
  ShellSettings settings;
  settings.headless = true;
  TheAppShell().Configure(settings);
  ASSERT_TRUE(TheAppShell().Open(DisplayMode{}, nullptr, LOG_DEBUGGER, false));
  for (int signal : {SIGINT, SIGTERM}) {
    QuitRequested = 0;
    std::raise(signal);
    EXPECT_EQ(QuitRequested, 1) << "signal " << signal;
    // The main loop overwrites the flag with the script's state each pass; the next pump
    // must set it again so the signal is not lost.
    QuitRequested = 0;
    TheAppShell().PumpMessages();
    EXPECT_EQ(QuitRequested, 1) << "signal " << signal;
  }
}

}  // namespace
