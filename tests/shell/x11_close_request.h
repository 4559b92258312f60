#pragma once
// Kept apart from the tests: the X11 headers define macros (None, Status) that clash with
// GoogleTest's names.

struct SDL_Window;

// Sends the window manager's close request (what Alt+F4 or a close button does) to the window
// through the X server. False when the window is not an X11 window or Xlib is not at hand.
bool SendCloseRequest(SDL_Window* window);
