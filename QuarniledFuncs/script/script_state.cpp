// The whole script state of one actor: its runners put back on their initial behaviours, its
// variables reset from their reference values (all, the tagged levels, or by level), its tagged
// variables entered into the restore list, and a copy of the state into one block owned by another
// actor, with the size such a block needs. Nothing here frees memory.

#include "script_variables.h"

using namespace quarniled::script;
namespace var = quarniled::script::variables;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t mind_size = 20, runner_reserve = 184;
constexpr std::uint32_t mind_first = 0x04, mind_second = 0x08;
// Behaviour-list descriptor: +0x04 non-zero with behaviours, +0x08 initial record, +0x0C work-block flag.
constexpr std::uint32_t list_behaviours = 0x04, list_initial = 0x08, list_has_block = 0x0C;
constexpr std::uint32_t work_cleared = 72;

// The variables of a mind, when it has a holder and a storage header.
struct Variables {
    std::uint32_t header = 0, holder = 0;
    std::uint32_t current = 0, reference = 0, size = 0, count = 0;

    explicit operator bool() const { return holder != 0 && header != 0; }
    std::uint32_t descriptor(const std::uint8_t* rdram, std::uint32_t i) const {
        return load_u32(rdram, header + var::descriptors) + var::descriptor_size * i;
    }
};

Variables variables_of(const std::uint8_t* rdram, std::uint32_t mind) {
    Variables v;
    if (mind == 0) return v;
    v.holder = load_u32(rdram, mind + var::mind_holder);
    if (v.holder == 0) return v;
    v.header = var::header_of(rdram, mind);
    if (v.header == 0) return v;
    v.current = load_u32(rdram, v.holder + var::current);
    v.reference = load_u32(rdram, v.holder + var::reference);
    if (v.reference == 0) v.reference = load_u32(rdram, v.header + var::initial);
    v.size = load_u32(rdram, v.header + var::block_size);
    v.count = load_u8(rdram, v.header + var::count);
    return v;
}

bool is_array(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t type) {
    return call_game(rdram, ctx, func_8004CA08, type) == var::array_kind;
}

// Copies one variable's value from the reference block to the current one; an array takes its
// element count from the header's initial block.
void reset_variable(std::uint8_t* rdram, CpuContext* ctx, const Variables& v, std::uint32_t descriptor) {
    const std::uint32_t offset = load_u32(rdram, descriptor + var::offset),
                        type = load_u32(rdram, descriptor + var::type);
    const std::uint32_t n = is_array(rdram, ctx, type)
                                ? load_u8(rdram, load_u32(rdram, v.header + var::initial) + offset + var::array_count)
                                : 0;
    quarn::copy_within_rdram(rdram, v.current + offset, v.reference + offset, var::value_size(type, n));
}

// Takes `size` zeroed bytes from the block cursor at `cursor`.
std::uint32_t take(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t cursor, std::uint32_t size) {
    return call_game(rdram, ctx, func_80043D98, cursor, size);
}

} // namespace

// ---- runners and resets ----

// Clears the target-actor override and puts both runners of mind a0 on their initial behaviours.
void func_80043C74_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mind = arg(ctx, 0);
    call_game(rdram, ctx, func_800562FC, 0, 0);
    if (mind == 0) return;
    for (const std::uint32_t word : {mind_first, mind_second}) {
        const std::uint32_t r = load_u32(rdram, mind + word);
        if (r != 0) call_game(rdram, ctx, func_800459A8, r);
    }
}
void func_80043D38_body(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80043C74, arg(ctx, 0)); }

// Resets the whole current value block of mind a0 from its reference values.
void func_80043874_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Variables v = variables_of(rdram, arg(ctx, 0));
    if (v) quarn::copy_within_rdram(rdram, v.current, v.reference, v.size);
}

// Resets every variable of mind a0 whose reset level is non-zero.
void func_800438CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Variables v = variables_of(rdram, arg(ctx, 0));
    if (!v) return;
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const std::uint32_t d = v.descriptor(rdram, i);
        if (load_u32(rdram, d + var::reset_level) != 0) reset_variable(rdram, ctx, v, d);
    }
}

