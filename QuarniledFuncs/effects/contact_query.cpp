// The sphere contact query: set-up of the query record and its transforms between the two
// objects, the passes that pair A's spheres with B's triangles and spheres (through B's part
// boxes or B's octree), the enclosing sphere of a step, and the bounding pre-test of callers.

#include "contact.h"

using namespace quarniled::effects::contact;

namespace {

constexpr std::uint32_t report_file = 0x800CDAD8u, report_function = 0x800CDADCu;

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

void transform_point(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t out, std::uint32_t record, std::uint32_t p) {
    call_args(rdram, ctx, func_800855E8, {out, record, p});
}
float largest_scale(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record) {
    set_arg(ctx, 0, record);
    func_80087D68(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}

// Sphere entry i of a sphere element.
std::uint32_t sphere_entry(const std::uint8_t* rdram, std::uint32_t element, std::uint32_t i) {
    return quarn::load_u32(rdram, element + element_entries) + sphere_size * i;
}
std::int32_t entry_count(const std::uint8_t* rdram, std::uint32_t element) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, element + element_count));
}
bool candidate(std::uint32_t mask, std::uint32_t i) { return mask == 0xFFFFFFFFu || ((mask >> (i % 32)) & 1) != 0; }

// Per-sphere set-up of A's sphere i: its entry, centre at both steps in B's frame, radius in B's
// units, then the enclosing sphere of the step.
void sphere_setup(std::uint8_t* rdram, CpuContext* ctx, const Query& q, std::uint32_t i) {
    const std::uint32_t entry = sphere_entry(rdram, q.word(q_a_spheres), i);
    q.set_word(q_a_sphere, i);
    q.set_word(q_a_entry, entry);
    const std::uint32_t centre = q.a().entry_point(entry, sphere_centre);
    q.set_word(q_a_centre_point, centre);
    q.set_real(q_radius, quarn::load_f32(rdram, entry + sphere_radius) / q.real(q_scale));
    transform_point(rdram, ctx, q.at(q_centre), q.at(q_a_to_b_now), centre);
    transform_point(rdram, ctx, q.at(q_before), q.at(q_a_to_b_before), centre);
    q.set_vec(q_back, q.vec(q_before) - q.vec(q_centre));
    set_arg(ctx, 0, q.q);
    func_800C48B0(rdram, ctx);
}

// The face test of triangle t of the current triangle element, then (when asked) its edges.
std::uint32_t face(std::uint8_t* rdram, CpuContext* ctx, const Query& q) {
    q.set_word(q_a_material, quarn::load_u32(rdram, q.word(q_a_entry) + sphere_material));
    q.set_word(q_b_material, quarn::load_u32(rdram, q.word(q_triangles) + element_material));
    set_arg(ctx, 0, q.q);
    func_800C4AB4(rdram, ctx);
    return result(ctx);
}
void edges(std::uint8_t* rdram, CpuContext* ctx, const Query& q) {
    const std::uint32_t element = q.word(q_triangles), t = q.word(q_triangle);
    const Model b = q.b();
    const std::uint32_t corners = quarn::load_u32(rdram, element + triangle_indices) + 12 * t;
    const std::uint32_t normal = quarn::load_u32(rdram, element + triangle_normals) + 12 * t;
    for (std::uint32_t e = 0; e < 3; ++e) {
        const std::uint32_t c0 = b.point(quarn::load_u32(rdram, corners + 4 * e));
        const std::uint32_t c1 = b.point(quarn::load_u32(rdram, corners + 4 * ((e + 1) % 3)));
        const std::uint32_t c2 = b.point(quarn::load_u32(rdram, corners + 4 * ((e + 2) % 3)));
        q.set_word(q_edge, e);
        q.set_word(q_edge_start, c0);
        q.set_vec(q_edge_vector, load_vec3(rdram, c1) - load_vec3(rdram, c0));
        q.set_word(q_edge_opposite, c2);
        set_arg(ctx, 0, q.q);
        set_arg(ctx, 1, normal);
        func_800C64B0(rdram, ctx);
    }
}
void sphere_pair(std::uint8_t* rdram, CpuContext* ctx, const Query& q, std::uint32_t j) {
    const std::uint32_t entry = sphere_entry(rdram, q.word(q_b_spheres), j);
    q.set_word(q_b_sphere, j);
    q.set_word(q_b_entry, entry);
    q.set_word(q_a_material, quarn::load_u32(rdram, q.word(q_a_entry) + sphere_material));
    q.set_word(q_b_material, quarn::load_u32(rdram, entry + sphere_material));
    set_arg(ctx, 0, q.q);
    func_800C54E0(rdram, ctx);
}

