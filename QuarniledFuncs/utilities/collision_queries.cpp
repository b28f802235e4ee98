// Queries against collision models: the segment query that lists the nearest hits, the yes-or-no
// segment and point tests, and the contact test of two placed models. With an octree the segment
// queries test only the items of the leaves on the segment's path, each once per query.

#include "collision.h"
#include "transform.h"
#include "quarniled/globals.h"

using namespace quarniled::collision;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t inside_direction = 0x800CC0FCu;
constexpr std::uint32_t box_edges = 0x800C8908u; // twelve (corner, corner) word pairs
// A primitive whose surface record carries one of these flags is not solid.
constexpr std::uint32_t not_solid_flags = 0x4000 | 0x8000;

constexpr std::uint32_t hit_size = 32;
constexpr std::uint32_t hit_point = 0x00, hit_distance = 0x0C, hit_element = 0x10, hit_item = 0x14;

std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// Whether the surface mask lets a triangle element take part in the segment query.
bool mask_admits(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t element) {
    const std::uint32_t mask = quarn::load_u32(rdram, surface_mask);
    if (mask == 0) return true;
    const std::uint32_t material = quarn::load_u32(rdram, element + element_material);
    if (material == 0) return false;
    const std::uint32_t record = surface_record(rdram, ctx, material);
    if (record == 0xFFFFFFFFu) return false;
    return (surface_flags(rdram, ctx, record) & mask) != 0;
}

// Whether a primitive of this material is solid for the yes-or-no segment test. A material of 0
// has no surface record to read: such a primitive counts as solid.
bool solid(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t material) {
    if (material == 0) return true;
    const std::uint32_t record = surface_record(rdram, ctx, material);
    if (record == 0xFFFFFFFFu) return true;
    return (surface_flags(rdram, ctx, record) & not_solid_flags) == 0;
}

// ---- the listing segment query ----

struct SegmentQuery {
    std::uint8_t* rdram;
    CpuContext* ctx;
    Model model;
    std::uint32_t s, end, d;
    std::uint32_t capacity, count, list;
    std::uint32_t t, point, normal; // the tests' outputs, in the query's frame

    // Tests item `item` of slot `slot` and lists a hit.
    void test(std::uint32_t slot, std::uint32_t item) {
        const std::uint32_t type = model.type(slot);
        std::uint32_t hit = 0;
        if (type == spheres_type) {
            const std::uint32_t e = model.entry(slot, item, sphere_size);
            hit = call_args(rdram, ctx, func_8006A944,
                            {s, d, model.entry_point(e, sphere_centre), quarn::load_u32(rdram, e + sphere_radius), t,
                             point, normal});
        } else if (type == boxes_type) {
            const std::uint32_t e = model.entry(slot, item, box_size);
            hit =
                call_args(rdram, ctx, func_800685BC,
                          {s, end, d, model.entry_point(e, box_min), model.entry_point(e, box_max), t, point, normal});
        } else if (type == triangles_type) {
            if (!mask_admits(rdram, ctx, model.element(slot))) return;
            hit = test_triangle(slot, item);
        }
        if (hit != 0) add(slot, item);
    }
    std::uint32_t test_triangle(std::uint32_t slot, std::uint32_t item) {
        const Triangle tri = triangle(model, slot, item);
        return call_args(rdram, ctx, func_800699B8,
                         {s, d, tri.v0, tri.v1, tri.v2, tri.n, bits_of(tri.plane_d), t, point});
    }
    void add(std::uint32_t slot, std::uint32_t item) {
        call_args(rdram, ctx, func_8006B8C0, {capacity, count, list, s, 0, point, slot, item});
    }
};

// ---- the yes-or-no segment test ----

struct SegmentTouch {
    std::uint8_t* rdram;
    CpuContext* ctx;
    Model model;
    std::uint32_t s, d;

