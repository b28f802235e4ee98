// Geometric objects: the record of points shared by a fixed number of element slots, the
// element records of each kind, their creation and the accessors the model loader, the drawing
// and the collision code use. Nothing is freed; no accessor validates a slot or an index.

#include "geometric_object.h"

using namespace quarniled::graphics;
using namespace quarniled::graphics::object;

namespace {

std::uint32_t allocate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t size) {
    return call(rdram, ctx, func_8008AD94, size);
}

// Adds an element of `kind` in the first free slot, its record made by `create` from a0 = the
// entry count (and a1 = the adder's a3). Without a free slot nothing is made and the slot-index
// word gets -1, so a caller never reads what it happened to hold.
void add_element(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t kind, GameFunction create) {
    const std::uint32_t obj = arg(ctx, 0), slot_word = arg(ctx, 1), count = arg(ctx, 2), extra = arg(ctx, 3);
    const std::uint32_t slots = slot_count(rdram, obj);
    const std::uint32_t types = quarn::load_u32(rdram, obj + types_array);
    for (std::uint32_t s = 0; s < slots; ++s) {
        if (quarn::load_u32(rdram, types + 4 * s) != 0) continue;
        quarn::store_u32(rdram, types + 4 * s, kind);
        quarn::store_u32(rdram, slot_word, s);
        const std::uint32_t record = call(rdram, ctx, create, count, extra);
        quarn::store_u32(rdram, quarn::load_u32(rdram, obj + elements_array) + 4 * s, record);
        return;
    }
    quarn::store_u32(rdram, slot_word, 0xFFFFFFFF);
}

// A record of `size` bytes whose entry array of count x `entry` bytes sits at +0x00, the count
// at +0x04 and the part number (-1) at +0x08: spheres, boxes, capsules.
std::uint32_t create_entries(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t count, std::uint32_t entry) {
    const std::uint32_t record = allocate(rdram, ctx, 12);
    quarn::store_u32(rdram, record + 0x00, allocate(rdram, ctx, count * entry));
    quarn::store_u32(rdram, record + 0x04, count);
    quarn::store_u32(rdram, record + 0x08, 0xFFFFFFFF);
    return record;
}

// The address of entry a2 of the element in slot a1 (entries of `size` bytes at word +0).
std::uint32_t entry_of(const std::uint8_t* rdram, const CpuContext* ctx, std::uint32_t size) {
    return quarn::load_u32(rdram, element(rdram, arg(ctx, 0), arg(ctx, 1))) + size * arg(ctx, 2);
}
std::uint32_t element_of(const std::uint8_t* rdram, const CpuContext* ctx) {
    return element(rdram, arg(ctx, 0), arg(ctx, 1));
}

// v0 = the entry count of the spheres, boxes or capsules in slot a1.
void answer_entry_count(const std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u32(rdram, element_of(rdram, ctx) + 0x04));
}

// Stores a3 (a material record) into the word that a handle names.
void store_through_handle(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t handle) {
    call(rdram, ctx, func_8009E114, handle, arg(ctx, 3));
}

} // namespace

namespace quarniled::graphics::object {

std::int32_t part_word(std::uint32_t type) {
    switch (type) {
    case kind_triangles: return 0x24;
    case kind_single_point: return 0x0C;
    case kind_points: return 0x10;
    case kind_lines: return 0x14;
    case kind_spheres:
    case kind_boxes:
    case kind_capsules: return 0x08;
    default: return -1;
    }
}

} // namespace quarniled::graphics::object

// a0 = address of a word, a1 = point count, a2 = slot count: a new initialised object at *a0.
void func_8008B984_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 0), points = arg(ctx, 1), slots = arg(ctx, 2);
    const std::uint32_t obj = call(rdram, ctx, func_8008B894, points, slots);
    quarn::store_u32(rdram, out, obj);
    call(rdram, ctx, func_8008B928, obj, points, slots);
}

