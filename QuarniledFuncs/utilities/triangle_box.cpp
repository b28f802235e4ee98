// Triangle against axis-aligned box: the outcode method of the triangle-cube test, generalised
// to boxes of any proportions. Corners inside accept; all corners beyond one face or edge
// (bevel) plane reject; then the triangle's edges are crossed with the box faces, and the box's
// four diagonals with the triangle. A triangle that cuts the box without a corner inside and
// without an edge crossing a face contains the box's cross-section, and the diagonal from the
// box corner farthest along the normal always crosses that section.

#include "geometry.h"

using namespace quarniled::geometry;

namespace {

// Calls the edge-bevel outcode of the point at `p`, with the weight vectors at `w_plus` and
// `w_minus`.
std::uint32_t bevel_outcode(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, std::uint32_t min, std::uint32_t max,
                            std::uint32_t w_plus, std::uint32_t w_minus) {
    StackFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, p);
    set_arg(ctx, 1, min);
    set_arg(ctx, 2, max);
    set_arg(ctx, 3, w_plus);
    frame.set_stack_arg(4, w_minus);
    func_80068094(rdram, ctx);
    return result(ctx);
}

// Calls the edge-against-faces step.
bool edge_crosses_faces(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t a, std::uint32_t b, std::uint32_t dir,
                        std::uint32_t min, std::uint32_t max, std::uint32_t faces, std::uint32_t contact) {
    StackFrame frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, a);
    set_arg(ctx, 1, b);
    set_arg(ctx, 2, dir);
    set_arg(ctx, 3, min);
    frame.set_stack_arg(4, max);
    frame.set_stack_arg(5, faces);
    frame.set_stack_arg(6, contact);
    func_800682F4(rdram, ctx);
    return result(ctx) != 0;
}

} // namespace

