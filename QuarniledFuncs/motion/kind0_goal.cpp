// The goal phase of the kind-0 step: where the actor wants to be at the end of the frame (its
// requested displacement, optionally orbiting a pivot) and where its aim point moves, each bounded
// by a maximum step, an approach bound near the end and an acceleration bound over the previous
// step, with the step's direction smoothed toward the previous one.
//
// The phase reads and writes fields that only the largest record kind has and its extension: a
// record of another kind, or without an extension, is left unchanged.

#include "kind0.h"
#include "quarniled/actor_records.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"

using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::kind0;

namespace {

constexpr float small_step = 0.001f, smooth_floor = 0.1f;

bool low_byte(std::uint32_t w) { return (w & 0xFF) != 0; }

} // namespace

namespace quarniled::dynamics::kind0 {

Step limit_length(std::uint8_t* rdram, CpuContext* ctx, const Limits& k, bool no_limit, bool step_only, const Vec3& p,
                  const Vec3& v) {
    const float l = length(rdram, ctx, v);
    if (no_limit || l <= small_step) return {p + v, v};
    if (k.a == 0.0f) return {p, {0.0f, 0.0f, 0.0f}};
    float m = l;
    bool limited = false;
    if (k.a < l) {
        m = k.a;
        limited = true;
    }
    if (!step_only) {
        if (k.h != 0.0f && l < k.a * k.h) {
            const float q = l / k.h;
            if (q < m && q > small_step) {
                m = q;
                limited = true;
            }
        }
        if (k.b != 0.0f) {
            const float r = k.a / k.b + k.previous;
            if (r < m) {
                m = r;
                limited = true;
            }
        }
    }
    const Vec3 d = limited ? Vec3{v.x * m / l, v.y * m / l, v.z * m / l} : v;
    return {p + d, d};
}

float limit_angle(const Limits& k, float angle, bool no_limit, bool step_only) {
    if (no_limit || angle < small_step) return angle;
    float m = angle;
    if (k.a < angle) m = k.a;
    if (step_only) return m;
    if (angle < k.a * k.h) {
        const float q = angle / k.h;
        if (q < m) m = q;
    }
    const float r = k.a / k.b + k.previous;
    if (r < m) m = r;
    return m;
}

Vec3 smooth(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v, const Vec3& t, float divisor) {
    if (divisor == 1.0f) return v;
    const float lv = length(rdram, ctx, v), lt = length(rdram, ctx, t);
    if (!(lv > smooth_floor && lt > smooth_floor)) return v;
    AxisAngle r = rotation_between(rdram, ctx, Vec3{t.x / lt, t.y / lt, t.z / lt}, Vec3{v.x / lv, v.y / lv, v.z / lv});
    r.angle = r.angle / divisor;
    const Vec3 w = normalised(rdram, ctx, rotated(rdram, ctx, r, Vec3{t.x / lt, t.y / lt, t.z / lt}));
    return scaled(w, lv);
}

bool steps(const std::uint8_t* rdram, std::uint32_t record) {
    const std::uint32_t flags = word(rdram, record + DynamicsRecord::kind);
    return (flags & kind_large) != 0 && (flags & has_extension) != 0 &&
           word(rdram, record + DynamicsRecord::extension) != 0;
}

} // namespace quarniled::dynamics::kind0

// Length limiter: f12 = A, f14 = B, a2 = H, a3 = the previous step (floats); sp+0x10 no-limit
// flag, sp+0x14 maximum-step-only flag, sp+0x18 start point, sp+0x1C displacement, sp+0x20 output
// point, sp+0x24 output displacement.
void func_8006F884_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Limits k{quarn::fpr_f32(ctx, 12), quarn::fpr_f32(ctx, 14), quarniled::float_arg(ctx, 2),
                   quarniled::float_arg(ctx, 3)};
    const Step s = limit_length(rdram, ctx, k, low_byte(stack_arg(rdram, ctx, 4)), low_byte(stack_arg(rdram, ctx, 5)),
                                load_vec3(rdram, stack_arg(rdram, ctx, 6)), load_vec3(rdram, stack_arg(rdram, ctx, 7)));
    store_vec3(rdram, stack_arg(rdram, ctx, 8), s.point);
    store_vec3(rdram, stack_arg(rdram, ctx, 9), s.displacement);
}

