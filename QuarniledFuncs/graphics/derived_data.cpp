// Derived data of geometric objects: face and point normals, the points each triangle element
// uses, the edge list with a material per edge, per-point materials, part boxes, the merge of
// small objects into a scratch object, and the texture direction of a triangle.
//
// Point indices come from model data (cartridge and mods). Where an index or a count would
// address beyond what an array or a scratch list holds, the game stops through its fatal path
// before anything is written.

#include "geometric_object.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

using namespace quarniled::graphics;
using namespace quarniled::graphics::object;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;

namespace {

// What the used-point bit set and the edge walk's neighbour list hold.
constexpr std::uint32_t max_used_points = 1280, max_neighbours = 300;

std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call(rdram, ctx, func_8008AD94, size);
}

std::uint32_t corner(const std::uint8_t* rdram, std::uint32_t tri_element, std::uint32_t t, std::uint32_t k) {
    return quarn::load_u32(rdram, quarn::load_u32(rdram, tri_element + tri::corners) + 12 * t + 4 * k);
}

float length(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    return quarniled::geometry::game_sqrt(rdram, ctx, v.x * v.x + v.y * v.y + v.z * v.z);
}
Vec3 normalised(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v) {
    const float len = length(rdram, ctx, v);
    if (len == 0.0f) return v;
    const float inv = 1.0f / len;
    return {v.x * inv, v.y * inv, v.z * inv};
}
bool is_zero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Calls `visit(point index)` for every point the element in `slot` references, in the order of
// the part boxes; false when the element has no entries.
template <typename Visit>
bool for_each_referenced_point(const std::uint8_t* rdram, std::uint32_t obj, std::uint32_t slot, Visit&& visit) {
    const std::uint32_t e = element(rdram, obj, slot);
    auto each = [&](std::uint32_t array, std::uint32_t count, std::uint32_t stride,
                    std::initializer_list<std::uint32_t> words) {
        if (count == 0) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::uint32_t w : words) visit(quarn::load_u32(rdram, array + stride * i + w));
        }
        return true;
    };
    switch (slot_type(rdram, obj, slot)) {
    case kind_triangles:
        return each(quarn::load_u32(rdram, e + tri::corners), quarn::load_u32(rdram, e + tri::count), 12, {0, 4, 8});
    case kind_single_point: visit(quarn::load_u32(rdram, e + 0x10)); return true;
    case kind_points: return each(quarn::load_u32(rdram, e + 0x04), quarn::load_u32(rdram, e + 0x0C), 4, {0});
    case kind_lines: return each(quarn::load_u32(rdram, e + 0x04), quarn::load_u32(rdram, e + 0x10), 8, {0, 4});
    case kind_spheres: return each(quarn::load_u32(rdram, e), quarn::load_u32(rdram, e + 0x04), 12, {8});
    case kind_boxes: return each(quarn::load_u32(rdram, e), quarn::load_u32(rdram, e + 0x04), 12, {0, 4});
    case kind_capsules: return each(quarn::load_u32(rdram, e), quarn::load_u32(rdram, e + 0x04), 16, {0, 4});
    default: return false;
    }
}

// True when every point that the elements of the given kinds name is a point of the object.
bool points_named_exist(const std::uint8_t* rdram, std::uint32_t obj, std::initializer_list<std::uint32_t> kinds) {
    const std::uint32_t n = point_count(rdram, obj);
    bool valid = true;
    for (std::uint32_t s = 0; s < slot_count(rdram, obj); ++s) {
        const std::uint32_t type = slot_type(rdram, obj, s);
        if (std::find(kinds.begin(), kinds.end(), type) == kinds.end()) continue;
        for_each_referenced_point(rdram, obj, s, [&](std::uint32_t i) { valid = valid && i < n; });
    }
    return valid;
}

