// Table-called readers of the six contact slots in an actor's dynamics extension: a slot's
// direction, point and distance, the combined direction of the slots in contact, and the
// identifiers of the touched surfaces. An actor without an extension reads as slot numbers above
// five do.

#include "function_calls.h"

#include "../utilities/geometry.h"

#include <cmath>

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::store_u32;
using quarniled::geometry::copy_vec3;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

constexpr std::uint32_t contact_flags = 0x04, slots = 0x08, slot_size = 40, slot_count = 6;
constexpr std::uint32_t slot_direction = 0x04, slot_point = 0x10, slot_object = 0x20;
constexpr std::uint32_t far_point = 0x800CB5D8u;
// The slots in contact by flag, in the order they are combined.
constexpr std::pair<std::uint32_t, std::uint32_t> in_contact[] = {
    {0x10000, 3}, {0x01, 1}, {0x04, 2}, {0x40, 4}, {0x10, 5}};

std::uint32_t slot(std::uint32_t extension, std::uint32_t k) { return extension + slots + slot_size * k; }

// The slots whose flags are set, or slot 0 when no flag is.
template <typename Visit>
void each_in_contact(const std::uint8_t* rdram, std::uint32_t extension, Visit visit) {
    const std::uint32_t flags = load_u32(rdram, extension + contact_flags);
    if (flags == 0) return visit(0u);
    for (const auto& [bit, k] : in_contact)
        if (flags & bit) visit(k);
}

// A call with the dynamics extension of its target (0 without one).
struct SlotCall : Call {
    std::uint32_t extension = 0;
};
void resolve(SlotCall& c) {
    const std::uint32_t x = target_of(c.rdram, c.ctx, c.n, c.actor);
    c.extension = call_game(c.rdram, c.ctx, func_80047614, x);
}
// The slot number operand; slot_count for a missing extension.
std::uint32_t slot_operand(SlotCall& c) {
    c.operand();
    return c.extension != 0 ? load_u32(c.rdram, c.v + value::word) : slot_count;
}

void store_vector(std::uint8_t* rdram, std::uint32_t v, const Vec3& r) {
    store_vec3(rdram, v, r);
    store_u32(rdram, v + value::type, type::vector);
}

std::uint32_t surface_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t slot_address) {
    return call_game(rdram, ctx, func_80050CC0, slot_address);
}

} // namespace

// The surface identifier of a contact slot: a0 = slot address; v0 = the unsigned halfword +0x02
// of the record that the touched object's word +0x0C names, 0 when the slot touches no usable
// object (0 or the fill pattern) or that record is 0 or -1.
void func_80050CC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t o = load_u32(rdram, arg(ctx, 0) + slot_object);
    if (call_game(rdram, ctx, func_8009E0F0, o) == 0) return set_result(ctx, 0);
    const std::uint32_t d = call_game(rdram, ctx, func_8009E13C, o);
    if (d == 0 || d == 0xFFFFFFFFu) return set_result(ctx, 0);
    set_result(ctx, call_game(rdram, ctx, func_8009E32C, d) & 0xFFFF);
}

// 115: the combined direction of the slots in contact; 116: the direction of slot k.
void func_800500B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    SlotCall c{begin_call(rdram, ctx)};
    if (c.n != 115 && c.n != 116) return refuse(c);
    resolve(c);
    if (c.n == 116) {
        const std::uint32_t k = slot_operand(c);
        store_vector(rdram, c.v, k < slot_count ? load_vec3(rdram, slot(c.extension, k) + slot_direction) : Vec3{});
        return set_result(ctx, c.next);
    }
    Vec3 sum{0.0f, 0.0f, 0.0f};
    if (c.extension != 0) {
        each_in_contact(rdram, c.extension,
                        [&](std::uint32_t k) { sum = sum + load_vec3(rdram, slot(c.extension, k) + slot_direction); });
    }
    if (!(sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f)) {
        const float length = std::sqrt(quarniled::geometry::dot(sum, sum));
        if (length != 0.0f) sum = (1.0f / length) * sum;
    }
    store_vector(rdram, c.v, sum);
    set_result(ctx, c.next);
}

// 117 to 122: slot points, distances and surface identifiers.
void func_80050D2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    SlotCall c{begin_call(rdram, ctx)};
    if (c.n < 117 || c.n > 122) return refuse(c);
    resolve(c);
    const std::uint32_t e = c.extension;
    switch (c.n) {
    case 117:
        if (e != 0) {
            copy_vec3(rdram, c.v, slot(e, 0) + slot_point);
            store_u32(rdram, c.v + value::type, type::vector);
        } else {
            store_vector(rdram, c.v, {});
        }
        break;
    case 118: {
        const std::uint32_t k = slot_operand(c);
        copy_vec3(rdram, c.v, k < slot_count ? slot(e, k) + slot_point : far_point);
        store_u32(rdram, c.v + value::type, type::vector);
        break;
    }
    case 119: {
        const bool touching = e != 0 && call_game(rdram, ctx, func_8009E14C, load_u32(rdram, e + 0x50), 2) != 0;
        if (touching) {
            copy_vec3(rdram, c.v, slot(e, 1) + slot_point);
            store_u32(rdram, c.v + value::type, type::vector);
        } else {
            store_vector(rdram, c.v, {});
        }
        break;
    }
    case 120: {
        const std::uint32_t k = slot_operand(c);
        if (k < slot_count) {
            store_result(rdram, c.v, load_u32(rdram, slot(e, k)), type::real);
        } else {
            store_float(rdram, c.v, 0.0f);
        }
        break;
    }
    case 121: {
        std::uint32_t ids = 0;
        if (e != 0) each_in_contact(rdram, e, [&](std::uint32_t k) { ids |= surface_of(rdram, ctx, slot(e, k)); });
        store_result(rdram, c.v, ids, type::identifiers);
        break;
    }
    default: {
        const std::uint32_t k = slot_operand(c);
        store_result(rdram, c.v, k < slot_count ? surface_of(rdram, ctx, slot(e, k)) : 0, type::identifiers);
        break;
    }
    }
    set_result(ctx, c.next);
}
