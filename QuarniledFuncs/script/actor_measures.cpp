// Table-called measures of actors: positions, axes, scale and part points, distances between
// actors, measures of another actor relative to the target, and vectors turned into and out of
// an actor's frame. A missing actor operand never leads to a read through address 0: distances
// give the game's missing-actor distance and other measures 0.0.

#include "function_calls.h"

#include "../utilities/geometry.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

#include <cmath>

using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

constexpr std::uint32_t missing_distance = 0x800CB648u;
constexpr std::uint32_t part_entry = 20;
constexpr std::uint32_t dynamics_flags = 0x08, z_up = 0x08;
constexpr std::uint8_t no_part = 255;

std::uint32_t world(const std::uint8_t* rdram, std::uint32_t node) {
    return load_u32(rdram, node + SceneNode::world_transform);
}
Vec3 translation_of(const std::uint8_t* rdram, std::uint32_t transform) {
    return load_vec3(rdram, transform + TransformRecord::translation);
}
Vec3 row(const std::uint8_t* rdram, std::uint32_t transform, std::uint32_t i) {
    return load_vec3(rdram, transform + TransformRecord::rotation + 12 * i);
}
float length(const Vec3& v) { return std::sqrt(quarniled::geometry::dot(v, v)); }

void store_vector(std::uint8_t* rdram, std::uint32_t v, const Vec3& r) {
    store_vec3(rdram, v, r);
    store_u32(rdram, v + value::type, type::vector);
}

// The SceneNode of an actor operand (an ActorData), 0 for a missing actor.
std::uint32_t node_of_actor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t data) {
    if (data == 0) return 0;
    return call_game(rdram, ctx, func_800372A0, load_u32(rdram, data + ActorData::base));
}
// The actor operand just evaluated into the stream's value.
std::uint32_t actor_operand(Call& s) {
    s.operand();
    return node_of_actor(s.rdram, s.ctx, load_u32(s.rdram, s.v + value::word));
}

// The point distances are measured from: the translation, moved by the node's offset vector
// carried by its rotation when it has one.
Vec3 measuring_point(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t t = world(rdram, node);
    const Vec3 p = translation_of(rdram, t);
    const std::uint32_t offset = load_u32(rdram, node + SceneNode::bounds);
    if (offset == 0) return p;
    const Vec3 o = load_vec3(rdram, offset);
    const Vec3 r0 = row(rdram, t, 0), r1 = row(rdram, t, 1), r2 = row(rdram, t, 2);
    return {((o.x * r0.x + o.y * r1.x) + o.z * r2.x) + p.x, ((o.x * r0.y + o.y * r1.y) + o.z * r2.y) + p.y,
            ((o.x * r0.z + o.y * r1.z) + o.z * r2.z) + p.z};
}

// The forward direction of a transform: its rotation row 1 negated, the row found by address.
Vec3 forward_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t transform) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t rows = frame.at(0x18);
    call_game(rdram, ctx, func_80087660, transform, rows, rows + 4, rows + 8);
    const Vec3 r1 = load_vec3(rdram, load_u32(rdram, rows + 4));
    return {-r1.x, -r1.y, -r1.z};
}

float f0(CpuContext* ctx) { return quarn::fpr_f32(ctx, 0); }

// The heading of a direction (x, y), wrapped into [0, 2 pi).
float heading(std::uint8_t* rdram, CpuContext* ctx, const Vec3& d) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t at = frame.at(0x18);
    store_vec3(rdram, at, d);
    call_game(rdram, ctx, func_8004743C, at);
    const float h = f0(ctx);
    quarn::set_fpr_f32(ctx, 12, 0.0f);
    quarn::set_fpr_f32(ctx, 14, std::bit_cast<float>(0x40C90FDBu));
    call_game(rdram, ctx, func_80047658, 0, 0, std::bit_cast<std::uint32_t>(h));
    return f0(ctx);
}

} // namespace

// 89: the position of part p of the current actor.
void func_8004FB0C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    if (s.n != 89) return refuse(s);
    s.operand();
    const std::uint32_t part = load_u32(rdram, s.v + value::word);
    call_game(rdram, ctx, func_800284E0, s.actor, s.v, part);
    store_u32(rdram, s.v + value::type, type::vector);
    set_result(ctx, s.next);
}

