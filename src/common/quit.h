#pragma once
// The global flag that ends the main loop: set by Escape, by the window system's quit, by
// Ctrl+C / SIGTERM, and overwritten each pass with whether the script has ended.

#include <csignal>

extern volatile std::sig_atomic_t QuitRequested;