// a0 = point count n, a1 = slot count m: v0 = the new object with its arrays.
void func_8008B894_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), m = arg(ctx, 1);
    const std::uint32_t obj = allocate(rdram, ctx, object_size);
    quarn::store_u32(rdram, obj + types_array, allocate(rdram, ctx, 4 * m));
    quarn::store_u32(rdram, obj + elements_array, allocate(rdram, ctx, 4 * m));
    quarn::store_u32(rdram, obj + points_array, allocate(rdram, ctx, 12 * n));
    quarn::store_u32(rdram, obj + normals_array, allocate(rdram, ctx, 12 * n));
    quarn::store_u32(rdram, obj + slot_count_word, m);
    quarn::store_u32(rdram, obj + point_count_word, n);
    set_result(ctx, obj);
}

// a0 = object, a2 = slot count: free slots and the creation values.
void func_8008B928_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t obj = arg(ctx, 0), m = arg(ctx, 2);
    const std::uint32_t types = quarn::load_u32(rdram, obj + types_array);
    for (std::uint32_t s = 0; s < m; ++s) quarn::store_u32(rdram, types + 4 * s, 0);
    quarn::store_u32(rdram, obj + 0x14, 0);
    quarn::store_u32(rdram, obj + part_count_word, 0);
    quarn::store_u32(rdram, obj + part_boxes_array, 0);
    quarn::store_u32(rdram, obj + 0x24, 0);
    quarn::store_u16(rdram, obj + 0x32, 0);
    quarn::store_f32(rdram, obj + 0x28, 1.0f);
    quarn::store_u32(rdram, obj + 0x2C, 0x46800000); // 16384.0
}

// The adders: a0 object, a1 slot-index word, a2 entry count (a3 texture coordinates for
// triangles).
void func_8008A300_body(std::uint8_t* rdram, CpuContext* ctx) {
    add_element(rdram, ctx, kind_triangles, func_8008A38C);
}
void func_8008A468_body(std::uint8_t* rdram, CpuContext* ctx) { add_element(rdram, ctx, kind_points, func_8008A4F0); }
void func_8008A558_body(std::uint8_t* rdram, CpuContext* ctx) { add_element(rdram, ctx, kind_spheres, func_8008A5E0); }
void func_8008A79C_body(std::uint8_t* rdram, CpuContext* ctx) { add_element(rdram, ctx, kind_boxes, func_8008A824); }
void func_8008A910_body(std::uint8_t* rdram, CpuContext* ctx) { add_element(rdram, ctx, kind_capsules, func_8008A998); }

// a0 = triangle count t, a1 = texture-coordinate count k (0 taken as 1): v0 = the record.
void func_8008A38C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t t = arg(ctx, 0);
    std::uint32_t k = arg(ctx, 1);
    if (k == 0) k = 1;
    const std::uint32_t record = allocate(rdram, ctx, 40);
    quarn::store_u32(rdram, record + tri::corners, allocate(rdram, ctx, 12 * t));
    quarn::store_u32(rdram, record + tri::texcoord_corners, allocate(rdram, ctx, 12 * t));
    quarn::store_u32(rdram, record + tri::face_normals, allocate(rdram, ctx, 12 * t));
    quarn::store_u32(rdram, record + tri::texcoords, allocate(rdram, ctx, 8 * k));
    quarn::store_u32(rdram, record + tri::count, t);
    quarn::store_u32(rdram, record + tri::texcoord_count, k);
    quarn::store_u32(rdram, record + tri::used_points, 0);
    quarn::store_u32(rdram, record + tri::used_count, 0);
    quarn::store_u32(rdram, record + tri::part, 0xFFFFFFFF);
    set_result(ctx, record);
}

// a0 = count n: a point set of n indices.
void func_8008A4F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t record = allocate(rdram, ctx, 20);
    quarn::store_u32(rdram, record + 0x04, allocate(rdram, ctx, 4 * n));
    quarn::store_u32(rdram, record + 0x0C, n);
    quarn::store_u32(rdram, record + 0x10, 0xFFFFFFFF);
    set_result(ctx, record);
}

void func_8008A5E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, create_entries(rdram, ctx, arg(ctx, 0), 12));
}
void func_8008A824_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, create_entries(rdram, ctx, arg(ctx, 0), 12));
}
void func_8008A998_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, create_entries(rdram, ctx, arg(ctx, 0), 16));
}

// ---- object accessors ----

