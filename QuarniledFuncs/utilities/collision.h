#pragma once
// What the collision code shares: the collision model's fields and element records, the octree's
// records and leaf item lists, the test stamps, and the surface checks of materials.

#include "geometry.h"

#include <cstdint>

namespace quarniled::collision {

using namespace geometry;

// Calls a routine with (a0, a1, a2, a3, fifth, ...) arguments, the fifth on from a frame of its
// own; v0 = its result.
inline std::uint32_t call_args(std::uint8_t* rdram, CpuContext* ctx, GameFunction f,
                               std::initializer_list<std::uint32_t> args) {
    StackFrame frame(rdram, ctx, 0x30);
    int n = 0;
    for (std::uint32_t a : args) {
        if (n < 4) {
            set_arg(ctx, n, a);
        } else {
            frame.set_stack_arg(n, a);
        }
        ++n;
    }
    f(rdram, ctx);
    return result(ctx);
}

// ---- collision model (GeometricObject) ----

inline constexpr std::uint32_t model_points = 0x00;      // 12 bytes per point
inline constexpr std::uint32_t model_types = 0x0C;       // one type word per element slot
inline constexpr std::uint32_t model_elements = 0x10;    // one element record address per slot
inline constexpr std::uint32_t model_octree = 0x14;      // CollisionOctree, 0 = none
inline constexpr std::uint32_t model_point_count = 0x34; // s32
inline constexpr std::uint32_t model_slot_count = 0x38;  // s32

inline constexpr std::uint32_t triangles_type = 1, spheres_type = 7, boxes_type = 8, cones_type = 9;

// Element records: entries (spheres, boxes, cones) or the material (triangles) at +0, count at +4.
inline constexpr std::uint32_t element_entries = 0x00, element_material = 0x00, element_count = 0x04;
inline constexpr std::uint32_t triangle_indices = 0x0C, triangle_normals = 0x14;
// 12-byte sphere entries: radius, material, centre point index.
inline constexpr std::uint32_t sphere_size = 12, sphere_radius = 0, sphere_material = 4, sphere_centre = 8;
// 12-byte box entries: minimum and maximum point indexes, material.
inline constexpr std::uint32_t box_size = 12, box_min = 0, box_max = 4, box_material = 8;
// 16-byte cone entries: apex and base centre point indexes, base radius, material.
inline constexpr std::uint32_t cone_size = 16, cone_apex = 0, cone_base = 4, cone_radius = 8;

struct Model {
    const std::uint8_t* rdram;
    std::uint32_t address;

    std::uint32_t word(std::uint32_t offset) const { return quarn::load_u32(rdram, address + offset); }
    std::int32_t slot_count() const { return static_cast<std::int32_t>(word(model_slot_count)); }
    std::int32_t point_count() const { return static_cast<std::int32_t>(word(model_point_count)); }
    std::uint32_t octree() const { return word(model_octree); }
    std::uint32_t type(std::uint32_t slot) const { return quarn::load_u32(rdram, word(model_types) + 4 * slot); }
    std::uint32_t element(std::uint32_t slot) const { return quarn::load_u32(rdram, word(model_elements) + 4 * slot); }
    std::int32_t count(std::uint32_t slot) const {
        return static_cast<std::int32_t>(quarn::load_u32(rdram, element(slot) + element_count));
    }
    // Address of point `index`.
    std::uint32_t point(std::uint32_t index) const { return word(model_points) + 12 * index; }
    // Address of entry `item` of a sphere, box or cone slot.
    std::uint32_t entry(std::uint32_t slot, std::uint32_t item, std::uint32_t size) const {
        return quarn::load_u32(rdram, element(slot) + element_entries) + size * item;
    }
    // Address of the point an entry's index word names.
    std::uint32_t entry_point(std::uint32_t entry_address, std::uint32_t field) const {
        return point(quarn::load_u32(rdram, entry_address + field));
    }
};

// The corners and face normal of triangle `item` of a triangle slot, with D = −(n·V0).
struct Triangle {
    std::uint32_t v0, v1, v2, n;
    float plane_d;
};
inline Triangle triangle(const Model& m, std::uint32_t slot, std::uint32_t item) {
    const std::uint32_t element = m.element(slot);
    const std::uint32_t indices = quarn::load_u32(m.rdram, element + triangle_indices) + 12 * item;
    Triangle t{m.point(quarn::load_u32(m.rdram, indices)), m.point(quarn::load_u32(m.rdram, indices + 4)),
               m.point(quarn::load_u32(m.rdram, indices + 8)),
               quarn::load_u32(m.rdram, element + triangle_normals) + 12 * item, 0.0f};
    t.plane_d = -dot(load_vec3(m.rdram, t.n), load_vec3(m.rdram, t.v0));
    return t;
}

// ---- octree ----

// CollisionOctree (36 bytes).
inline constexpr std::uint32_t octree_root = 0x00, octree_total = 0x04, octree_bases = 0x08, octree_min = 0x0C,
                               octree_max = 0x18, octree_size = 36;
// OctreeNode (32 bytes).
inline constexpr std::uint32_t node_min = 0x00, node_max = 0x0C, node_children = 0x18, node_items = 0x1C,
                               node_size = 32;

// The walks' depth word (shared with the build) and the depth of the leaf listed last.
inline constexpr std::uint32_t depth_word = 0x800E5B28u;
inline constexpr std::uint32_t listed_depth_word = 0x800F4B84u;

// Starts a walk: the leaf count and the walk's words cleared; returns the root to walk from, or 0
// for no octree (or one whose build ran out of scratch memory before it had a root).
inline std::uint32_t start_walk(std::uint8_t* rdram, std::uint32_t octree, std::uint32_t count) {
    quarn::store_u32(rdram, count, 0);
    quarn::store_u32(rdram, listed_depth_word, 0);
    quarn::store_u32(rdram, depth_word, 0);
    return octree == 0 ? 0 : quarn::load_u32(rdram, octree + octree_root);
}

// Leaf lists of the walks hold this many leaves.
inline constexpr std::uint32_t leaf_capacity = 100;

// Reads a leaf's item list: a halfword count, then (slot, item) numbers of one byte below 0x80,
// else two bytes of a 15-bit number. The count is taken as the full halfword, so a leaf of more
// than 255 pairs is read to its end.
class PairReader {
public:
    PairReader(const std::uint8_t* rdram, std::uint32_t list)
        : rdram_(rdram), at_(list + 2), left_(quarn::load_u16(rdram, list)) {}

