#pragma once
// What the window tests do to a window from outside: key presses on SDL's queue, and through
// the X server the close request, reading the window's pixels and where it lies. Kept apart from the tests:
// the X11 headers define macros (None, Status) that clash with GoogleTest's names.

#include <cstdint>
#include <vector>

#include <SDL_keycode.h>

struct SDL_Window;

// Puts a key press for the window on SDL's event queue (`repeat`: as a held key repeats it).
void PushKey(SDL_Window* window, SDL_Keycode key, bool repeat = false);

// Sends the window manager's close request (what Alt+F4 or a close button does) to the window
// through the X server. False when the window is not an X11 window or Xlib is not at hand.
bool SendCloseRequest(SDL_Window* window);

// The window's pixels as the X server holds them (0xRRGGBB, rows top first). False when the
// window is not an X11 window of 32 bits per pixel or Xlib is not at hand.
bool ReadWindowPixels(SDL_Window* window, int* width, int* height, std::vector<uint32_t>* rgb);

// Where the X server has the window: its top-left corner on the root window and its size. False
// when the window is not an X11 window or Xlib is not at hand.
bool ReadWindowGeometry(SDL_Window* window, int* x, int* y, int* width, int* height);