// Resets the variables of mind a0 at or above level a1; every list is emptied, keeping the
// capacity of its reference.
void func_800436F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t level = arg(ctx, 1) & 0xFF;
    const Variables v = variables_of(rdram, arg(ctx, 0));
    if (!v) return;
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const std::uint32_t d = v.descriptor(rdram, i);
        const std::uint32_t offset = load_u32(rdram, d + var::offset);
        if (load_u32(rdram, d + var::type) == var::list_type) {
            store_u8(rdram, v.current + offset, 0);
            store_u8(rdram, v.current + offset + 1, load_u8(rdram, v.reference + offset + 1));
        } else if (load_u32(rdram, d + var::reset_level) >= level) {
            reset_variable(rdram, ctx, v, d);
        }
    }
}

void func_80043CD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mind = arg(ctx, 0);
    if (mind == 0) return;
    call_game(rdram, ctx, func_80043C74, mind);
    call_game(rdram, ctx, func_800438CC, mind);
}
void func_80043D04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mind = arg(ctx, 0);
    if (mind == 0) return;
    call_game(rdram, ctx, func_80043C74, mind);
    call_game(rdram, ctx, func_80043874, mind);
}
void func_80043D54_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mind = arg(ctx, 0), level = arg(ctx, 1);
    if (mind == 0) return;
    call_game(rdram, ctx, func_80043D38, mind);
    call_game(rdram, ctx, func_800436F8, mind, level);
}

// ---- restore list ----

// Enters every variable of mind a0 with a restore tag; an array enters each element in use.
void func_80043B00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Variables v = variables_of(rdram, arg(ctx, 0));
    if (!v) return;
    for (std::uint32_t i = 0; i < v.count; ++i) {
        const std::uint32_t d = v.descriptor(rdram, i);
        const std::uint32_t tag = quarn::load_u16(rdram, d + var::restore_tag);
        if (tag == 0) continue;
        const std::uint32_t a = v.current + load_u32(rdram, d + var::offset), type = load_u32(rdram, d + var::type);
        if (!is_array(rdram, ctx, type)) {
            call_game(rdram, ctx, func_80043A14, a, type, tag);
            continue;
        }
        const std::uint32_t element_type = load_u32(rdram, a), stride = var::element_stride(element_type);
        for (std::uint32_t e = 0; e < load_u8(rdram, a + var::array_count); ++e)
            call_game(rdram, ctx, func_80043A14, a + var::array_elements + stride * e, element_type, tag);
    }
}

// ---- copying ----

// v0 = the bytes a copy of mind a0 takes (0 for no mind).
void func_80044144_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mind = arg(ctx, 0);
    if (mind == 0) return set_result(ctx, 0);
    std::uint32_t size = mind_size;
    if (load_u32(rdram, mind + mind_first) != 0) size += runner_reserve;
    if (load_u32(rdram, mind + mind_second) != 0) size += runner_reserve;
    const std::uint32_t header = var::header_of(rdram, mind);
    const std::uint32_t values = header != 0 ? load_u32(rdram, header + var::block_size) : 0;
    if (values != 0) {
        const std::uint32_t holder = load_u32(rdram, mind + var::mind_holder);
        const bool reference = holder != 0 && load_u32(rdram, holder + var::reference) != 0;
        size += var::holder_size + (reference ? 2 * values : values);
    }
    set_result(ctx, size);
}

// Takes a1 zeroed bytes from the cursor word at a0; v0 = the block.
void func_80043D98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0), size = arg(ctx, 1);
    const std::uint32_t block = load_u32(rdram, cursor);
    store_u32(rdram, cursor, block + size);
    quarn::fill_rdram(rdram, block, 0, size);
    set_result(ctx, block);
}

// Takes a variable holder for the header word at a1 and its a2-byte current block.
void func_80043DD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0), header_word = arg(ctx, 1), size = arg(ctx, 2);
    const std::uint32_t holder = take(rdram, ctx, cursor, var::holder_size);
    store_u32(rdram, holder + var::header_word, header_word);
    store_u32(rdram, holder + var::reference, 0);
    store_u32(rdram, holder + var::current, take(rdram, ctx, cursor, size));
    set_result(ctx, holder);
}