bool slots_have(const Model& m, bool (*wanted)(const Model&, std::uint32_t)) {
    for (std::int32_t s = 0; s < m.slot_count(); ++s) {
        if (wanted(m, static_cast<std::uint32_t>(s))) return true;
    }
    return false;
}

} // namespace

// Starts a query of A (a0, previous record a1, current record a2) against B (a3, its record the
// fifth argument), with the owner, tag, unscaled flag and caller flag after it.
void func_800C46F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, query_record};
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 3);
    q.set_word(q_a, a);
    q.set_word(q_a_before, arg(ctx, 1));
    q.set_word(q_a_now, arg(ctx, 2));
    q.set_word(q_b, b);
    q.set_word(q_b_transform, stack_arg(rdram, ctx, 4));
    q.set_word(q_owner, stack_arg(rdram, ctx, 5));
    quarn::store_u16(rdram, q.at(q_tag), static_cast<std::uint16_t>(stack_arg(rdram, ctx, 6)));
    quarn::store_u8(rdram, q.at(q_b_unscaled), static_cast<std::uint8_t>(stack_arg(rdram, ctx, 7)));
    quarn::store_u8(rdram, q.at(q_caller_flag), static_cast<std::uint8_t>(stack_arg(rdram, ctx, 8)));
    q.set_word(q_mask, mask_all);
    if (a == 0 || b == 0) return;
    const Model ma{rdram, a}, mb{rdram, b};
    if (ma.point_count() == 0 || ma.slot_count() == 0 || mb.point_count() == 0 || mb.slot_count() == 0) return;
    set_arg(ctx, 0, query_record);
    func_800C4624(rdram, ctx);
}

// Set-up, then A's element pass.
void func_800C4624_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    set_arg(ctx, 0, q.q);
    func_800C44EC(rdram, ctx);
    if ((q.word(q_mask) & mask_passes) == 0) return;
    const Model a = q.a();
    for (std::int32_t s = 0; s < a.slot_count(); ++s) {
        q.set_word(q_a_slot, static_cast<std::uint32_t>(s));
        const auto slot = static_cast<std::uint32_t>(s);
        if (a.type(slot) != spheres_type || (q.word(q_mask) & mask_sphere_elements) == 0) continue;
        q.set_word(q_a_spheres, a.element(slot));
        if (entry_count(rdram, a.element(slot)) == 0) continue;
        set_arg(ctx, 0, q.q);
        func_800C607C(rdram, ctx);
    }
}

// The derived transforms, flags and scale of the query a0.
void func_800C44EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    for (std::uint32_t off : {q_b_inverse, q_a_to_b_now, q_a_to_b_before, q_spare1, q_spare2}) {
        set_arg(ctx, 0, q.at(off));
        func_80085598(rdram, ctx);
    }
    call_args(rdram, ctx, func_80085B84, {q.at(q_b_inverse), q.word(q_b_transform)});
    call_args(rdram, ctx, func_80086144, {q.at(q_a_to_b_now), q.at(q_b_inverse), q.word(q_a_now)});
    call_args(rdram, ctx, func_80086144, {q.at(q_a_to_b_before), q.at(q_b_inverse), q.word(q_a_before)});
    const std::uint32_t has = call_args(rdram, ctx, func_800C47D0, {q.word(q_a)});
    quarn::store_u8(rdram, q.at(q_a_has_spheres), static_cast<std::uint8_t>(has));
    if (static_cast<std::uint8_t>(has) == 0) q.set_word(q_mask, q.word(q_mask) & mask_no_passes);
    quarn::store_u8(rdram, q.at(q_a_solid_free),
                    static_cast<std::uint8_t>(call_args(rdram, ctx, func_800C4838, {q.word(q_a)})));
    const std::uint32_t octree = q.b().octree();
    q.set_word(q_octree, octree);
    if (octree != 0) {
        q.set_word(q_octree_word1, 0);
        q.set_word(q_octree_word2, 0);
    }
    q.set_real(q_scale, quarn::load_u8(rdram, q.at(q_b_unscaled)) != 0
                            ? 1.0f
                            : largest_scale(rdram, ctx, q.word(q_b_transform)));
}

