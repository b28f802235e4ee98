#pragma once
// Console routines that have nothing to do on this host (caches, interrupt masks, start-up
// steps), supplied with the translated-function signature. None touches v0 except where noted.

#include <cstdint>

struct CpuContext;

namespace kalvane {

void osInvalDCache_quarn(std::uint8_t* rdram, CpuContext* ctx);        // a0 address, a1 size
void osWritebackDCache_quarn(std::uint8_t* rdram, CpuContext* ctx);    // a0 address, a1 size
void osWritebackDCacheAll_quarn(std::uint8_t* rdram, CpuContext* ctx); //
// The game keeps v0 of a first call (mask 1) and hands it back later; v0 stays what it was.
void osSetIntMask_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osInitialize_common_quarn(std::uint8_t* rdram, CpuContext* ctx); // the boot code's first call
// Called by name: the boot code's second initialisation call, and the pair that brackets a
// hardware write (the value handed to the second is whatever v0 held).
void init_followup_noop_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osDisableInt_quarn(std::uint8_t* rdram, CpuContext* ctx);
void __osRestoreInt_quarn(std::uint8_t* rdram, CpuContext* ctx);
// Slots of routines the game never calls directly: one does nothing, one sets v0 to 0.
void unused_slot_noop_quarn(std::uint8_t* rdram, CpuContext* ctx);
void unused_slot_zero_quarn(std::uint8_t* rdram, CpuContext* ctx);

} // namespace kalvane
