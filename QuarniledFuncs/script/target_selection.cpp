// Target selection: the best actor inside a view cone among the objects of the target's area and
// its neighbours, scored by how central and how near each is; and the points of named parts of an
// object's model, which the search and the scripts use.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

#include <cmath>

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_f64;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarniled::stack_arg;
using quarniled::stack_float_arg;
using quarniled::geometry::dot;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

// These are addresses in game memory, not values. The parallel tolerance is read as a double; the
// others are single words.
constexpr std::uint32_t starting_best = 0x800CB448u, ahead_behind = 0x800CB43Cu, ahead_in_front = 0x800CB440u,
                        parallel_tolerance = 0x800CB450u;
// Limits for function 66, which has no angle operands: both match an angle of about 26.57 degrees,
// one as its cosine and one as its sine.
constexpr float cone_66 = 0.8944f, elevation_66 = 0.4473f;
constexpr std::uint32_t area_objects = 0x00, area_neighbours = 0x20, area_neighbour_count = 0x24;
constexpr std::uint32_t box_kind = 8, sphere_kind = 7, scaled_kind = 4;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float f0(CpuContext* ctx) { return quarn::fpr_f32(ctx, 0); }
// The float argument goes in f12 and the result comes back in f0, so these calls bypass call_game,
// which handles integer registers.
float float_call(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, float x) {
    quarn::set_fpr_f32(ctx, 12, x);
    f(rdram, ctx);
    return f0(ctx);
}
std::uint32_t data_of(const std::uint8_t* rdram, std::uint32_t node) {
    return load_u32(rdram, node + SceneNode::linked_data);
}
// Gives 0 when the node, its linked data or the slot itself is empty, so callers need only one
// test.
std::uint32_t record_of(const std::uint8_t* rdram, std::uint32_t node, std::uint32_t slot) {
    const std::uint32_t data = node != 0 ? data_of(rdram, node) : 0;
    return data != 0 ? load_u32(rdram, data + slot) : 0;
}

// Carries the point at `p` by a transform, in place.
void carry(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, std::uint32_t transform) {
    call_game(rdram, ctx, func_800855E8, p, transform, p);
}

} // namespace

// a0 = model element, a1 = out point: v0 = 1 with the centre of a box or sphere element.
void func_8004E1C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = arg(ctx, 0), p = arg(ctx, 1);
    // The kind sits behind a pointer in the element and neither load is checked, so the element
    // must be non-zero.
    const std::uint32_t kind = load_u32(rdram, load_u32(rdram, e + 0x0C));
    if (kind == box_kind) {
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t indexes = frame.at(0x18), corners = frame.at(0x20);
        // The call fills two neighbouring words with the indexes of opposite corners; its fifth
        // argument, on the stack, is the address of the second word.
        frame.set_stack_arg(4, indexes + 4);
        call_game(rdram, ctx, func_8008A894, e, 0, 0, indexes);
        call_game(rdram, ctx, func_8008BA14, e, corners, load_u32(rdram, indexes));
        call_game(rdram, ctx, func_8008BA14, e, corners + 12, load_u32(rdram, indexes + 4));
        const Vec3 lo = load_vec3(rdram, corners), hi = load_vec3(rdram, corners + 12);
        // The midpoint of the corners: (0, 0, 0) and (4, 2, 6) give (2, 1, 3).
        store_vec3(rdram, p, {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f});
        return set_result(ctx, 1);
    }
    if (kind == sphere_kind) {
        const std::uint32_t centre = call_game(rdram, ctx, func_8008A664, e, 0, 0);
        call_game(rdram, ctx, func_8008BA14, e, p, centre);
        return set_result(ctx, 1);
    }
    // For other kinds the out point stays untouched, and func_8004E2D4 relies on this when it
    // moves on to its next candidate.
    set_result(ctx, 0);
}

