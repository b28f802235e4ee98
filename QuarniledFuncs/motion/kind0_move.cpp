// The sliding move and the step of the kind-0 mover: the actor's position moves from its node
// toward the goal, sweeping its collision; at a blocking contact it stops 0.02 short and slides on
// in the contact's plane, along the crease of two planes, until it turns back, meets a plane again
// or runs out of planes; then the node faces its aim point and both of its transforms take the
// reached position.
//
// An overlapping contact with a zero correction vector has no direction to push out along: the
// target stays where it is. The step leaves a record of another kind, or one without an extension,
// and its node unchanged.

#include "contacts.h"
#include "kind0.h"

#include <vector>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;
using namespace quarniled::dynamics::kind0;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t c_correction = 0x34, c_approach = 0x40;
constexpr std::uint32_t r_pivot = 0x260, r_up = 0x270;
constexpr std::uint32_t met_contact = 0x01, blocked = 0x02, contact_bits = 4;
constexpr float near_limit = 0.001f, stand_off = 0.02f, flat_angle = 0.5235988f, turned_back = 2.6179938f;
constexpr std::uint32_t most_planes = 5, most_passes = 11;

float abs_sum(const Vec3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }
bool close(const Vec3& a, const Vec3& b) { return abs_sum(a - b) < stand_off; }
bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool listed(const std::vector<Vec3>& list, const Vec3& v) {
    for (const Vec3& e : list)
        if (same(e, v)) return true;
    return false;
}
Vec3 unit_or_self(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    return near_zero(v, near_limit) ? v : normalised(rdram, ctx, v);
}

// The sweep's contact that the move takes, copied to `to`: the first approached one, else the
// last overlapping one.
bool take_contact(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t to, std::uint32_t node, std::uint32_t t1,
                  std::uint32_t t2) {
    const Vec3 s = load_vec3(rdram, t1 + TransformRecord::translation);
    const std::uint32_t buffer = word(rdram, contact_array);
    const auto n = static_cast<std::int32_t>(call_game(rdram, ctx, func_800C3580, buffer, node, t1, t2));
    std::uint32_t chosen = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t e = entry_at(buffer, static_cast<std::uint32_t>(i));
        const std::uint32_t touched = word(rdram, e + c_touched);
        std::uint32_t flags = 0;
        if (touched != 0 && touched != 0xCDCDCDCDu && surface_flags(rdram, touched, flags) &&
            (flags & (soft_surface | event_surface)) != 0)
            continue;
        const Vec3 normal = load_vec3(rdram, e + c_normal);
        if (dot(load_vec3(rdram, e + c_point) - s, normal) > 0.0f) continue;
        if (quarn::load_f32(rdram, e + c_t) < 0.0f) {
            chosen = e;
            continue;
        }
        if (dot(normal, load_vec3(rdram, e + c_approach)) > -0.005f) continue;
        chosen = e;
        break;
    }
    if (chosen == 0) return false;
    for (std::uint32_t w = 0; w < entry_words; ++w) set(rdram, to + 4 * w, word(rdram, chosen + 4 * w));
    return true;
}

} // namespace

// Contact query of the move: a0 = 108-byte destination, a1 = node, a2, a3 = start and end
// transforms. v0 = 1 when a contact was copied.
void func_8007039C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t to = arg(ctx, 0), node = arg(ctx, 1), t1 = arg(ctx, 2), t2 = arg(ctx, 3);
    set_result(ctx, take_contact(rdram, ctx, to, node, t1, t2) ? 1 : 0);
}
void func_8007062C_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, abs_sum(load_vec3(rdram, arg(ctx, 0))) < quarniled::float_arg(ctx, 1) ? 1 : 0);
}
void func_800706C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 d = load_vec3(rdram, arg(ctx, 0)) - load_vec3(rdram, arg(ctx, 1));
    set_result(ctx, abs_sum(d) < quarniled::float_arg(ctx, 2) ? 1 : 0);
}
void func_80070734_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), count = arg(ctx, 2);
    const Vec3 v = load_vec3(rdram, arg(ctx, 1));
    std::uint32_t found = 0;
    for (std::uint32_t i = 0; i < count && found == 0; ++i) found = same(load_vec3(rdram, array + 12 * i), v) ? 1 : 0;
    set_result(ctx, found);
}

