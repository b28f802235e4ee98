// Points and segments against triangles. Triangles are one-sided: a segment hits only when it
// crosses the plane n·x + D = 0 from the side the normal points to.

#include "geometry.h"

using namespace quarniled::geometry;

namespace {

// 1/√3: every unit vector has a component at least this large.
constexpr float dominant_axis_threshold = 0.57735026f;
static_assert(std::bit_cast<std::uint32_t>(dominant_axis_threshold) == 0x3F13CD3Au);
// How close to the plane a start counts as touching it, and how fast it must move into it.
constexpr float contact_tolerance = 0.001f;
static_assert(std::bit_cast<std::uint32_t>(contact_tolerance) == 0x3A83126Fu);

// Calls the bounding-box rejection of segment s + t·d against the triangle's corners.
bool boxes_overlap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t s, std::uint32_t d, std::uint32_t v0,
                   std::uint32_t v1, std::uint32_t v2) {
    StackFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, s);
    set_arg(ctx, 1, d);
    set_arg(ctx, 2, v0);
    set_arg(ctx, 3, v1);
    frame.set_stack_arg(4, v2);
    func_80069640(rdram, ctx);
    return result(ctx) != 0;
}

// The arguments the three segment tests share: s, d, V0, V1, V2, n, D.
struct SegmentTriangle {
    std::uint32_t s, d, v0, v1, v2, n;
    float plane_d;

    static SegmentTriangle read(const std::uint8_t* rdram, const CpuContext* ctx) {
        return {arg(ctx, 0),
                arg(ctx, 1),
                arg(ctx, 2),
                arg(ctx, 3),
                stack_arg(rdram, ctx, 4),
                stack_arg(rdram, ctx, 5),
                stack_float_arg(rdram, ctx, 6)};
    }
};

} // namespace

// Whether a point of the triangle's plane lies inside it: a0 = P, a1..a3 = V0, V1, V2, fifth
// argument = normal n. The corners are projected on the plane of n's dominant axis, and each
// edge's cross product must have the sign class of n's component there: a point on an edge is
// inside when that component is at least 0 and outside when it is negative.
void func_800692D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 p = load_vec3(rdram, arg(ctx, 0));
    const Vec3 q0 = load_vec3(rdram, arg(ctx, 1)) - p;
    const Vec3 q1 = load_vec3(rdram, arg(ctx, 2)) - p;
    const Vec3 q2 = load_vec3(rdram, arg(ctx, 3)) - p;
    const Vec3 n = load_vec3(rdram, stack_arg(rdram, ctx, 4));

    int axis, u, w;
    if (std::fabs(n.z) >= dominant_axis_threshold) {
        axis = 2, u = 0, w = 1;
    } else if (std::fabs(n.x) >= dominant_axis_threshold) {
        axis = 0, u = 1, w = 2;
    } else {
        axis = 1, u = 2, w = 0;
    }
    const bool front = n[axis] >= 0.0f;
    const float k[3] = {q0[u] * q1[w] - q0[w] * q1[u], q1[u] * q2[w] - q1[w] * q2[u], q2[u] * q0[w] - q2[w] * q0[u]};
    for (float ki : k) {
        if ((ki >= 0.0f) != front) return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}

// Bounding boxes of segment s + t·d (a0, a1) and of the triangle V0, V1, V2 (a2, a3, fifth
// argument) overlap; touching passes.
void func_80069640_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 s = load_vec3(rdram, arg(ctx, 0));
    const Vec3 d = load_vec3(rdram, arg(ctx, 1));
    const Vec3 v0 = load_vec3(rdram, arg(ctx, 2));
    const Vec3 v1 = load_vec3(rdram, arg(ctx, 3));
    const Vec3 v2 = load_vec3(rdram, stack_arg(rdram, ctx, 4));
    const Vec3 e = s + d;
    for (int k = 0; k < 3; ++k) {
        const float seg_lo = d[k] > 0.0f ? s[k] : e[k];
        const float seg_hi = d[k] > 0.0f ? e[k] : s[k];
        float tri_lo = v0[k], tri_hi = v0[k];
        if (v1[k] < tri_lo) tri_lo = v1[k];
        if (v1[k] > tri_hi) tri_hi = v1[k];
        if (v2[k] < tri_lo) tri_lo = v2[k];
        if (v2[k] > tri_hi) tri_hi = v2[k];
        if (seg_lo > tri_hi || seg_hi < tri_lo) return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}