    bool sphere(std::uint32_t slot, std::uint32_t item) {
        const std::uint32_t e = model.entry(slot, item, sphere_size);
        if (!solid(rdram, ctx, quarn::load_u32(rdram, e + sphere_material))) return false;
        return call_args(rdram, ctx, func_8006AC18,
                         {s, d, model.entry_point(e, sphere_centre), quarn::load_u32(rdram, e + sphere_radius)}) != 0;
    }
    bool box(std::uint32_t slot, std::uint32_t item) {
        const std::uint32_t e = model.entry(slot, item, box_size);
        if (!solid(rdram, ctx, quarn::load_u32(rdram, e + box_material))) return false;
        return call_args(rdram, ctx, func_80068C7C,
                         {s, d, model.entry_point(e, box_min), model.entry_point(e, box_max), 0}) != 0;
    }
    // The element's solidity is the caller's to check (once per element without an octree).
    bool triangle_front(std::uint32_t slot, std::uint32_t item) {
        const Triangle tri = triangle(model, slot, item);
        return call_args(rdram, ctx, func_80069D80, {s, d, tri.v0, tri.v1, tri.v2, tri.n, bits_of(tri.plane_d)}) != 0;
    }
    bool element_solid(std::uint32_t slot) {
        return solid(rdram, ctx, quarn::load_u32(rdram, model.element(slot) + element_material));
    }
};

// ---- contact of two placed models ----

void transform_point(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t out, std::uint32_t record, std::uint32_t p) {
    set_arg(ctx, 0, out);
    set_arg(ctx, 1, record);
    set_arg(ctx, 2, p);
    func_800855E8(rdram, ctx);
}
float largest_scale(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record) {
    set_arg(ctx, 0, record);
    func_80087D68(rdram, ctx);
    return quarn::fpr_f32(ctx, 0);
}
void invert(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t source) {
    set_arg(ctx, 0, dest);
    set_arg(ctx, 1, source);
    func_80085B84(rdram, ctx);
}
void compose(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t a, std::uint32_t b) {
    set_arg(ctx, 0, dest);
    set_arg(ctx, 1, a);
    set_arg(ctx, 2, b);
    func_80086144(rdram, ctx);
}

struct Contact {
    std::uint8_t* rdram;
    CpuContext* ctx;
    Model a, b;
    std::uint32_t ta, tb;
    float fa, fb;
    // Frame memory: three records, the corners in both frames, one point.
    std::uint32_t inverse_b, a_to_b, b_to_a, corners, moved, centre, centre_b;
    std::uint32_t material_a = 0, material_b = 0;

    // T_AB takes A's coordinates into B's; T_BA the other way.
    void a_to_b_record() {
        invert(rdram, ctx, inverse_b, tb);
        compose(rdram, ctx, a_to_b, inverse_b, ta);
    }

    // Whether an edge of the box min..max, its corners taken through `record`, meets the box
    // other_min..other_max (an edge starting inside it does).
    bool box_edges_meet(std::uint32_t min, std::uint32_t max, std::uint32_t record, std::uint32_t other_min,
                        std::uint32_t other_max) {
        set_arg(ctx, 0, corners);
        set_arg(ctx, 1, min);
        set_arg(ctx, 2, max);
        func_8006E850(rdram, ctx);
        for (std::uint32_t k = 0; k < 8; ++k) transform_point(rdram, ctx, moved + 12 * k, record, corners + 12 * k);
        for (std::uint32_t e = 0; e < 12; ++e) {
            const std::uint32_t from = moved + 12 * quarn::load_u32(rdram, box_edges + 8 * e);
            const std::uint32_t to = moved + 12 * quarn::load_u32(rdram, box_edges + 8 * e + 4);
            // The edge's vector goes where the untransformed corners were: they are not needed again.
            store_vec3(rdram, corners, load_vec3(rdram, to) - load_vec3(rdram, from));
            if (call_args(rdram, ctx, func_80068C7C, {from, corners, other_min, other_max, 0}) != 0) return true;
        }
        return false;
    }

