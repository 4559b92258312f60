// Named exactly as windows_paths.fx writes it.
#define EXACT_CHANNEL 1.0
