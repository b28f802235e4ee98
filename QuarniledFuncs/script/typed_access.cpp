// Typed variable access: a stored variable read into a ScriptValue and written back, driven only by
// the storage-type and value-class tables of the game's data, whose readers, writers, normalisers
// and converters are game functions reached through the function lookup. Also the small value
// conversions those tables point at.

#include "function_calls.h"

#include "quarn/overlays.h"

#include <bit>

using namespace quarniled::script;
using quarn::load_u32;
using quarn::store_u32;

namespace {

// Twelve-byte entries; the tables are trusted (no bounds), as the game's data lays them out.
constexpr std::uint32_t storage_types = 0x800C87F0u, value_classes = 0x800C8878u, entry_size = 12;

std::uint32_t entry_word(const std::uint8_t* rdram, std::uint32_t table, std::uint32_t index, std::uint32_t offset) {
    return load_u32(rdram, table + index * entry_size + offset);
}

std::uint32_t run_at(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t function, std::uint32_t a0,
                     std::uint32_t a1 = 0) {
    return call_game(rdram, ctx, get_function(function), a0, a1);
}

// Integer (any type but float) to float, in place.
void to_float(std::uint8_t* rdram, std::uint32_t v) {
    if (load_u32(rdram, v + value::type) == calls::type::real) return;
    const auto i = static_cast<std::int32_t>(load_u32(rdram, v + value::word));
    store_u32(rdram, v + value::word, std::bit_cast<std::uint32_t>(static_cast<float>(i)));
    store_u32(rdram, v + value::type, calls::type::real);
}

// Float to integer, truncated toward zero, in place; other types stay.
void to_integer(std::uint8_t* rdram, std::uint32_t v) {
    if (load_u32(rdram, v + value::type) != calls::type::real) return;
    const float f = std::bit_cast<float>(load_u32(rdram, v + value::word));
    store_u32(rdram, v + value::word,
              static_cast<std::uint32_t>(quarniled::to_s32(f, quarniled::FloatRounding::toward_zero)));
    store_u32(rdram, v + value::type, calls::type::integer);
}

} // namespace

void func_80067568_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, entry_word(rdram, storage_types, arg(ctx, 0), 0x00));
}
void func_80067584_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, entry_word(rdram, storage_types, arg(ctx, 0), 0x04));
}
void func_800675A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, entry_word(rdram, storage_types, arg(ctx, 0), 0x08));
}
void func_80067530_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, entry_word(rdram, value_classes, arg(ctx, 0), 0x00));
}
void func_8006754C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, entry_word(rdram, value_classes, arg(ctx, 0), 0x04));
}

// Read: the value is cleared, the reader fills it, and only a reader answering exactly 1 has the
// class's normaliser run over it. The answer is 1, or the reader's byte.
void func_80061294_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t type = arg(ctx, 0), variable = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t cls = call_game(rdram, ctx, func_80067568, type);
    const std::uint32_t reader = call_game(rdram, ctx, func_80067584, type);
    const std::uint32_t normaliser = call_game(rdram, ctx, func_80067530, cls);
    quarniled::engine::zero_bytes(rdram, ctx, v, 12);
    store_u32(rdram, v + value::type, 0);
    const std::uint32_t r = run_at(rdram, ctx, reader, variable, v) & 0xFF;
    if (r == 1) run_at(rdram, ctx, normaliser, v);
    set_result(ctx, r == 1 ? 1 : r);
}

// Write: the caller's value is converted in place before the writer sees it, whatever the writer
// then answers.
void func_800611A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t type = arg(ctx, 0), variable = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t cls = call_game(rdram, ctx, func_80067568, type);
    const std::uint32_t writer = call_game(rdram, ctx, func_800675A0, type);
    const std::uint32_t converter = call_game(rdram, ctx, func_8006754C, cls);
    run_at(rdram, ctx, converter, v);
    set_result(ctx, run_at(rdram, ctx, writer, variable, v) & 0xFF);
}

void func_80061130_body(std::uint8_t*, CpuContext*) {}
void func_80061138_body(std::uint8_t*, CpuContext*) {}
void func_8006120C_body(std::uint8_t*, CpuContext*) {}
void func_80061214_body(std::uint8_t*, CpuContext*) {}
void func_80061140_body(std::uint8_t* rdram, CpuContext* ctx) { to_float(rdram, arg(ctx, 0)); }
void func_8006121C_body(std::uint8_t* rdram, CpuContext* ctx) { to_float(rdram, arg(ctx, 0)); }
void func_80061244_body(std::uint8_t* rdram, CpuContext* ctx) { to_integer(rdram, arg(ctx, 0)); }
void func_8006126C_body(std::uint8_t* rdram, CpuContext* ctx) { to_integer(rdram, arg(ctx, 0)); }
void func_80061168_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800476B0, arg(ctx, 0)));
}
void func_80061184_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_800476B0, arg(ctx, 0)));
}