    bool next(std::uint32_t& slot, std::uint32_t& item) {
        if (left_ == 0) return false;
        --left_;
        slot = number();
        item = number();
        return true;
    }

private:
    std::uint32_t number() {
        const std::uint32_t first = quarn::load_u8(rdram_, at_++);
        if (first < 0x80) return first;
        return ((first << 8) | quarn::load_u8(rdram_, at_++)) & 0x7FFF;
    }

    const std::uint8_t* rdram_;
    std::uint32_t at_;
    std::uint16_t left_;
};

// ---- test stamps ----

inline constexpr std::uint32_t stamp_array_word = 0x800ECC1Cu;
inline constexpr std::uint32_t stamp_word = 0x800E53ACu;

// Address of the stamp of item `item` of slot `slot`, numbered through the octree's base table.
inline std::uint32_t stamp_address(const std::uint8_t* rdram, std::uint32_t octree, std::uint32_t slot,
                                   std::uint32_t item) {
    const std::uint32_t base = quarn::load_u16(rdram, quarn::load_u32(rdram, octree + octree_bases) + 2 * slot);
    return quarn::load_u32(rdram, stamp_array_word) + 4 * (base + item);
}

// Leaves of a segment's path with their entry parameters, in frame memory of the caller.
struct LeafPath {
    std::uint32_t leaves, parameters, count;
};

// Collects the leaves the segment s + t·d crosses (at most 100, nearest entry first) into the
// frame's arrays, through the leaf collector.
inline LeafPath collect_leaves(std::uint8_t* rdram, CpuContext* ctx, const StackFrame& frame, std::uint32_t at,
                               std::uint32_t octree, std::uint32_t s, std::uint32_t d) {
    LeafPath path{frame.at(at), frame.at(at + 4 * leaf_capacity), frame.at(at + 8 * leaf_capacity)};
    StackFrame call_frame(rdram, ctx, 0x20);
    set_arg(ctx, 0, octree);
    set_arg(ctx, 1, s);
    set_arg(ctx, 2, d);
    set_arg(ctx, 3, path.leaves);
    call_frame.set_stack_arg(4, path.parameters);
    call_frame.set_stack_arg(5, path.count);
    func_8006E800(rdram, ctx);
    return path;
}
// Frame bytes collect_leaves needs from its offset on.
inline constexpr std::uint32_t leaf_path_bytes = 8 * leaf_capacity + 8;

enum class PairOutcome { go_on, stop };

// Visits each (slot, item) pair of the leaves on the path once per query: the query stamp goes up
// by one, a pair whose stamp already holds it is skipped, and a pair whose visit goes on gets the
// stamp. Returns whether a visit stopped the walk.
template <typename Visit>
bool visit_pairs_once(std::uint8_t* rdram, std::uint32_t octree, const LeafPath& path, Visit&& visit) {
    const std::uint32_t stamp = quarn::load_u32(rdram, stamp_word) + 1;
    quarn::store_u32(rdram, stamp_word, stamp);
    const std::int32_t leaves = static_cast<std::int32_t>(quarn::load_u32(rdram, path.count));
    for (std::int32_t i = 0; i < leaves; ++i) {
        const std::uint32_t node = quarn::load_u32(rdram, path.leaves + 4 * static_cast<std::uint32_t>(i));
        PairReader pairs(rdram, quarn::load_u32(rdram, node + node_items));
        std::uint32_t slot = 0, item = 0;
        while (pairs.next(slot, item)) {
            const std::uint32_t stamp_at = stamp_address(rdram, octree, slot, item);
            if (quarn::load_u32(rdram, stamp_at) == stamp) continue;
            if (visit(slot, item) == PairOutcome::stop) return true;
            quarn::store_u32(rdram, stamp_at, stamp);
        }
    }
    return false;
}

// ---- materials ----

// The surface record of a material (its word +0x0C through the boot code), −1 for none.
inline std::uint32_t surface_record(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t material) {
    set_arg(ctx, 0, material);
    func_8009E13C(rdram, ctx);
    return result(ctx);
}
// The flags halfword of a surface record.
inline std::uint32_t surface_flags(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record) {
    set_arg(ctx, 0, record);
    func_8009E32C(rdram, ctx);
    return result(ctx) & 0xFFFF;
}

} // namespace quarniled::collision
