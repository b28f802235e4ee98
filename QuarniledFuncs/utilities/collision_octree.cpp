// The collision octree of a model: its construction when a level is loaded, and the two walks
// that turn a query box or a segment into the list of leaves whose items are worth testing.
// Everything an octree keeps lives in the allocator's current heap, as long as the level's data;
// the scratch of a build comes from the utilities heap and is freed before the build returns.

#include "collision.h"

using namespace quarniled::collision;

namespace {

constexpr std::uint32_t leaf_limit_word = 0x800E6A28u;
constexpr std::uint32_t minimum_items_word = 0x800EA320u;
constexpr std::uint32_t maximum_depth_word = 0x800E5BB0u;
constexpr std::uint32_t scratch_list_word = 0x800E729Cu;
constexpr std::uint32_t largest_total_word = 0x800E11C4u;

std::int32_t load_s32(const std::uint8_t* rdram, std::uint32_t address) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, address));
}
void add_to_word(std::uint8_t* rdram, std::uint32_t address, std::int32_t delta) {
    quarn::store_u32(rdram, address, quarn::load_u32(rdram, address) + static_cast<std::uint32_t>(delta));
}

std::uint32_t call1(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, std::uint32_t a0) {
    set_arg(ctx, 0, a0);
    f(rdram, ctx);
    return result(ctx);
}

// Zeroed bytes of the utilities heap; the block is freed through the word that holds it.
std::uint32_t scratch_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call1(rdram, ctx, func_80089308, size);
}
void scratch_free(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t variable) {
    call1(rdram, ctx, func_800893B8, variable);
}
// Zeroed bytes of the allocator's current heap.
std::uint32_t level_allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call1(rdram, ctx, func_8008AD94, size);
}
void byte_copy(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t dest, std::uint32_t src, std::uint32_t count) {
    set_arg(ctx, 0, dest);
    set_arg(ctx, 1, src);
    set_arg(ctx, 2, count);
    func_8000C08C(rdram, ctx);
}

// Moves a scratch block into the current heap: the word at `variable` then names the copy, and
// the scratch block is freed.
void move_to_level_heap(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t variable, std::uint32_t size) {
    StackFrame frame(rdram, ctx, 0x18);
    const std::uint32_t old = frame.at(0x10);
    quarn::store_u32(rdram, old, quarn::load_u32(rdram, variable));
    const std::uint32_t copy = level_allocate(rdram, ctx, size);
    byte_copy(rdram, ctx, copy, quarn::load_u32(rdram, old), size);
    quarn::store_u32(rdram, variable, copy);
    scratch_free(rdram, ctx, old);
}

// Whether item `item` of slot `slot` overlaps the box.
bool item_overlaps_box(std::uint8_t* rdram, CpuContext* ctx, const Model& m, std::uint32_t slot, std::uint32_t type,
                       std::uint32_t item, std::uint32_t min, std::uint32_t max) {
    if (type == spheres_type) {
        const std::uint32_t e = m.entry(slot, item, sphere_size);
        call_args(rdram, ctx, func_80067CC0,
                  {m.entry_point(e, sphere_centre), quarn::load_u32(rdram, e + sphere_radius), min, max});
    } else if (type == boxes_type) {
        const std::uint32_t e = m.entry(slot, item, box_size);
        call_args(rdram, ctx, func_80067B98, {m.entry_point(e, box_min), m.entry_point(e, box_max), min, max});
    } else {
        const Triangle t = triangle(m, slot, item);
        call_args(rdram, ctx, func_80069F24, {t.v0, t.v1, t.v2, t.n, min, max, 0});
    }
    return result(ctx) != 0;
}

bool is_collision_type(std::uint32_t type) {
    return type == triangles_type || type == spheres_type || type == boxes_type;
}

} // namespace

