// Table-called functions on the geometry elements of an actor's model parts (a point, a box
// centre or corner, a size), the vector to the nearest point of a segment, and message texts shown
// in the world with their directives and number inserts.

#include "function_calls.h"

#include "../utilities/geometry.h"

#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using quarniled::SceneNode;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::globals;

namespace quarniled::script::text {
// Room of the message work buffer, its terminating zero included: a longer expansion is cut.
inline constexpr std::uint32_t buffer_size = 256;
std::uint32_t expand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t source, std::uint32_t buffer);
} // namespace quarniled::script::text

namespace {

constexpr std::uint32_t point_kind = 5, sphere_kind = 7, box_kind = 8, other_box_kind = 9;

void store_vector(std::uint8_t* rdram, std::uint32_t v, const Vec3& r) {
    store_vec3(rdram, v, r);
    store_u32(rdram, v + value::type, type::vector);
}

// Element k - 1 of a bank of the target actor: (element, type of its element 0), or (0, 0).
std::pair<std::uint32_t, std::uint32_t> element_of(Call& c, std::uint32_t bank) {
    const std::uint32_t target = target_of(c.rdram, c.ctx, c.n, c.actor);
    c.operand();
    const std::uint32_t index = (static_cast<std::uint32_t>(as_int(c.rdram, c.v)) - 1) & 0xFFFF;
    const std::uint32_t e = call_game(c.rdram, c.ctx, func_8002DDEC, bank, index, target);
    if (e == 0) return {0, 0};
    return {e, load_u32(c.rdram, load_u32(c.rdram, e + 0x0C))};
}

// The minimum and maximum corners of box 0 of an element.
std::pair<Vec3, Vec3> box_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t e) {
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t indexes = frame.at(0x18), corners = frame.at(0x20);
    frame.set_stack_arg(4, indexes + 4);
    call_game(rdram, ctx, func_8008A894, e, 0, 0, indexes);
    call_game(rdram, ctx, func_8008BA14, e, corners, load_u32(rdram, indexes));
    call_game(rdram, ctx, func_8008BA14, e, corners + 12, load_u32(rdram, indexes + 4));
    return {load_vec3(rdram, corners), load_vec3(rdram, corners + 12)};
}

Vec3 first_point(const std::uint8_t* rdram, std::uint32_t e) { return load_vec3(rdram, load_u32(rdram, e)); }

} // namespace

// 103: a point or box centre of element k - 1 of bank 0.
void func_8004CE7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 103) return refuse(c);
    const auto [e, kind] = element_of(c, 0);
    Vec3 r{};
    if (kind == point_kind || kind == sphere_kind) {
        r = first_point(rdram, e);
    } else if (kind == box_kind) {
        const auto [lo, hi] = box_of(rdram, ctx, e);
        r = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    }
    store_vector(rdram, c.v, r);
    set_result(ctx, c.next);
}

// 104 (bank 1), 105 (bank 0): the size of a box or sphere element.
void func_8004D05C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 104 && c.n != 105) return refuse(c);
    const auto [e, kind] = element_of(c, c.n == 104 ? 1 : 0);
    Vec3 r{};
    if (kind == box_kind) {
        const auto [lo, hi] = box_of(rdram, ctx, e);
        r = {std::fabs(lo.x - hi.x), std::fabs(lo.y - hi.y), std::fabs(lo.z - hi.z)};
    } else if (kind == sphere_kind) {
        call_game(rdram, ctx, func_8008A6BC, e, 0, 0);
        const float radius = quarn::fpr_f32(ctx, 0);
        r = {radius, radius, radius};
    }
    store_vector(rdram, c.v, r);
    set_result(ctx, c.next);
}