// 1 when some slot of object a0 holds triangles, spheres or aligned boxes.
void func_800C47D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Model m{rdram, arg(ctx, 0)};
    set_result(ctx, slots_have(m,
                               [](const Model& o, std::uint32_t s) {
                                   const std::uint32_t t = o.type(s);
                                   return t == triangles_type || t == spheres_type || t == aligned_boxes_type;
                               })
                        ? 1
                        : 0);
}

// 0 when some triangle or aligned-box slot of object a0 has entries, else 1.
void func_800C4838_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Model m{rdram, arg(ctx, 0)};
    set_result(ctx, slots_have(m,
                               [](const Model& o, std::uint32_t s) {
                                   const std::uint32_t t = o.type(s);
                                   return (t == triangles_type || t == aligned_boxes_type) && o.count(s) > 0;
                               })
                        ? 0
                        : 1);
}

// All spheres of A's current sphere element against B. A B of more parts than the filter holds
// is tested without the filter: every element is a candidate for every sphere.
void func_800C607C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const Model b = q.b();
    const auto parts = b.word(model_part_count);
    const bool filtered = parts != 0 && parts <= filter_parts;
    StackFrame frame(rdram, ctx, 0x10 + 4 * filter_parts);
    const std::uint32_t filter = frame.at(0x10);
    if (filtered && call_args(rdram, ctx, func_800C6200, {q.q, filter, q.word(q_octree) != 0 ? 1u : 0u}) == 0) {
        return;
    }
    if (q.word(q_octree) != 0) {
        if ((q.word(q_mask) & mask_sphere_elements) != 0) call_args(rdram, ctx, func_800C5B2C, {q.q});
        return;
    }
    for (std::int32_t s = 0; s < b.slot_count(); ++s) {
        const auto slot = static_cast<std::uint32_t>(s);
        q.set_word(q_b_slot, slot);
        std::uint32_t mask = 0xFFFFFFFFu;
        if (filtered) {
            const auto part = static_cast<std::int32_t>(call_args(rdram, ctx, func_8008CCA4, {b.address, slot}));
            // A part index beyond the filter's array has no bits of its own: every sphere may touch.
            if (part >= 0 && static_cast<std::uint32_t>(part) < parts) {
                mask = quarn::load_u32(rdram, filter + 4 * static_cast<std::uint32_t>(part));
            }
            if (mask == 0) continue;
        }
        q.set_word(q_candidates, mask);
        const std::uint32_t type = b.type(slot);
        if (type == spheres_type && (q.word(q_mask) & mask_sphere_sphere) != 0) {
            q.set_word(q_b_spheres, b.element(slot));
            call_args(rdram, ctx, func_800C59C0, {q.q});
        } else if (type == triangles_type && (q.word(q_mask) & mask_sphere_triangle) != 0) {
            q.set_word(q_triangles, b.element(slot));
            call_args(rdram, ctx, func_800C51C0, {q.q});
        }
    }
}