// Builds the octree of model a0 with leaf limit a1, minimum total item count a2 and maximum depth
// a3; v0 = 1 when an octree was built. A model that has one already, or no element slots, is left
// alone (apart from its per-point values); one with too few items gets edge tables instead.
void func_8006E1C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t model = arg(ctx, 0);
    quarn::store_u32(rdram, leaf_limit_word, arg(ctx, 1));
    quarn::store_u32(rdram, minimum_items_word, arg(ctx, 2));
    quarn::store_u32(rdram, maximum_depth_word, arg(ctx, 3));
    quarn::store_u32(rdram, depth_word, 0);

    call1(rdram, ctx, func_8008C03C, model);
    call1(rdram, ctx, func_8008C078, model);
    const Model m{rdram, model};
    if (m.octree() != 0 || m.slot_count() == 0) return set_result(ctx, 0);

    const std::uint32_t record = scratch_allocate(rdram, ctx, octree_size);
    // An exhausted utilities heap has been reported by the heap; the model stays without octree.
    if (record == 0) return set_result(ctx, 0);
    quarn::store_u32(rdram, model + model_octree, record);
    set_arg(ctx, 0, model);
    set_arg(ctx, 1, record);
    func_8006D628(rdram, ctx);

    if (load_s32(rdram, record + octree_total) < load_s32(rdram, minimum_items_word)) {
        scratch_free(rdram, ctx, model + model_octree);
        call1(rdram, ctx, func_8008BAA4, model);
        call1(rdram, ctx, func_8008BCF4, model);
        return set_result(ctx, 0);
    }
    move_to_level_heap(rdram, ctx, model + model_octree, octree_size);
    const std::uint32_t octree = m.octree();

    set_arg(ctx, 0, octree + octree_min);
    set_arg(ctx, 1, octree + octree_max);
    set_arg(ctx, 2, model);
    func_8006EB50(rdram, ctx);

    const std::uint32_t total = quarn::load_u32(rdram, octree + octree_total);
    const std::uint32_t scratch = scratch_allocate(rdram, ctx, total * 4 + 2);
    quarn::store_u32(rdram, scratch_list_word, scratch);
    if (scratch == 0) return set_result(ctx, 0);
    quarn::store_u8(rdram, scratch, 0);

    set_arg(ctx, 0, model);
    set_arg(ctx, 1, octree + octree_min);
    set_arg(ctx, 2, octree + octree_max);
    func_8006DE10(rdram, ctx);
    quarn::store_u32(rdram, octree + octree_root, result(ctx));

    scratch_free(rdram, ctx, scratch_list_word);
    set_result(ctx, 1);
}

// Gives octree a1 of model a0 its base table and total, and raises the level's largest total.
// Below the minimum total the table is freed again (+0x08 = 0).
void func_8006D628_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t model = arg(ctx, 0), record = arg(ctx, 1);
    const std::uint32_t table_size = 2 * Model{rdram, model}.word(model_slot_count);
    quarn::store_u32(rdram, record + octree_bases, scratch_allocate(rdram, ctx, table_size));
    set_arg(ctx, 0, model);
    set_arg(ctx, 1, record);
    func_8006D57C(rdram, ctx);

    const std::int32_t total = load_s32(rdram, record + octree_total);
    if (total < load_s32(rdram, minimum_items_word)) return scratch_free(rdram, ctx, record + octree_bases);
    move_to_level_heap(rdram, ctx, record + octree_bases, table_size);
    if (total > load_s32(rdram, largest_total_word)) quarn::store_u32(rdram, largest_total_word, total);
}

// Numbers the items of model a0 into octree a1's base table: each slot of a collision type starts
// where the previous ones end. The total goes to +0x04.
void func_8006D57C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Model m{rdram, arg(ctx, 0)};
    const std::uint32_t record = arg(ctx, 1);
    const std::uint32_t bases = quarn::load_u32(rdram, record + octree_bases);
    std::uint32_t total = 0;
    for (std::int32_t v = 0; v < m.slot_count(); ++v) {
        const auto slot = static_cast<std::uint32_t>(v);
        if (!is_collision_type(m.type(slot))) continue;
        quarn::store_u16(rdram, bases + 2 * slot, static_cast<std::uint16_t>(total));
        total += static_cast<std::uint32_t>(m.count(slot));
    }
    quarn::store_u32(rdram, record + octree_total, total);
}