// Sliding move: a0 = scratch (receives the accepted contact), a1 = record, a2 = goal block, a3 =
// node; sp+0x10 the goal position, sp+0x14 the buffer of the reached position. v0 = a0.
void func_800707B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scratch = arg(ctx, 0), d = arg(ctx, 1), g = arg(ctx, 2), node = arg(ctx, 3);
    const Vec3 q0 = load_vec3(rdram, stack_arg(rdram, ctx, 4));
    const std::uint32_t reached = stack_arg(rdram, ctx, 5);
    const std::uint32_t e = word(rdram, d + DynamicsRecord::extension);
    const std::uint32_t flags = quarn::load_u16(rdram, d + m_flags);
    const Vec3 start = load_vec3(rdram, word(rdram, node + SceneNode::world_transform) + TransformRecord::translation);
    const Vec3 pivot = load_vec3(rdram, d + r_pivot);
    Vec3 s = start, q = q0;
    Vec3 pd = unit_or_self(rdram, ctx, load_vec3(rdram, e + x_last_step));
    const auto mover = [&]() { return quarn::load_u8(rdram, e + x_mover_flags); };
    const auto set_mover = [&](std::uint32_t v) {
        quarn::store_u8(rdram, e + x_mover_flags, static_cast<std::uint8_t>(v));
    };
    set_mover(mover() & ~met_contact);
    set(rdram, e + x_bits, 0);

    if ((flags & no_collision) != 0) {
        s = q0;
    } else {
        StackFrame frame(rdram, ctx, 0xC0);
        const std::uint32_t t1 = frame.at(0x10), t2 = frame.at(0x68);
        call_game(rdram, ctx, func_80085598, t1);
        call_game(rdram, ctx, func_80085598, t2);
        std::vector<Vec3> normals, creases;
        if (!(close(s, q) && (flags & stay_near_goal) != 0)) {
            for (std::uint32_t pass = 0; pass < most_passes; ++pass) {
                store_vec3(rdram, t1 + TransformRecord::translation, s);
                store_vec3(rdram, t2 + TransformRecord::translation, q);
                if (!take_contact(rdram, ctx, scratch, node, t1, t2)) {
                    s = q;
                    break;
                }
                const Vec3 n = load_vec3(rdram, scratch + c_normal);
                const float t = quarn::load_f32(rdram, scratch + c_t);
                store_vec3(rdram, e + x_contact_normal, n);
                const Vec3 goal_move = q0 - start;
                const float gl = length(rdram, ctx, goal_move);
                if ((mover() & met_contact) == 0 && gl != 0.0f) {
                    std::uint32_t m = mover() & ~blocked;
                    const Vec3 gu{goal_move.x / gl, goal_move.y / gl, goal_move.z / gl};
                    if (dot(goal_move, n) / gl < -0.7f && dot(gu, normalised(rdram, ctx, pivot - start)) > 0.7f) {
                        m |= blocked;
                    }
                    set_mover(m);
                }
                set(rdram, e + x_bits, contact_bits);
                set_mover(mover() | met_contact);
                if (t < 0.0f) {
                    const Vec3 c = load_vec3(rdram, scratch + c_correction);
                    const float cl = length(rdram, ctx, c);
                    s = cl != 0.0f ? q + scaled(c, (cl + stand_off) / cl) : q;
                    break;
                }
                const Vec3 k = s + scaled(q - s, t);
                Vec3 r{};
                bool reversal = false;
                const bool known = listed(normals, n);
                if (!known) {
                    if (normals.size() == most_planes) {
                        s = start;
                        break;
                    }
                    normals.push_back(n);
                    Vec3 m = normalised(rdram, ctx, k - load_vec3(rdram, scratch + c_point));
                    if (rotation_between(rdram, ctx, m, n).angle < flat_angle) m = n;
                    const Vec3 dk = k - s;
                    if (!near_zero(dk, near_limit)) {
                        const float l = length(rdram, ctx, dk);
                        if (l - stand_off >= 0.0f) s = s + scaled(dk, (l - stand_off) / l);
                    }
                    r = in_plane(q0 - s, m);
                    if (!near_zero(pd, near_limit) && !near_zero(r, near_limit) &&
                        rotation_between(rdram, ctx, normalised(rdram, ctx, r), pd).angle > turned_back) {
                        reversal = true;
                    }
                }
                if (known || reversal) {
                    if (normals.size() <= 1 || same(n, normals.back()) || creases.size() == most_planes) {
                        set_mover(mover() | blocked);
                        break;
                    }
                    const Vec3 crease = normalised(rdram, ctx, cross(normals.back(), n));
                    if (listed(creases, crease)) break;
                    creases.push_back(crease);
                    const Vec3 left = q0 - s;
                    r = left - in_plane(left, crease);
                }
                if (r.x == 0.0f && r.y == 0.0f && r.z == 0.0f) {
                    pd = {0.0f, 0.0f, 0.0f};
                } else {
                    q = s + r;
                    pd = normalised(rdram, ctx, r);
                }
                if (close(s, q)) break;
            }
        }
    }
    store_vec3(rdram, e + x_last_step, s - start);
    float turned = 0.0f;
    Vec3 u = pivot - start;
    if (!near_zero(u, near_limit)) {
        u = normalised(rdram, ctx, u);
        Vec3 w = pivot - s;
        if (!near_zero(w, near_limit)) turned = rotation_between(rdram, ctx, u, normalised(rdram, ctx, w)).angle;
    }
    quarn::store_f32(rdram, g + g_orbit_step, turned);
    store_vec3(rdram, reached, s);
    set_result(ctx, scratch);
}