    bool box_of_a(std::uint32_t a_entry) {
        const std::uint32_t a_min = a.entry_point(a_entry, box_min), a_max = a.entry_point(a_entry, box_max);
        for (std::int32_t v = 0; v < b.slot_count(); ++v) {
            const auto slot = static_cast<std::uint32_t>(v);
            const std::uint32_t type = b.type(slot);
            for (std::int32_t j = 0; j < (type == boxes_type || type == spheres_type ? b.count(slot) : 0); ++j) {
                const auto item = static_cast<std::uint32_t>(j);
                if (type == boxes_type) {
                    const std::uint32_t e = b.entry(slot, item, box_size);
                    const std::uint32_t b_min = b.entry_point(e, box_min), b_max = b.entry_point(e, box_max);
                    if (box_edges_meet(b_min, b_max, b_to_a, a_min, a_max) ||
                        box_edges_meet(a_min, a_max, a_to_b, b_min, b_max)) {
                        return found(quarn::load_u32(rdram, a_entry + box_material),
                                     quarn::load_u32(rdram, e + box_material));
                    }
                } else {
                    const std::uint32_t e = b.entry(slot, item, sphere_size);
                    transform_point(rdram, ctx, centre, b_to_a, b.entry_point(e, sphere_centre));
                    const float r = quarn::load_f32(rdram, e + sphere_radius) * fb / fa;
                    if (call_args(rdram, ctx, func_80067CC0, {centre, bits_of(r), a_min, a_max}) != 0) {
                        return found(quarn::load_u32(rdram, a_entry + box_material),
                                     quarn::load_u32(rdram, e + sphere_material));
                    }
                }
            }
        }
        return false;
    }

    bool sphere_of_a(std::uint32_t a_entry) {
        const std::uint32_t a_centre = a.entry_point(a_entry, sphere_centre);
        const float a_radius = quarn::load_f32(rdram, a_entry + sphere_radius);
        const std::uint32_t a_material = quarn::load_u32(rdram, a_entry + sphere_material);
        transform_point(rdram, ctx, centre, ta, a_centre);
        for (std::int32_t v = 0; v < b.slot_count(); ++v) {
            const auto slot = static_cast<std::uint32_t>(v);
            const std::uint32_t type = b.type(slot);
            if (type == boxes_type) {
                a_to_b_record();
                transform_point(rdram, ctx, centre_b, a_to_b, a_centre);
                const float r = a_radius * fa / fb;
                for (std::int32_t j = 0; j < b.count(slot); ++j) {
                    const std::uint32_t e = b.entry(slot, static_cast<std::uint32_t>(j), box_size);
                    if (call_args(rdram, ctx, func_80067CC0,
                                  {centre_b, bits_of(r), b.entry_point(e, box_min), b.entry_point(e, box_max)}) != 0) {
                        return found(a_material, quarn::load_u32(rdram, e + box_material));
                    }
                }
            } else if (type == spheres_type) {
                for (std::int32_t j = 0; j < b.count(slot); ++j) {
                    const std::uint32_t e = b.entry(slot, static_cast<std::uint32_t>(j), sphere_size);
                    transform_point(rdram, ctx, centre_b, tb, b.entry_point(e, sphere_centre));
                    set_arg(ctx, 0, centre);
                    set_float_arg(ctx, 1, a_radius * fa);
                    set_arg(ctx, 2, centre_b);
                    set_float_arg(ctx, 3, quarn::load_f32(rdram, e + sphere_radius) * fb);
                    func_80067DAC(rdram, ctx);
                    if (result(ctx) != 0) return found(a_material, quarn::load_u32(rdram, e + sphere_material));
                }
            }
        }
        return false;
    }

    bool found(std::uint32_t ma, std::uint32_t mb) {
        material_a = ma;
        material_b = mb;
        return true;
    }
};

} // namespace