// The target's forward direction.
void func_800505AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    store_vector(rdram, s.v, forward_of(rdram, ctx, world(rdram, target)));
    set_result(ctx, s.next);
}

// The target's world position, and the current actor's.
void func_80052B68_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    store_vector(rdram, s.v, translation_of(rdram, world(rdram, target)));
    set_result(ctx, s.next);
}
void func_80052BF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    store_vector(rdram, s.v, translation_of(rdram, world(rdram, s.actor)));
    set_result(ctx, s.next);
}

// The distance between the measuring points of actor B and of the target.
void func_800527B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    const std::uint32_t b = actor_operand(s);
    const float d =
        b == 0 ? load_f32(rdram, missing_distance) : length(measuring_point(rdram, b) - measuring_point(rdram, target));
    store_float(rdram, s.v, d);
    set_result(ctx, s.next);
}

// The distance between the world translations of actor B and of the target.
void func_80052A48_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    s.operand();
    const std::uint32_t data = load_u32(rdram, s.v + value::word);
    const std::uint32_t b = (data & 0x7FFFFFFFu) == 0 ? 0 : node_of_actor(rdram, ctx, data);
    const float d = b == 0
                        ? load_f32(rdram, missing_distance)
                        : length(translation_of(rdram, world(rdram, b)) - translation_of(rdram, world(rdram, target)));
    store_float(rdram, s.v, d);
    set_result(ctx, s.next);
}

// 97 to 133: the target's scale and axes, and the points and directions of its parts.
void func_80050650_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    if (s.n < 97 || s.n > 133 || s.n == 98) return refuse(s);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    if (s.n == 97) {
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t rows = frame.at(0x18);
        call_game(rdram, ctx, func_800879B8, load_u32(rdram, target + SceneNode::local_transform), rows, rows + 12,
                  rows + 24);
        store_vector(
            rdram, s.v,
            {length(load_vec3(rdram, rows)), length(load_vec3(rdram, rows + 12)), length(load_vec3(rdram, rows + 24))});
        return set_result(ctx, s.next);
    }
    if (s.n == 99 || s.n == 100) {
        const std::uint32_t data = load_u32(rdram, target + SceneNode::linked_data);
        const std::uint32_t holder = data != 0 ? load_u32(rdram, data + ActorData::dynamics) : 0;
        const std::uint32_t dyn = holder != 0 ? call_game(rdram, ctx, func_80032F44, holder) : 0;
        StackFrame frame(rdram, ctx, 0x40);
        const std::uint32_t rows = frame.at(0x18);
        call_game(rdram, ctx, func_80087614, world(rdram, target), rows, rows + 12, rows + 24);
        if (s.n == 99) {
            store_vector(rdram, s.v, load_vec3(rdram, rows));
        } else if (dyn != 0 && (load_u32(rdram, dyn + dynamics_flags) & z_up)) {
            store_vector(rdram, s.v, {0.0f, 0.0f, 1.0f});
        } else {
            store_vector(rdram, s.v, load_vec3(rdram, rows + 24));
        }
        return set_result(ctx, s.next);
    }
    s.operand();
    const auto k = static_cast<std::uint8_t>(load_u32(rdram, s.v + value::word));
    if (k == no_part) {
        store_vector(rdram, s.v, {});
        return set_result(ctx, call_game(rdram, ctx, func_80045150, s.next));
    }
    std::uint32_t node = target;
    const std::uint32_t data = load_u32(rdram, target + SceneNode::linked_data);
    const std::uint32_t state = data != 0 ? load_u32(rdram, data + ActorData::behaviour_state) : 0;
    const std::uint32_t parts = state != 0 ? load_u32(rdram, state + BehaviourStateRecord::channel_table) : 0;
    if (parts != 0 && load_u32(rdram, parts + part_entry * k) != 0) node = load_u32(rdram, parts + part_entry * k);
    bool use_world = s.n != 132;
    if (s.n == 133) {
        s.operand();
        use_world = load_u32(rdram, s.v + value::word) != 0;
    }
    const std::uint32_t t =
        load_u32(rdram, node + (use_world ? SceneNode::world_transform : SceneNode::local_transform));
    if (s.n <= 130) {
        store_vector(rdram, s.v, {});
    } else if (s.n == 133) {
        store_vector(rdram, s.v, forward_of(rdram, ctx, t));
    } else {
        call_game(rdram, ctx, func_80087D4C, t, s.v);
        store_u32(rdram, s.v + value::type, type::vector);
    }
    set_result(ctx, s.next);
}

