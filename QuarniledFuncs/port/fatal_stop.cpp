// The game's fatal stop. On the console it froze the machine; here it tells the user which of
// the game's checks failed and in which level, then ends the program.

#include "game_functions.h"
#include "quarn/traps.h"
#include "quarniled/port_hooks.h"

// func_8008F86C: every failed engine check calls it; it never returns. The host return address
// of the call into it lies in the native code of the game function whose check failed.
extern "C" void func_8008F86C_body(std::uint8_t* rdram, CpuContext*) {
    quarniled::port::report_game_check(rdram, __builtin_return_address(0));
    do_break(0x8008F86Cu);
}