// The edge walk shared by the counting and the filling pass: for every point p, its higher
// neighbours by lines and triangle sides in slot, entry and corner order, each met first once.
// One pass over the elements gathers each point's candidates in that order, so the walk is
// linear in the elements rather than visiting every element once per point.
// False, before any edge of the point is reported, when a point has more higher neighbours than
// the scratch list holds.
template <typename Edge>
bool walk_edges(const std::uint8_t* rdram, std::uint32_t obj, Edge&& edge) {
    const std::uint32_t n = point_count(rdram, obj), slots = slot_count(rdram, obj);
    struct Candidate {
        std::uint32_t point, material;
    };
    std::vector<std::vector<Candidate>> candidates(n);
    auto offer = [&](std::uint32_t p, std::uint32_t c, std::uint32_t material) {
        if (p < n && c > p) candidates[p].push_back({c, material});
    };
    for (std::uint32_t s = 0; s < slots; ++s) {
        const std::uint32_t e = element(rdram, obj, s);
        const std::uint32_t type = slot_type(rdram, obj, s);
        if (type == kind_lines) {
            const std::uint32_t ends = quarn::load_u32(rdram, e + 0x04), materials = quarn::load_u32(rdram, e + 0x08);
            const std::uint32_t lines = quarn::load_u32(rdram, e + 0x10);
            for (std::uint32_t i = 0; i < lines; ++i) {
                const std::uint32_t e0 = quarn::load_u32(rdram, ends + 8 * i),
                                    e1 = quarn::load_u32(rdram, ends + 8 * i + 4);
                const std::uint32_t material = quarn::load_u32(rdram, materials + 4 * i);
                // Met from its lower end only.
                if (e0 < e1) offer(e0, e1, material);
                if (e1 < e0) offer(e1, e0, material);
            }
        } else if (type == kind_triangles) {
            const std::uint32_t material = quarn::load_u32(rdram, e + tri::material);
            const std::uint32_t count = quarn::load_u32(rdram, e + tri::count);
            for (std::uint32_t t = 0; t < count; ++t) {
                const std::uint32_t c0 = corner(rdram, e, t, 0), c1 = corner(rdram, e, t, 1),
                                    c2 = corner(rdram, e, t, 2);
                // The walk of point p takes the first corner equal to p: from c0 the sides to c1
                // and c2, from c1 those to c2 and c0, from c2 those to c1 and c0.
                offer(c0, c1, material);
                offer(c0, c2, material);
                if (c1 != c0) {
                    offer(c1, c2, material);
                    offer(c1, c0, material);
                }
                if (c2 != c0 && c2 != c1) {
                    offer(c2, c1, material);
                    offer(c2, c0, material);
                }
            }
        }
    }
    std::vector<std::uint32_t> neighbours;
    neighbours.reserve(max_neighbours);
    for (std::uint32_t p = 0; p < n; ++p) {
        neighbours.clear();
        for (const Candidate& c : candidates[p]) {
            bool known = false;
            for (std::uint32_t k : neighbours) known = known || k == c.point;
            if (known) continue;
            if (neighbours.size() == max_neighbours) return false;
            neighbours.push_back(c.point);
            edge(p, c.point, c.material);
        }
    }
    return true;
}

} // namespace

// Finishes an object: normals, used-point lists, part boxes.
void func_8008C318_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    call(rdram, ctx, func_8008AF5C, obj);
    call(rdram, ctx, func_8008B498, obj);
    call(rdram, ctx, func_8008CC00, obj);
}

// After the points moved: normals (when the object has them), part boxes.
void func_8008C34C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    call(rdram, ctx, func_8008B470, obj);
    call(rdram, ctx, func_8008CC00, obj);
}

void func_8008B470_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    if (quarn::load_u32(rdram, obj + normals_array) != 0) call(rdram, ctx, func_8008AF5C, obj);
}

// a0 = out, a1..a3 = p0, p1, p2: out = (p1 - p0) x (p2 - p0).
void func_8008AEA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 p0 = load_vec3(rdram, arg(ctx, 1));
    const Vec3 u = load_vec3(rdram, arg(ctx, 2)) - p0, v = load_vec3(rdram, arg(ctx, 3)) - p0;
    store_vec3(rdram, arg(ctx, 0), {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x});
}