// Angle limiter: f12 = A, f14 = B, a2 = H, a3 = the angle (floats); sp+0x10 the previous step,
// sp+0x14 no-limit flag, sp+0x18 maximum-step-only flag. f0 = the limited angle.
void func_8006FB64_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Limits k{quarn::fpr_f32(ctx, 12), quarn::fpr_f32(ctx, 14), quarniled::float_arg(ctx, 2),
                   quarniled::stack_float_arg(rdram, ctx, 4)};
    quarn::set_fpr_f32(ctx, 0,
                       limit_angle(k, quarniled::float_arg(ctx, 3), low_byte(stack_arg(rdram, ctx, 5)),
                                   low_byte(stack_arg(rdram, ctx, 6))));
}

// Direction smoothing: a0 = the displacement (changed in place), a1 = the reference, a2 = divisor.
void func_8006F634_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    store_vec3(rdram, v,
               smooth(rdram, ctx, load_vec3(rdram, v), load_vec3(rdram, arg(ctx, 1)), quarniled::float_arg(ctx, 2)));
}

namespace {

void goal_phase(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t node, std::uint32_t g, float dt) {
    const std::uint32_t e = word(rdram, d + DynamicsRecord::extension);
    const std::uint32_t flags = quarn::load_u16(rdram, d + m_flags);
    const auto f = [&](std::uint32_t at) { return quarn::load_f32(rdram, at); };
    const std::uint32_t global = word(rdram, node + SceneNode::world_transform);
    const Vec3 p = load_vec3(rdram, global + TransformRecord::translation);

    const Limits position{f(d + 0x240) * dt, f(d + 0x244), f(d + 0x248),
                          length(rdram, ctx, load_vec3(rdram, e + x_last_step))};
    Vec3 goal = limit_length(rdram, ctx, position, (flags & no_position_limit) != 0, (flags & position_step_only) != 0,
                             p, load_vec3(rdram, d + 0x218))
                    .point;
    if ((flags & no_orbit) == 0) {
        const Vec3 pivot = load_vec3(rdram, d + 0x260);
        Vec3 u = pivot - p;
        if (!near_zero(u, small_step)) u = normalised(rdram, ctx, u);
        Vec3 w = pivot - goal;
        const float dist = length(rdram, ctx, w);
        if (dist != 0.0f) w = Vec3{w.x / dist, w.y / dist, w.z / dist};
        AxisAngle r = rotation_between(rdram, ctx, u, w);
        const Limits orbit{f(d + 0x250) * dt, f(d + 0x254), f(d + 0x258), f(g + g_orbit_step)};
        const float turned = limit_angle(orbit, r.angle, false, (flags & orbit_step_only) != 0);
        quarn::store_f32(rdram, g + g_orbit_step, turned);
        if (turned != 0.0f) {
            r.angle = turned;
            u = rotated(rdram, ctx, r, u);
        }
        goal = pivot - scaled(u, dist);
    }
    if (!((flags & no_position_limit) != 0 && (flags & no_orbit) != 0)) {
        goal = p + smooth(rdram, ctx, goal - p, load_vec3(rdram, e + x_last_step), f(d + 0x26C));
    }
    store_vec3(rdram, g + g_goal, goal);

    if ((flags & aim_pinned) == 0) {
        const Vec3 a = load_vec3(rdram, g + g_aim);
        const Limits aim{f(d + 0x224) * dt, f(d + 0x228), f(d + 0x22C),
                         length(rdram, ctx, load_vec3(rdram, e + x_last_aim_step))};
        const Vec3 s = smooth(rdram, ctx,
                              limit_length(rdram, ctx, aim, (flags & no_aim_limit) != 0, (flags & aim_step_only) != 0,
                                           a, load_vec3(rdram, d + 0x20C) - a)
                                  .displacement,
                              load_vec3(rdram, e + x_last_aim_step), f(d + 0x27C));
        store_vec3(rdram, g + g_aim, a + s);
        store_vec3(rdram, e + x_last_aim_step, s);
    } else {
        store_vec3(rdram, g + g_aim, p - load_vec3(rdram, global + TransformRecord::rotation + 12));
        store_vec3(rdram, e + x_last_aim_step, {0.0f, 0.0f, 0.0f});
    }
}

} // namespace

// Goal phase: a0 = record, a1 = node, a2 = goal block, sp+0x10 = frame time. v0 = a0.
void func_8006FC28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), node = arg(ctx, 1), g = arg(ctx, 2);
    const float dt = quarniled::stack_float_arg(rdram, ctx, 4);
    if (steps(rdram, d)) goal_phase(rdram, ctx, d, node, g, dt);
    set_result(ctx, d);
}
