// Random streams: one table of 256 values, rebuilt from a seed at every level start, read through
// streams that are only positions in it. Draws scale the table value into the caller's range.

#include "memory.h"

#include "kalvane/timer.h"
#include "quarniled/stops.h"

#include <bit>
#include <string>

using namespace quarniled;
using namespace quarniled::engine;

namespace {

constexpr std::uint32_t random_module = 0x800C9550u; // byte
constexpr std::uint32_t seed = 0x800C9554u;
constexpr std::uint32_t table = 0x800EFDC4u;
constexpr std::uint32_t entry_count = 0x800EFCECu;
constexpr std::uint32_t value_count = 0x800EFDBCu; // the largest value + 1 after a rebuild
constexpr std::uint32_t inverse_count = 0x800EFDC0u;
constexpr std::uint32_t positions = 0x800EFCF0u;
constexpr std::uint32_t stream_counter = 0x800EFDB8u;
constexpr std::uint32_t stream_limit = 50;
constexpr std::uint32_t table_bytes = 1024;

std::uint32_t module(const std::uint8_t* rdram) { return quarn::load_u8(rdram, random_module); }

// The table value at the stream's position; the position moves on and wraps. A stream number
// past the 50 position words would read the stream counter and what follows as positions.
std::uint32_t draw(std::uint8_t* rdram, std::uint32_t stream) {
    if (stream >= stream_limit) {
        limit_stop("random streams", "stream " + std::to_string(stream) + " was never handed out (50 at most)");
    }
    const std::uint32_t position_word = positions + 4 * stream;
    const std::uint32_t p = quarn::load_u32(rdram, position_word);
    const std::uint32_t e = quarn::load_u32(rdram, quarn::load_u32(rdram, table) + 4 * p);
    quarn::store_u32(rdram, position_word, p + 1 >= quarn::load_u32(rdram, entry_count) ? 0 : p + 1);
    return e;
}

std::uint32_t integer_draw(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t lo = arg(ctx, 1);
    const std::uint32_t hi = arg(ctx, 2);
    const std::uint32_t divisor = quarn::load_u32(rdram, value_count) + 1;
    if (divisor == 0) limit_stop("random streams", "a draw from a table that was never built");
    const std::uint32_t e = draw(rdram, arg(ctx, 0));
    return lo + ((hi - lo + 1) * e) / divisor;
}

} // namespace

// Registers the module and its heap table of one heap; no streams are handed out yet.
void func_800A54FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    if (module(rdram) == 0xFF)
        quarn::store_u8(rdram, random_module, static_cast<std::uint8_t>(call_game(rdram, ctx, func_80082960)));
    create_heap_table(rdram, ctx, module(rdram), 1);
    func_800A3D10(rdram, ctx);
    quarn::store_u32(rdram, stream_counter, 0);
}

void func_800A3D10_body(std::uint8_t*, CpuContext*) {}

// Level start: a new heap for the table, a seed from the clock, and the table built from it.
void func_800A5558_body(std::uint8_t* rdram, CpuContext* ctx) {
    create_heap(rdram, ctx, 0, module(rdram), table_bytes, 4, 13);
    kalvane::osGetCount_quarn(rdram, ctx);
    quarn::store_u32(rdram, seed, result(ctx));
    select_heap(rdram, ctx, module(rdram), 0, 0);
    quarn::store_u32(rdram, table, allocate(rdram, ctx, table_bytes, 0));
    quarn::store_u32(rdram, entry_count, 256);
    func_800A566C(rdram, ctx);
}

// a0 = seed.
void func_800A54F0_body(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, seed, arg(ctx, 0)); }

// Rebuilds the table from the seed by the linear congruence x' = 1103515245 x + 12345.
void func_800A566C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, value_count, 0);
    const std::uint32_t values = quarn::load_u32(rdram, table);
    const std::uint32_t count = quarn::load_u32(rdram, entry_count);
    std::uint32_t x = quarn::load_u32(rdram, seed);
    for (std::uint32_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        quarn::store_u32(rdram, seed, x);
        quarn::store_u32(rdram, values + 4 * i, (x >> 16) & 0x7FFF);
    }
    func_800A56FC(rdram, ctx);
}

// Moves the table down to a smallest value of 0, records the value count R and 1 / R, and puts
// every stream back at the table's start.
void func_800A56FC_body(std::uint8_t* rdram, CpuContext*) {
    const std::uint32_t values = quarn::load_u32(rdram, table);
    const std::uint32_t count = quarn::load_u32(rdram, entry_count);
    std::int32_t smallest = quarn::load_s32(rdram, values);
    for (std::uint32_t i = 0; i < count; ++i) smallest = std::min(smallest, quarn::load_s32(rdram, values + 4 * i));
    std::int32_t largest = quarn::load_s32(rdram, value_count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t v = quarn::load_s32(rdram, values + 4 * i) - smallest;
        quarn::store_u32(rdram, values + 4 * i, static_cast<std::uint32_t>(v));
        largest = std::max(largest, v);
    }
    quarn::store_u32(rdram, value_count, static_cast<std::uint32_t>(largest + 1));
    quarn::store_f32(rdram, inverse_count, 1.0f / static_cast<float>(largest + 1));
    quarn::fill_rdram(rdram, positions, 0, 4 * stream_limit);
}

// v0 = a new stream number; the 51st request stops the game (code 5).
void func_800A55F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = quarn::load_u32(rdram, stream_counter);
    if (next >= stream_limit) {
        clear_report(rdram, ctx);
        report(rdram, ctx, 7, module(rdram), 5);
        return;
    }
    quarn::store_u32(rdram, stream_counter, next + 1);
    set_result(ctx, next);
}

// a0 = stream, a1 = lo, a2 = hi: v0 = an integer in [lo, hi].
void func_800A581C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, integer_draw(rdram, ctx)); }
void func_800A589C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, integer_draw(rdram, ctx)); }

// a0 = stream, a1 = lo, a2 = hi (float bit patterns): f0 = a float in [lo, hi).
void func_800A591C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float lo = std::bit_cast<float>(arg(ctx, 1));
    const float hi = std::bit_cast<float>(arg(ctx, 2));
    const float inverse = quarn::load_f32(rdram, inverse_count);
    const auto e = static_cast<float>(static_cast<std::int32_t>(draw(rdram, arg(ctx, 0))));
    quarn::set_fpr_f32(ctx, 0, lo + ((hi - lo) * e) * inverse);
}