// Face normals, and point normals weighted by each triangle's area; a point no triangle
// touches faces +z.
void func_8008AF5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), n = point_count(rdram, obj);
    if (n == 0) return;
    // Every corner names a point before any normal is written.
    if (!points_named_exist(rdram, obj, {kind_triangles})) fatal_stop(rdram, ctx);
    if (quarn::load_u32(rdram, obj + normals_array) == 0) {
        quarn::store_u32(rdram, obj + normals_array, allocate(rdram, ctx, 12 * n));
    }
    const std::uint32_t normals = quarn::load_u32(rdram, obj + normals_array);
    for (std::uint32_t i = 0; i < n; ++i) store_vec3(rdram, normals + 12 * i, {0, 0, 0});
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t cross = frame.at(0x10);
    for (std::uint32_t s = 0; s < slot_count(rdram, obj); ++s) {
        if (slot_type(rdram, obj, s) != kind_triangles) continue;
        const std::uint32_t e = element(rdram, obj, s);
        const std::uint32_t faces = quarn::load_u32(rdram, e + tri::face_normals);
        for (std::uint32_t t = 0; t < quarn::load_u32(rdram, e + tri::count); ++t) {
            std::uint32_t c[3];
            for (std::uint32_t k = 0; k < 3; ++k) c[k] = corner(rdram, e, t, k);
            call(rdram, ctx, func_8008AEA0, cross, point_address(rdram, obj, c[0]), point_address(rdram, obj, c[1]),
                 point_address(rdram, obj, c[2]));
            const Vec3 face = load_vec3(rdram, cross);
            store_vec3(rdram, faces + 12 * t, face);
            if (is_zero(face)) continue;
            for (std::uint32_t k : c) store_vec3(rdram, normals + 12 * k, load_vec3(rdram, normals + 12 * k) + face);
            store_vec3(rdram, faces + 12 * t, normalised(rdram, ctx, face));
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec3 v = load_vec3(rdram, normals + 12 * i);
        store_vec3(rdram, normals + 12 * i, is_zero(v) ? Vec3{0, 0, 1.0f} : normalised(rdram, ctx, v));
    }
}

// The points each triangle element uses, ascending; none for a single-slot object, and no list
// (null) when an element uses every point.
void func_8008B498_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), n = point_count(rdram, obj), slots = slot_count(rdram, obj);
    if (slots == 1) return;
    for (std::uint32_t s = 0; s < slots; ++s) {
        if (slot_type(rdram, obj, s) != kind_triangles) continue;
        if (n > max_used_points || !points_named_exist(rdram, obj, {kind_triangles})) fatal_stop(rdram, ctx);
        const std::uint32_t e = element(rdram, obj, s);
        std::vector<bool> used(n, false);
        for (std::uint32_t t = 0; t < quarn::load_u32(rdram, e + tri::count); ++t) {
            for (std::uint32_t k = 0; k < 3; ++k) used[corner(rdram, e, t, k)] = true;
        }
        std::uint32_t count = 0;
        for (bool b : used) count += b ? 1 : 0;
        quarn::store_u32(rdram, e + tri::used_count, count);
        if (count == n) continue;
        const std::uint32_t list = allocate(rdram, ctx, 4 * count);
        quarn::store_u32(rdram, e + tri::used_points, list);
        std::uint32_t at = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (used[i]) quarn::store_u32(rdram, list + 4 * at++, i);
        }
    }
}

// a0 = word array, a1 = address of its count, a2 = value: appends a2 unless present; v0 = 1
// when appended.
void func_8008BA44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t array = arg(ctx, 0), count_word = arg(ctx, 1), value = arg(ctx, 2);
    const std::uint32_t count = quarn::load_u32(rdram, count_word);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (quarn::load_u32(rdram, array + 4 * i) == value) return set_result(ctx, 0);
    }
    quarn::store_u32(rdram, array + 4 * count, value);
    quarn::store_u32(rdram, count_word, count + 1);
    set_result(ctx, 1);
}

// Counts the edges and allocates their tables, once.
void func_8008BAA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    if (quarn::load_u32(rdram, obj + edge_pairs_array) != 0) return;
    std::uint32_t count = 0;
    if (!walk_edges(rdram, obj, [&](std::uint32_t, std::uint32_t, std::uint32_t) { ++count; })) fatal_stop(rdram, ctx);
    quarn::store_u32(rdram, obj + edge_pairs_array, allocate(rdram, ctx, 8 * count));
    quarn::store_u32(rdram, obj + edge_materials_array, allocate(rdram, ctx, 4 * count));
    quarn::store_u32(rdram, obj + edge_count_word, count);
}

// Fills the edge tables: (lower, higher) pairs and the material of each edge's first meeting.
// Never more entries than the tables were counted for.
void func_8008BCF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    const std::uint32_t pairs = quarn::load_u32(rdram, obj + edge_pairs_array);
    const std::uint32_t materials = quarn::load_u32(rdram, obj + edge_materials_array);
    const std::uint32_t capacity = quarn::load_u32(rdram, obj + edge_count_word);
    if (pairs == 0 || materials == 0) return;
    if (!walk_edges(rdram, obj, [](std::uint32_t, std::uint32_t, std::uint32_t) {})) fatal_stop(rdram, ctx);
    std::uint32_t at = 0;
    walk_edges(rdram, obj, [&](std::uint32_t p, std::uint32_t c, std::uint32_t material) {
        if (at >= capacity) return;
        quarn::store_u32(rdram, pairs + 8 * at, p);
        quarn::store_u32(rdram, pairs + 8 * at + 4, c);
        quarn::store_u32(rdram, materials + 4 * at, material);
        ++at;
    });
}

