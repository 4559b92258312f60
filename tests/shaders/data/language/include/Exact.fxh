// Differs from exact.fxh only in case: a name written exactly as that one must not reach it.
#define EXACT_CHANNEL 0.0