// Bounds of model a2 into a0 (minimum) and a1 (maximum): its points, grown by its spheres.
void func_8006EB50_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t min = arg(ctx, 0), max = arg(ctx, 1);
    const Model m{rdram, arg(ctx, 2)};
    set_arg(ctx, 0, min);
    set_arg(ctx, 1, max);
    set_arg(ctx, 2, m.word(model_point_count));
    set_arg(ctx, 3, m.word(model_points));
    func_8006E914(rdram, ctx);
    for (std::int32_t v = 0; v < m.slot_count(); ++v) {
        const auto slot = static_cast<std::uint32_t>(v);
        if (m.type(slot) != spheres_type) continue;
        for (std::int32_t j = 0; j < m.count(slot); ++j) {
            const std::uint32_t e = m.entry(slot, static_cast<std::uint32_t>(j), sphere_size);
            call_args(rdram, ctx, func_8006EA68,
                      {min, max, m.entry_point(e, sphere_centre), quarn::load_u32(rdram, e + sphere_radius), min, max});
        }
    }
}

// Box of a2 points from a3 into a0 (minimum) and a1 (maximum); without points it is point 0.
void func_8006E914_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t min_out = arg(ctx, 0), max_out = arg(ctx, 1), points = arg(ctx, 3);
    const auto count = static_cast<std::int32_t>(arg(ctx, 2));
    Vec3 min = load_vec3(rdram, points), max = min;
    for (std::int32_t i = 0; i < count; ++i) {
        const Vec3 p = load_vec3(rdram, points + 12 * static_cast<std::uint32_t>(i));
        for (int k = 0; k < 3; ++k) {
            if (p[k] < min[k]) min[k] = p[k];
            if (p[k] > max[k]) max[k] = p[k];
        }
    }
    store_vec3(rdram, min_out, min);
    store_vec3(rdram, max_out, max);
}

// Box a4..a5 grown to hold the sphere of centre a2 and radius a3 (bits), into a0 and a1 (which may
// be the box itself).
void func_8006EA68_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t min_out = arg(ctx, 0), max_out = arg(ctx, 1);
    const Vec3 c = load_vec3(rdram, arg(ctx, 2));
    const float r = float_arg(ctx, 3);
    Vec3 min = load_vec3(rdram, stack_arg(rdram, ctx, 4));
    Vec3 max = load_vec3(rdram, stack_arg(rdram, ctx, 5));
    for (int k = 0; k < 3; ++k) {
        const float lo = c[k] - r, hi = c[k] + r;
        if (lo < min[k]) min[k] = lo;
        if (hi > max[k]) max[k] = hi;
    }
    store_vec3(rdram, min_out, min);
    store_vec3(rdram, max_out, max);
}

// Box of the sphere of centre a2 and radius a3 (bits) into a0 and a1.
void func_8006EA14_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 c = load_vec3(rdram, arg(ctx, 2));
    const float r = float_arg(ctx, 3);
    store_vec3(rdram, arg(ctx, 0), {c.x - r, c.y - r, c.z - r});
    store_vec3(rdram, arg(ctx, 1), {c.x + r, c.y + r, c.z + r});
}

