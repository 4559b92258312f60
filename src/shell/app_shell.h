#pragma once
// The application shell: the program's one window, its input, and the services that live as
// long as it (log, sound). One per process, TheAppShell(). The shell knows nothing of drawing:
// whoever opened it creates the renderer on Window() and destroys it before closing the shell.
//
// Window: a titled, resizable window of the display mode's frame size (640 x 480 unless --size
// says otherwise), centred on the chosen display (DisplayMode::adapter), created with
// SDL_WINDOW_OPENGL so that the graphics platform can attach its context to it (the shell never
// creates a GL context itself); the graphics device presents the picture scaled to whatever
// size the window has, its 4:3 shape kept with black bars, filtered as Scale() says.
// ShellSettings::borderless gives instead a borderless window of that size at the display's
// top-left corner that the left button drags.
// Headless (ShellSettings::headless): no window and no audio device; Window() is null and
// everything else runs the same.
//
// Full screen (DisplayMode::fullScreen at start, ToggleFullScreen later): the desktop's full
// screen on the window's display, no mode switch, the picture scaled with its shape kept. With
// ShellSettings::exclusiveFullScreen, the display is switched to the exclusive mode of the frame
// size (640 x 480 by default) when it offers that mode (otherwise the desktop's full screen as above). ScaledFullScreen() and
// ExclusiveFullScreen() tell which. The cursor is shown in a window and hidden in full screen
// and in the borderless window.
//
// Input, handled by PumpMessages once per frame on the main thread: Escape, q, the window
// system's quit and the close request (the window manager's close button, Alt+F4) set
// QuitRequested; f and a double click of the left button switch full screen; the other keys of
// the keys table (CommandForKey) are queued for the player (TakeCommands). SIGINT and SIGTERM
// set QuitRequested as Escape does, from the moment the shell is opened until it is closed.

#include <string>
#include <vector>

#include "common/display_mode.h"
#include "common/log.h"

struct SDL_Window;
union SDL_Event;

// Choices made on the command line before the shell opens.
struct ShellSettings {
  bool headless = false;             // no window, no audio device
  bool borderless = false;           // the borderless window at (0, 0), dragged with the mouse
  bool exclusiveFullScreen = false;  // full screen switches the display to the frame size
  std::string title = "Ferrowane";   // the window's title
  // Called after the video system started and just before the window is created: the graphics
  // platform states there the pixel format its context will need (fixed at creation on X11).
  void (*prepareWindow)() = nullptr;
};

// A display mode offered by the screen, as width x height.
struct OfferedMode {
  int width = 0;
  int height = 0;
};

// What a key of the window does (the keys table, CommandForKey). The shell carries out kQuit
// and kFullScreen itself and queues the others for the player.
struct PlayerCommand {
  enum Kind {
    kNone,
    kQuit,          // Escape, q
    kFullScreen,    // f (and a double click)
    kPause,         // space, p: pause or resume
    kSeek,          // Left/Right (-/+5 s), Down/Up (-/+60 s): `amount` seconds from now
    kSeekStart,     // Home: back to the start
    kMute,          // m
    kVolume,        // 9 (down), 0 (up): `amount` volume steps
    kOverlay,       // o: the statistics overlay on or off
    kSaveFrame,     // s: the current frame as a PNG file
  };
  Kind kind = kNone;
  double amount = 0.0;
};

// The command of a key (an SDL_Keycode), kNone for keys that do nothing.
PlayerCommand CommandForKey(int key);

// One line per display: "N: NAME, WxH at X,Y" (for --list-displays). Empty when no display can
// be reached (*reason then says why).
std::string DescribeDisplays(std::string* reason);

// True when one of the offered modes is exactly width x height, so that full screen can switch
// the display to it (exclusive); false means a scaled full-screen window.
bool OffersExactMode(const OfferedMode* modes, int count, int width, int height);

// Whether a window can be opened at all (a display server is reachable). On false, *reason gets
// a short description of why.
bool DisplayAvailable(std::string* reason);