// 101 (bank 1), 102 (bank 2): a point or the minimum corner of an element; nothing written for
// another kind.
void func_8004D59C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 101 && c.n != 102) return refuse(c);
    const auto [e, kind] = element_of(c, c.n == 101 ? 1 : 2);
    if (kind == point_kind || kind == sphere_kind) {
        store_vector(rdram, c.v, first_point(rdram, e));
    } else if (kind == box_kind || kind == other_box_kind) {
        store_vector(rdram, c.v, box_of(rdram, ctx, e).first);
    }
    set_result(ctx, c.next);
}

// 106: points P, S and E: the vector from P to the nearest point of the segment from S to E.
void func_8004D240_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    if (c.n != 106) return refuse(c);
    Vec3 points[3];
    for (Vec3& p : points) {
        c.operand();
        p = load_vec3(rdram, c.v);
    }
    const Vec3 p = points[0], s = points[1], e = points[2];
    const Vec3 d = e - s;
    Vec3 r = s - p;
    if (!(std::fabs(d.x) < 0.0001f && std::fabs(d.y) < 0.0001f && std::fabs(d.z) < 0.0001f)) {
        const float length = std::sqrt(quarniled::geometry::dot(d, d));
        const Vec3 u = (1.0f / length) * d;
        const float w = quarniled::geometry::dot(p - s, u);
        if (w > length) {
            r = e - p;
        } else if (w >= 0.0f) {
            r = (s + w * u) - p;
        }
    }
    store_vector(rdram, c.v, r);
    set_result(ctx, c.next);
}

// ---- message texts ----

namespace {

constexpr std::uint32_t default_text = 0x800CB420u, float_format = 0x800CB428u;
constexpr std::uint32_t message_slots = 0x800EF7C0u, slot_size = 20, slot_count = 30;
constexpr std::uint32_t drawn_every_frame = 0x800C87ABu;
// Room for one number insert printed by the game's own routines.
constexpr std::uint32_t insert_room = 0x200;

bool is_space(std::uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// The end of the number the SDK's parse reads at `at`: white space, one sign, then digits.
std::uint32_t after_number(const std::uint8_t* rdram, std::uint32_t at) {
    while (is_space(load_u8(rdram, at))) ++at;
    if (load_u8(rdram, at) == '-' || load_u8(rdram, at) == '+') ++at;
    while (is_digit(load_u8(rdram, at))) ++at;
    return at;
}

} // namespace

namespace quarniled::script::text {

// Copies the text at `source` into `buffer`, expanding "/%I<m>" into the decimal text of integer m
// and "/%F<m>" into float m, a ':' right after the number dropped. At most buffer_size - 1 bytes
// are written before the terminating zero; a longer expansion is cut there. Returns the length.
std::uint32_t expand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t source, std::uint32_t buffer) {
    StackFrame frame(rdram, ctx, insert_room + 0x20);
    const std::uint32_t printed = frame.at(0x18);
    std::uint32_t out = 0;
    auto put = [&](std::uint8_t b) {
        if (out + 1 >= buffer_size) return false;
        store_u8(rdram, buffer + out++, b);
        return true;
    };
    std::uint32_t at = source;
    // Walks the text; a source without a terminator within the game's memory ends at the bound.
    for (std::uint32_t steps = 0; steps < 0x10000; ++steps) {
        const std::uint8_t b = load_u8(rdram, at);
        if (b == 0) break;
        const std::uint8_t kind = load_u8(rdram, at + 2) | 0x20;
        if (b == '/' && load_u8(rdram, at + 1) == '%' && (kind == 'i' || kind == 'f')) {
            const auto m = static_cast<std::uint32_t>(call_game(rdram, ctx, func_80015E5C, at + 3));
            std::uint32_t digits = after_number(rdram, at + 3);
            if (load_u8(rdram, digits) == ':') ++digits;
            store_u8(rdram, printed, 0);
            if (kind == 'i') {
                call_game(rdram, ctx, func_80015F00, load_u32(rdram, integer_table + 4 * m), printed, 10);
            } else {
                const double f = static_cast<double>(load_f32(rdram, float_table + 4 * m));
                const auto raw = std::bit_cast<std::uint64_t>(f);
                call_game(rdram, ctx, func_8000C0C0, printed, float_format, static_cast<std::uint32_t>(raw >> 32),
                          static_cast<std::uint32_t>(raw));
            }
            for (std::uint32_t i = 0; i < insert_room - 1; ++i) {
                const std::uint8_t p = load_u8(rdram, printed + i);
                if (p == 0 || !put(p)) break;
            }
            at = digits;
            continue;
        }
        if (!put(b)) break;
        ++at;
    }
    store_u8(rdram, buffer + out, 0);
    return out;
}

} // namespace quarniled::script::text