// Measures of actor B from the target: its position (0), the turn towards B in degrees (2), the
// distance to a waypoint (13), and offsets in B's frame (all others).
void func_80052CBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Call s = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    if (s.n == 0) {
        store_vector(rdram, s.v, translation_of(rdram, world(rdram, target)));
        return set_result(ctx, s.next);
    }
    if (s.n == 13) {
        s.operand();
        call_game(rdram, ctx, func_800471E0, target, load_u32(rdram, s.v + value::word));
        store_float(rdram, s.v, f0(ctx));
        return set_result(ctx, s.next);
    }
    const std::uint32_t b = actor_operand(s);
    if (b == 0) {
        store_float(rdram, s.v, 0.0f);
        return set_result(ctx, s.next);
    }
    if (s.n == 2) {
        StackFrame frame(rdram, ctx, 0x30);
        const std::uint32_t ahead = frame.at(0x18), carried = frame.at(0x24);
        store_vec3(rdram, ahead, {0.0f, -1.0f, 0.0f});
        call_game(rdram, ctx, func_8008573C, carried, world(rdram, target), ahead);
        const float hx = heading(rdram, ctx, load_vec3(rdram, carried));
        const float hd =
            heading(rdram, ctx, translation_of(rdram, world(rdram, b)) - translation_of(rdram, world(rdram, target)));
        quarn::set_fpr_f32(ctx, 12, hx);
        quarn::set_fpr_f32(ctx, 14, hd);
        func_8004755C(rdram, ctx);
        store_float(rdram, s.v, f0(ctx) * radians_to_degrees);
        return set_result(ctx, s.next);
    }
    std::uint32_t mode = 0;
    switch (s.n) {
    case 4: mode = 1; break;
    case 5: mode = 2; break;
    case 6: mode = 4; break;
    case 7: mode = 3; break;
    case 8: mode = 5; break;
    case 10: mode = 130; break;
    case 11: mode = 132; break;
    case 12: mode = 131; break;
    default: mode = 0; break;
    }
    call_game(rdram, ctx, func_80047364, target, b, mode);
    store_float(rdram, s.v, f0(ctx));
    set_result(ctx, s.next);
}

namespace {
// A vector operand turned by the acting actor's world rotation, or by its transpose.
void turn(std::uint8_t* rdram, CpuContext* ctx, bool into_frame) {
    Call s = begin_call(rdram, ctx);
    const std::uint32_t target = target_of(rdram, ctx, s.n, s.actor);
    s.operand();
    const Vec3 v = load_vec3(rdram, s.v);
    const std::uint32_t t = world(rdram, target);
    const Vec3 r0 = row(rdram, t, 0), r1 = row(rdram, t, 1), r2 = row(rdram, t, 2);
    using quarniled::geometry::dot;
    const Vec3 r = into_frame ? Vec3{dot(v, r0), dot(v, r1), dot(v, r2)}
                              : Vec3{(v.x * r0.x + v.y * r1.x) + v.z * r2.x, (v.x * r0.y + v.y * r1.y) + v.z * r2.y,
                                     (v.x * r0.z + v.y * r1.z) + v.z * r2.z};
    store_vec3(rdram, s.v, r);
    set_result(ctx, s.next);
}
} // namespace

// A vector carried from the acting actor's frame into the world, and back.
void func_80053690_body(std::uint8_t* rdram, CpuContext* ctx) { turn(rdram, ctx, false); }
void func_8005377C_body(std::uint8_t* rdram, CpuContext* ctx) { turn(rdram, ctx, true); }