// Segment query: a0 = start s, a1 = end, a2 = d (end − s), a3 = model, then on the stack the list's
// capacity, the address of its count and the address of its HitRecord array. The hits on spheres,
// boxes and admitted triangles go in nearest first; v0 = 1 when one was listed.
void func_8006BA3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t capacity = stack_arg(rdram, ctx, 4), count = stack_arg(rdram, ctx, 5),
                        list = stack_arg(rdram, ctx, 6);
    StackFrame frame(rdram, ctx, 0x40 + leaf_path_bytes);
    SegmentQuery q{rdram,
                   ctx,
                   Model{rdram, arg(ctx, 3)},
                   arg(ctx, 0),
                   arg(ctx, 1),
                   arg(ctx, 2),
                   capacity,
                   count,
                   list,
                   frame.at(0x10),
                   frame.at(0x14),
                   frame.at(0x20)};
    quarn::store_u32(rdram, q.count, 0);

    const std::uint32_t octree = q.model.octree();
    if (octree != 0) {
        const LeafPath path = collect_leaves(rdram, ctx, frame, 0x40, octree, q.s, q.d);
        visit_pairs_once(rdram, octree, path, [&](std::uint32_t slot, std::uint32_t item) {
            q.test(slot, item);
            return PairOutcome::go_on;
        });
    } else {
        for (std::int32_t v = 0; v < q.model.slot_count(); ++v) {
            const auto slot = static_cast<std::uint32_t>(v);
            const std::uint32_t type = q.model.type(slot);
            if (type != spheres_type && type != boxes_type && type != triangles_type) continue;
            // The surface mask is asked once per triangle element.
            if (type == triangles_type && !mask_admits(rdram, ctx, q.model.element(slot))) continue;
            for (std::int32_t j = 0; j < q.model.count(slot); ++j) {
                const auto item = static_cast<std::uint32_t>(j);
                if (type == triangles_type) {
                    if (q.test_triangle(slot, item) != 0) q.add(slot, item);
                } else {
                    q.test(slot, item);
                }
            }
        }
    }
    set_result(ctx, static_cast<std::int32_t>(quarn::load_u32(rdram, q.count)) > 0 ? 1 : 0);
}

// Sorted insertion of a hit: a0 = capacity, a1 = address of the count, a2 = HitRecord array, a3 =
// reference point, then the skip flag (low byte), the hit point's address, the element and the
// item. Ties keep the older hit first; a full list keeps its nearest hits.
void func_8006B8C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    if ((stack_arg(rdram, ctx, 4) & 0xFF) != 0) return;
    const auto capacity = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t count_word = arg(ctx, 1), list = arg(ctx, 2);
    const std::uint32_t point = stack_arg(rdram, ctx, 5);
    const Vec3 offset = load_vec3(rdram, point) - load_vec3(rdram, arg(ctx, 3));
    const float dist = game_sqrt(rdram, ctx, dot(offset, offset));

    const auto count = static_cast<std::int32_t>(quarn::load_u32(rdram, count_word));
    auto entry = [&](std::int32_t i) { return list + hit_size * static_cast<std::uint32_t>(i); };
    std::int32_t i = count;
    if (count > 0 && dist < quarn::load_f32(rdram, entry(count - 1) + hit_distance)) {
        for (; i > 0 && quarn::load_f32(rdram, entry(i - 1) + hit_distance) > dist; --i) {
            if (i < capacity) quarniled::transform::copy_words(rdram, entry(i), entry(i - 1), hit_size / 4);
        }
    }
    if (i >= capacity) return;
    copy_vec3(rdram, entry(i) + hit_point, point);
    quarn::store_f32(rdram, entry(i) + hit_distance, dist);
    quarn::store_u32(rdram, entry(i) + hit_element, stack_arg(rdram, ctx, 6));
    quarn::store_u32(rdram, entry(i) + hit_item, stack_arg(rdram, ctx, 7));
    if (count != capacity) quarn::store_u32(rdram, count_word, static_cast<std::uint32_t>(count + 1));
}

