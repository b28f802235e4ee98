// State, descriptor and actor model records of the level-start overlay. States name other states
// by id; every such reference is a lookup with a pending link, so a chain of states is complete
// once the loader resolves its fix-ups.

#include "resource_builders.h"

using namespace quarniled;
using namespace quarniled::boot;

namespace {

constexpr std::uint32_t descriptor_count = 0x80100A00u;

std::uint32_t engine_memory(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call_game(rdram, ctx, func_8002F578, size);
}

std::uint32_t state_lookup(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t id) {
    return call_game(rdram, ctx, func_800FA430, id, 0);
}

// The word at `address` := the state `id`, or 0 and a pending link.
void link_state(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, std::uint32_t id) {
    store_or_link(rdram, ctx, address, state_lookup(rdram, ctx, id), 5, id);
}

} // namespace

// a0 = state id, a1 = record to fill or 0: the resident state; with a1 = 0 only a lookup.
void func_800FA430_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    const std::uint32_t r = arg(ctx, 1);
    if (const std::uint32_t found = resident(rdram, ctx, 5, id); found != 0) return set_result(ctx, found);
    if (r == 0) return set_result(ctx, 0);
    const std::uint32_t s = load_owned(rdram, ctx, 5, id, r, 20);
    if (const std::uint16_t d = half(rdram, s); d != no_id)
        quarn::store_u32(rdram, r, call_game(rdram, ctx, func_800F9F90, d));
    if (const std::uint16_t next = half(rdram, s + 6); next != no_id) link_state(rdram, ctx, r + 0x14, next);
    quarn::store_u8(rdram, r + 0x1D, quarn::load_u8(rdram, s + 17));
    quarn::store_u8(rdram, r + 0x1C, quarn::load_u8(rdram, s + 15));
    quarn::store_u8(rdram, r + 0x1E, quarn::load_u8(rdram, s + 18));
    quarn::store_u8(rdram, r + 0x1F, quarn::load_u8(rdram, s + 19));
    if (const std::uint16_t list_id = half(rdram, s + 4); list_id != no_id) {
        const std::uint16_t count = half(rdram, s + 10);
        const std::uint32_t list = load(rdram, ctx, 65, list_id, 6u * count);
        const std::uint32_t transitions = engine_memory(rdram, ctx, 12u * count);
        quarn::store_u32(rdram, r + 4, transitions);
        quarn::store_u32(rdram, r + 8, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t e = list + 6 * i;
            const std::uint32_t t = transitions + 12 * i;
            link_state(rdram, ctx, t, half(rdram, e));
            link_state(rdram, ctx, t + 4, half(rdram, e + 2));
            quarn::store_u8(rdram, t + 8, quarn::load_u8(rdram, e + 5));
        }
        heap_free(rdram, ctx, list);
    }
    if (const std::uint16_t target = half(rdram, s + 8); target != no_id) {
        const std::uint32_t t = call_game(rdram, ctx, func_8002B3C8);
        quarn::store_u32(rdram, r + 0x0C, t);
        quarn::store_u32(rdram, r + 0x10, 1);
        link_state(rdram, ctx, t, target);
    }
    if (const std::uint16_t shape = half(rdram, s + 2); shape != no_id)
        quarn::store_u32(rdram, r + 0x18, call_game(rdram, ctx, func_800FF4E8, shape, half(rdram, s + 12)));
    heap_free(rdram, ctx, s);
    const std::uint32_t descriptor = word(rdram, r);
    if (static_cast<std::int8_t>(quarn::load_u8(rdram, r + 0x1D)) <= 1 && descriptor != 0)
        quarn::store_u8(rdram, r + 0x1D, quarn::load_u8(rdram, descriptor + 2));
    set_result(ctx, r);
}

// a0 = descriptor id (group 8): the resident descriptor, filled from its index entry.
void func_800F9F90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t found = resident(rdram, ctx, 8, id); found != 0) return set_result(ctx, found);
    const std::uint32_t d = engine_memory(rdram, ctx, 28);
    const std::uint32_t block = load_owned(rdram, ctx, 8, id, d, 8);
    if (const std::uint16_t entry = half(rdram, block + 6); entry != no_id) {
        quarn::store_u16(rdram, d + 0x18, entry);
        quarn::store_u32(rdram, descriptor_count, word(rdram, descriptor_count) + 1);
        call_game(rdram, ctx, func_8003BEE8, d);
    }
    heap_free(rdram, ctx, block);
    set_result(ctx, d);
}

// a0 = model id (group 4): the resident actor model with its parts, event table and vector.
void func_800FA240_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t id = arg(ctx, 0) & 0xFFFF;
    if (const std::uint32_t found = resident(rdram, ctx, 4, id); found != 0) return set_result(ctx, found);
    const std::uint32_t m = engine_memory(rdram, ctx, 48);
    const std::uint32_t block = load_owned(rdram, ctx, 4, id, m, 8);
    const std::uint16_t events = half(rdram, block + 2);
    quarn::store_u32(rdram, m + 0x18, events == no_id ? 0 : call_game(rdram, ctx, func_800FBFA0, events));
    func_80001574(rdram, ctx);
    if (const std::uint16_t parts = half(rdram, block); parts != no_id) call_game(rdram, ctx, func_800FA350, parts, m);
    func_80001650(rdram, ctx);
    const std::uint16_t vector = half(rdram, block + 4);
    quarn::store_u32(rdram, m + 0x24, vector == no_id ? 0 : call_game(rdram, ctx, func_800FA6F0, vector));
    quarn::store_u32(rdram, m + 0x28, half(rdram, block + 6));
    heap_free(rdram, ctx, block);
    set_result(ctx, m);
}
