// The contact tests of one sphere of A against one feature of B: a triangle's face, one edge, a
// sphere. A sphere clear of the feature at the previous step sweeps the step and reports its
// first touch; one already touching gets a push-out contact (t = -1) for its current place.

#include "contact.h"

#include <cmath>

using namespace quarniled::effects::contact;

namespace {

// Float arguments travel to the called routines as raw 32-bit words, so 1.0f goes out as
// 0x3F800000 and is not converted to the integer 1.
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The world side of a contact and the call that lists it.
struct ContactOut {
    std::uint8_t* rdram;
    CpuContext* ctx;
    // Held by reference, so the caller's Query must outlive this object. The record is read when a
    // method runs, not when the object is built, so the real sphere must be back in q_centre
    // before add is called.
    const Query& q;

    std::uint32_t transform() const { return q.word(q_b_transform); }
    // Uses the three rotation rows alone, as a row vector times the matrix, whereas world_vector
    // passes the whole transform to a routine. Normals go through here, pushes and offsets through
    // world_vector.
    Vec3 world_normal(const Vec3& n) const {
        const std::uint32_t t = transform();
        const quarniled::transform::Mat3 r{
            {load_vec3(rdram, quarniled::transform::row_address(t, quarniled::transform::rotation, 0)),
             load_vec3(rdram, quarniled::transform::row_address(t, quarniled::transform::rotation, 1)),
             load_vec3(rdram, quarniled::transform::row_address(t, quarniled::transform::rotation, 2))}};
        return quarniled::transform::operator*(n, r);
    }
    // The linear part of B's transform applied to v.
    Vec3 world_vector(const Vec3& v) const {
        // The routine takes addresses, so the vector goes through a temporary frame on the
        // emulated stack; the result must be read back before that frame ends.
        StackFrame frame(rdram, ctx, 0x30);
        store_vec3(rdram, frame.at(0x20), v);
        call_args(rdram, ctx, func_8008573C, {frame.at(0x10), transform(), frame.at(0x20)});
        return load_vec3(rdram, frame.at(0x10));
    }
    Vec3 world_point(const Vec3& p) const {
        StackFrame frame(rdram, ctx, 0x30);
        store_vec3(rdram, frame.at(0x20), p);
        call_args(rdram, ctx, func_800855E8, {frame.at(0x10), transform(), frame.at(0x20)});
        return load_vec3(rdram, frame.at(0x10));
    }

    // Lists a contact: push and normal in world orientation, point in world coordinates. A
    // contact with a value that is not finite is dropped: the list never sees one.
    void add(const Vec3& push, const Vec3& point, const Vec3& normal, float t, std::uint32_t kind) const {
        // q_back points from the current centre to the previous one, so its negation is the motion
        // of the step. It is a difference of points and takes no translation, unlike the centre
        // below.
        const Vec3 motion = world_vector(-q.vec(q_back));
        const Vec3 centre = world_point(q.vec(q_centre));
        if (!finite(push) || !finite(point) || !finite(normal) || !std::isfinite(t) || !finite(motion) ||
            !finite(centre)) {
            return;
        }
        StackFrame frame(rdram, ctx, 0x80);
        // The thirteen argument words, numbered 0 to 12, take offsets 0x00 to 0x33. The centre
        // therefore starts at 0x34, and its 12 bytes end exactly where the push begins at 0x40.
        // One more stack argument would overwrite the centre.
        const std::uint32_t at_push = frame.at(0x40), at_point = frame.at(0x50), at_normal = frame.at(0x60),
                            at_motion = frame.at(0x70), at_centre = frame.at(0x34);
        store_vec3(rdram, at_push, push);
        store_vec3(rdram, at_point, point);
        store_vec3(rdram, at_normal, normal);
        store_vec3(rdram, at_motion, motion);
        store_vec3(rdram, at_centre, centre);
        set_arg(ctx, 0, q.q);
        set_arg(ctx, 1, at_push);
        set_arg(ctx, 2, at_point);
        set_arg(ctx, 3, at_normal);
        quarn::set_fpr_f32(ctx, 12, t);
        frame.set_stack_arg(4, q.word(q_a_material));
        frame.set_stack_arg(5, q.word(q_b_material));
        frame.set_stack_arg(6, 3);
        frame.set_stack_arg(7, kind);
        frame.set_stack_arg(8, q.word(q_owner));
        // The tag is stored as 16 bits and sign-extended here, so a stored 0xFFFF is passed as -1.
        frame.set_stack_arg(9, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                   static_cast<std::int16_t>(quarn::load_u16(rdram, q.at(q_tag))))));
        frame.set_stack_arg(10, at_motion);
        // This is the radius from A's own sphere entry; q_radius has been divided by q_scale and
        // is in B's units.
        frame.set_stack_arg(11, quarn::load_u32(rdram, q.word(q_a_entry) + sphere_radius));
        frame.set_stack_arg(12, at_centre);
        func_800BB610(rdram, ctx);
    }
};