// Leaf collector: a0 = octree (0 allowed), a1 = s, a2 = d, a3 = leaf array, fifth = parameter
// array, sixth = count word. Starts the segment walk at the root with the walk's words cleared.
void func_8006E800_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = stack_arg(rdram, ctx, 5);
    const std::uint32_t root = start_walk(rdram, arg(ctx, 0), count);
    if (root == 0) return;
    call_args(rdram, ctx, func_8006E618,
              {root, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), stack_arg(rdram, ctx, 4), count});
}

// Whether the segment s (a0) + t·d (a1) touches a solid sphere, box or triangle front of model a2.
void func_8006C228_body(std::uint8_t* rdram, CpuContext* ctx) {
    SegmentTouch q{rdram, ctx, Model{rdram, arg(ctx, 2)}, arg(ctx, 0), arg(ctx, 1)};
    const std::uint32_t octree = q.model.octree();
    if (octree != 0) {
        StackFrame frame(rdram, ctx, 0x20 + leaf_path_bytes);
        const LeafPath path = collect_leaves(rdram, ctx, frame, 0x20, octree, q.s, q.d);
        const bool hit = visit_pairs_once(rdram, octree, path, [&](std::uint32_t slot, std::uint32_t item) {
            const std::uint32_t type = q.model.type(slot);
            bool touched = false;
            if (type == spheres_type) {
                touched = q.sphere(slot, item);
            } else if (type == boxes_type) {
                touched = q.box(slot, item);
            } else if (type == triangles_type) {
                touched = q.element_solid(slot) && q.triangle_front(slot, item);
            }
            return touched ? PairOutcome::stop : PairOutcome::go_on;
        });
        return set_result(ctx, hit ? 1 : 0);
    }
    for (std::int32_t v = 0; v < q.model.slot_count(); ++v) {
        const auto slot = static_cast<std::uint32_t>(v);
        const std::uint32_t type = q.model.type(slot);
        if (type == triangles_type && !q.element_solid(slot)) continue;
        if (type != spheres_type && type != boxes_type && type != triangles_type) continue;
        for (std::int32_t j = 0; j < q.model.count(slot); ++j) {
            const auto item = static_cast<std::uint32_t>(j);
            const bool touched = type == spheres_type ? q.sphere(slot, item)
                                 : type == boxes_type ? q.box(slot, item)
                                                      : q.triangle_front(slot, item);
            if (touched) return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}

// Whether point a0 lies inside model a1: within a sphere, box or cone element (bounds included),
// or behind an odd number of the fronts of one triangle element along the stored direction.
void func_8006C928_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0);
    const Model m{rdram, arg(ctx, 1)};
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t t = frame.at(0x10), point = frame.at(0x14);
    for (std::int32_t v = 0; v < m.slot_count(); ++v) {
        const auto slot = static_cast<std::uint32_t>(v);
        const std::uint32_t type = m.type(slot);
        if (type != spheres_type && type != boxes_type && type != cones_type && type != triangles_type) continue;
        std::uint32_t crossings = 0;
        for (std::int32_t j = 0; j < m.count(slot); ++j) {
            const auto item = static_cast<std::uint32_t>(j);
            if (type == spheres_type) {
                const std::uint32_t e = m.entry(slot, item, sphere_size);
                if (call_args(rdram, ctx, func_8006A720,
                              {p, m.entry_point(e, sphere_centre), quarn::load_u32(rdram, e + sphere_radius)}) != 0) {
                    return set_result(ctx, 1);
                }
            } else if (type == boxes_type) {
                const std::uint32_t e = m.entry(slot, item, box_size);
                if (call_args(rdram, ctx, func_80068000, {p, m.entry_point(e, box_min), m.entry_point(e, box_max)}) !=
                    0) {
                    return set_result(ctx, 1);
                }
            } else if (type == cones_type) {
                const std::uint32_t e = m.entry(slot, item, cone_size);
                if (call_args(rdram, ctx, func_8006B684,
                              {p, m.entry_point(e, cone_apex), m.entry_point(e, cone_base),
                               quarn::load_u32(rdram, e + cone_radius)}) != 0) {
                    return set_result(ctx, 1);
                }
            } else {
                const Triangle tri = triangle(m, slot, item);
                crossings += call_args(rdram, ctx, func_800699B8,
                                       {p, inside_direction, tri.v0, tri.v1, tri.v2, tri.n, bits_of(tri.plane_d), t,
                                        point}) != 0;
            }
        }
        if (crossings % 2 == 1) return set_result(ctx, 1);
    }
    set_result(ctx, 0);
}