// New node of model a0 over the box a1..a2: split into eight children while it holds more items
// than the leaf limit and lies above the maximum depth, else a leaf with its item list.
void func_8006DE10_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t model = arg(ctx, 0), min = arg(ctx, 1), max = arg(ctx, 2);
    add_to_word(rdram, depth_word, 1);

    StackFrame frame(rdram, ctx, 0x50);
    const std::uint32_t size_word = frame.at(0x20), split = frame.at(0x24), child_min = frame.at(0x30),
                        child_max = frame.at(0x3C);
    const std::uint32_t node = level_allocate(rdram, ctx, node_size);
    copy_vec3(rdram, node + node_min, min);
    copy_vec3(rdram, node + node_max, max);

    call_args(rdram, ctx, func_8006D7D8, {model, Model{rdram, model}.octree(), min, max, size_word});
    const auto count = static_cast<std::int32_t>(result(ctx) & 0xFFFF);

    if (count > load_s32(rdram, leaf_limit_word) && load_s32(rdram, depth_word) < load_s32(rdram, maximum_depth_word)) {
        const std::uint32_t children = level_allocate(rdram, ctx, 8 * 4);
        quarn::store_u32(rdram, node + node_children, children);
        call_args(rdram, ctx, func_8006DB08, {model, min, max, split});
        for (std::uint32_t k = 0; k < 8; ++k) {
            call_args(rdram, ctx, func_8006DC64, {child_min, child_max, min, max, split, k});
            set_arg(ctx, 0, model);
            set_arg(ctx, 1, child_min);
            set_arg(ctx, 2, child_max);
            func_8006DE10(rdram, ctx);
            quarn::store_u32(rdram, children + 4 * k, result(ctx));
        }
    } else if (count > 0) {
        const std::uint32_t size = 2 * static_cast<std::uint32_t>(count) + quarn::load_u32(rdram, size_word) + 1;
        const std::uint32_t list = level_allocate(rdram, ctx, size);
        quarn::store_u32(rdram, node + node_items, list);
        byte_copy(rdram, ctx, list, quarn::load_u32(rdram, scratch_list_word), size);
    }
    add_to_word(rdram, depth_word, -1);
    set_result(ctx, node);
}

// Lists into the scratch list every item of model a0 that overlaps the box a2..a3 (a1, the
// octree, is not read); the fifth argument's word counts the list's size. v0 = pairs listed.
void func_8006D7D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Model m{rdram, arg(ctx, 0)};
    const std::uint32_t min = arg(ctx, 2), max = arg(ctx, 3), size_word = stack_arg(rdram, ctx, 4);
    const std::uint32_t scratch = quarn::load_u32(rdram, scratch_list_word);
    quarn::store_u16(rdram, scratch, 0);
    quarn::store_u32(rdram, size_word, 1);
    std::uint32_t write = scratch + 2;
    for (std::int32_t v = 0; v < m.slot_count(); ++v) {
        const auto slot = static_cast<std::uint32_t>(v);
        const std::uint32_t type = m.type(slot);
        if (!is_collision_type(type)) continue;
        for (std::int32_t j = 0; j < m.count(slot); ++j) {
            const auto item = static_cast<std::uint32_t>(j);
            if (!item_overlaps_box(rdram, ctx, m, slot, type, item, min, max)) continue;
            set_arg(ctx, 0, write);
            set_arg(ctx, 1, slot);
            set_arg(ctx, 2, item);
            set_arg(ctx, 3, size_word);
            func_8006D744(rdram, ctx);
            write = result(ctx);
        }
    }
    set_result(ctx, quarn::load_u16(rdram, scratch));
}

// Writes the pair (slot a1, item a2) at a0, counting two-byte numbers in the word at a3 and the
// pair in the scratch list's count; v0 = the address after the pair.
void func_8006D744_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t write = arg(ctx, 0);
    const std::uint32_t size_word = arg(ctx, 3);
    for (std::uint32_t number : {arg(ctx, 1), arg(ctx, 2)}) {
        if (number < 0x80) {
            quarn::store_u8(rdram, write++, static_cast<std::uint8_t>(number));
        } else {
            quarn::store_u8(rdram, write++, static_cast<std::uint8_t>(0x80 | (number >> 8)));
            quarn::store_u8(rdram, write++, static_cast<std::uint8_t>(number));
            add_to_word(rdram, size_word, 1);
        }
    }
    const std::uint32_t scratch = quarn::load_u32(rdram, scratch_list_word);
    quarn::store_u16(rdram, scratch, static_cast<std::uint16_t>(quarn::load_u16(rdram, scratch) + 1));
    set_result(ctx, write);
}

