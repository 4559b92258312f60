#include "x11_close_request.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

bool SendCloseRequest(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) xlib = dlopen("libX11.so.6", RTLD_NOW);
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
  event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool sent = sendEvent(display, info.info.x11.window, False, NoEventMask, &event) != 0;
  flush(display);
  return sent;
}