void func_8008B9DC_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, point_count(rdram, arg(ctx, 0))); }
void func_8008C034_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, slot_count(rdram, arg(ctx, 0))); }
void func_8008C020_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, slot_type(rdram, arg(ctx, 0), arg(ctx, 1)));
}

// Point a2 = the vec3 at a1.
void func_8008B9E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::geometry::copy_vec3(rdram, point_address(rdram, arg(ctx, 0), arg(ctx, 2)), arg(ctx, 1));
}
// The vec3 at a1 = point a2.
void func_8008BA14_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::geometry::copy_vec3(rdram, arg(ctx, 1), point_address(rdram, arg(ctx, 0), arg(ctx, 2)));
}

// Word +0 of the element in slot a1 = a2 / *a2 = word +0.
void func_8008A434_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, element_of(rdram, ctx), arg(ctx, 2));
}
void func_8008A44C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, arg(ctx, 2), quarn::load_u32(rdram, element_of(rdram, ctx)));
}

// v0 = part number of the element in slot a1; -1 for kinds without one.
void func_8008CCA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint32_t>(part_of(rdram, arg(ctx, 0), arg(ctx, 1))));
}
// Part number of the element in slot a1 = a2; nothing for kinds without one.
void func_8008CD5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t word = part_word(slot_type(rdram, arg(ctx, 0), arg(ctx, 1)));
    if (word >= 0) quarn::store_u32(rdram, element_of(rdram, ctx) + static_cast<std::uint32_t>(word), arg(ctx, 2));
}

// ---- element accessors: a1 slot, a2 entry, a3 value ----

void func_8008A540_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u32(rdram, element_of(rdram, ctx) + 0x08));
}

// Spheres: radius +0, material handle +4, centre index +8.
void func_8008A758_body(std::uint8_t* rdram, CpuContext* ctx) { answer_entry_count(rdram, ctx); }
void func_8008A638_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, entry_of(rdram, ctx, 12) + 8, arg(ctx, 3));
}
void func_8008A664_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u32(rdram, entry_of(rdram, ctx, 12) + 8));
}
void func_8008A690_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, entry_of(rdram, ctx, 12), arg(ctx, 3));
}
void func_8008A6BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, quarn::load_f32(rdram, entry_of(rdram, ctx, 12)));
}
void func_8008A72C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, entry_of(rdram, ctx, 12) + 4, arg(ctx, 3));
}
void func_8008A770_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u32(rdram, entry_of(rdram, ctx, 12) + 4));
}
void func_8008A6E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_through_handle(rdram, ctx, quarn::load_u32(rdram, entry_of(rdram, ctx, 12) + 4));
}

// Aligned boxes: minimum-corner index +0, maximum-corner index +4, material handle +8.
void func_8008A87C_body(std::uint8_t* rdram, CpuContext* ctx) { answer_entry_count(rdram, ctx); }
void func_8008A894_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t entry = entry_of(rdram, ctx, 12);
    quarn::store_u32(rdram, arg(ctx, 3), quarn::load_u32(rdram, entry));
    quarn::store_u32(rdram, stack_arg(rdram, ctx, 4), quarn::load_u32(rdram, entry + 4));
}
void func_8008A8E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u32(rdram, entry_of(rdram, ctx, 12) + 8));
}

// Capsules: end indices +0 and +4, radius +8, material handle +0xC.
void func_8008A9E8_body(std::uint8_t* rdram, CpuContext* ctx) { answer_entry_count(rdram, ctx); }
void func_8008AA00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t entry = entry_of(rdram, ctx, 16);
    quarn::store_u32(rdram, entry, arg(ctx, 3));
    quarn::store_u32(rdram, entry + 4, stack_arg(rdram, ctx, 4));
}
void func_8008AA40_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, entry_of(rdram, ctx, 16) + 8, arg(ctx, 3));
}
void func_8008AAA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, entry_of(rdram, ctx, 16) + 12, arg(ctx, 3));
}
void func_8008AAC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, quarn::load_u32(rdram, entry_of(rdram, ctx, 16) + 12));
}
void func_8008AA64_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_through_handle(rdram, ctx, quarn::load_u32(rdram, entry_of(rdram, ctx, 16) + 12));
}