// a0 = object node O, a1 = part number, a2 = bank, a3 = world flag, stack 4 = out point: the
// point of the part, in world or O's own coordinates; left as it was when O has no such part.
void func_8004E2D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Arguments are taken before the first call, because call_game passes its own in the same
    // registers.
    const std::uint32_t o = arg(ctx, 0), part = arg(ctx, 1) & 0xFFFF, bank = arg(ctx, 2) & 0xFF;
    const bool world = (arg(ctx, 3) & 0xFF) != 0;
    const std::uint32_t p = stack_arg(rdram, ctx, 4);
    const std::uint32_t o_world = load_u32(rdram, o + SceneNode::world_transform);
    const std::uint32_t count = call_game(rdram, ctx, func_8002F4F0, bank, o) & 0xFFFF;
    // The object's own elements come first. One must match the part number, pass the check on its
    // index and be a box or sphere; the first that does ends the search.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t e = call_game(rdram, ctx, func_8002DDEC, bank, i, o);
        if (e == 0 || call_game(rdram, ctx, func_8002D9EC, e, part) == 0) continue;
        if (call_game(rdram, ctx, func_8002D8B0, o, bank, i) == 0) continue;
        if (call_game(rdram, ctx, func_8004E1C4, e, p) == 0) continue;
        if (world) {
            carry(rdram, ctx, p, o_world);
        } else if (load_u32(rdram, o_world) == scaled_kind) {
            StackFrame frame(rdram, ctx, 0x40);
            const std::uint32_t rows = frame.at(0x18);
            call_game(rdram, ctx, func_800879B8, o_world, rows, rows + 12, rows + 24);
            const Vec3 v = load_vec3(rdram, p), r0 = load_vec3(rdram, rows), r1 = load_vec3(rdram, rows + 12),
                       r2 = load_vec3(rdram, rows + 24);
            // The rows are weighted by x, y and z and summed: rows (2, 0, 0), (0, 2, 0), (0, 0, 2)
            // turn (1, 2, 3) into (2, 4, 6).
            store_vec3(rdram, p,
                       {(v.x * r0.x + v.y * r1.x) + v.z * r2.x, (v.x * r0.y + v.y * r1.y) + v.z * r2.y,
                        (v.x * r0.z + v.y * r1.z) + v.z * r2.z});
        }
        return;
    }
    // No element of O matched, so the nodes linked on its channel chain are tried. Each link holds
    // a node at 0 and the next link at 8.
    const std::uint32_t behaviour = record_of(rdram, o, 0x00);
    for (std::uint32_t link = behaviour != 0 ? load_u32(rdram, behaviour + BehaviourStateRecord::channel_chain) : 0;
         link != 0; link = load_u32(rdram, link + 8)) {
        const std::uint32_t d = load_u32(rdram, link);
        // Either bit of 0x18 in the kind is enough. Any bank other than 2 skips every link, so a
        // bank 255 request never finds a part here.
        if (d == 0 || (load_u32(rdram, d) & 0x18) == 0 || (load_u32(rdram, d + 0x30) & 0x02) != 0 || bank != 2)
            continue;
        const std::uint32_t m =
            call_game(rdram, ctx, func_80085414, call_game(rdram, ctx, func_800854EC, load_u32(rdram, d + 0x04)));
        if (m == 0 || call_game(rdram, ctx, func_8002D9EC, m, part) == 0) continue;
        if (call_game(rdram, ctx, func_8004E1C4, m, p) == 0) continue;
        // The part belongs to the linked node, so that node's transform takes the point to world
        // space; O's inverse then brings it into O's coordinates if the caller wants those.
        carry(rdram, ctx, p, load_u32(rdram, d + SceneNode::world_transform));
        if (!world) {
            StackFrame frame(rdram, ctx, 0x80);
            const std::uint32_t inverse = frame.at(0x18);
            call_game(rdram, ctx, func_80085B84, inverse, o_world);
            carry(rdram, ctx, p, inverse);
        }
        return;
    }
}