// Split point of box a1..a2 of model a0 into a3: the centroid of the model's points in the box
// (bounds included) when there are two or more, else the box centre.
void func_8006DB08_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Model m{rdram, arg(ctx, 0)};
    const std::uint32_t min = arg(ctx, 1), max = arg(ctx, 2), out = arg(ctx, 3);
    Vec3 sum{0, 0, 0};
    std::int32_t inside = 0;
    for (std::int32_t i = 0; i < m.point_count(); ++i) {
        const std::uint32_t p = m.point(static_cast<std::uint32_t>(i));
        set_arg(ctx, 0, p);
        set_arg(ctx, 1, min);
        set_arg(ctx, 2, max);
        func_80068000(rdram, ctx);
        if (result(ctx) == 0) continue;
        sum = sum + load_vec3(rdram, p);
        ++inside;
    }
    if (inside >= 2) return store_vec3(rdram, out, (1.0f / static_cast<float>(inside)) * sum);
    set_arg(ctx, 0, min);
    set_arg(ctx, 1, max);
    set_arg(ctx, 2, out);
    func_8006DAA8(rdram, ctx);
}

// (a0 + a1) × 0.5 into a2.
void func_8006DAA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_vec3(rdram, arg(ctx, 2), 0.5f * (load_vec3(rdram, arg(ctx, 0)) + load_vec3(rdram, arg(ctx, 1))));
}

// Box of octant a5 (0 to 7) of box a2..a3 split at a4, into a0 and a1. On each axis the octant
// takes the upper half when its bit is set: 4 for x, 2 for y, 1 for z.
void func_8006DC64_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto octant = static_cast<std::int32_t>(stack_arg(rdram, ctx, 5));
    if (octant < 0 || octant > 7) return;
    const Vec3 min = load_vec3(rdram, arg(ctx, 2)), max = load_vec3(rdram, arg(ctx, 3));
    const Vec3 split = load_vec3(rdram, stack_arg(rdram, ctx, 4));
    Vec3 child_min{}, child_max{};
    for (int k = 0; k < 3; ++k) {
        const bool upper = (octant & (4 >> k)) != 0;
        child_min[k] = upper ? split[k] : min[k];
        child_max[k] = upper ? max[k] : split[k];
    }
    store_vec3(rdram, arg(ctx, 0), child_min);
    store_vec3(rdram, arg(ctx, 1), child_max);
}

// Forgets the level's octree builds: largest total, stamp array and scratch list.
void func_8006D530_body(std::uint8_t* rdram, CpuContext*) {
    quarn::store_u32(rdram, largest_total_word, 0);
    quarn::store_u32(rdram, stamp_array_word, 0);
    quarn::store_u32(rdram, scratch_list_word, 0);
}

// Allocates the level's test stamps: one zeroed word per item of the largest model.
void func_8006D54C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t largest = quarn::load_u32(rdram, largest_total_word);
    if (largest == 0) return;
    quarn::store_u32(rdram, stamp_array_word, level_allocate(rdram, ctx, 4 * largest));
}

// ---- walks ----

// Leaves of octree a0 (0 allowed) that the query box a1..a2 overlaps, touching included, into
// the array a3 (100 entries) with the count in the fifth argument's word, in walk order.
void func_8006E544_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = stack_arg(rdram, ctx, 4);
    const std::uint32_t root = start_walk(rdram, arg(ctx, 0), count);
    if (root == 0) return;
    call_args(rdram, ctx, func_8006E380, {root, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), count});
}

// One node of the box walk: a0 = node, a1..a2 = query box, a3 = leaf array, fifth = count word.
// A full array ignores further leaves.
void func_8006E380_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), min = arg(ctx, 1), max = arg(ctx, 2), leaves = arg(ctx, 3);
    const std::uint32_t count = stack_arg(rdram, ctx, 4);
    add_to_word(rdram, depth_word, 1);
    set_arg(ctx, 0, min);
    set_arg(ctx, 1, max);
    set_arg(ctx, 2, node + node_min);
    set_arg(ctx, 3, node + node_max);
    func_80067B98(rdram, ctx);
    if (result(ctx) != 0) {
        const std::uint32_t children = quarn::load_u32(rdram, node + node_children);
        if (children != 0) {
            for (std::uint32_t k = 0; k < 8; ++k) {
                call_args(rdram, ctx, func_8006E380,
                          {quarn::load_u32(rdram, children + 4 * k), min, max, leaves, count});
            }
        } else if (quarn::load_u32(rdram, node + node_items) != 0) {
            const auto n = static_cast<std::int32_t>(quarn::load_u32(rdram, count));
            if (n < static_cast<std::int32_t>(leaf_capacity)) {
                quarn::store_u32(rdram, leaves + 4 * static_cast<std::uint32_t>(n), node);
                quarn::store_u32(rdram, count, static_cast<std::uint32_t>(n + 1));
                quarn::store_u32(rdram, listed_depth_word, quarn::load_u32(rdram, depth_word));
            }
        }
    }
    add_to_word(rdram, depth_word, -1);
}

