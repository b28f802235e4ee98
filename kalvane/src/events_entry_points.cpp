// SP task entry points of translated code. All the work happens at start; load, yield and the
// yield query have nothing to do here.

#include "kalvane/events.h"

#include "quarn/cpu_context.h"

namespace kalvane {

void osSpTaskLoad_quarn(std::uint8_t*, CpuContext*) {}

void osSpTaskStartGo_quarn(std::uint8_t* rdram, CpuContext* ctx) {
    submit_rsp_task(rdram, quarn::gpr_u32(ctx, reg::a0));
}

void osSpTaskYield_quarn(std::uint8_t*, CpuContext*) {}

void osSpTaskYielded_quarn(std::uint8_t*, CpuContext* ctx) { quarn::set_gpr_u32(ctx, reg::v0, 0); }

} // namespace kalvane