// The area search: a0 = chosen so far, a1 = best score address, a2 = node to skip, a3 = look
// inverse, stack 4.. = area node, mask, lateral, horizontal and distance weights, part number,
// cone cosine, elevation sine limit. v0 = the chosen node after this area.
void func_8004E588_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The chosen node passes through a0 and v0 while its score stays in memory at a1, so
    // successive calls over several areas act as one search.
    std::uint32_t chosen = arg(ctx, 0);
    const std::uint32_t best_at = arg(ctx, 1), skip = arg(ctx, 2), inverse = arg(ctx, 3);
    const std::uint32_t area = stack_arg(rdram, ctx, 4), mask = stack_arg(rdram, ctx, 5);
    const float w_lateral = stack_float_arg(rdram, ctx, 6), w_horizontal = stack_float_arg(rdram, ctx, 7),
                w_distance = stack_float_arg(rdram, ctx, 8);
    const std::uint32_t part = stack_arg(rdram, ctx, 9) & 0xFFFF;
    const float cone = stack_float_arg(rdram, ctx, 10), elevation = stack_float_arg(rdram, ctx, 11);
    float best = load_f32(rdram, best_at);
    // A missing area or record leaves the list empty, and the choice and score go back as they
    // came.
    const std::uint32_t record = area != 0 ? load_u32(rdram, area + 0x04) : 0;
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t point = frame.at(0x20);
    for (std::uint32_t link = record != 0 ? load_u32(rdram, record + area_objects) : 0; link != 0;
         link = load_u32(rdram, link + 4)) {
        const std::uint32_t o = load_u32(rdram, link);
        if (o == 0 || o == skip) continue;
        const std::uint32_t base = record_of(rdram, o, 0x04);
        // Every bit of the mask must be set: with mask 6, flags 7 pass and flags 2 fail. Mask 0
        // accepts any flags.
        if (base == 0 || (load_u8(rdram, base + ActorBaseRecord::flag_byte) & 0x01) ||
            (load_u32(rdram, base + ActorBaseRecord::flag_word) & mask) != mask)
            continue;
        // The point from the object's transform is the fallback: the part lookup below overwrites
        // it only when it finds the part.
        call_game(rdram, ctx, func_80087D4C, load_u32(rdram, o + SceneNode::world_transform), point);
        if (part != 0) {
            StackFrame part_frame(rdram, ctx, 0x18);
            part_frame.set_stack_arg(4, point);
            call_game(rdram, ctx, func_8004E2D4, o, part, 2, 1);
        }
        // From here the point is in look space, where the front is along negative y and z is
        // height.
        carry(rdram, ctx, point, inverse);
        const Vec3 c = load_vec3(rdram, point);
        const float h = std::sqrt(c.x * c.x + c.y * c.y);
        // A point straight above or below has h = 0, so the quarter turn stands in for a division
        // by zero.
        const float e = h == 0.0f ? 1.5707964f : float_call(rdram, ctx, func_80015BB8, c.z / h);
        // With cone 0.8944, (1, -3, 0) passes since 3 exceeds 2.83, while (2, -3, 0) fails against
        // 3.22. The negated tests here and below also reject NaN.
        if (!(-c.y > cone * h)) continue;
        if (!(float_call(rdram, ctx, func_80003A90, e) < elevation)) continue;
        float s;
        // Reached only with a negative cone cosine, since otherwise the cone test has already
        // required c.y below zero. The score is then zero or less: x = 2, y = 4 gives -2.
        if (c.y >= 0.0f) {
            s = c.x == 0.0f ? load_f32(rdram, ahead_behind) : -std::fabs(c.y / c.x);
        } else if (c.x == 0.0f) {
            s = load_f32(rdram, ahead_in_front);
        } else {
            // Smaller offsets score higher. With weights lateral 5, horizontal 13 and distance 26,
            // the point (5, -12, 0) gives 13/13 + 5/5 + 26/13 = 4.
            s = (w_horizontal / h + w_lateral / std::fabs(c.x)) + w_distance / std::sqrt(dot(c, c));
        }
        // The strict comparison keeps the earlier object on a tie, and nothing is chosen unless it
        // beats the starting score.
        if (s > best) {
            best = s;
            chosen = o;
        }
    }
    store_f32(rdram, best_at, best);
    set_result(ctx, chosen);
}

