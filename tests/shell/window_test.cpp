// The main window under a real X server (the suite runs under Xvfb when there is no display).

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/quit.h"
#include "shell/app_shell.h"
#include "common/log.h"
#include "x11_close_request.h"

namespace {

// Fixture for tests that need a real window: each test calls OpenWindow itself, so the settings it
// wants are in place before Open, and TearDown closes the window and puts back default settings
// and a zero QuitRequested so a later test does not inherit them.
class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    // Skipping rather than failing keeps the suite passing on machines with no display, and the
    // message carries DisplayAvailable's reason.
    if (!DisplayAvailable(&reason)) GTEST_SKIP() << "no display to open a window on: " << reason;
    // QuitRequested is the global flag that the quit keys and quit events set to 1; each test
    // expects it to start at 0.
    QuitRequested = 0;
    TheAppShell().Configure(ShellSettings{});
  }
  void TearDown() override {
    TheAppShell().Close();
    TheAppShell().Configure(ShellSettings{});
    QuitRequested = 0;
  }
  void OpenWindow(bool fullScreen = false, bool borderless = false) {
    ShellSettings settings;
    settings.borderless = borderless;
    // exclusive_ is read here, so a test that wants exclusive full screen sets the field before
    // calling, as the full-screen test does on each pass of its loop.
    settings.exclusiveFullScreen = exclusive_;
    settings.title = "Ferrowane - show";
    TheAppShell().Configure(settings);
    DisplayMode mode;
    mode.fullScreen = fullScreen;
    ASSERT_TRUE(TheAppShell().Open(mode, nullptr, LOG_DEBUGGER, false));
    ASSERT_NE(TheAppShell().Window(), nullptr);
    // Let the window appear and the initial events arrive.
    SDL_PumpEvents();
    TheAppShell().PumpMessages();
  }
  void Push(SDL_Event event) {
    // Every SDL event struct begins with type, timestamp and windowID, so writing through
    // event.button also sets the window ID for the focus and double-click events pushed here.
    event.button.windowID = SDL_GetWindowID(TheAppShell().Window());
    // SDL_PushEvent returns 1 when the event is queued, 0 when a filter dropped it and a negative
    // value on error.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  void PushButton(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event event = {};
    event.type = type;
    event.button.button = button;
    // The state follows the type: SDL_PRESSED for a button-down, SDL_RELEASED for anything else.
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    Push(event);
  }
  void PushMotion(int x, int y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = SDL_GetWindowID(TheAppShell().Window());
    event.motion.x = x;
    event.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }
  // The qualified call reaches the free PushKey of x11_close_request.h, which this member's name
  // would otherwise hide.
  void PushKey(SDL_Keycode key, bool repeat = false) {
    ::PushKey(TheAppShell().Window(), key, repeat);
  }
  // Whether OpenWindow asks for exclusive full screen; false unless a test sets it, since
  // GoogleTest builds a fresh fixture for each test.
  bool exclusive_ = false;
  // Checks both the position the shell records and the one SDL reports, so a shell that records a
  // move without making it, or the reverse, fails.
  void ExpectWindowAt(int x, int y) {
    EXPECT_EQ(TheAppShell().WindowX(), x);
    EXPECT_EQ(TheAppShell().WindowY(), y);
    int actualX = -1, actualY = -1;
    SDL_GetWindowPosition(TheAppShell().Window(), &actualX, &actualY);
    EXPECT_EQ(actualX, x);
    EXPECT_EQ(actualY, y);
  }
};

// A decorated window is 640 x 480, resizable, titled and windowed, with the cursor visible, and a
// left press does not start the shell's own drag.
TEST_F(WindowTest, TitledResizableWindowOf640x480WithTheCursorShown) {
  OpenWindow();
  SDL_Window* window = TheAppShell().Window();
  Uint32 flags = SDL_GetWindowFlags(window);
  EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);  // the graphics platform attaches its context here
  EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
  EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Ferrowane - show");
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // SDL_QUERY reads the cursor state without changing it.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Pressing the left button does not drag a window the window manager moves.
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50);
  TheAppShell().PumpMessages();
  EXPECT_FALSE(TheAppShell().Dragging());
}

