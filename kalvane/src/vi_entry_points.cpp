// Video and event entry points of translated code: arguments and results in the game's registers.

#include "kalvane/vi.h"

#include "quarn/cpu_context.h"

using quarn::gpr_u32;
using quarn::set_gpr_u32;

namespace kalvane {

// Touches neither memory nor registers, so v0 still holds after the call what it held before.
void osCreateViManager_quarn(std::uint8_t*, CpuContext*) {}

void osViSetMode_quarn(std::uint8_t* rdram, CpuContext* ctx) { osViSetMode(rdram, gpr_u32(ctx, reg::a0)); }

void osViSwapBuffer_quarn(std::uint8_t* rdram, CpuContext* ctx) { osViSwapBuffer(rdram, gpr_u32(ctx, reg::a0)); }

// Reads no argument. The result goes through set_gpr_u32, whereas osVirtualToPhysical_quarn
// assigns the whole register itself to get a zero-extended value.
void osViGetCurrentFramebuffer_quarn(std::uint8_t*, CpuContext* ctx) {
    set_gpr_u32(ctx, reg::v0, get_current_framebuffer());
}

void osViSetEvent_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    osViSetEvent(rdram, gpr_u32(ctx, reg::a0), gpr_u32(ctx, reg::a1), gpr_u32(ctx, reg::a2));
}

void osViBlack_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    // The cast keeps the low 8 bits of a0: 0x101 arrives as 1, and 0x100 as 0.
    osViBlack(rdram, static_cast<std::uint8_t>(gpr_u32(ctx, reg::a0)));
}

void osViSetSpecialFeatures_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    osViSetSpecialFeatures(rdram, gpr_u32(ctx, reg::a0));
}

// Ignores both parameters, so whatever the game passes has no effect and no register changes.
void vi_scale_noop_quarn(std::uint8_t*, CpuContext*) {}

void osSetEventMesg_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    osSetEventMesg(rdram, gpr_u32(ctx, reg::a0), gpr_u32(ctx, reg::a1), gpr_u32(ctx, reg::a2));
}

void osVirtualToPhysical_quarn(std::uint8_t*, CpuContext* ctx) {
    // An unsigned result: zero-extended.
    ctx->gpr[reg::v0] = osVirtualToPhysical(gpr_u32(ctx, reg::a0));
}

} // namespace kalvane