// Whether a triangle and a box share a point: a0..a2 = V0, V1, V2, a3 = normal n, fifth argument
// = box min, sixth = box max, seventh = address that receives a point of contact, or 0. A corner
// in the box writes no contact; after a miss the contact may hold the last crossing tried.
void func_80069F24_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v_addr[3] = {arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    const std::uint32_t n_addr = arg(ctx, 3);
    const std::uint32_t min_addr = stack_arg(rdram, ctx, 4);
    const std::uint32_t max_addr = stack_arg(rdram, ctx, 5);
    const std::uint32_t contact_arg = stack_arg(rdram, ctx, 6);
    const Vec3 min = load_vec3(rdram, min_addr);
    const Vec3 max = load_vec3(rdram, max_addr);
    const Vec3 v[3] = {load_vec3(rdram, v_addr[0]), load_vec3(rdram, v_addr[1]), load_vec3(rdram, v_addr[2])};

    std::uint32_t o[3];
    for (int i = 0; i < 3; ++i) {
        o[i] = outcode(v[i], min, max);
        if (o[i] == 0) return set_result(ctx, 1); // a corner lies in the box
    }
    if ((o[0] & o[1] & o[2]) != 0) return set_result(ctx, 0);

    // Frame: outgoing arguments to 0x20, then the size s, its negation, an edge direction and
    // the contact slot used when the caller wants none.
    StackFrame frame(rdram, ctx, 0x58);
    const std::uint32_t size_addr = frame.at(0x20), neg_size_addr = frame.at(0x2C);
    const std::uint32_t dir_addr = frame.at(0x38), local_contact = frame.at(0x44);
    const Vec3 size = max - min;
    const Vec3 neg_size = -size;
    store_vec3(rdram, size_addr, size);
    store_vec3(rdram, neg_size_addr, neg_size);
    for (int i = 0; i < 3; ++i) {
        o[i] |= bevel_outcode(rdram, ctx, v_addr[i], min_addr, max_addr, size_addr, neg_size_addr) << 8;
    }
    if ((o[0] & o[1] & o[2]) != 0) return set_result(ctx, 0);

    const std::uint32_t contact = contact_arg != 0 ? contact_arg : local_contact;

    // Edges whose ends lie beyond one common plane cannot reach the box.
    constexpr int edges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& [i, j] : edges) {
        if ((o[i] & o[j]) != 0) continue;
        store_vec3(rdram, dir_addr, v[j] - v[i]);
        if (edge_crosses_faces(rdram, ctx, v_addr[i], v_addr[j], dir_addr, min_addr, max_addr, o[i] | o[j], contact)) {
            return set_result(ctx, 1);
        }
    }

    // The four diagonals, all from the minimum-x side.
    const Vec3 n = load_vec3(rdram, n_addr);
    const float plane_d = -dot(n, v[0]);
    const Vec3 starts[4] = {{min.x, min.y, min.z}, {min.x, max.y, min.z}, {min.x, min.y, max.z}, {min.x, max.y, max.z}};
    const Vec3 dirs[4] = {{size.x, size.y, size.z},
                          {size.x, neg_size.y, size.z},
                          {size.x, size.y, neg_size.z},
                          {size.x, neg_size.y, neg_size.z}};
    for (int i = 0; i < 4; ++i) {
        const float den = dot(n, dirs[i]);
        if (den == 0.0f) continue; // parallel to the triangle's plane
        const float t = -((dot(n, starts[i]) + plane_d) / den);
        if (t < 0.0f || t > 1.0f) continue;
        store_vec3(rdram, contact, starts[i] + t * dirs[i]);
        if (point_in_triangle(rdram, ctx, contact, v_addr[0], v_addr[1], v_addr[2], n_addr)) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// The 12-bit edge-bevel outcode: a0 = point p, a1 = min, a2 = max, a3 = weights w⁺, fifth
// argument = weights w⁻. A bit is set when p lies strictly beyond the plane through one box edge:
// p_i·w_i + p_j·w_j > c_i·w_i + c_j·w_j, each axis taking w⁺ and the maximum on its plus side,
// w⁻ and the minimum on its minus side. Bits go (x, y), (x, z), (y, z), each as plus-plus,
// plus-minus, minus-plus, minus-minus.
void func_80068094_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 p = load_vec3(rdram, arg(ctx, 0));
    const Vec3 min = load_vec3(rdram, arg(ctx, 1));
    const Vec3 max = load_vec3(rdram, arg(ctx, 2));
    const Vec3 wp = load_vec3(rdram, arg(ctx, 3));
    const Vec3 wm = load_vec3(rdram, stack_arg(rdram, ctx, 4));

    float p_plus[3], p_minus[3], c_plus[3], c_minus[3];
    for (int k = 0; k < 3; ++k) {
        p_plus[k] = p[k] * wp[k];
        p_minus[k] = p[k] * wm[k];
        c_plus[k] = max[k] * wp[k];
        c_minus[k] = min[k] * wm[k];
    }
    constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    std::uint32_t code = 0;
    std::uint32_t bit = 1;
    for (const auto& [i, j] : pairs) {
        for (int side_i = 0; side_i < 2; ++side_i) {
            for (int side_j = 0; side_j < 2; ++side_j) {
                const float pi = side_i == 0 ? p_plus[i] : p_minus[i];
                const float ci = side_i == 0 ? c_plus[i] : c_minus[i];
                const float pj = side_j == 0 ? p_plus[j] : p_minus[j];
                const float cj = side_j == 0 ? c_plus[j] : c_minus[j];
                if (pi + pj > ci + cj) code |= bit;
                bit <<= 1;
            }
        }
    }
    set_result(ctx, code);
}

// Edge against box faces: a0 = edge start a, a1 = edge end (not read), a2 = direction, a3 = box
// min, fifth argument = box max, sixth = face bits (0x01-0x20 looked at), seventh = address of
// the crossing point. The caller names only faces that one end lies beyond and the other does
// not, so each crossing lies on the edge and the direction's component is not 0.
void func_800682F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 a = load_vec3(rdram, arg(ctx, 0));
    const Vec3 d = load_vec3(rdram, arg(ctx, 2));
    const std::uint32_t min_addr = arg(ctx, 3);
    const std::uint32_t max_addr = stack_arg(rdram, ctx, 4);
    const std::uint32_t faces = stack_arg(rdram, ctx, 5);
    const std::uint32_t point_addr = stack_arg(rdram, ctx, 6);
    const Vec3 min = load_vec3(rdram, min_addr);
    const Vec3 max = load_vec3(rdram, max_addr);

    for (int face = 0; face < 6; ++face) {
        if ((faces & (1u << face)) == 0) continue;
        const int k = face_axis(face);
        const float plane = face_is_min(face) ? min[k] : max[k];
        const float t = (plane - a[k]) / d[k];
        Vec3 point;
        for (int j = 0; j < 3; ++j) point[j] = j == k ? plane : a[j] + t * d[j];
        store_vec3(rdram, point_addr, point);
        if (point_on_face_within_box(rdram, ctx, face, point_addr, min_addr, max_addr)) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}