// Part filter: a1[p] = the bits of A's spheres whose bounds overlap B's part box p; v0 = 1 when
// any bit was set (at the first one with the stop flag a2).
void func_800C6200_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const std::uint32_t out = arg(ctx, 1);
    const bool stop_at_first = arg(ctx, 2) != 0;
    const std::uint32_t element = q.word(q_a_spheres);
    const Model a = q.a(), b = q.b();
    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t centre = frame.at(0x10), min = frame.at(0x20), max = frame.at(0x30), smin = frame.at(0x40),
                        smax = frame.at(0x50);
    const std::int32_t n = entry_count(rdram, element);
    const float scale = q.real(q_scale);
    auto sphere_box = [&](std::int32_t k, std::uint32_t to_min, std::uint32_t to_max, bool grow) {
        const std::uint32_t e = sphere_entry(rdram, element, static_cast<std::uint32_t>(k));
        transform_point(rdram, ctx, centre, q.at(q_a_to_b_now), a.entry_point(e, sphere_centre));
        const std::uint32_t r = bits_of(quarn::load_f32(rdram, e + sphere_radius) / scale);
        if (grow) {
            call_args(rdram, ctx, func_8006EA68, {to_min, to_max, centre, r, to_min, to_max});
        } else {
            call_args(rdram, ctx, func_8006EA14, {to_min, to_max, centre, r});
        }
    };
    for (std::int32_t k = 0; k < n; ++k) sphere_box(k, min, max, k != 0);
    const auto parts = b.word(model_part_count);
    bool any = false;
    for (std::uint32_t p = 0; p < parts && p < filter_parts; ++p) {
        quarn::store_u32(rdram, out + 4 * p, 0);
        const std::uint32_t pmin = b.word(model_part_boxes) + part_box_size * p, pmax = pmin + 12;
        if (n == 0 || call_args(rdram, ctx, func_8006EC60, {max, min, pmax, pmin}) == 0) continue;
        for (std::int32_t k = 0; k < n; ++k) {
            sphere_box(k, smin, smax, false);
            if (call_args(rdram, ctx, func_8006EC60, {smax, smin, pmax, pmin}) == 0) continue;
            quarn::store_u32(rdram, out + 4 * p,
                             quarn::load_u32(rdram, out + 4 * p) | (1u << (static_cast<std::uint32_t>(k) % 32)));
            any = true;
            if (stop_at_first) return set_result(ctx, 1);
        }
    }
    set_result(ctx, any ? 1 : 0);
}

// A's sphere element against B's triangle element: the face and all three edges of every
// triangle, for the candidate spheres.
void func_800C51C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const std::int32_t n = entry_count(rdram, q.word(q_a_spheres));
    const std::int32_t triangles = entry_count(rdram, q.word(q_triangles));
    for (std::int32_t i = 0; i < n; ++i) {
        if (!candidate(q.word(q_candidates), static_cast<std::uint32_t>(i))) continue;
        sphere_setup(rdram, ctx, q, static_cast<std::uint32_t>(i));
        for (std::int32_t t = 0; t < triangles; ++t) {
            q.set_word(q_triangle, static_cast<std::uint32_t>(t));
            face(rdram, ctx, q);
            edges(rdram, ctx, q);
        }
    }
}

// A's sphere element against B's sphere element, every pair.
void func_800C59C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const std::int32_t n = entry_count(rdram, q.word(q_a_spheres));
    const std::int32_t m = entry_count(rdram, q.word(q_b_spheres));
    for (std::int32_t i = 0; i < n; ++i) {
        sphere_setup(rdram, ctx, q, static_cast<std::uint32_t>(i));
        for (std::int32_t j = 0; j < m; ++j) sphere_pair(rdram, ctx, q, static_cast<std::uint32_t>(j));
    }
}

// A's sphere element against B through B's octree: each element entry of B once per sphere.
void func_800C5B2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const Model b = q.b();
    const std::uint32_t octree = q.word(q_octree);
    const std::int32_t n = entry_count(rdram, q.word(q_a_spheres));
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t min = frame.at(0x20), max = frame.at(0x30);
    for (std::int32_t i = 0; i < n; ++i) {
        sphere_setup(rdram, ctx, q, static_cast<std::uint32_t>(i));
        call_args(rdram, ctx, func_8006EA14, {min, max, q.at(q_centre), q.word(q_radius)});
        call_args(rdram, ctx, func_8006E544, {octree, min, max, q.at(q_leaves), q.at(q_leaf_count)});
        const LeafPath path{q.at(q_leaves), 0, q.at(q_leaf_count)};
        visit_pairs_once(rdram, octree, path, [&](std::uint32_t slot, std::uint32_t item) {
            q.set_word(q_b_slot, slot);
            const std::uint32_t type = b.type(slot);
            if (type == spheres_type && (q.word(q_mask) & mask_sphere_sphere) != 0) {
                q.set_word(q_b_spheres, b.element(slot));
                sphere_pair(rdram, ctx, q, item);
            } else if (type == triangles_type && (q.word(q_mask) & mask_sphere_triangle) != 0) {
                q.set_word(q_triangle, item);
                q.set_word(q_triangles, b.element(slot));
                if (face(rdram, ctx, q) == 0 && (q.word(q_mask) & mask_octree_edges) != 0) edges(rdram, ctx, q);
            }
            return PairOutcome::go_on;
        });
    }
}