// Segment against the triangle's front face: a0 = s, a1 = d, a2 = V0, a3 = V1, then on the stack
// V2, n, D (float), the address of t and the address of the hit point. Hits strictly between
// the ends only; the point is written once the plane is crossed, t only on a hit.
void func_800699B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const SegmentTriangle a = SegmentTriangle::read(rdram, ctx);
    const std::uint32_t t_addr = stack_arg(rdram, ctx, 7);
    const std::uint32_t point_addr = stack_arg(rdram, ctx, 8);
    if (!boxes_overlap(rdram, ctx, a.s, a.d, a.v0, a.v1, a.v2)) return set_result(ctx, 0);

    const Vec3 s = load_vec3(rdram, a.s);
    const Vec3 d = load_vec3(rdram, a.d);
    const Vec3 n = load_vec3(rdram, a.n);
    const float dn = dot(n, d);
    if (dn >= 0.0f) return set_result(ctx, 0); // moving along or away from the front face
    const float dist = dot(n, s) + a.plane_d;
    if (dist <= 0.0f) return set_result(ctx, 0); // start on or behind the plane
    if (-dn <= dist) return set_result(ctx, 0);  // the plane lies at or beyond the end
    const float t = -dist / dn;
    store_vec3(rdram, point_addr, s + t * d);
    if (!point_in_triangle(rdram, ctx, point_addr, a.v0, a.v1, a.v2, a.n)) return set_result(ctx, 0);
    quarn::store_f32(rdram, t_addr, t);
    set_result(ctx, 1);
}

// As above with a contact tolerance, for a start resting on the plane: the eighth argument is
// n·d (computed by the caller), then the addresses of t and of the hit point. A start within
// 0.001 of the plane that moves into it faster than 0.001 hits at t = 0 without the inside test.
void func_80069B74_body(std::uint8_t* rdram, CpuContext* ctx) {
    const SegmentTriangle a = SegmentTriangle::read(rdram, ctx);
    const float dn = stack_float_arg(rdram, ctx, 7);
    const std::uint32_t t_addr = stack_arg(rdram, ctx, 8);
    const std::uint32_t point_addr = stack_arg(rdram, ctx, 9);
    if (!boxes_overlap(rdram, ctx, a.s, a.d, a.v0, a.v1, a.v2)) return set_result(ctx, 0);

    const Vec3 s = load_vec3(rdram, a.s);
    const Vec3 n = load_vec3(rdram, a.n);
    const float dist = dot(n, s) + a.plane_d;
    if (std::fabs(dist) < contact_tolerance && dn < -contact_tolerance) {
        quarn::store_f32(rdram, t_addr, 0.0f);
        copy_vec3(rdram, point_addr, a.s);
        return set_result(ctx, 1);
    }
    if (dist < 0.0f) return set_result(ctx, 0);
    if (-dn <= dist) return set_result(ctx, 0);
    const float t = -(dist / dn);
    const Vec3 d = load_vec3(rdram, a.d);
    store_vec3(rdram, point_addr, s + t * d);
    if (!point_in_triangle(rdram, ctx, point_addr, a.v0, a.v1, a.v2, a.n)) return set_result(ctx, 0);
    quarn::store_f32(rdram, t_addr, t);
    set_result(ctx, 1);
}

// Yes/no segment against the front face: a0 = s, a1 = d, a2 = V0, a3 = V1, then V2, n and D
// (float) on the stack. Both ends count: a start on the plane or an end touching it hits when
// the point lies inside.
void func_80069D80_body(std::uint8_t* rdram, CpuContext* ctx) {
    const SegmentTriangle a = SegmentTriangle::read(rdram, ctx);
    if (!boxes_overlap(rdram, ctx, a.s, a.d, a.v0, a.v1, a.v2)) return set_result(ctx, 0);

    const Vec3 s = load_vec3(rdram, a.s);
    const Vec3 d = load_vec3(rdram, a.d);
    const Vec3 n = load_vec3(rdram, a.n);
    const float dn = dot(n, d);
    if (dn >= 0.0f) return set_result(ctx, 0);
    const float t = -((dot(n, s) + a.plane_d) / dn);
    if (t < 0.0f || t > 1.0f) return set_result(ctx, 0);

    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t point_addr = frame.at(0x18);
    store_vec3(rdram, point_addr, s + t * d);
    set_result(ctx, point_in_triangle(rdram, ctx, point_addr, a.v0, a.v1, a.v2, a.n) ? 1 : 0);
}
