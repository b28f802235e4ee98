// Direction routines of the motion code: moving a point along a direction onto a plane, the
// rotation that takes one unit vector to another and its application (Rodrigues), the heading and
// elevation between two directions about an axis, and the look-at frame of an object facing a
// point. The console library's square root, sine, cosine and arc cosine are reached through their
// slots.
//
// A look-at frame that comes out degenerate (the aim point on the object, an input that is not a
// number) keeps the object's current rotation instead of handing it a singular one.

#include "dynamics.h"
#include "quarniled/scene_node.h"

using quarniled::SceneNode;

using namespace quarniled::dynamics;

namespace {

constexpr float half_pi = 1.57079637f; // 0x3FC90FDB
constexpr float direction_limit = 0.001f, up_limit = 0.2f;

// v moved along u onto the plane through the origin normal to n; false when u is parallel to the
// plane. With `same` (u is n) the divisor is 1.
bool onto_plane(const Vec3& v, const Vec3& n, const Vec3& u, bool same, Vec3& out) {
    const float d = same ? 1.0f : dot(u, n);
    if (d == 0.0f) return false;
    const float s = -dot(v, n) / d;
    out = {v.x + s * u.x, v.y + s * u.y, v.z + s * u.z};
    return true;
}

AxisAngle load_axis_angle(const std::uint8_t* rdram, std::uint32_t a) {
    return {quarn::load_f32(rdram, a), load_vec3(rdram, a + 4)};
}
void store_axis_angle(std::uint8_t* rdram, std::uint32_t a, const AxisAngle& r) {
    quarn::store_f32(rdram, a, r.angle);
    store_vec3(rdram, a + 4, r.axis);
}

// The elevation of X above the plane normal to N; `exact` tests X's component along N for exactly
// 0.0 only, else for below 0.001.
float elevation(std::uint8_t* rdram, CpuContext* ctx, const Vec3& x, const Vec3& n, bool exact) {
    const float d = dot(x, n);
    if (exact ? d == 0.0f : std::fabs(d) < direction_limit) return 0.0f;
    const Vec3 p = x - scaled(n, d);
    if (near_zero(p, direction_limit)) return 0.0f;
    const Vec3 xn = normalised(rdram, ctx, x), pn = normalised(rdram, ctx, p);
    const float e = rotation_between(rdram, ctx, xn, pn).angle;
    return rotation_between(rdram, ctx, xn, n).angle > half_pi ? -e : e;
}

// Rotation row 2 of the node's global transform.
Vec3 current_up(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node, Vec3 rows[3]) {
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t at = frame.at(0x10);
    call_game(rdram, ctx, func_80087614, word(rdram, node + SceneNode::world_transform), at, at + 12, at + 24);
    for (int i = 0; i < 3; ++i) rows[i] = load_vec3(rdram, at + 12 * static_cast<std::uint32_t>(i));
    return rows[2];
}

} // namespace

// Onto a plane: a0 = output, a1 = point v, a2 = normal n, a3 = direction u.
void func_80072990_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), v = arg(ctx, 1), n = arg(ctx, 2), u = arg(ctx, 3);
    Vec3 moved{};
    if (onto_plane(load_vec3(rdram, v), load_vec3(rdram, n), load_vec3(rdram, u), u == n, moved)) {
        store_vec3(rdram, out, moved);
    }
}

// Rotation from a1 to a2 into the AxisAngle a0; v0 = a0.
void func_80072AC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0);
    store_axis_angle(rdram, r,
                     rotation_between(rdram, ctx, load_vec3(rdram, arg(ctx, 1)), load_vec3(rdram, arg(ctx, 2))));
    set_result(ctx, r);
}

// Rotate a1 by the AxisAngle a0 into a2 (may be a1); v0 = a2.
void func_80072DE0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const AxisAngle r = load_axis_angle(rdram, arg(ctx, 0));
    const std::uint32_t out = arg(ctx, 2);
    store_vec3(rdram, out, rotated(rdram, ctx, r, load_vec3(rdram, arg(ctx, 1))));
    set_result(ctx, out);
}

// Heading from a0 to a1 about the unit axis a2: f0, -pi to pi.
void func_8006ED00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 n = load_vec3(rdram, arg(ctx, 2));
    const Vec3 a = in_plane(load_vec3(rdram, arg(ctx, 0)), n), b = in_plane(load_vec3(rdram, arg(ctx, 1)), n);
    float heading = 0.0f;
    if (!near_zero(a, direction_limit) && !near_zero(b, direction_limit)) {
        const AxisAngle r = rotation_between(rdram, ctx, normalised(rdram, ctx, a), normalised(rdram, ctx, b));
        heading = dot(r.axis, n) >= 0.0f ? r.angle : -r.angle;
    }
    quarn::set_fpr_f32(ctx, 0, heading);
}

// Elevation of a1 minus elevation of a0 above the plane normal to the unit axis a2: f0.
void func_8006F088_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 a = load_vec3(rdram, arg(ctx, 0)), b = load_vec3(rdram, arg(ctx, 1)), n = load_vec3(rdram, arg(ctx, 2));
    const float ea = elevation(rdram, ctx, a, n, false);
    const float eb = elevation(rdram, ctx, b, n, true);
    quarn::set_fpr_f32(ctx, 0, eb - ea);
}

// Look-at frame: a1 = SceneNode, a2 = position P, a3 = aim point T; sp+0x10 side X, sp+0x14 facing
// F (written), sp+0x18 up U (read as the reference, written).
void func_80071BB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 1);
    const std::uint32_t x_at = stack_arg(rdram, ctx, 4), f_at = stack_arg(rdram, ctx, 5),
                        u_at = stack_arg(rdram, ctx, 6);
    Vec3 rows[3]{};
    bool have_rows = false;
    const auto fallback_up = [&]() {
        have_rows = true;
        return current_up(rdram, ctx, node, rows);
    };
    Vec3 f = load_vec3(rdram, arg(ctx, 2)) - load_vec3(rdram, arg(ctx, 3));
    Vec3 h = f;
    Vec3 u = load_vec3(rdram, u_at);
    if (!near_zero(f, direction_limit)) f = normalised(rdram, ctx, f);
    h = in_plane(h, u);
    if (length(rdram, ctx, h) < up_limit) u = fallback_up();
    Vec3 x = cross(f, u);
    if (x.x == 0.0f && x.y == 0.0f && x.z == 0.0f) {
        u = fallback_up();
        x = cross(f, u);
    }
    x = normalised(rdram, ctx, x);
    u = normalised(rdram, ctx, cross(x, f));
    const auto usable = [&](const Vec3& v) { return finite(v) && dot(v, v) != 0.0f; };
    if (!usable(x) || !usable(f) || !usable(u)) {
        if (!have_rows) fallback_up();
        x = rows[0];
        f = rows[1];
        u = rows[2];
    }
    store_vec3(rdram, x_at, x);
    store_vec3(rdram, f_at, f);
    store_vec3(rdram, u_at, u);
}
