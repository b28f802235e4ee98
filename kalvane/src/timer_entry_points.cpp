// Time entry points of translated code: arguments and results in the game's registers.

#include "kalvane/timer.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

using quarn::gpr_u32;
using quarn::set_gpr_u32;

namespace kalvane {

void osGetCount_quarn(std::uint8_t*, CpuContext* ctx) {
    // The count is an unsigned result: zero-extended.
    ctx->gpr[reg::v0] = osGetCount();
}

void osGetTime_quarn(std::uint8_t*, CpuContext* ctx) {
    const std::uint64_t time = osGetTime();
    set_gpr_u32(ctx, reg::v0, static_cast<std::uint32_t>(time >> 32));
    set_gpr_u32(ctx, reg::v1, static_cast<std::uint32_t>(time));
}

void osSetTime_quarn(std::uint8_t*, CpuContext* ctx) {
    osSetTime((static_cast<std::uint64_t>(gpr_u32(ctx, reg::a0)) << 32) | gpr_u32(ctx, reg::a1));
}

void osSetTimer_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    // The 64-bit countdown takes the aligned pair a2:a3 (a1 is skipped); the interval takes two
    // stack words, high word first.
    const std::uint32_t sp = gpr_u32(ctx, reg::sp);
    const std::uint64_t countdown = (static_cast<std::uint64_t>(gpr_u32(ctx, reg::a2)) << 32) | gpr_u32(ctx, reg::a3);
    const std::uint64_t interval =
        (static_cast<std::uint64_t>(quarn::load_u32(rdram, sp + 16)) << 32) | quarn::load_u32(rdram, sp + 20);
    const std::uint32_t queue = quarn::load_u32(rdram, sp + 24);
    const std::uint32_t message = quarn::load_u32(rdram, sp + 28);
    set_gpr_u32(
        ctx, reg::v0,
        static_cast<std::uint32_t>(osSetTimer(rdram, gpr_u32(ctx, reg::a0), countdown, interval, queue, message)));
}

} // namespace kalvane
