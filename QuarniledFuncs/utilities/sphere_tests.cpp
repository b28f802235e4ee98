// Segments and moving spheres against spheres, edges and cones, and the closest point of a line.
// A segment against a sphere of radius r is also a sphere of radius r moving against a point.
// Where the quadratic solver gives two roots (unordered), the smaller is the first contact.

#include "geometry.h"

using namespace quarniled::geometry;

namespace {

// The segment rel + t·d, relative to a cube's centre, against the cube of half-size r.
bool segment_box_within_cube(const Vec3& rel, const Vec3& d, float r) {
    const Vec3 rel_end = rel + d;
    for (int k = 0; k < 3; ++k) {
        const float lo = d[k] > 0.0f ? rel[k] : rel_end[k];
        const float hi = d[k] > 0.0f ? rel_end[k] : rel[k];
        if (lo > r || hi < -r) return false;
    }
    return true;
}

} // namespace

// Cube rejection: a0 = s, a1 = d, a2 = centre c, a3 = half-size r (bits); v0 = 1 when the
// segment's bounding box overlaps the cube of half-size r around c (touching passes).
void func_8006A784_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 s = load_vec3(rdram, arg(ctx, 0));
    const Vec3 d = load_vec3(rdram, arg(ctx, 1));
    const Vec3 c = load_vec3(rdram, arg(ctx, 2));
    set_result(ctx, segment_box_within_cube(s - c, d, float_arg(ctx, 3)) ? 1 : 0);
}

// Segment against sphere with the first contact: a0 = s, a1 = d, a2 = centre c, a3 = radius r
// (bits), fifth argument = address of t, sixth = address of the contact point, seventh = address
// of the contact normal. A segment starting inside the sphere reports no contact.
void func_8006A944_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s_addr = arg(ctx, 0), d_addr = arg(ctx, 1), c_addr = arg(ctx, 2), r_bits = arg(ctx, 3);
    const std::uint32_t t_addr = stack_arg(rdram, ctx, 4);
    const std::uint32_t point_addr = stack_arg(rdram, ctx, 5);
    const std::uint32_t normal_addr = stack_arg(rdram, ctx, 6);

    set_arg(ctx, 0, s_addr);
    set_arg(ctx, 1, d_addr);
    set_arg(ctx, 2, c_addr);
    set_arg(ctx, 3, r_bits);
    func_8006A784(rdram, ctx);
    if (result(ctx) == 0) return set_result(ctx, 0);

    const Vec3 s = load_vec3(rdram, s_addr);
    const Vec3 d = load_vec3(rdram, d_addr);
    const Vec3 c = load_vec3(rdram, c_addr);
    const float r = std::bit_cast<float>(r_bits);
    const Vec3 rel = s - c;
    const Roots roots = solve_quadratic(rdram, ctx, dot(d, d), 2.0f * dot(rel, d), dot(rel, rel) - r * r);
    if (roots.count == 0) return set_result(ctx, 0);
    const float t = roots.first();
    if (t < 0.0f || t > 1.0f) return set_result(ctx, 0);

    quarn::store_f32(rdram, t_addr, t);
    const Vec3 point = s + t * d;
    store_vec3(rdram, point_addr, point);
    const float inv_r = 1.0f / r;
    store_vec3(rdram, normal_addr, inv_r * (point - c));
    set_result(ctx, 1);
}

// Whether a segment touches a sphere: a0 = s, a1 = d, a2 = centre c, a3 = radius r (bits). An end
// on the sphere touches; a line passing at exactly r does not.
void func_8006AC18_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 s = load_vec3(rdram, arg(ctx, 0));
    const Vec3 d = load_vec3(rdram, arg(ctx, 1));
    const Vec3 c = load_vec3(rdram, arg(ctx, 2));
    const float r = float_arg(ctx, 3);
    const Vec3 rel = s - c;
    const Vec3 e = rel + d;
    const float rr = r * r;
    if (dot(e, e) <= rr) return set_result(ctx, 1);
    if (dot(rel, rel) <= rr) return set_result(ctx, 1);
    if (!segment_box_within_cube(rel, d, r)) return set_result(ctx, 0);
    const float rd = dot(rel, d);
    if (rd > 0.0f) return set_result(ctx, 0); // moving away from the centre
    const float dd = dot(d, d);
    if (dd < -rd) return set_result(ctx, 0); // the closest approach lies beyond the end
    // |rel × d|² = (distance of the line from the centre)² · (d·d), compared with r²·(d·d).
    const float k = rr * dd;
    const float c1 = rel.x * d.y - rel.y * d.x;
    float sum = c1 * c1;
    if (sum >= k) return set_result(ctx, 0);
    const float c2 = rel.x * d.z - d.x * rel.z;
    sum += c2 * c2;
    if (sum >= k) return set_result(ctx, 0);
    const float c3 = rel.y * d.z - rel.z * d.y;
    sum += c3 * c3;
    set_result(ctx, sum < k ? 1 : 0);
}