// Contact of model a0 placed by record a1 with model a2 placed by record a3: the spheres and boxes
// of both. On the first contact the two primitives' material words go to the addresses of the
// fifth and sixth arguments and v0 = 1; otherwise v0 = 0 and the words keep their values.
void func_8006CC90_body(std::uint8_t* rdram, CpuContext* ctx) {
    namespace tr = quarniled::transform;
    const std::uint32_t out_a = stack_arg(rdram, ctx, 4), out_b = stack_arg(rdram, ctx, 5);
    StackFrame frame(rdram, ctx, 0x10 + 3 * 96 + 2 * 96 + 32);
    Contact c{rdram,
              ctx,
              Model{rdram, arg(ctx, 0)},
              Model{rdram, arg(ctx, 2)},
              arg(ctx, 1),
              arg(ctx, 3),
              0.0f,
              0.0f,
              frame.at(0x10),
              frame.at(0x10 + 96),
              frame.at(0x10 + 2 * 96),
              frame.at(0x10 + 3 * 96),
              frame.at(0x10 + 4 * 96),
              frame.at(0x10 + 5 * 96),
              frame.at(0x10 + 5 * 96 + 16)};
    static_assert(tr::record_size <= 96);
    c.fa = largest_scale(rdram, ctx, c.ta);
    c.fb = largest_scale(rdram, ctx, c.tb);

    bool contact = false;
    for (std::int32_t v = 0; v < c.a.slot_count() && !contact; ++v) {
        const auto slot = static_cast<std::uint32_t>(v);
        const std::uint32_t type = c.a.type(slot);
        if (type == boxes_type) {
            c.a_to_b_record();
            invert(rdram, ctx, c.b_to_a, c.a_to_b);
            for (std::int32_t j = 0; j < c.a.count(slot) && !contact; ++j) {
                contact = c.box_of_a(c.a.entry(slot, static_cast<std::uint32_t>(j), box_size));
            }
        } else if (type == spheres_type) {
            for (std::int32_t j = 0; j < c.a.count(slot) && !contact; ++j) {
                contact = c.sphere_of_a(c.a.entry(slot, static_cast<std::uint32_t>(j), sphere_size));
            }
        }
    }
    if (!contact) return set_result(ctx, 0);
    quarn::store_u32(rdram, out_a, c.material_a);
    quarn::store_u32(rdram, out_b, c.material_b);
    set_result(ctx, 1);
}

// The eight corners of box a1..a2 into a0 (12 bytes each): corner k takes x from the maximum when
// bit 4 of k is set, y when bit 2 is, z when bit 1 is.
void func_8006E850_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0);
    const Vec3 min = load_vec3(rdram, arg(ctx, 1)), max = load_vec3(rdram, arg(ctx, 2));
    for (std::uint32_t k = 0; k < 8; ++k) {
        store_vec3(rdram, out + 12 * k, {k & 4 ? max.x : min.x, k & 2 ? max.y : min.y, k & 1 ? max.z : min.z});
    }
}
