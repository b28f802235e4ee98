// The services through which scripts and the engine aim, turn and place an actor with a
// DynamicsRecord: a target frame or position for the next step, turns of the current transform by
// a matrix, an angle or toward a direction, placing at a point, taking over the node's transform,
// the height above the support and the yaw from the extension's direction. A record not yet
// initialised from its node is left alone by all of them but the placing, the take-over and the
// height store.

#include "dynamics.h"

#include <algorithm>
#include <bit>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t r_pending = 0x6C, r_target = 0x128, r_placed = 0x1B4, r_support_height = 0x1EC,
                        r_extra_a = 0x288, r_extra_b = 0x2E0;
constexpr std::uint32_t x_angle = 0x120, x_direction = 0x124;
constexpr std::uint32_t turn_by_matrix = 0x0008, target_frame = 0x20000000, target_position = 0x80000000;
constexpr std::uint32_t kind3 = 0x0002, kind7 = 0x0004, uninitialised = 0x0080, taken_over = 0x1000000;

std::uint32_t kind(const std::uint8_t* rdram, std::uint32_t d) { return word(rdram, d + DynamicsRecord::kind); }
bool active(const std::uint8_t* rdram, std::uint32_t d) { return (kind(rdram, d) & uninitialised) == 0; }
bool kind_7(const std::uint8_t* rdram, std::uint32_t d) { return (kind(rdram, d) & kind7) != 0; }
void add_behaviour(std::uint8_t* rdram, std::uint32_t d, std::uint32_t bits) {
    set(rdram, d + DynamicsRecord::flags, word(rdram, d + DynamicsRecord::flags) | bits);
}
void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) set(rdram, to + i, word(rdram, from + i));
}
Vec3 translation_of(const std::uint8_t* rdram, std::uint32_t d) {
    return load_vec3(rdram, d + DynamicsRecord::current_transform + TransformRecord::translation);
}
void set_pending(std::uint8_t* rdram, std::uint32_t d, const Vec3& target) {
    store_vec3(rdram, d + r_pending, target - translation_of(rdram, d));
}
void stop(std::uint8_t* rdram, std::uint32_t d) { store_vec3(rdram, d + DynamicsRecord::velocity, {0.0f, 0.0f, 0.0f}); }

// After a change of the rotation: the record's scale again, and a kind-7 record's tilt undone.
void settle(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d) {
    call_game(rdram, ctx, func_8008147C, d, d + DynamicsRecord::current_transform);
    if (kind_7(rdram, d)) call_game(rdram, ctx, func_8007E854, d);
}

bool is_zero(float f) { return f == 0.0f; }

} // namespace

// Target frame and pending offset from transform a1 for record a0.
void func_80074A98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), t = arg(ctx, 1);
    if (!active(rdram, d)) return;
    add_behaviour(rdram, d, target_frame);
    copy_words(rdram, d + r_target, t + TransformRecord::rotation, 36);
    set_pending(rdram, d, load_vec3(rdram, t + TransformRecord::translation));
    if (kind_7(rdram, d)) call_game(rdram, ctx, func_8007E854, d);
}

// Target frame of record a0 from the rows a1, a2, a3.
void func_80074B70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    if (!active(rdram, d)) return;
    for (int i = 0; i < 3; ++i) copy_vec3(rdram, d + r_target + 12 * i, arg(ctx, 1 + i));
    add_behaviour(rdram, d, target_frame);
}

// Target position a1 of record a0.
void func_80074EAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    if (!active(rdram, d)) return;
    add_behaviour(rdram, d, target_position);
    set_pending(rdram, d, load_vec3(rdram, arg(ctx, 1)));
    stop(rdram, d);
}

// Turns the current transform of record a0 by the 3 x 3 matrix a1 (three rows).
void func_80074BDC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), m = arg(ctx, 1);
    if (!active(rdram, d)) return;
    const std::uint32_t rows = d + DynamicsRecord::current_transform + TransformRecord::rotation;
    const Vec3 old[3] = {load_vec3(rdram, rows), load_vec3(rdram, rows + 12), load_vec3(rdram, rows + 24)};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Vec3 f = load_vec3(rdram, m + 12 * i);
        store_vec3(rdram, rows + 12 * i, scaled(old[0], f.x) + scaled(old[1], f.y) + scaled(old[2], f.z));
    }
    settle(rdram, ctx, d);
}

// Places the actor of record a0 and node a1 at point a2.
void func_80074F30_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), n = arg(ctx, 1), p = arg(ctx, 2);
    const Vec3 at = load_vec3(rdram, p);
    const std::uint32_t global = word(rdram, n + SceneNode::world_transform);
    if (!active(rdram, d)) {
        call_game(rdram, ctx, func_80087D18, global, p);
    } else {
        store_vec3(rdram, d + DynamicsRecord::current_transform + TransformRecord::translation, at);
        store_vec3(rdram, d + DynamicsRecord::previous_transform + TransformRecord::translation, at);
        copy_words(rdram, global, d + DynamicsRecord::current_transform, TransformRecord::size);
        if (kind_7(rdram, d)) {
            store_vec3(rdram, d + r_extra_a + TransformRecord::translation, at);
            store_vec3(rdram, d + r_extra_b + TransformRecord::translation, at);
        }
    }
    call_game(rdram, ctx, func_800AA748, n);
    stop(rdram, d);
    store_vec3(rdram, d + r_pending, {0.0f, 0.0f, 0.0f});
    if ((kind(rdram, d) & (kind3 | kind7)) != 0) store_vec3(rdram, d + r_placed, {0.0f, 0.0f, 0.0f});
}