// The per-point material table, when missing.
void func_8008C03C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    if (quarn::load_u32(rdram, obj + point_materials_array) != 0) return;
    quarn::store_u32(rdram, obj + point_materials_array, allocate(rdram, ctx, 4 * point_count(rdram, obj)));
}

// Every point takes the material of the elements that name it; later slots win.
void func_8008C078_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0);
    const std::uint32_t table = quarn::load_u32(rdram, obj + point_materials_array);
    if (table != 0 &&
        !points_named_exist(rdram, obj, {kind_triangles, kind_points, kind_lines, kind_spheres, kind_boxes})) {
        fatal_stop(rdram, ctx);
    }
    auto give = [&](std::uint32_t point, std::uint32_t material) {
        if (table != 0) quarn::store_u32(rdram, table + 4 * point, material);
    };
    for (std::uint32_t s = 0; s < slot_count(rdram, obj); ++s) {
        const std::uint32_t e = element(rdram, obj, s);
        switch (slot_type(rdram, obj, s)) {
        case kind_triangles: {
            const std::uint32_t material = quarn::load_u32(rdram, e + tri::material);
            for (std::uint32_t t = 0; t < quarn::load_u32(rdram, e + tri::count); ++t) {
                for (std::uint32_t k = 0; k < 3; ++k) give(corner(rdram, e, t, k), material);
            }
            break;
        }
        case kind_points: {
            const std::uint32_t indices = quarn::load_u32(rdram, e + 0x04), material = quarn::load_u32(rdram, e + 0x08);
            for (std::uint32_t i = 0; i < quarn::load_u32(rdram, e + 0x0C); ++i)
                give(quarn::load_u32(rdram, indices + 4 * i), material);
            break;
        }
        case kind_lines: {
            const std::uint32_t ends = quarn::load_u32(rdram, e + 0x04), materials = quarn::load_u32(rdram, e + 0x08);
            for (std::uint32_t i = 0; i < quarn::load_u32(rdram, e + 0x10); ++i) {
                const std::uint32_t material = quarn::load_u32(rdram, materials + 4 * i);
                give(quarn::load_u32(rdram, ends + 8 * i), material);
                give(quarn::load_u32(rdram, ends + 8 * i + 4), material);
            }
            break;
        }
        case kind_spheres: {
            const std::uint32_t entries = quarn::load_u32(rdram, e);
            for (std::uint32_t i = 0; i < quarn::load_u32(rdram, e + 0x04); ++i) {
                give(quarn::load_u32(rdram, entries + 12 * i + 8), quarn::load_u32(rdram, entries + 12 * i + 4));
            }
            break;
        }
        case kind_boxes: {
            const std::uint32_t entries = quarn::load_u32(rdram, e);
            for (std::uint32_t i = 0; i < quarn::load_u32(rdram, e + 0x04); ++i) {
                const std::uint32_t material = quarn::load_u32(rdram, entries + 12 * i + 8);
                give(quarn::load_u32(rdram, entries + 12 * i), material);
                give(quarn::load_u32(rdram, entries + 12 * i + 4), material);
            }
            break;
        }
        default: break;
        }
    }
}

// Part boxes: created when missing, then each part's box from the points its elements name.
void func_8008CC00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), parts = quarn::load_u32(rdram, obj + part_count_word);
    if (parts == 0) return;
    if (quarn::load_u32(rdram, obj + part_boxes_array) == 0) call(rdram, ctx, func_8008CB60, obj, parts);
    for (std::uint32_t k = 0; k < parts; ++k) call(rdram, ctx, func_8008CEC0, obj, k);
}

// a0 = object, a1 = part count: stores the count and, when missing, boxes set to the game's
// initial minimum and maximum.
void func_8008CB60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), parts = arg(ctx, 1);
    quarn::store_u32(rdram, obj + part_count_word, parts);
    if (parts == 0 || quarn::load_u32(rdram, obj + part_boxes_array) != 0) return;
    const std::uint32_t boxes = allocate(rdram, ctx, 24 * parts);
    quarn::store_u32(rdram, obj + part_boxes_array, boxes);
    if (boxes == 0) return;
    const std::uint32_t low = quarn::load_u32(rdram, 0x800CC6F0), high = quarn::load_u32(rdram, 0x800CC6F4);
    for (std::uint32_t k = 0; k < parts; ++k) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            quarn::store_u32(rdram, boxes + 24 * k + 4 * c, low);
            quarn::store_u32(rdram, boxes + 24 * k + 12 + 4 * c, high);
        }
    }
}

