// Linked into every program of the sanitizer build only. Libraries loaded at run time are never
// unloaded: unloading a library unmaps its globals, so LeakSanitizer would report the memory they
// still pointed to as leaked, from "<unknown module>", which no suppression can name. (Mesa's
// GL driver, loaded for an X11 window and unloaded when SDL closes the display, is one such
// library.) Kept loaded, what a library holds until exit stays reachable, and a real leak inside
// it is reported with the library's name.
#include <dlfcn.h>

int dlclose(void* handle) {
  (void)handle;
  return 0;
}
