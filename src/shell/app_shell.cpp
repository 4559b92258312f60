#include "shell/app_shell.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "common/quit.h"
#include "shell/sound.h"

namespace {

// The signal's number, set from the signal handler; PumpMessages turns it into QuitRequested again at every pass,
// because the main loop overwrites QuitRequested with the script's state once per pass and a
// signal that arrived just before that write would otherwise be lost.
volatile std::sig_atomic_t g_quitSignalled = 0;

struct sigaction g_previousInterrupt;
struct sigaction g_previousTerminate;
bool g_handlersInstalled = false;

void OnQuitSignal(int signal) {
  g_quitSignalled = signal;
  QuitRequested = 1;
}

void InstallQuitSignalHandlers() {
  if (g_handlersInstalled) return;
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previousInterrupt);
  sigaction(SIGTERM, &action, &g_previousTerminate);
  g_handlersInstalled = true;
}

void RemoveQuitSignalHandlers() {
  if (!g_handlersInstalled) return;
  sigaction(SIGINT, &g_previousInterrupt, nullptr);
  sigaction(SIGTERM, &g_previousTerminate, nullptr);
  g_handlersInstalled = false;
}

// Hints that must be in place before SDL's video starts.
void SetVideoHints() {
  // Ctrl+C and SIGTERM are ours (above); SDL would turn them into its quit event only while
  // events are pumped, and not at all when headless.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The close request is handled as such (HandleEvent); SDL adds no quit event of its own.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // A full-screen window stays on screen when another window takes the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The X11 window class, seen by window managers and taskbars.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", "Solvo Server", 0);
}

// Starts SDL's video on a real display. Without one SDL falls back to its off-screen driver,
// which would make a window nobody can see; that counts as no display unless the user chose
// such a driver with SDL_VIDEODRIVER.
bool StartVideo(std::string* reason) {
  SetVideoHints();
  const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
  const char* x11 = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  bool haveDisplay = (x11 && *x11) || (wayland && *wayland);
  // SDL's X11 start-up fails now and then while another client switches a window to full
  // screen (it reads the screen's modes mid-change); a second try a moment later succeeds.
  const int attempts = haveDisplay ? 5 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) SDL_Delay(20);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (reason) *reason = SDL_GetError();
      continue;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool invisible = driver && (SDL_strcmp(driver, "offscreen") == 0 ||
                                SDL_strcmp(driver, "dummy") == 0 ||
                                SDL_strcmp(driver, "evdev") == 0);
    if (!invisible || (chosen && *chosen)) return true;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (reason) {
      *reason = haveDisplay ? std::string("cannot connect to the display ") +
                                  (x11 && *x11 ? x11 : wayland)
                            : "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    }
  }
  return false;
}

}  // namespace

PlayerCommand CommandForKey(int key) {
  // The habits of common media players.
  struct Row {
    SDL_Keycode key;
    PlayerCommand command;
  };
  static const Row kKeys[] = {
      {SDLK_ESCAPE, {PlayerCommand::kQuit, 0.0}},      {SDLK_q, {PlayerCommand::kQuit, 0.0}},
      {SDLK_f, {PlayerCommand::kFullScreen, 0.0}},     {SDLK_SPACE, {PlayerCommand::kPause, 0.0}},
      {SDLK_p, {PlayerCommand::kPause, 0.0}},          {SDLK_LEFT, {PlayerCommand::kSeek, -5.0}},
      {SDLK_RIGHT, {PlayerCommand::kSeek, 5.0}},       {SDLK_DOWN, {PlayerCommand::kSeek, -60.0}},
      {SDLK_UP, {PlayerCommand::kSeek, 60.0}},         {SDLK_HOME, {PlayerCommand::kSeekStart, 0.0}},
      {SDLK_m, {PlayerCommand::kMute, 0.0}},           {SDLK_9, {PlayerCommand::kVolume, -1.0}},
      {SDLK_KP_DIVIDE, {PlayerCommand::kVolume, -1.0}}, {SDLK_0, {PlayerCommand::kVolume, 1.0}},
      {SDLK_KP_MULTIPLY, {PlayerCommand::kVolume, 1.0}}, {SDLK_o, {PlayerCommand::kOverlay, 0.0}},
      {SDLK_s, {PlayerCommand::kSaveFrame, 0.0}},
  };
  for (const Row& row : kKeys) {
    if (row.key == key) return row.command;
  }
  return {};
}