// A borderless window stays on the taskbar, is not resizable, sits at (0, 0) in both the shell's
// and SDL's view, reports neither full-screen mode and hides the cursor.
TEST_F(WindowTest, BorderlessWindowOf640x480AtTheTopLeftCorner) {
  OpenWindow(false, true);
  SDL_Window* window = TheAppShell().Window();
  Uint32 flags = SDL_GetWindowFlags(window);
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
  EXPECT_FALSE(flags & SDL_WINDOW_SKIP_TASKBAR);
  EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
  EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(TheAppShell().WindowWidth(), 640);
  EXPECT_EQ(TheAppShell().WindowHeight(), 480);
  ExpectWindowAt(0, 0);
  EXPECT_FALSE(TheAppShell().ExclusiveFullScreen());
  EXPECT_FALSE(TheAppShell().ScaledFullScreen());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

// The keys table: what each key does, and the keys that do nothing.
TEST(KeysTableTest, EachKeysCommand) {
  struct Row {
    SDL_Keycode key;
    PlayerCommand::Kind kind;
    double amount;
  };
  // Amounts are whole numbers: 5 for right and -5 for left, 60 for up and -60 for down, 1 for the
  // 0 key and -1 for the 9 key; a, RETURN and 1 map to kNone with amount 0.
  const Row rows[] = {
      {SDLK_ESCAPE, PlayerCommand::kQuit, 0},      {SDLK_q, PlayerCommand::kQuit, 0},
      {SDLK_f, PlayerCommand::kFullScreen, 0},     {SDLK_SPACE, PlayerCommand::kPause, 0},
      {SDLK_p, PlayerCommand::kPause, 0},          {SDLK_LEFT, PlayerCommand::kSeek, -5},
      {SDLK_RIGHT, PlayerCommand::kSeek, 5},       {SDLK_DOWN, PlayerCommand::kSeek, -60},
      {SDLK_UP, PlayerCommand::kSeek, 60},         {SDLK_HOME, PlayerCommand::kSeekStart, 0},
      {SDLK_m, PlayerCommand::kMute, 0},           {SDLK_9, PlayerCommand::kVolume, -1},
      {SDLK_0, PlayerCommand::kVolume, 1},         {SDLK_o, PlayerCommand::kOverlay, 0},
      {SDLK_s, PlayerCommand::kSaveFrame, 0},      {SDLK_a, PlayerCommand::kNone, 0},
      {SDLK_RETURN, PlayerCommand::kNone, 0},      {SDLK_1, PlayerCommand::kNone, 0},
  };
  for (const Row& row : rows) {
    const PlayerCommand command = CommandForKey(row.key);
    // The key's name in the failure message tells which row failed; exact double comparison holds
    // because every amount is a small whole number.
    EXPECT_EQ(command.kind, row.kind) << SDL_GetKeyName(row.key);
    EXPECT_EQ(command.amount, row.amount) << SDL_GetKeyName(row.key);
  }
}

// Five presses, two of them repeats, give three commands: SPACE a pause, RIGHT a seek, a nothing,
// the repeated SPACE dropped as a held toggle, and the repeated RIGHT another seek.
TEST_F(WindowTest, KeysAreQueuedInOrderAndHeldTogglesDoNotRepeat) {
  OpenWindow();
  PushKey(SDLK_SPACE);
  PushKey(SDLK_RIGHT);
  PushKey(SDLK_a);
  PushKey(SDLK_SPACE, true);
  PushKey(SDLK_RIGHT, true);
  TheAppShell().PumpMessages();
  const std::vector<PlayerCommand> commands = TheAppShell().TakeCommands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].kind, PlayerCommand::kPause);
  EXPECT_EQ(commands[1].kind, PlayerCommand::kSeek);
  EXPECT_EQ(commands[2].kind, PlayerCommand::kSeek);
  // TakeCommands hands over the queue and empties it, so a second call with no new keys returns
  // nothing.
  EXPECT_TRUE(TheAppShell().TakeCommands().empty());
  EXPECT_EQ(QuitRequested, 0);
  PushKey(SDLK_q);
  TheAppShell().PumpMessages();
  EXPECT_EQ(QuitRequested, 1);
}