// Whether the diameter of the sphere (c, r) along -n crosses the front face of the triangle.
bool diameter_crosses(std::uint8_t* rdram, CpuContext* ctx, const Triangle& tri, const Vec3& n, const Vec3& c,
                      float r) {
    StackFrame frame(rdram, ctx, 0x40);
    // The segment starts at the sphere's far side along n and runs one diameter against n. With r
    // = 2, the plane at z = 0, n = +z and the centre at z = 1, it runs from z = 3 to z = -1 and
    // crosses; with the centre at z = 3 it ends at z = 1 and does not.
    store_vec3(rdram, frame.at(0x20), c + r * n);
    store_vec3(rdram, frame.at(0x30), (-2.0f * r) * n);
    return call_args(rdram, ctx, func_80069D80,
                     {frame.at(0x20), frame.at(0x30), tri.v0, tri.v1, tri.v2, tri.n, bits_of(tri.plane_d)}) != 0;
}

// Unit vector of v; `fallback` when v has no length, so no division by zero reaches a contact.
Vec3 unit_or(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v, const Vec3& fallback) {
    const float len = game_sqrt(rdram, ctx, dot(v, v));
    if (len == 0.0f) return fallback;
    return {v.x / len, v.y / len, v.z / len};
}

// Triangle t of triangle element `element` of B.
Triangle triangle_of(const Model& b, std::uint32_t element, std::uint32_t t) {
    const std::uint32_t corners = quarn::load_u32(b.rdram, element + triangle_indices) + 12 * t;
    // The corners and the normal are kept as addresses; only plane_d is a value.
    Triangle tri{b.point(quarn::load_u32(b.rdram, corners)), b.point(quarn::load_u32(b.rdram, corners + 4)),
                 b.point(quarn::load_u32(b.rdram, corners + 8)),
                 quarn::load_u32(b.rdram, element + triangle_normals) + 12 * t, 0.0f};
    // Chosen so that dot(n, p) + plane_d is 0 for a point p on the plane: n = (0, 0, 1) with v0 at
    // z = 5 gives -5.
    tri.plane_d = -dot(load_vec3(b.rdram, tri.n), load_vec3(b.rdram, tri.v0));
    return tri;
}

// Both heights are in B's local frame. An opposite corner at 2 with a touch at 5 gives
// kind_edge_below; equal heights give kind_edge_above. The negated comparison sends a NaN to
// kind_edge_below.
std::uint32_t edge_kind(float opposite_z, float z) { return !(opposite_z >= z) ? kind_edge_below : kind_edge_above; }

} // namespace

