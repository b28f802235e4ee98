// The table of records that the boot code unpacks from the cartridge's boot area. The console
// read it through the boot code's own access to the cartridge; the port reads the loaded image.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarniled/port_hooks.h"

// func_800F7960: a0 = address of the 52 records of 32 bytes to fill.
extern "C" void func_800F7960_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::port::unpack_rom_table(rdram, quarn::gpr_u32(ctx, reg::a0));
}
