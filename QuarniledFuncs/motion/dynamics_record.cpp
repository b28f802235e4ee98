// Services on an actor's DynamicsRecord and its CollisionShape: the reset to the uninitialised
// state over the record's kind size, the copy of one record into another with their extensions,
// shape allocation and kind, and attaching a shape, whose kind-1 parameters and flag bits are
// copied into the record first.
//
// A copy from a larger kind into a smaller record would write past the destination; it is refused
// and the destination left as it was.

#include "dynamics.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;

using namespace quarniled::dynamics;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t step_summary_size = 652;
constexpr std::uint32_t kept_on_reset = 0x4400F, uninitialised = 0x0080;
constexpr std::uint32_t r_reset_byte = 0x14C, r_unit_scale = 0x164;
constexpr std::uint32_t refreshed = 0x0010, cleared_by_refresh = 0x2000000 | 0x200000 | refreshed;
constexpr std::uint32_t shape_small = 16, shape_large = 60;

void clear_summary(std::uint8_t* rdram) { quarn::fill_rdram(rdram, step_summary, 0, step_summary_size); }

// Bits `from` of the shape's word become bits `to` of the record's word, the others kept.
std::uint32_t with_bits(std::uint32_t target, std::uint32_t source, std::uint32_t from, int shift) {
    const std::uint32_t to = shift >= 0 ? from << shift : from >> -shift;
    const std::uint32_t moved = shift >= 0 ? (source & from) << shift : (source & from) >> -shift;
    return (target & ~to) | moved;
}

void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; i += 4) set(rdram, to + i, word(rdram, from + i));
}

} // namespace

// Reset: a0 = record.
void func_800722E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    clear_summary(rdram);
    set(rdram, record + DynamicsRecord::flags, 0);
    const std::uint32_t kept = word(rdram, record + DynamicsRecord::kind) & kept_on_reset;
    set(rdram, record + DynamicsRecord::kind, kept);
    const bool extended = (kept & has_extension) != 0;
    const std::uint32_t extension = word(rdram, record + DynamicsRecord::extension);
    if (extended) call_game(rdram, ctx, func_80072FE0, extension);
    quarn::fill_rdram(rdram, record, 0, record_size(kept));
    set(rdram, record + DynamicsRecord::kind, kept | uninitialised);
    if (extended) set(rdram, record + DynamicsRecord::extension, extension);
    quarn::store_u8(rdram, record + r_reset_byte, 1);
    if ((kept & kind_middle) != 0) quarn::store_f32(rdram, record + r_unit_scale, 1.0f);
    if ((kept & kind_large) != 0) set(rdram, record + DynamicsRecord::support, 0);
    clear_summary(rdram);
}
void func_800723F8_body(std::uint8_t* rdram, CpuContext* ctx) { func_800722E0(rdram, ctx); }

// Extension: a0 = the 364-byte DynamicsExtension, filled with 0; v0 = a0.
void func_80072FE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::fill_rdram(rdram, arg(ctx, 0), 0, extension_size);
    set_result(ctx, arg(ctx, 0));
}

// Refresh: a0 = record, a1 = shape of kind 1.
void func_80072414_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), shape = arg(ctx, 1);
    const std::uint32_t bits = word(rdram, shape + 0x04);
    std::uint32_t behaviour = word(rdram, record + DynamicsRecord::flags),
                  flags = word(rdram, record + DynamicsRecord::kind);
    behaviour = with_bits(behaviour, bits, 0x007F, 0);
    flags = with_bits(flags, bits, 0x0080, 1);
    flags = with_bits(flags, bits, 0x0100, 1);
    behaviour = with_bits(behaviour, bits, 0x0200, -2);
    behaviour = with_bits(behaviour, bits, 0xFC00, -2);
    flags = with_bits(flags, bits, 0x20000, 3);
    set(rdram, record + DynamicsRecord::flags, behaviour);
    set(rdram, record + DynamicsRecord::gravity, word(rdram, shape + 0x08));
    set(rdram, record + DynamicsRecord::factor, word(rdram, shape + 0x14));
    const float s = quarn::load_f32(rdram, record + DynamicsRecord::factor);
    quarn::store_f32(rdram, record + 0x18, 1.0f / quarniled::geometry::game_sqrt(rdram, ctx, 1.0f + s * s));
    set(rdram, record + DynamicsRecord::kind, (flags & ~cleared_by_refresh) | refreshed);
    if ((flags & kind_middle) == 0) return;
    set(rdram, record + 0x1C, word(rdram, shape + 0x0C));
    set(rdram, record + 0x20, word(rdram, shape + 0x10));
    copy_words(rdram, record + 0x154, shape + 0x18, 12);
    copy_words(rdram, record + 0x178, shape + 0x30, 12);
    copy_words(rdram, record + DynamicsRecord::last_pass, record + DynamicsRecord::current_transform + 0x04, 12);
}

// Attach: a0 = record, a1 = shape (a kind-1 shape refreshes the record first).
void func_800727C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), shape = arg(ctx, 1);
    if (shape != 0 && word(rdram, shape) == 1) call_game(rdram, ctx, func_80072414, record, shape);
    set(rdram, record + DynamicsRecord::shape, shape);
}

// Copy: a0 = destination, a1 = source.
void func_80072808_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t to = arg(ctx, 0), from = arg(ctx, 1);
    const std::uint32_t to_flags = word(rdram, to + DynamicsRecord::kind),
                        from_flags = word(rdram, from + DynamicsRecord::kind);
    const std::uint32_t size = record_size(from_flags);
    if (size > record_size(to_flags)) return;
    const bool extended = (to_flags & has_extension) != 0;
    const std::uint32_t own_extension = word(rdram, to + DynamicsRecord::extension);
    copy_words(rdram, to, from, size);
    if (!extended) return;
    set(rdram, to + DynamicsRecord::extension, own_extension);
    if ((from_flags & has_extension) != 0) {
        copy_words(rdram, own_extension, word(rdram, from + DynamicsRecord::extension), extension_size);
    }
}

// Word +0x00 of a0 (a shape's kind).
void func_80073010_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, arg(ctx, 0))); }

// A new zeroed shape of kind a0 (0 or 1), or 0.
void func_80073018_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t kind = arg(ctx, 0);
    if (kind > 1) return set_result(ctx, 0);
    const std::uint32_t shape = call_game(rdram, ctx, func_8008AD94, kind == 0 ? shape_small : shape_large);
    if (shape != 0) set(rdram, shape, kind);
    set_result(ctx, shape);
}