// a0 = object, a1 = part number: v0 = its box, 0 when the number is not below the count.
void func_8008CC74_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), k = arg(ctx, 1);
    const std::uint32_t boxes = quarn::load_u32(rdram, obj + part_boxes_array);
    set_result(ctx, k < quarn::load_u32(rdram, obj + part_count_word) && boxes != 0 ? boxes + 24 * k : 0);
}

// a0 = minimum, a1 = maximum, a2 = point: the box grows to take the point.
void func_8008CE10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t min = arg(ctx, 0), max = arg(ctx, 1), p = arg(ctx, 2);
    for (std::uint32_t c = 0; c < 12; c += 4) {
        const float v = quarn::load_f32(rdram, p + c);
        if (v < quarn::load_f32(rdram, min + c)) {
            quarn::store_f32(rdram, min + c, v);
        } else if (v > quarn::load_f32(rdram, max + c)) {
            quarn::store_f32(rdram, max + c, v);
        }
    }
}

// a0 = object, a1 = part number: the box of the points its elements name; a part no element
// names keeps its box.
void func_8008CEC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), k = arg(ctx, 1);
    const std::uint32_t box = call(rdram, ctx, func_8008CC74, obj, k);
    if (box == 0) return;
    bool first = true;
    for (std::uint32_t s = 0; s < slot_count(rdram, obj); ++s) {
        if (call(rdram, ctx, func_8008CCA4, obj, s) != k) continue;
        for_each_referenced_point(rdram, obj, s, [&](std::uint32_t index) {
            const std::uint32_t p = point_address(rdram, obj, index);
            if (first) {
                quarniled::geometry::copy_vec3(rdram, box, p);
                quarniled::geometry::copy_vec3(rdram, box + 12, p);
                first = false;
            }
            call(rdram, ctx, func_8008CE10, box, box + 12, p);
        });
    }
}

// a0 = object, a1 = slot, a2 = triangle, a3 = out: its face normal, (0, 0, 0) for other kinds.
void func_8008C378_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), slot = arg(ctx, 1), t = arg(ctx, 2), out = arg(ctx, 3);
    if (slot_type(rdram, obj, slot) != kind_triangles) return store_vec3(rdram, out, {0, 0, 0});
    quarniled::geometry::copy_vec3(rdram, out,
                                   quarn::load_u32(rdram, element(rdram, obj, slot) + tri::face_normals) + 12 * t);
}

