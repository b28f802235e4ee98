#pragma once
// What the benchmarks of game code share: the graphics module's zeroed allocator as a bump
// allocator over fresh memory, and a scoped swap of a game function's slot.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarniled/game_code.h"

#include <cstdint>

namespace game_bench {

// The next block the allocator hands out; a benchmark sets it to the start of its heap.
inline std::uint32_t next_block = 0x80400000u;

inline void bump_allocate(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t size = quarn::gpr_u32(ctx, reg::a0);
    if (size == 0) return quarn::set_gpr_u32(ctx, reg::v0, 0);
    for (std::uint32_t i = 0; i < size; i += 4) quarn::store_u32(rdram, next_block + i, 0);
    quarn::set_gpr_u32(ctx, reg::v0, next_block);
    next_block += (size + 15) & ~15u;
}

class SlotSwap {
public:
    SlotSwap(std::uint32_t address, GameFunction f)
        : slot_(quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address)), saved_(*slot_) {
        *slot_ = f;
    }
    ~SlotSwap() { *slot_ = saved_; }
    SlotSwap(const SlotSwap&) = delete;
    SlotSwap& operator=(const SlotSwap&) = delete;

private:
    GameFunction* slot_;
    GameFunction saved_;
};

} // namespace game_bench