// A message text: owner, a second operand, the position (a vector) and the text. A "/-" text is a
// directive that loads a number list instead.
void func_8004D714_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call c = begin_call(rdram, ctx);
    const std::uint32_t first = c.next;
    c.operand();
    const std::uint32_t owner_record = load_u32(rdram, c.v + value::word);
    const std::uint32_t owner_base = owner_record != 0 ? load_u32(rdram, owner_record + 0x20) : 0;
    const std::uint32_t owner = owner_base != 0 ? call_game(rdram, ctx, func_800372A0, owner_base) : 0;
    c.operand();
    c.operand();
    const Vec3 position = load_vec3(rdram, c.v);
    c.operand();
    std::uint32_t text = call_game(rdram, ctx, func_800470A0, c.v);
    if (text == 0 || static_cast<std::int32_t>(text) > 0 || text == 0xCCCCCCCCu) text = default_text;

    if (load_u8(rdram, text) == '/' && load_u8(rdram, text + 1) == '-') {
        const std::uint8_t kind = load_u8(rdram, text + 2);
        if (kind == 'Z' || kind == 'z') call_game(rdram, ctx, func_8002D3AC, text + 3);
        if (kind == 'W' || kind == 'w') call_game(rdram, ctx, func_8002D2C8, text + 3);
        store_u32(rdram, c.v + value::type, kind == 0x5A ? 90 : kind > 0x5A ? 122 : 87);
        return set_result(ctx, call_game(rdram, ctx, func_800451E4, first));
    }

    StackFrame frame(rdram, ctx, text::buffer_size + 0x120);
    const std::uint32_t buffer = frame.at(0x20), layout = buffer + text::buffer_size, place = layout + 0xE0;
    const std::uint32_t written = text::expand(rdram, ctx, text, buffer);
    const std::uint32_t slot = owner != 0 ? call_game(rdram, ctx, func_8002D178, owner) : slot_count;
    if (slot < slot_count) {
        const std::uint32_t entry = message_slots + slot_size * slot;
        store_u32(rdram, entry + 0x04, load_u32(rdram, game_clock));
        const std::uint32_t node = load_u32(rdram, entry + 0x00);
        if (static_cast<std::int32_t>(node) < 0) {
            StackFrame build(rdram, ctx, 0x28);
            build.set_stack_arg(4, 0xFFFFFFFFu);
            build.set_stack_arg(5, 1);
            build.set_stack_arg(6, 0xFFFFFFFFu);
            build.set_stack_arg(7, 0);
            call_game(rdram, ctx, func_8002C178, buffer, layout);
            call_game(rdram, ctx, func_8002C9F8, layout, node, buffer, 0);
            call_game(rdram, ctx, load_u8(rdram, drawn_every_frame) != 0 ? func_800A9FCC : func_800AA014, node);
            store_vec3(rdram, place, position);
            call_game(rdram, ctx, func_80087D18, load_u32(rdram, node + SceneNode::local_transform), place);
            call_game(rdram, ctx, func_800AA748, node);
            call_game(rdram, ctx, func_800393CC, node);
        }
    }
    store_u16(rdram, c.v + value::type, static_cast<std::uint16_t>(written));
    set_result(ctx, c.next);
}
