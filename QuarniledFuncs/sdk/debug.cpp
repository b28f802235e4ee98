// The engine's assertion routine. The shipped build compiled its checks out: the routine returns
// at once, so callers pass their message, file and line and carry on whatever the outcome.

#include "game_functions.h"

// a0 = message text, a1 = source file name (game addresses), a2 = source line.
void func_80004700_body(std::uint8_t*, CpuContext*) {}