// The record of node a0 takes over the node's global transform.
void func_80075058_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t d = call_game(rdram, ctx, func_80032F6C, n);
    if (d == 0) return;
    const std::uint32_t global = word(rdram, n + SceneNode::world_transform);
    copy_words(rdram, d + DynamicsRecord::current_transform, global, TransformRecord::size);
    copy_words(rdram, d + DynamicsRecord::previous_transform, global, TransformRecord::size);
    set(rdram, d + DynamicsRecord::kind, kind(rdram, d) | taken_over);
    stop(rdram, d);
    if (kind_7(rdram, d)) {
        copy_words(rdram, d + r_extra_a, global, TransformRecord::size);
        copy_words(rdram, d + r_extra_b, global, TransformRecord::size);
    }
}

// Turns the current transform of record a0 about the vertical by the angle a1 (float bits).
void func_800751D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const float a = std::bit_cast<float>(arg(ctx, 1));
    if (!active(rdram, d) || is_zero(a)) return;
    const std::uint32_t current = d + DynamicsRecord::current_transform;
    const Vec3 kept = translation_of(rdram, d);
    if ((word(rdram, d + DynamicsRecord::flags) & turn_by_matrix) == 0) {
        StackFrame frame(rdram, ctx, 0x18);
        store_vec3(rdram, frame.at(0x10), {0.0f, 0.0f, -1.0f});
        call_game(rdram, ctx, func_80086704, current, frame.at(0x10), std::bit_cast<std::uint32_t>(a));
    } else {
        const float c = call_float(rdram, ctx, func_800035C0, a);
        const float s = call_float(rdram, ctx, func_80003A90, a);
        StackFrame frame(rdram, ctx, 0x98);
        const std::uint32_t turn = frame.at(0x10), rows = frame.at(0x68);
        copy_words(rdram, turn, word(rdram, identity_transform), TransformRecord::size);
        store_vec3(rdram, rows, {c, s, 0.0f});
        store_vec3(rdram, rows + 12, {-s, c, 0.0f});
        store_vec3(rdram, rows + 24, {0.0f, 0.0f, 1.0f});
        call_game(rdram, ctx, func_80087334, turn, rows, rows + 12, rows + 24);
        call_game(rdram, ctx, func_80086144, current, turn, current);
    }
    store_vec3(rdram, current + TransformRecord::translation, kept);
}

// Turns the current transform of record a0 to face along the direction a1.
void func_800753A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const Vec3 v = load_vec3(rdram, arg(ctx, 1));
    if (!active(rdram, d) || (is_zero(v.x) && is_zero(v.y) && is_zero(v.z))) return;
    const std::uint32_t rows = d + DynamicsRecord::current_transform + TransformRecord::rotation;
    const Vec3 second = scaled(normalised(rdram, ctx, v), -1.0f);
    const Vec3 third = load_vec3(rdram, rows + 24);
    const Vec3 first = cross(second, third);
    store_vec3(rdram, rows, first);
    store_vec3(rdram, rows + 12, cross(third, first));
    settle(rdram, ctx, d);
}

// Height a1 (float bits) of the kind-7 record a0 relative to its support.
void func_800755F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    float h = std::bit_cast<float>(arg(ctx, 1));
    const std::uint32_t support = word(rdram, d + DynamicsRecord::support);
    if (support != 0)
        h -= quarn::load_f32(rdram,
                             word(rdram, support + SceneNode::world_transform) + TransformRecord::translation + 8);
    quarn::store_f32(rdram, d + r_support_height, h);
}

// The extension direction of node a0's record becomes a yaw against the previous second row.
void func_8007561C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = call_game(rdram, ctx, func_80032F6C, arg(ctx, 0));
    if (d == 0 || (kind(rdram, d) & (has_extension | kind7)) != (has_extension | kind7)) return;
    const std::uint32_t x = word(rdram, d + DynamicsRecord::extension);
    const Vec3 n = load_vec3(rdram, x + x_direction);
    const Vec3 r = load_vec3(rdram, d + DynamicsRecord::previous_transform + TransformRecord::rotation + 12);
    const float c = std::clamp(dot(n, r), -1.0f, 1.0f);
    ctx->fpr[12].d = static_cast<double>(c);
    func_80015958(rdram, ctx);
    float angle = static_cast<float>(ctx->fpr[0].d);
    if (!(n.x * r.y - n.y * r.x > 0.0f)) angle = -angle;
    quarn::store_f32(rdram, x + x_angle, angle);
    store_vec3(rdram, x + x_direction, {0.0f, 0.0f, 1.0f});
}
