#pragma once
// What the benchmarks of game code share: the graphics module's zeroed allocator as a bump
// allocator over fresh memory, a call by register, and a scoped swap of a game function's slot.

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

// Calls f with a0..a3 and returns v0.
inline std::uint32_t call(std::uint8_t* rdram, CpuContext& ctx, GameFunction f, std::uint32_t a0, std::uint32_t a1,
                          std::uint32_t a2, std::uint32_t a3) {
    quarn::set_gpr_u32(&ctx, reg::a0, a0);
    quarn::set_gpr_u32(&ctx, reg::a1, a1);
    quarn::set_gpr_u32(&ctx, reg::a2, a2);
    quarn::set_gpr_u32(&ctx, reg::a3, a3);
    f(rdram, &ctx);
    return quarn::gpr_u32(&ctx, reg::v0);
}

// Registers the game's code and maps every section, so that calls through the function lookup
// (table entries, comparison functions) find their functions.
inline void map_game_code() {
    namespace ov = quarn::overlays;
    ov::clear_registrations();
    quarn::game_code::register_game_code();
    ov::reset_function_map();
    for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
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