// The size in pixels of display `display`'s desktop mode (display 0 when there is no such
// display): what full screen covers. False when no display can be reached.
bool DesktopSize(int display, int* width, int* height);

class AppShell {
 public:
  // Takes effect at the next Open.
  void Configure(const ShellSettings& settings) { settings_ = settings; }
  const ShellSettings& Settings() const { return settings_; }

  // Opens the log and creates the window (none when headless); `sound` true allows sound when
  // the shell is not headless, which StartSound then starts when there is something to play.
  // Closes first if already open. Returns false when the window cannot be created; the log then
  // stays open (LogClose closes it).
  // `instance` is kept for the platform and otherwise unused.
  bool Open(const DisplayMode& mode, void* instance, LogDestination log, bool sound);
  // Stops sound, destroys the window, shows the cursor, closes the log. Does nothing unless
  // open; may be called again. A renderer made on the window must be destroyed before.
  void Close();
  // Starts the sound output when sound is allowed (see Open) and the shell is open; a show
  // without music never calls it, so no audio device is opened for it. True when the output
  // is running; its failure is logged by the sound output. May be called again.
  bool StartSound();
  // SIGINT or SIGTERM when one of them asked the open shell to quit (the last one wins), else 0.
  // Kept after Close, until the next Open.
  int QuitSignal() const;
  // Handles every pending window event without waiting, then returns. Also turns a pending
  // SIGINT/SIGTERM into QuitRequested.
  void PumpMessages();
  // The window procedure: reacts to one event. Public so tests can feed synthetic events.
  void HandleEvent(const SDL_Event& event);
  // The commands of the keys pressed since the last call, in order (none when headless).
  std::vector<PlayerCommand> TakeCommands();
  // Switches between the window and full screen (nothing when headless or not open).
  void ToggleFullScreen();
  // Whether the window is full screen now.
  bool FullScreen() const { return exclusiveFullScreen_ || scaledFullScreen_; }

  bool IsOpen() const { return initialised_; }
  // The main window, or null when headless or not open.
  SDL_Window* Window() const { return window_; }
  bool Headless() const { return settings_.headless; }
  bool SoundEnabled() const { return soundEnabled_; }

  // Full-screen state of the open window.
  bool ExclusiveFullScreen() const { return exclusiveFullScreen_; }
  // True when the window covers the desktop and the picture must be letterboxed into it.
  bool ScaledFullScreen() const { return scaledFullScreen_; }

  // The window's position and size on the screen, as the shell keeps them.
  int WindowX() const { return windowX_; }
  int WindowY() const { return windowY_; }
  int WindowWidth() const { return windowWidth_; }
  int WindowHeight() const { return windowHeight_; }
  bool Dragging() const { return dragging_; }

 private:
  bool CreateMainWindow(const DisplayMode& mode);
  void MoveWindowBy(int cursorX, int cursorY);
  // Whether exclusive full screen at the frame size is to be used on `display`.
  bool UseExclusiveMode(int display) const;
  // The exclusive full-screen window's mode: the display's closest to the frame size.
  void SetExclusiveMode(int display);
  // Shown in a window, hidden in full screen and in the borderless window.
  void ApplyCursorRule();

  ShellSettings settings_;
  bool initialised_ = false;
  void* instance_ = nullptr;
  SDL_Window* window_ = nullptr;
  bool dragging_ = false;
  bool soundEnabled_ = false;
  bool videoStarted_ = false;
  bool exclusiveFullScreen_ = false;
  bool scaledFullScreen_ = false;
  int windowX_ = 0;
  int windowY_ = 0;
  int windowWidth_ = 0;
  int windowHeight_ = 0;
  int dragAnchorX_ = 0;
  int dragAnchorY_ = 0;
  DisplayMode mode_;
  // The window's place and size out of full screen.
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } windowed_;
  std::vector<PlayerCommand> commands_;
};

AppShell& TheAppShell();