// Keys without a command leave QuitRequested at 0; ESCAPE sets it, and so does an SDL_QUIT event
// from the window system.
TEST_F(WindowTest, EscapeAndTheWindowSystemsQuitEndTheRun) {
  OpenWindow();
  PushKey(SDLK_a);
  PushKey(SDLK_RETURN);
  TheAppShell().PumpMessages();
  EXPECT_EQ(QuitRequested, 0);
  PushKey(SDLK_ESCAPE);
  TheAppShell().PumpMessages();
  EXPECT_EQ(QuitRequested, 1);

  // Cleared so that the SDL_QUIT check cannot pass on the flag ESCAPE already set.
  QuitRequested = 0;
  SDL_Event quit = {};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  TheAppShell().PumpMessages();
  EXPECT_EQ(QuitRequested, 1);
}

TEST_F(WindowTest, LeftButtonDragMovesTheWindowByTheCursorsMovement) {
  OpenWindow(false, true);
  // A right-button drag does nothing.
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 50);
  PushMotion(140, 90);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 140, 90);
  TheAppShell().PumpMessages();
  // A down, a motion and an up, all with the right button, leave the window at (0, 0).
  ExpectWindowAt(0, 0);

  // A left press at (100, 50) starts a drag with that point as the anchor.
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50);
  TheAppShell().PumpMessages();
  EXPECT_TRUE(TheAppShell().Dragging());
  // The cursor moves 30 right and 20 down; the window follows, so the cursor is back at its
  // anchor inside the window and the next movement is measured from there.
  PushMotion(130, 70);
  TheAppShell().PumpMessages();
  ExpectWindowAt(30, 20);
  // From the anchor (100, 50) to (105, 47) is (+5, -3), so the window goes from (30, 20) to (35,
  // 17).
  PushMotion(105, 47);
  TheAppShell().PumpMessages();
  ExpectWindowAt(35, 17);
  // Releasing where the cursor now is (the anchor) ends the drag without a further move.
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 50);
  TheAppShell().PumpMessages();
  EXPECT_FALSE(TheAppShell().Dragging());
  ExpectWindowAt(35, 17);
  // Moving the mouse without the button does not move the window.
  PushMotion(300, 200);
  TheAppShell().PumpMessages();
  ExpectWindowAt(35, 17);
}

// With no motion between them, a down at (10, 10) and an up at (25, 14) differ by (15, 4); the
// release applies that move, to (15, 4), and ends the drag.
TEST_F(WindowTest, ReleaseAwayFromTheAnchorMovesOnceMore) {
  OpenWindow(false, true);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 25, 14);
  TheAppShell().PumpMessages();
  ExpectWindowAt(15, 4);
  EXPECT_FALSE(TheAppShell().Dragging());
}

// Event watch that sets the bool behind `seen` when SDL queues a window close event; a watch's
// return value does not affect the event.
int SawCloseRequest(void* seen, SDL_Event* event) {
  if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE) {
    *static_cast<bool*>(seen) = true;
  }
  return 0;
}

TEST_F(WindowTest, CloseRequestEndsTheRunLikeEscape) {
  OpenWindow();
  bool seen = false;
  // The watch keeps a pointer to the local `seen`, so it is removed below before the test returns.
  SDL_AddEventWatch(SawCloseRequest, &seen);
  // The request travels through the X server, so its event arrives asynchronously and the loop
  // below polls for it.
  ASSERT_TRUE(SendCloseRequest(TheAppShell().Window()));
  Uint32 until = SDL_GetTicks() + 2000;
  while (!seen && SDL_GetTicks() < until) {
    TheAppShell().PumpMessages();
    SDL_Delay(5);
  }
  // One more pump, so that a close event queued during the loop's last pass is handled before
  // QuitRequested is checked.
  TheAppShell().PumpMessages();
  SDL_DelEventWatch(SawCloseRequest, &seen);
  EXPECT_TRUE(seen) << "the close request never arrived";
  EXPECT_EQ(QuitRequested, 1);
}