// Face test of the current triangle; v0 = 1 when it listed a push-out contact.
void func_800C4AB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const Triangle tri = triangle_of(q.b(), q.word(q_triangles), q.word(q_triangle));
    const Vec3 n = load_vec3(rdram, tri.n);
    // The wide test comes first, as it covers both ends of the step. An early return leaves the
    // enclosing sphere in place, which is harmless because each test here selects the sphere it
    // needs. If the sphere did not move, both copies are equal and the swap changes nothing.
    use_enclosing(rdram, ctx, q.q);
    if (!diameter_crosses(rdram, ctx, tri, n, q.vec(q_centre), q.real(q_radius))) return set_result(ctx, 0);
    use_real(rdram, ctx, q.q);
    const float r = q.real(q_radius);
    const Vec3 before = q.vec(q_before), m = -q.vec(q_back);
    const ContactOut out{rdram, ctx, q};
    if (!diameter_crosses(rdram, ctx, tri, n, before, r)) {
        StackFrame frame(rdram, ctx, 0x70);
        const std::uint32_t start = frame.at(0x30), motion = frame.at(0x40), t = frame.at(0x50), point = frame.at(0x60);
        // The point of the sphere lowest along n meets the front of the plane first, so that point
        // is swept rather than the centre.
        store_vec3(rdram, start, before - r * n);
        store_vec3(rdram, motion, m);
        if (call_args(rdram, ctx, func_80069B74,
                      {start, motion, tri.v0, tri.v1, tri.v2, tri.n, bits_of(tri.plane_d), bits_of(dot(m, n)), t,
                       point}) != 0) {
            out.add({0, 0, 0}, out.world_point(load_vec3(rdram, point)), out.world_normal(n), quarn::load_f32(rdram, t),
                    kind_face);
        }
        // A swept contact still returns 0, so the octree pass goes on to this triangle's edges;
        // only a push-out contact makes it skip them.
        return set_result(ctx, 0);
    }
    const Vec3 c = q.vec(q_centre);
    // h is the signed distance from the centre to the plane along n, negative while the centre is
    // in front. With r = 2 and the centre 1.5 in front, h = -1.5, the depth is 0.5 and the foot is
    // c - 1.5n. With the centre 3 in front, the depth is -1 and nothing is listed.
    const float h = dot(n, load_vec3(rdram, tri.v0) - c);
    const float depth = h + r;
    // Written as a negation so that a NaN depth also leaves here.
    if (!(depth > 0.0f)) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t foot = frame.at(0x20);
    store_vec3(rdram, foot, c + h * n);
    // The plane extends beyond the triangle, so the foot must lie inside it. Returning 0 leaves
    // the contact to the edge tests.
    if (!point_in_triangle(rdram, ctx, foot, tri.v0, tri.v1, tri.v2, tri.n)) return set_result(ctx, 0);
    out.add(out.world_vector(depth * n), out.world_point(load_vec3(rdram, foot)), out.world_normal(n), -1.0f,
            kind_face);
    set_result(ctx, 1);
}