// One node of the segment walk: a0 = node, a1 = s, a2 = d, a3 = leaf array, fifth = parameter
// array, sixth = count word. Leaves the segment meets go in sorted by their entry parameter.
void func_8006E618_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), s = arg(ctx, 1), d = arg(ctx, 2), leaves = arg(ctx, 3);
    const std::uint32_t parameters = stack_arg(rdram, ctx, 4), count = stack_arg(rdram, ctx, 5);
    add_to_word(rdram, depth_word, 1);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t t = frame.at(0x18);
    call_args(rdram, ctx, func_80068C7C, {s, d, node + node_min, node + node_max, t});
    if (result(ctx) != 0) {
        const std::uint32_t children = quarn::load_u32(rdram, node + node_children);
        if (children != 0) {
            for (std::uint32_t k = 0; k < 8; ++k) {
                call_args(rdram, ctx, func_8006E618,
                          {quarn::load_u32(rdram, children + 4 * k), s, d, leaves, parameters, count});
            }
        } else if (quarn::load_u32(rdram, node + node_items) != 0) {
            call_args(rdram, ctx, func_8006E580, {node, quarn::load_u32(rdram, t), leaves, parameters, count});
            quarn::store_u32(rdram, listed_depth_word, quarn::load_u32(rdram, depth_word));
        }
    }
    add_to_word(rdram, depth_word, -1);
}

// Inserts leaf a0 with entry parameter a1 (bits) into the sorted arrays a2 (leaves) and a3
// (parameters) of 100 entries, count in the fifth argument's word. Equal parameters keep the
// older first; a full list keeps the 100 smallest.
void func_8006E580_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t node = arg(ctx, 0), leaves = arg(ctx, 2), parameters = arg(ctx, 3);
    const float t = float_arg(ctx, 1);
    const std::uint32_t count_word = stack_arg(rdram, ctx, 4);
    const auto n = static_cast<std::int32_t>(quarn::load_u32(rdram, count_word));
    constexpr auto capacity = static_cast<std::int32_t>(leaf_capacity);
    auto parameter = [&](std::int32_t i) {
        return quarn::load_f32(rdram, parameters + 4 * static_cast<std::uint32_t>(i));
    };
    std::int32_t i = n;
    if (n > 0 && t < parameter(n - 1)) {
        for (; i > 0 && parameter(i - 1) > t; --i) {
            if (i < capacity) {
                const auto to = static_cast<std::uint32_t>(i), from = to - 1;
                quarn::store_u32(rdram, leaves + 4 * to, quarn::load_u32(rdram, leaves + 4 * from));
                quarn::store_u32(rdram, parameters + 4 * to, quarn::load_u32(rdram, parameters + 4 * from));
            }
        }
    }
    if (i < capacity) {
        quarn::store_u32(rdram, leaves + 4 * static_cast<std::uint32_t>(i), node);
        quarn::store_f32(rdram, parameters + 4 * static_cast<std::uint32_t>(i), t);
    }
    if (n < capacity) quarn::store_u32(rdram, count_word, static_cast<std::uint32_t>(n + 1));
}

// Strict box overlap: a0/a1 = maximum/minimum of box 1, a2/a3 = maximum/minimum of box 2. Boxes
// that only touch do not overlap.
void func_8006EC60_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 max1 = load_vec3(rdram, arg(ctx, 0)), min1 = load_vec3(rdram, arg(ctx, 1));
    const Vec3 max2 = load_vec3(rdram, arg(ctx, 2)), min2 = load_vec3(rdram, arg(ctx, 3));
    for (int k = 0; k < 3; ++k) {
        if (!(max2[k] > min1[k] && min2[k] < max1[k])) return set_result(ctx, 0);
    }
    set_result(ctx, 1);
}