std::string DescribeDisplays(std::string* reason) {
  if (!StartVideo(reason)) return "";
  std::string text;
  for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
    SDL_Rect bounds = {};
    SDL_GetDisplayBounds(i, &bounds);
    const char* name = SDL_GetDisplayName(i);
    char line[256];
    std::snprintf(line, sizeof line, "%d: %s, %dx%d at %d,%d\n", i, name ? name : "(unnamed)",
                  bounds.w, bounds.h, bounds.x, bounds.y);
    text += line;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return text;
}

bool OffersExactMode(const OfferedMode* modes, int count, int width, int height) {
  for (int i = 0; i < count; ++i) {
    if (modes[i].width == width && modes[i].height == height) return true;
  }
  return false;
}

bool DisplayAvailable(std::string* reason) {
  if (!StartVideo(reason)) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

bool DesktopSize(int display, int* width, int* height) {
  std::string reason;
  if (!StartVideo(&reason)) return false;
  if (display < 0 || display >= SDL_GetNumVideoDisplays()) display = 0;
  SDL_DisplayMode mode = {};
  const bool known = SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.w > 0 && mode.h > 0;
  if (known) {
    *width = mode.w;
    *height = mode.h;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return known;
}

AppShell& TheAppShell() {
  static AppShell shell;
  return shell;
}

bool AppShell::Open(const DisplayMode& mode, void* instance, LogDestination log, bool sound) {
  Close();
  soundEnabled_ = sound && !settings_.headless;
  dragging_ = false;
  LogOpen(log);
  windowX_ = 0;
  windowY_ = 0;
  windowWidth_ = mode.FrameWidth();
  windowHeight_ = mode.FrameHeight();
  exclusiveFullScreen_ = false;
  scaledFullScreen_ = false;
  mode_ = mode;
  commands_.clear();
  if (!settings_.headless && !CreateMainWindow(mode)) {
    if (videoStarted_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      videoStarted_ = false;
    }
    return false;
  }
  instance_ = instance;
  g_quitSignalled = 0;  // a signal of an earlier run of the shell is not this run's
  InstallQuitSignalHandlers();
  initialised_ = true;
  return true;
}

bool AppShell::UseExclusiveMode(int display) const {
  if (!settings_.exclusiveFullScreen) return false;
  std::vector<OfferedMode> offered;
  for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(display, i, &m) == 0) offered.push_back({m.w, m.h});
  }
  return OffersExactMode(offered.data(), static_cast<int>(offered.size()), mode_.FrameWidth(),
                         mode_.FrameHeight());
}

void AppShell::SetExclusiveMode(int display) {
  SDL_DisplayMode wanted = {};
  wanted.w = mode_.FrameWidth();
  wanted.h = mode_.FrameHeight();
  SDL_DisplayMode closest;
  if (SDL_GetClosestDisplayMode(display, &wanted, &closest))
    SDL_SetWindowDisplayMode(window_, &closest);
}

bool AppShell::CreateMainWindow(const DisplayMode& mode) {
  std::string reason;
  if (!StartVideo(&reason)) {
    LogMessage("ERR: Can't create main window (%s)\n", reason.c_str());
    return false;
  }
  videoStarted_ = true;

  int display = std::max(0, static_cast<int>(mode.adapter));
  if (display >= SDL_GetNumVideoDisplays()) {
    LogMessage("WAR: There is no display %d; using display 0\n", display);
    display = 0;
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (settings_.borderless) {
    flags |= SDL_WINDOW_BORDERLESS;
    SDL_Rect bounds = {};
    SDL_GetDisplayBounds(display, &bounds);
    windowX_ = bounds.x;
    windowY_ = bounds.y;
  } else {
    flags |= SDL_WINDOW_RESIZABLE;
    windowX_ = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    windowY_ = windowX_;
  }
  if (mode.fullScreen) {
    exclusiveFullScreen_ = UseExclusiveMode(display);
    scaledFullScreen_ = !exclusiveFullScreen_;
    flags |= exclusiveFullScreen_ ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (!settings_.borderless) {
      // A full-screen window opens on the display its position names.
      windowX_ = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display));
      windowY_ = windowX_;
    }
  }

  // On X11 the window's pixel format is fixed when it is created, so the graphics platform
  // states what its context will need before the window exists.
  if (settings_.prepareWindow) settings_.prepareWindow();

  window_ = SDL_CreateWindow(settings_.title.c_str(), windowX_, windowY_, windowWidth_,
                             windowHeight_, flags);
  if (!window_) {
    LogMessage("ERR: Can't create main window (%s)\n", SDL_GetError());
    return false;
  }
  if (exclusiveFullScreen_) SetExclusiveMode(SDL_GetWindowDisplayIndex(window_));
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  // Where the window goes when it leaves full screen: centred on its display (or at the corner
  // when borderless), at the picture's size.
  windowed_ = {windowX_, windowY_, mode.FrameWidth(), mode.FrameHeight()};
  if (mode.fullScreen && !settings_.borderless) {
    SDL_Rect bounds = {};
    SDL_GetDisplayBounds(display, &bounds);
    windowed_.x = bounds.x + (bounds.w - mode.FrameWidth()) / 2;
    windowed_.y = bounds.y + (bounds.h - mode.FrameHeight()) / 2;
  }
  SDL_GetWindowPosition(window_, &windowX_, &windowY_);
  SDL_GetWindowSize(window_, &windowWidth_, &windowHeight_);
  ApplyCursorRule();
  return true;
}