TEST_F(WindowTest, BorderlessCursorIsHiddenFromTheFirstActivation) {
  OpenWindow(false, true);
  // Opening has already hidden the cursor, so it is shown again here to prove that the
  // focus-gained event hides it once more.
  SDL_ShowCursor(SDL_ENABLE);
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  Push(event);
  TheAppShell().PumpMessages();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

// Waits until the window has the size; returns whether it got it.
bool WaitForSize(SDL_Window* window, int width, int height) {
  int w = 0, h = 0;
  // The X server and window manager resize asynchronously, so this polls every 10 ms for up to
  // 3000 ms, pumping so the shell handles the resulting events.
  for (Uint32 until = SDL_GetTicks() + 3000; SDL_GetTicks() < until; SDL_Delay(10)) {
    TheAppShell().PumpMessages();
    SDL_GetWindowSize(window, &w, &h);
    if (w == width && h == height) return true;
  }
  return false;
}

// Full screen is the desktop's, with no change of mode, unless exclusive 640 x 480 is asked
// for (and offered); f and a double click switch it on and off, the cursor hidden meanwhile.
TEST_F(WindowTest, FullScreenIsTheDesktopsUnlessTheExclusiveModeIsAskedFor) {
  // Two passes on one fixture, first desktop full screen and then exclusive asked for; the Close
  // at the end of each pass lets the second OpenWindow create a new window with the new setting.
  for (bool exclusiveAsked : {false, true}) {
    exclusive_ = exclusiveAsked;
    OpenWindow(true);
    SDL_Window* window = TheAppShell().Window();
    std::vector<OfferedMode> offered;
    // Display 0's modes as width and height, skipping any that SDL cannot read, so OffersExactMode
    // can predict the shell's choice.
    for (int i = 0, n = SDL_GetNumDisplayModes(0); i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(0, i, &m) == 0) offered.push_back({m.w, m.h});
    }
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    // Exclusive is expected only when it is asked for and a 640 x 480 mode is offered; a server
    // without that mode gives scaled desktop full screen even on the second pass.
    const bool exclusive = exclusiveAsked && OffersExactMode(offered.data(),
                                                             static_cast<int>(offered.size()),
                                                             640, 480);
    Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_EQ(TheAppShell().ExclusiveFullScreen(), exclusive);
    EXPECT_EQ(TheAppShell().ScaledFullScreen(), !exclusive);
    EXPECT_TRUE(flags & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    if (exclusive) {
      // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so only a comparison
      // with the whole constant tells desktop full screen from exclusive.
      EXPECT_NE(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
      EXPECT_TRUE(WaitForSize(window, 640, 480));
    } else {
      EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
      EXPECT_TRUE(WaitForSize(window, desktop.w, desktop.h));
    }
    // f: back to the window; a double click: full screen again.
    PushKey(SDLK_f);
    TheAppShell().PumpMessages();
    EXPECT_FALSE(TheAppShell().FullScreen());
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    // The message is built only when the wait fails, and it gives the size the window reached.
    EXPECT_TRUE(WaitForSize(window, 640, 480)) << [window] {
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      return std::to_string(w) + "x" + std::to_string(h);
    }();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SDL_Event click = {};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    // clicks = 2 makes this a double click.
    click.button.clicks = 2;
    Push(click);
    TheAppShell().PumpMessages();
    EXPECT_TRUE(TheAppShell().FullScreen());
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    TheAppShell().Close();
  }
}

// Not a fixture test, so it runs without the display check: with DISPLAY and WAYLAND_DISPLAY
// unset, DisplayAvailable must say no with a reason, and Open must fail, leave no window and log
// the error.
TEST(NoDisplayTest, WindowCannotOpenWithoutADisplay) {
  std::string savedDisplay = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  std::string savedWayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string reason;
  bool available = DisplayAvailable(&reason);
  // The capture brackets only Open, so the log searched below holds just its messages.
  LogCaptureBegin();
  bool opened = TheAppShell().Open(DisplayMode{}, nullptr, LOG_DEBUGGER, false);
  std::string log = LogCaptureEnd();
  TheAppShell().Close();
  // Both variables are put back before the checks, so later tests see the display again.
  if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
  if (!savedWayland.empty()) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
  EXPECT_FALSE(available);
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(opened);
  EXPECT_EQ(TheAppShell().Window(), nullptr);
  EXPECT_NE(log.find("ERR: Can't create main window"), std::string::npos) << log;
}

}  // namespace