// Orientation and transform write: a0 = record, a1 = goal block, a2 = node, sp+0x10 the reached
// position, sp+0x14 a copy of the aim point. v0 = a0.
void func_800720A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), node = arg(ctx, 2);
    const std::uint32_t s = stack_arg(rdram, ctx, 4), aim = stack_arg(rdram, ctx, 5);
    const std::uint32_t local = word(rdram, node + SceneNode::local_transform),
                        global = word(rdram, node + SceneNode::world_transform);
    if ((quarn::load_u16(rdram, d + m_flags) & aim_pinned) == 0) {
        StackFrame frame(rdram, ctx, 0x50);
        const std::uint32_t x = frame.at(0x20), f = frame.at(0x2C), u = frame.at(0x38);
        copy_vec3(rdram, u, d + r_up);
        frame.set_stack_arg(4, x);
        frame.set_stack_arg(5, f);
        frame.set_stack_arg(6, u);
        call_game(rdram, ctx, func_80071BB8, d, node, s, aim);
        call_game(rdram, ctx, func_80087334, local, x, f, u);
    }
    call_game(rdram, ctx, func_80087D18, local, s);
    for (std::uint32_t i = 0; i < TransformRecord::size; i += 4) set(rdram, global + i, word(rdram, local + i));
    set_result(ctx, d);
}

// The kind-0 step: a0 = record, a1 = node, a2 = goal block, a3 = shape, sp+0x10 = frame time.
void func_800721B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), node = arg(ctx, 1), g = arg(ctx, 2), shape = arg(ctx, 3);
    const std::uint32_t dt = stack_arg(rdram, ctx, 4);
    set_result(ctx, d);
    if (!steps(rdram, d)) return;
    StackFrame frame(rdram, ctx, 0xD0);
    const std::uint32_t scratch = frame.at(0x20), goal = frame.at(0xA0), reached = frame.at(0xAC), aim = frame.at(0xB8);
    frame.set_stack_arg(4, dt);
    call_game(rdram, ctx, func_8006FC28, d, node, g, shape);
    copy_vec3(rdram, goal, g + g_goal);
    frame.set_stack_arg(4, goal);
    frame.set_stack_arg(5, reached);
    frame.set_stack_arg(6, dt);
    call_game(rdram, ctx, func_800707B0, scratch, d, g, node);
    copy_vec3(rdram, aim, g + g_aim);
    frame.set_stack_arg(4, reached);
    frame.set_stack_arg(5, aim);
    call_game(rdram, ctx, func_800720A0, d, g, node, scratch);
    set_result(ctx, d);
}