void AppShell::ApplyCursorRule() {
  const bool hidden = settings_.borderless || FullScreen();
  SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
}

void AppShell::ToggleFullScreen() {
  if (!window_) return;
  if (FullScreen()) {
    SDL_SetWindowFullscreen(window_, 0);
    exclusiveFullScreen_ = false;
    scaledFullScreen_ = false;
    // Not every window manager (nor none at all) gives the window its earlier place back.
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
  } else {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    exclusiveFullScreen_ = UseExclusiveMode(display);
    scaledFullScreen_ = !exclusiveFullScreen_;
    if (exclusiveFullScreen_) SetExclusiveMode(display);
    SDL_SetWindowFullscreen(window_, exclusiveFullScreen_ ? SDL_WINDOW_FULLSCREEN
                                                          : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  SDL_GetWindowSize(window_, &windowWidth_, &windowHeight_);
  ApplyCursorRule();
}

std::vector<PlayerCommand> AppShell::TakeCommands() {
  std::vector<PlayerCommand> taken;
  taken.swap(commands_);
  return taken;
}

void AppShell::Close() {
  if (!initialised_) return;
  RemoveQuitSignalHandlers();
  if (soundEnabled_) SoundShutdown();
  if (window_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  if (videoStarted_) {
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
  }
  dragging_ = false;
  exclusiveFullScreen_ = false;
  scaledFullScreen_ = false;
  LogClose();
  initialised_ = false;
}

bool AppShell::StartSound() {
  if (!initialised_ || !soundEnabled_) return false;
  return SoundStartup(window_);
}

int AppShell::QuitSignal() const { return g_quitSignalled; }

void AppShell::PumpMessages() {
  if (g_quitSignalled) QuitRequested = 1;
  if (!videoStarted_) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
}

void AppShell::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      QuitRequested = 1;
      break;
    case SDL_KEYDOWN: {
      const PlayerCommand command = CommandForKey(event.key.keysym.sym);
      if (command.kind == PlayerCommand::kQuit) {
        QuitRequested = 1;
      } else if (command.kind == PlayerCommand::kFullScreen) {
        if (!event.key.repeat) ToggleFullScreen();
      } else if (command.kind != PlayerCommand::kNone) {
        // A held key repeats seeks and volume steps, not toggles.
        const bool toggle = command.kind != PlayerCommand::kSeek &&
                            command.kind != PlayerCommand::kVolume;
        if (!(toggle && event.key.repeat)) commands_.push_back(command);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // The close button and the window manager's close end the run as Escape does.
          QuitRequested = 1;
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // A full-screen window takes the desktop's size once the display has placed it.
          windowWidth_ = event.window.data1;
          windowHeight_ = event.window.data2;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          ApplyCursorRule();
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2) {
        dragging_ = false;
        ToggleFullScreen();
      } else if (event.button.button == SDL_BUTTON_LEFT && settings_.borderless &&
                 !FullScreen()) {
        dragging_ = true;
        dragAnchorX_ = event.button.x;
        dragAnchorY_ = event.button.y;
      }
      break;
    case SDL_MOUSEMOTION:
      if (dragging_) MoveWindowBy(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button == SDL_BUTTON_LEFT && dragging_) {
        MoveWindowBy(event.button.x, event.button.y);
        dragging_ = false;
      }
      break;
    default:
      break;
  }
}

void AppShell::MoveWindowBy(int cursorX, int cursorY) {
  // The anchor stays where the drag began: the window follows the cursor, so the cursor keeps
  // its position inside the window and each move adds only the new movement.
  windowX_ += cursorX - dragAnchorX_;
  windowY_ += cursorY - dragAnchorY_;
  if (window_) {
    SDL_SetWindowPosition(window_, windowX_, windowY_);
    SDL_RaiseWindow(window_);
  }
}