// Sphere moving against an edge: a0 = centre start s, a1 = motion d, a2 = edge start e0, a3 =
// edge vector e, fifth argument = radius r (float), sixth = address of t, seventh = address of
// the centre at contact, eighth = address of the contact point on the edge. Once a contact
// parameter is found, t and the centre are written even when the contact lies beyond an end of
// the edge (v0 = 0 then).
void func_8006AF60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 s = load_vec3(rdram, arg(ctx, 0));
    const Vec3 d = load_vec3(rdram, arg(ctx, 1));
    const Vec3 e0 = load_vec3(rdram, arg(ctx, 2));
    const Vec3 e = load_vec3(rdram, arg(ctx, 3));
    const float r = stack_float_arg(rdram, ctx, 4);
    const std::uint32_t t_addr = stack_arg(rdram, ctx, 5);
    const std::uint32_t centre_addr = stack_arg(rdram, ctx, 6);
    const std::uint32_t contact_addr = stack_arg(rdram, ctx, 7);

    // Bounding boxes of the centre's path and of the edge, with a margin of r.
    for (int k = 0; k < 3; ++k) {
        const float s_end = s[k] + d[k];
        const float c_lo = d[k] > 0.0f ? s[k] : s_end;
        const float c_hi = d[k] > 0.0f ? s_end : s[k];
        const float e_end = e0[k] + e[k];
        const float e_lo = e[k] > 0.0f ? e0[k] : e_end;
        const float e_hi = e[k] > 0.0f ? e_end : e0[k];
        if (c_lo > e_hi + r || c_hi < e_lo - r) return set_result(ctx, 0);
    }

    const Vec3 w = s - e0;
    const float ee = dot(e, e);
    if (ee == 0.0f) return set_result(ctx, 0); // a zero-length edge
    const float inv = 1.0f / ee;
    const float de = dot(d, e);
    const Vec3 p = (de * inv) * e;                                         // the part of d along the edge
    if (d.x == p.x && d.y == p.y && d.z == p.z) return set_result(ctx, 0); // no motion across the edge
    const float we = dot(w, e);
    const float m = we * inv;
    const Vec3 a = p - d;     // the motion across the edge, negated
    const Vec3 b = m * e - w; // the start across the edge, negated

    // The centre at distance r from the edge's line.
    const Roots roots = solve_quadratic(rdram, ctx, dot(a, a), 2.0f * dot(a, b), dot(b, b) - r * r);
    float t;
    if (roots.count == 1) {
        t = roots.r[0];
        if (t < 0.0f || t > 1.0f) return set_result(ctx, 0);
        quarn::store_f32(rdram, t_addr, t);
    } else if (roots.count == 2) {
        t = roots.first();
        quarn::store_f32(rdram, t_addr, t);
        if (t < 0.0f || t > 1.0f) return set_result(ctx, 0);
    } else {
        return set_result(ctx, 0);
    }

    store_vec3(rdram, centre_addr, s + t * d);
    const float u = (de * t + we) * inv; // edge parameter of the point nearest that centre
    if (u < 0.0f || u > 1.0f) return set_result(ctx, 0);
    store_vec3(rdram, contact_addr, e0 + u * e);
    set_result(ctx, 1);
}

// Closest point of the line o + t·d to p: a0 = p, a1 = o, a2 = d, a3 = address of t, fifth
// argument = address of the closest point; f0 = the distance. t is not clamped; a zero direction
// gives t = 0 and the origin.
void func_8006B73C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t o_addr = arg(ctx, 1);
    const std::uint32_t t_addr = arg(ctx, 3);
    const std::uint32_t closest_addr = stack_arg(rdram, ctx, 4);
    const Vec3 p = load_vec3(rdram, arg(ctx, 0));
    const Vec3 o = load_vec3(rdram, o_addr);
    const Vec3 d = load_vec3(rdram, arg(ctx, 2));

    Vec3 closest;
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) {
        quarn::store_f32(rdram, t_addr, 0.0f);
        copy_vec3(rdram, closest_addr, o_addr);
        closest = o;
    } else {
        const float t = dot(p - o, d) / dot(d, d);
        closest = o + t * d;
        quarn::store_f32(rdram, t_addr, t);
        store_vec3(rdram, closest_addr, closest);
    }
    const Vec3 off = closest - p;
    quarn::set_fpr_f32(ctx, 0, game_sqrt(rdram, ctx, dot(off, off)));
}

// Point in cone: a0 = p, a1 = apex A, a2 = axis end B, a3 = radius at B (bits). The radius grows
// linearly from 0 at A to r at B; bounds are included.
void func_8006B684_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p_addr = arg(ctx, 0), apex_addr = arg(ctx, 1);
    const Vec3 apex = load_vec3(rdram, apex_addr);
    const Vec3 end = load_vec3(rdram, arg(ctx, 2));
    const float r = float_arg(ctx, 3);

    StackFrame frame(rdram, ctx, 0x38);
    const std::uint32_t axis_addr = frame.at(0x18), t_addr = frame.at(0x24), closest_addr = frame.at(0x28);
    store_vec3(rdram, axis_addr, end - apex);
    set_arg(ctx, 0, p_addr);
    set_arg(ctx, 1, apex_addr);
    set_arg(ctx, 2, axis_addr);
    set_arg(ctx, 3, t_addr);
    frame.set_stack_arg(4, closest_addr);
    func_8006B73C(rdram, ctx);
    const float distance = quarn::fpr_f32(ctx, 0);
    const float t = quarn::load_f32(rdram, t_addr);
    set_result(ctx, t >= 0.0f && t <= 1.0f && distance <= t * r ? 1 : 0);
}