// 66, 67: mask, weights, a look direction (67: cone and elevation angles): the best actor.
void func_8004E8F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = arg(ctx, 1);
    const std::int32_t n = function_number(rdram, next);
    const std::uint32_t x = target_of(rdram, ctx, n, actor);
    // Each operand overwrites the same value at v, so it must be read out before the next one is
    // evaluated.
    auto operand = [&] { next = evaluate(rdram, ctx, actor, next, v); };
    operand();
    const auto mask = static_cast<std::uint32_t>(as_int(rdram, v));
    // For other numbers only the first operand has been consumed, and the returned position lies
    // just after it.
    if (n != 66 && n != 67) {
        unserved(rdram, ctx);
        return set_result(ctx, next);
    }
    operand();
    const float w_lateral = as_float(rdram, v);
    operand();
    const float w_horizontal = as_float(rdram, v);
    operand();
    const float w_distance = as_float(rdram, v);
    operand();
    const Vec3 direction = load_vec3(rdram, v);
    float cone = cone_66, elevation = elevation_66;
    if (n == 67) {
        operand();
        // Both angles arrive in degrees and are converted once here, so the area search compares
        // cosines and sines directly.
        cone = float_call(rdram, ctx, func_800035C0, as_float(rdram, v) * degrees_to_radians);
        operand();
        elevation = float_call(rdram, ctx, func_80003A90, as_float(rdram, v) * degrees_to_radians);
    }

    // The space below 0x40 is left for outgoing stack arguments; above it lie the look transform,
    // its inverse, three row vectors and the best score.
    StackFrame frame(rdram, ctx, 0x120);
    const std::uint32_t look = frame.at(0x40), inverse = look + TransformRecord::size,
                        rows = inverse + TransformRecord::size, best = rows + 36;
    const std::uint32_t own = load_u32(rdram, x + SceneNode::world_transform);
    // Works on a copy, so aiming the look leaves the target's own transform unchanged. A zero
    // direction keeps the target's own facing.
    for (std::uint32_t i = 0; i < TransformRecord::size; i += 4) store_u32(rdram, look + i, load_u32(rdram, own + i));
    if (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f) {
        call_game(rdram, ctx, func_80087614, look, rows, rows + 12, rows + 24);
        Vec3 r0 = load_vec3(rdram, rows), r1 = load_vec3(rdram, rows + 12), r2 = load_vec3(rdram, rows + 24);
        // The second row points backwards, which puts the wanted direction on negative y, the
        // front that the area search tests.
        r1 = {-direction.x, -direction.y, -direction.z};
        const float l = std::sqrt(dot(r1, r1));
        if (l != 0.0f) r1 = (1.0f / l) * r1;
        // When the new r1 almost equals the old r2 their cross product vanishes, so the old r0 is
        // used instead. With r0 = (1, 0, 0) and r1 = r2 = (0, 0, 1), r2 becomes (0, -1, 0) and r0
        // stays (1, 0, 0).
        if (std::fabs(static_cast<double>(dot(r1, r2)) - 1.0) < load_f64(rdram, parallel_tolerance)) {
            r2 = cross(r0, r1);
            r0 = cross(r1, r2);
        } else {
            r0 = cross(r1, r2);
            r2 = cross(r0, r1);
        }
        store_vec3(rdram, rows, r0);
        store_vec3(rdram, rows + 12, r1);
        store_vec3(rdram, rows + 24, r2);
        call_game(rdram, ctx, func_80087334, look, rows, rows + 12, rows + 24);
    }
    // The inverse must be taken after the rows are written back, or the search would use the old
    // facing.
    call_game(rdram, ctx, func_800858F0, inverse, look);
    store_u32(rdram, best, load_u32(rdram, starting_best));
    const std::uint32_t draw = record_of(rdram, x, 0x20);
    const std::uint32_t area = draw != 0 ? call_game(rdram, ctx, func_80036720, draw) : 0;

    std::uint32_t chosen = 0;
    // Each search continues from the last choice and best score, and skips the target itself. It
    // aims at part 1 of each object.
    auto search = [&](std::uint32_t a) {
        frame.set_stack_arg(4, a);
        frame.set_stack_arg(5, mask);
        frame.set_stack_float_arg(6, w_lateral);
        frame.set_stack_float_arg(7, w_horizontal);
        frame.set_stack_float_arg(8, w_distance);
        frame.set_stack_arg(9, 1);
        frame.set_stack_float_arg(10, cone);
        frame.set_stack_float_arg(11, elevation);
        chosen = call_game(rdram, ctx, func_8004E588, chosen, best, x, inverse);
    };
    // The target's own area goes first, so it wins ties against the neighbours.
    search(area);
    const std::uint32_t area_record = area != 0 ? load_u32(rdram, area + 0x04) : 0;
    const std::uint32_t neighbours = area_record != 0 ? load_u32(rdram, area_record + area_neighbours) : 0;
    const auto count =
        area_record != 0 ? static_cast<std::int32_t>(load_u32(rdram, area_record + area_neighbour_count)) : 0;
    // Entries are 8 bytes with the area node at offset 4, so entry 2 is read at 20. A zero or
    // negative count runs no search.
    for (std::int32_t i = 0; i < count; ++i)
        search(load_u32(rdram, neighbours + 8 * static_cast<std::uint32_t>(i) + 4));
    // The script gets the actor's data, not its node. If the winner is not an actor the result is
    // 0, with no second choice.
    const std::uint32_t result =
        chosen != 0 && load_u32(rdram, chosen + SceneNode::kind) == quarniled::scene_node::actor_kind
            ? data_of(rdram, chosen)
            : 0;
    store_result(rdram, v, result, type::actor);
    set_result(ctx, next);
}

// 95 (bank 2) and every other number (bank 255): an actor and a part number: the part's point in
// the actor's own frame, (0, 0, 0) when the actor or the part is missing.
void func_8004FF2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = arg(ctx, 1);
    const std::int32_t n = function_number(rdram, next);
    next = evaluate(rdram, ctx, actor, next, v);
    const std::uint32_t data = load_u32(rdram, v + value::word);
    const std::uint32_t node =
        data != 0 ? call_game(rdram, ctx, func_800372A0, load_u32(rdram, data + ActorData::base)) : 0;
    // Evaluated even when the actor is missing, so that the script position still moves past both
    // operands.
    next = evaluate(rdram, ctx, actor, next, v);
    const std::uint32_t part = load_u32(rdram, v + value::word) & 0xFFFF;
    // Must follow the read of the part number, which shares this memory, and precede the lookup,
    // which writes nothing when the part is not found.
    store_vec3(rdram, v, {});
    store_u32(rdram, v + value::type, type::vector);
    if (node != 0) {
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, v);
        call_game(rdram, ctx, func_8004E2D4, node, part, n == 95 ? 2 : 255, 0);
    }
    set_result(ctx, next);
}
