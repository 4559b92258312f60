/*
 * Defines the quit flag; its volatile sig_atomic_t type lets a signal handler set it.
 */
#include "common/quit.h"

volatile std::sig_atomic_t QuitRequested = 0;