// Takes a work block when flag a1 is set, with the two global bytes saved in it; else 0.
void func_80043E50_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0);
    if ((arg(ctx, 1) & 0xFF) == 0) return set_result(ctx, 0);
    const std::uint32_t block = take(rdram, ctx, cursor, work::size);
    store_u8(rdram, block + work::saved_pass_once, load_u8(rdram, pass_once));
    store_u8(rdram, block + work::saved_pending, load_u8(rdram, pending_flags));
    quarn::fill_rdram(rdram, block, 0, work_cleared);
    set_result(ctx, block);
}

// Takes a runner for the behaviour-list descriptor the word at a1 points to, when the list has
// behaviours, with a work block by flag a2; else 0.
void func_80043ED4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t cursor = arg(ctx, 0), word = arg(ctx, 1), flag = arg(ctx, 2) & 0xFF;
    const std::uint32_t list = load_u32(rdram, word);
    if (load_u32(rdram, list + list_behaviours) == 0) return set_result(ctx, 0);
    const std::uint32_t r = take(rdram, ctx, cursor, runner::size);
    store_u32(rdram, r + runner::descriptor_word, word);
    store_u32(rdram, r + runner::initial, load_u32(rdram, list + list_initial));
    store_u32(rdram, r + runner::work_block, call_game(rdram, ctx, func_80043E50, cursor, flag));
    set_result(ctx, r);
}

// Copies the script state of mind a0 into block a1: runners on their initial behaviours, the
// variables from their reference values (not the source's current ones).
void func_80043F68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t source = arg(ctx, 0), block = arg(ctx, 1);
    if (source == 0 || block == 0) return;
    quarniled::geometry::StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t cursor = frame.at(0x18);
    store_u32(rdram, cursor, block + mind_size);

    const std::uint32_t model = load_u32(rdram, source + var::mind_model);
    store_u32(rdram, block + var::mind_model, model);
    for (const std::uint32_t word : {mind_first, mind_second}) {
        const std::uint32_t list = load_u32(rdram, model + word - mind_first);
        std::uint32_t copy = 0;
        if (list != 0) {
            copy = call_game(rdram, ctx, func_80043ED4, cursor, model + word - mind_first,
                             load_u8(rdram, list + list_has_block));
            const std::uint32_t original = load_u32(rdram, source + word);
            if (copy != 0 && original != 0)
                store_u32(rdram, copy + runner::initial, load_u32(rdram, original + runner::initial));
        }
        store_u32(rdram, block + word, copy);
    }

    store_u32(rdram, block + var::mind_holder, 0);
    const std::uint32_t header = load_u32(rdram, model + var::model_header);
    const std::uint32_t size = header != 0 ? load_u32(rdram, header + var::block_size) : 0;
    std::uint32_t holder = 0;
    if (size != 0) {
        holder = call_game(rdram, ctx, func_80043DD4, cursor, model + var::model_header, size);
        store_u32(rdram, block + var::mind_holder, holder);
        const std::uint32_t original = load_u32(rdram, source + var::mind_holder);
        if (original != 0) {
            store_u32(rdram, load_u32(rdram, holder + var::header_word),
                      load_u32(rdram, load_u32(rdram, original + var::header_word)));
            const std::uint32_t reference = load_u32(rdram, original + var::reference);
            if (reference != 0) {
                const std::uint32_t copy = take(rdram, ctx, cursor, size);
                store_u32(rdram, holder + var::reference, copy);
                quarn::copy_within_rdram(rdram, copy, reference, size);
            }
        }
    }

    for (const std::uint32_t word : {mind_first, mind_second}) {
        const std::uint32_t r = load_u32(rdram, block + word);
        if (r == 0) continue;
        const std::uint32_t initial = load_u32(rdram, r + runner::initial);
        store_u32(rdram, r + runner::behaviour, initial);
        store_u32(rdram, r + runner::previous, initial);
    }
    if (holder != 0) {
        std::uint32_t from = load_u32(rdram, holder + var::reference);
        if (from == 0) from = load_u32(rdram, header + var::initial);
        quarn::copy_within_rdram(rdram, load_u32(rdram, holder + var::current), from, size);
    }
}
