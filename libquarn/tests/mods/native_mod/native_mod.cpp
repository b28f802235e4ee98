// A native mod for the loader's tests: functions with the translated-function signature that
// reach the game and the runtime only through the three routines the loader hands them.

#include "quarn/cpu_context.h"

#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) GameFunction (*get_function)(std::uint32_t address) = nullptr;
__attribute__((visibility("default"))) std::uint64_t (*cop0_status_read)(CpuContext* ctx) = nullptr;
__attribute__((visibility("default"))) void (*cop0_status_write)(CpuContext* ctx, std::uint32_t value) = nullptr;

// v0 = a0 + 1000.
__attribute__((visibility("default"))) void native_add(std::uint8_t*, CpuContext* ctx) {
    ctx->gpr[2] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(ctx->gpr[4] + 1000)));
}

// Calls the game function at a0 with a1 as its a0.
__attribute__((visibility("default"))) void mod_func_1(std::uint8_t* rdram, CpuContext* ctx) {
    const auto address = static_cast<std::uint32_t>(ctx->gpr[4]);
    ctx->gpr[4] = ctx->gpr[5];
    get_function(address)(rdram, ctx);
}

// Writes a0 into the status register and reads it back into v0.
__attribute__((visibility("default"))) void mod_func_2(std::uint8_t*, CpuContext* ctx) {
    cop0_status_write(ctx, static_cast<std::uint32_t>(ctx->gpr[4]));
    ctx->gpr[2] = cop0_status_read(ctx);
}
}
