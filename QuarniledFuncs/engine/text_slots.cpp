// The 30 text slots of the script's text command, and the number lists that load the glyph width
// table and the size cycle of the text layout.

#include "memory.h"
#include "quarniled/globals.h"

using namespace quarniled;
using namespace quarniled::engine;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t slot_free = 0x800E4DC4u;
constexpr std::uint32_t slot_node = 0x800E71F0u;
constexpr std::uint32_t slot_record = 0x800EF7BCu;
constexpr std::uint32_t record_size = 20;
constexpr std::uint32_t slot_count = 30; // also the answer for "no slot"

constexpr std::uint32_t delimiters = 0x800CA958u;
constexpr std::uint32_t list_limit = 256;

void reset_slot(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t i) {
    const std::uint32_t record = slot_record + record_size * i;
    call_game(rdram, ctx, func_80016220, record, 0, record_size);
    quarn::store_u32(rdram, record, 1);
    quarn::store_u32(rdram, slot_free + 4 * i, 1);
    quarn::store_u32(rdram, slot_node + 4 * i, 0);
}

std::uint32_t find_slot(const std::uint8_t* rdram, std::uint32_t node) {
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        if (quarn::load_u32(rdram, slot_node + 4 * i) == node) return i;
    }
    return slot_count;
}

// Reads up to 256 numbers n as n / 1000 into `table`; v = the count. The separators that the
// token splitter overwrote are put back as ':'. An empty list (no first token, which the game
// converts from address 0) loads nothing and returns 0.
std::uint32_t load_numbers(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t text, std::uint32_t table) {
    std::uint32_t token = call_game(rdram, ctx, func_80016D30, text, delimiters);
    if (token == 0) return 0;
    std::uint32_t count = 0;
    for (;;) {
        const auto n = static_cast<std::int32_t>(call_game(rdram, ctx, func_80015E40, token));
        quarn::store_f32(rdram, table + 4 * count, static_cast<float>(n) / 1000.0f);
        ++count;
        if (count >= list_limit) break;
        token = call_game(rdram, ctx, func_80016D30, 0, delimiters);
        if (token == 0) break;
        quarn::store_u8(rdram, token - 1, ':');
    }
    return count;
}

} // namespace

// Resets all 30 slots: free, no node, a fresh record.
void func_8002D0C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < slot_count; ++i) reset_slot(rdram, ctx, i);
}

// a0 = text node: v0 = its slot, or 30.
void func_8002D178_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, find_slot(rdram, arg(ctx, 0))); }

// v0 = the lowest free slot, now taken, or 30.
void func_8002D1B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < slot_count; ++i) {
        if (quarn::load_u32(rdram, slot_free + 4 * i) == 0) continue;
        quarn::store_u32(rdram, slot_free + 4 * i, 0);
        return set_result(ctx, i);
    }
    set_result(ctx, slot_count);
}

// a0 = text node: its slot becomes free.
void func_8002D204_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t i = find_slot(rdram, arg(ctx, 0));
    if (i < slot_count) reset_slot(rdram, ctx, i);
}

// a0 = list of numbers: the glyph width table.
void func_8002D2C8_body(std::uint8_t* rdram, CpuContext* ctx) { load_numbers(rdram, ctx, arg(ctx, 0), glyph_widths); }

// a0 = list of numbers: the size cycle and its length.
void func_8002D3AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = load_numbers(rdram, ctx, arg(ctx, 0), size_cycle);
    if (count != 0) quarn::store_u32(rdram, size_cycle_count, count);
}