// Merge: a0 = destination whose slots 0..3 hold spheres, boxes, capsules and a point set;
// a1 = array of source objects, a2 = their number. Points, normals and those four kinds are
// appended with their point indices moved past the points already merged.
void func_8008C3F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = arg(ctx, 0), sources = arg(ctx, 1), count = arg(ctx, 2);
    const std::uint32_t spheres = element(rdram, dest, 0), boxes = element(rdram, dest, 1);
    const std::uint32_t capsules = element(rdram, dest, 2), points = element(rdram, dest, 3);
    for (std::uint32_t e : {spheres, boxes, capsules}) quarn::store_u32(rdram, e + 0x04, 0);
    quarn::store_u32(rdram, points + 0x0C, 0);
    std::uint32_t at_spheres = quarn::load_u32(rdram, spheres), at_boxes = quarn::load_u32(rdram, boxes);
    std::uint32_t at_capsules = quarn::load_u32(rdram, capsules);
    const std::uint32_t dest_materials = quarn::load_u32(rdram, dest + point_materials_array);
    std::uint32_t offset = 0;

    // Copies a source element's entries to *at, moving the index words by the offset.
    auto append = [&](std::uint32_t dest_element, std::uint32_t source_element, std::uint32_t& at, std::uint32_t size,
                      std::initializer_list<std::uint32_t> index_words) {
        const std::uint32_t n = quarn::load_u32(rdram, source_element + 0x04);
        call(rdram, ctx, func_8000C08C, at, quarn::load_u32(rdram, source_element), n * size);
        if (offset != 0) {
            for (std::uint32_t i = 0; i < n; ++i) {
                for (std::uint32_t w : index_words) {
                    quarn::store_u32(rdram, at + size * i + w, quarn::load_u32(rdram, at + size * i + w) + offset);
                }
            }
        }
        at += n * size;
        quarn::store_u32(rdram, dest_element + 0x04, quarn::load_u32(rdram, dest_element + 0x04) + n);
    };

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t src = quarn::load_u32(rdram, sources + 4 * i);
        const std::uint32_t ns = point_count(rdram, src);
        if (ns == 0) continue;
        call(rdram, ctx, func_8000C08C, point_address(rdram, dest, offset), quarn::load_u32(rdram, src + points_array),
             12 * ns);
        call(rdram, ctx, func_8000C08C, quarn::load_u32(rdram, dest + normals_array) + 12 * offset,
             quarn::load_u32(rdram, src + normals_array), 12 * ns);
        for (std::uint32_t s = 0; s < slot_count(rdram, src); ++s) {
            const std::uint32_t e = element(rdram, src, s);
            switch (slot_type(rdram, src, s)) {
            case kind_spheres: append(spheres, e, at_spheres, 12, {8}); break;
            case kind_boxes: append(boxes, e, at_boxes, 12, {0, 4}); break;
            case kind_capsules: append(capsules, e, at_capsules, 16, {0, 4}); break;
            case kind_points: {
                const std::uint32_t material = quarn::load_u32(rdram, e + 0x08);
                quarn::store_u32(rdram, points + 0x00, quarn::load_u32(rdram, e + 0x00));
                quarn::store_u32(rdram, points + 0x08, material);
                const std::uint32_t n = quarn::load_u32(rdram, e + 0x0C);
                const std::uint32_t indices = quarn::load_u32(rdram, points + 0x04);
                std::uint32_t have = quarn::load_u32(rdram, points + 0x0C);
                for (std::uint32_t j = 0; j < n; ++j, ++have) {
                    const std::uint32_t index =
                        quarn::load_u32(rdram, quarn::load_u32(rdram, e + 0x04) + 4 * j) + offset;
                    quarn::store_u32(rdram, indices + 4 * have, index);
                    if (dest_materials != 0) quarn::store_u32(rdram, dest_materials + 4 * index, material);
                }
                quarn::store_u32(rdram, points + 0x0C, have);
                break;
            }
            default: break;
            }
        }
        offset += ns;
    }
    quarn::store_u32(rdram, dest + point_count_word, offset);
}

// Texture direction: a0 = object, a1 = slot, a2 = triangle, a3 = out: the world direction in
// which the material's texture scroll (su, sv) moves across the triangle; (0, 0, 0) for other
// kinds and for texture coordinates on one line, where no direction exists.
void func_8008C7D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), slot = arg(ctx, 1), t = arg(ctx, 2), out = arg(ctx, 3);
    store_vec3(rdram, out, {0, 0, 0});
    if (slot_type(rdram, obj, slot) != kind_triangles) return;
    const std::uint32_t e = element(rdram, obj, slot);
    const std::uint32_t material = quarn::load_u32(rdram, quarn::load_u32(rdram, e + tri::material));
    const float su = quarn::load_f32(rdram, material + 0x10), sv = quarn::load_f32(rdram, material + 0x14);
    auto texcoord = [&](std::uint32_t k) {
        const std::uint32_t index =
            quarn::load_u32(rdram, quarn::load_u32(rdram, e + tri::texcoord_corners) + 12 * t + 4 * k);
        const std::uint32_t at = quarn::load_u32(rdram, e + tri::texcoords) + 8 * index;
        return std::pair{quarn::load_f32(rdram, at), quarn::load_f32(rdram, at + 4)};
    };
    const auto [u0, v0] = texcoord(0);
    const auto [u1, v1] = texcoord(1);
    const auto [u2, v2] = texcoord(2);
    const float d1u = u1 - u0, d1v = v1 - v0, d2u = u2 - u0, d2v = v2 - v0;
    const float det = d1u * d2v - d1v * d2u;
    if (det == 0.0f) return;
    const float s_u = -60.0f * su, s_v = -60.0f * sv;
    const float a = (d2v * s_u - d2u * s_v) / det, b = (d1u * s_v - d1v * s_u) / det;
    const Vec3 p0 = load_vec3(rdram, point_address(rdram, obj, corner(rdram, e, t, 0)));
    const Vec3 e1 = load_vec3(rdram, point_address(rdram, obj, corner(rdram, e, t, 1))) - p0;
    const Vec3 e2 = load_vec3(rdram, point_address(rdram, obj, corner(rdram, e, t, 2))) - p0;
    const Vec3 r = a * e1 + b * e2;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) return;
    store_vec3(rdram, out, r);
}