// The enclosing sphere of the step: holds the sphere at both steps; active when the sphere moved.
void func_800C48B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    const Vec3 c = q.vec(q_centre), d = q.vec(q_back);
    const float r = q.real(q_radius);
    q.set_vec(q_centre_swap, c);
    q.set_real(q_radius_swap, r);
    const float len2 = dot(d, d);
    if (len2 >= 0.001f) {
        const float len = game_sqrt(rdram, ctx, len2);
        const float big = (2.0f * r + len) * 0.5f;
        const float s = (big - r) / len;
        q.set_vec(q_centre, c + s * d);
        q.set_real(q_radius, big);
        quarn::store_u8(rdram, q.at(q_enclosing), 1);
    } else {
        quarn::store_u8(rdram, q.at(q_enclosing), 0);
    }
}

namespace {
void swap_spheres(const Query& q) {
    const Vec3 c = q.vec(q_centre);
    const float r = q.real(q_radius);
    q.set_vec(q_centre, q.vec(q_centre_swap));
    q.set_real(q_radius, q.real(q_radius_swap));
    q.set_vec(q_centre_swap, c);
    q.set_real(q_radius_swap, r);
}
} // namespace

// Back to the real sphere.
void func_800C49D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    if (quarn::load_u8(rdram, q.at(q_enclosing)) == 0) return;
    swap_spheres(q);
    quarn::store_u8(rdram, q.at(q_enclosing), 0);
}

// Back to the enclosing sphere.
void func_800C4A40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Query q{rdram, arg(ctx, 0)};
    if (quarn::load_u8(rdram, q.at(q_enclosing)) != 0) return;
    swap_spheres(q);
    quarn::store_u8(rdram, q.at(q_enclosing), 1);
}

// Bounding pre-test: sphere a0 through record a1 against sphere or box a2 through record a3; the
// fifth argument says a2 is only translated, the seventh that it is a box. A missing record is
// reported and gives 0.
void func_800C4190_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t s1 = arg(ctx, 0), t1 = arg(ctx, 1), s2 = arg(ctx, 2), t2 = arg(ctx, 3);
    const bool translated = static_cast<std::uint8_t>(stack_arg(rdram, ctx, 4)) != 0;
    const bool box = static_cast<std::uint8_t>(stack_arg(rdram, ctx, 6)) != 0;
    if (s1 == 0 || s2 == 0) {
        call_args(rdram, ctx, func_80004700, {report_file, report_function, s1 == 0 ? 235u : 245u});
        return set_result(ctx, 0);
    }
    StackFrame frame(rdram, ctx, 0x60);
    const std::uint32_t c1 = frame.at(0x10), c2 = frame.at(0x20), min = frame.at(0x30), max = frame.at(0x40),
                        bmin = frame.at(0x50);
    transform_point(rdram, ctx, c1, t1, s1);
    const float ra = quarn::load_f32(rdram, s1 + 0xC) * largest_scale(rdram, ctx, t1);
    const Vec3 shift = load_vec3(rdram, t2 + quarniled::transform::translation);
    if (box) {
        call_args(rdram, ctx, func_8006EA14, {min, max, c1, bits_of(ra)});
        store_vec3(rdram, bmin, load_vec3(rdram, s2) + shift);
        store_vec3(rdram, c2, load_vec3(rdram, s2 + 0xC) + shift);
        return set_result(ctx, call_args(rdram, ctx, func_8006EC60, {max, min, c2, bmin}) != 0 ? 1 : 0);
    }
    float rb = quarn::load_f32(rdram, s2 + 0xC);
    if (translated) {
        store_vec3(rdram, c2, load_vec3(rdram, s2) + shift);
    } else {
        transform_point(rdram, ctx, c2, t2, s2);
        rb *= largest_scale(rdram, ctx, t2);
    }
    const Vec3 d = load_vec3(rdram, c1) - load_vec3(rdram, c2);
    const float reach = ra + rb;
    set_result(ctx, dot(d, d) <= reach * reach ? 1 : 0);
}
