/*
 * Reaches the X server behind an SDL window for the window tests. OpenXlib gets the window's
 * Display and X window from SDL_GetWindowWMInfo along with a libX11 handle, and each X function is
 * then looked up with dlsym, so the test binary is not linked against Xlib. SendCloseRequest,
 * ReadWindowPixels and ReadWindowGeometry each start with OpenXlib and return false when the
 * window is not X11, libX11 cannot be loaded or a symbol is missing; PushKey uses only SDL's
 * queue.
 */
#include "x11_close_request.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace {

// Xlib, and the window's X11 handles in *info; null when the window is not an X11 window or
// Xlib is not at hand.
void* OpenXlib(SDL_Window* window, SDL_SysWMinfo* info) {
  // SDL_GetWindowWMInfo requires the caller's SDL version in info->version, which SDL_VERSION
  // fills in.
  SDL_VERSION(&info->version);
  if (!SDL_GetWindowWMInfo(window, info) || info->subsystem != SDL_SYSWM_X11) return nullptr;
  // RTLD_NOLOAD returns libX11 only if it is already loaded, as it is when SDL uses it; otherwise
  // the second dlopen loads it.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  return xlib ? xlib : dlopen("libX11.so.6", RTLD_NOW);
}

}  // namespace

// Only a key-down is queued, with keysym.sym set and no scancode or key-up; a nonzero repeat marks
// it as an auto-repeat.
void PushKey(SDL_Window* window, SDL_Keycode key, bool repeat) {
  SDL_Event event = {};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = key;
  event.key.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&event);
}

bool SendCloseRequest(SDL_Window* window) {
  SDL_SysWMinfo info;
  void* xlib = OpenXlib(window, &info);
  if (!xlib) return false;
  auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(
      dlsym(xlib, "XInternAtom"));
  auto sendEvent = reinterpret_cast<Status (*)(Display*, ::Window, Bool, long, XEvent*)>(
      dlsym(xlib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XFlush"));
  if (!internAtom || !sendEvent || !flush) return false;
  Display* display = info.info.x11.display;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = info.info.x11.window;
  // The window manager's close request is a 32-bit ClientMessage of type WM_PROTOCOLS whose first
  // word is the WM_DELETE_WINDOW atom and whose second is a timestamp.
  event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, XSendEvent delivers to the client that created the window; a nonzero
  // status means the request was formed, not that it arrived.
  bool sent = sendEvent(display, info.info.x11.window, False, NoEventMask, &event) != 0;
  // Flushing sends the buffered request to the server now rather than at Xlib's next flush.
  flush(display);
  return sent;
}


bool ReadWindowPixels(SDL_Window* window, int* width, int* height, std::vector<uint32_t>* rgb) {
  SDL_SysWMinfo info;
  void* xlib = OpenXlib(window, &info);
  if (!xlib) return false;
  auto getAttributes = reinterpret_cast<Status (*)(Display*, ::Window, XWindowAttributes*)>(
      dlsym(xlib, "XGetWindowAttributes"));
  auto getImage = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned,
                                               unsigned long, int)>(dlsym(xlib, "XGetImage"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync"));
  if (!getAttributes || !getImage || !sync) return false;
  Display* display = info.info.x11.display;
  // XSync waits until the server has processed earlier requests, so the image includes drawing
  // already issued.
  sync(display, False);
  XWindowAttributes attributes;
  if (!getAttributes(display, info.info.x11.window, &attributes)) return false;
  XImage* image = getImage(display, info.info.x11.window, 0, 0, attributes.width,
                           attributes.height, ~0UL, ZPixmap);
  if (!image) return false;
  // Rows are read as 32-bit words below, so other depths are refused after the image is freed.
  if (image->bits_per_pixel != 32) {
    image->f.destroy_image(image);
    return false;
  }
  *width = image->width;
  *height = image->height;
  rgb->resize(static_cast<size_t>(image->width) * image->height);
  for (int y = 0; y < image->height; ++y) {
    // Rows are stepped by bytes_per_line, which can exceed width x 4 when rows are padded.
    const auto* row = reinterpret_cast<const uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x)
      (*rgb)[static_cast<size_t>(y) * image->width + x] = row[x] & 0xFFFFFFu;
  }
  image->f.destroy_image(image);
  return true;
}

bool ReadWindowGeometry(SDL_Window* window, int* x, int* y, int* width, int* height) {
  SDL_SysWMinfo info;
  void* xlib = OpenXlib(window, &info);
  if (!xlib) return false;
  auto getAttributes = reinterpret_cast<Status (*)(Display*, ::Window, XWindowAttributes*)>(
      dlsym(xlib, "XGetWindowAttributes"));
  auto translate = reinterpret_cast<Bool (*)(Display*, ::Window, ::Window, int, int, int*, int*,
                                             ::Window*)>(dlsym(xlib, "XTranslateCoordinates"));
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(xlib, "XSync"));
  if (!getAttributes || !translate || !sync) return false;
  Display* display = info.info.x11.display;
  sync(display, False);
  XWindowAttributes attributes;
  if (!getAttributes(display, info.info.x11.window, &attributes)) return false;
  ::Window child;
  // XTranslateCoordinates maps the window's (0, 0) onto the root window, which gives its screen
  // position even inside a window manager's frame.
  if (!translate(display, info.info.x11.window, attributes.root, 0, 0, x, y, &child)) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}