// Edge test of the current edge; a1 = the face normal of its triangle.
void func_800C64B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const Vec3 face_n = load_vec3(rdram, arg(ctx, 1));
    const std::uint32_t e0 = q.word(q_edge_start), edge = q.at(q_edge_vector);
    use_enclosing(rdram, ctx, q.q);
    // Rejects the edge when even the enclosing sphere of the step misses it, before any
    // world-space work is done.
    if (call_args(rdram, ctx, func_8006AC18, {e0, edge, q.at(q_centre), q.word(q_radius)}) == 0) return;
    use_real(rdram, ctx, q.q);
    const float r = q.real(q_radius);
    const ContactOut out{rdram, ctx, q};
    const Vec3 start = load_vec3(rdram, e0), e = q.vec(q_edge_vector), c = q.vec(q_centre);
    const float opposite_z = quarn::load_f32(rdram, q.word(q_edge_opposite) + 8);
    // The contacts of this test carry the face normal of the triangle, not the direction from the
    // edge to the centre.
    const Vec3 n_world = out.world_normal(face_n);
    auto foot = [&](bool limited) {
        // Projects the centre onto the edge's line. For an edge from x = 0 to x = 10 and a centre
        // at x = 12, u is 1.2: the unlimited foot is at 12, the limited one at 9.98, just short of
        // the corner. A zero-length edge gives 0/0; the NaN passes both limits and add drops the
        // contact.
        float u = dot(c - start, e) / dot(e, e);
        if (limited) u = u < 0.002f ? 0.002f : (u > 0.998f ? 0.998f : u);
        return start + u * e;
    };
    if (call_args(rdram, ctx, func_8006AC18, {e0, edge, q.at(q_before), bits_of(r)}) == 0) {
        StackFrame frame(rdram, ctx, 0x70);
        const std::uint32_t motion = frame.at(0x30), t = frame.at(0x40), centre_at = frame.at(0x50),
                            touch = frame.at(0x60);
        store_vec3(rdram, motion, -q.vec(q_back));
        if (call_args(rdram, ctx, func_8006AF60, {q.at(q_before), motion, e0, edge, bits_of(r), t, centre_at, touch}) !=
            0) {
            const Vec3 p = load_vec3(rdram, touch);
            out.add({0, 0, 0}, out.world_point(p), n_world, quarn::load_f32(rdram, t), edge_kind(opposite_z, p.z));
            return;
        }
        // The sweep found no touch, so the current place is checked directly; a sphere that does
        // not reach the edge there lists nothing.
        if (call_args(rdram, ctx, func_8006AC18, {e0, edge, q.at(q_centre), bits_of(r)}) == 0) return;
        const Vec3 x = foot(false);
        const Vec3 v = out.world_vector(c - x);
        const Vec3 w = unit_or(rdram, ctx, v, n_world);
        out.add(r * w - v, out.world_point(x), n_world, 1.5f, kind_edge_below);
        return;
    }
    const Vec3 x = foot(true);
    const Vec3 v = out.world_vector(c - x);
    // v is in world units, so r, which is in B's units, is multiplied back by the scale. With r =
    // 1, scale 2 and the centre 0.5 above the edge along the normal, the depth is 2 - 0.5 = 1.5.
    const float depth = r * q.real(q_scale) - dot(v, n_world);
    out.add(depth * n_world, out.world_point(x), n_world, -1.0f, edge_kind(opposite_z, x.z));
}

// Sphere test against B's current sphere entry.
void func_800C54E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const std::uint32_t entry = q.word(q_b_entry);
    const std::uint32_t centre_b = q.b().entry_point(entry, sphere_centre);
    q.set_word(q_b_centre_point, centre_b);
    // rb and q_radius are both in B's units, so they can be added without conversion.
    const float rb = quarn::load_f32(rdram, entry + sphere_radius);
    use_enclosing(rdram, ctx, q.q);
    if (call_args(rdram, ctx, func_8006A720, {q.at(q_centre), centre_b, bits_of(rb + q.real(q_radius))}) == 0) return;
    use_real(rdram, ctx, q.q);
    const float r = q.real(q_radius);
    const float reach = rb + r;
    const ContactOut out{rdram, ctx, q};
    const Vec3 cb = load_vec3(rdram, centre_b);
    if (call_args(rdram, ctx, func_8006A720, {q.at(q_before), centre_b, bits_of(reach)}) == 0) {
        StackFrame frame(rdram, ctx, 0x70);
        const std::uint32_t motion = frame.at(0x30), t = frame.at(0x40), at = frame.at(0x50), normal = frame.at(0x60);
        store_vec3(rdram, motion, -q.vec(q_back));
        // A's centre is swept as a point against a sphere of radius reach around B's centre, which
        // is the same as sweeping one sphere against the other.
        if (call_args(rdram, ctx, func_8006A944, {q.at(q_before), motion, centre_b, bits_of(reach), t, at, normal}) ==
            0) {
            return;
        }
        const Vec3 c = load_vec3(rdram, at);
        // Steps from A's centre at the touch towards B's by r. With r = 1, rb = 3, c at x = 4 and
        // cb at 0, the touch is at x = 3, on both surfaces.
        const Vec3 touch = c + (r / reach) * (cb - c);
        out.add({0, 0, 0}, out.world_point(touch), out.world_normal(load_vec3(rdram, normal)),
                quarn::load_f32(rdram, t), kind_sphere);
        return;
    }
    const Vec3 v = out.world_vector(q.vec(q_centre) - cb);
    // Coinciding centres give no direction, so world +z is used.
    const Vec3 w = unit_or(rdram, ctx, v, {0, 0, 1});
    out.add((reach + 0.001f) * w - v, out.world_point(cb) + rb * w, w, -1.0f, kind_sphere);
}
