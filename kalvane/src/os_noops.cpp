/*
 * Gives translated code entry points for system calls that need no work on the host. They leave
 * registers and memory untouched, so v0 keeps its earlier value.
 */
#include "kalvane/os_noops.h"

#include "quarn/cpu_context.h"

namespace kalvane {

// The host keeps RDRAM coherent and has no console interrupts to mask.
void osInvalDCache_quarn(std::uint8_t*, CpuContext*) {}
void osWritebackDCache_quarn(std::uint8_t*, CpuContext*) {}
void osWritebackDCacheAll_quarn(std::uint8_t*, CpuContext*) {}
void osSetIntMask_quarn(std::uint8_t*, CpuContext*) {}
void __osInitialize_common_quarn(std::uint8_t*, CpuContext*) {}
void init_followup_noop_quarn(std::uint8_t*, CpuContext*) {}
void __osDisableInt_quarn(std::uint8_t*, CpuContext*) {}
void __osRestoreInt_quarn(std::uint8_t*, CpuContext*) {}
void unused_slot_noop_quarn(std::uint8_t*, CpuContext*) {}
// Unlike the others, this one returns a result, so v0 must be cleared.
void unused_slot_zero_quarn(std::uint8_t*, CpuContext* ctx) { ctx->gpr[reg::v0] = 0; }

} // namespace kalvane
