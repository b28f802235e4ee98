/*
 * Lays collision models out in game memory and prepares the state the collision tests start from.
 * ModelSpec::write() places the header, points and elements one after another and links them by
 * address. The fixture's constructor sets up the allocator, heaps and query globals, and its two
 * fakes read back the material records that material() and material_without_surface() write. Those
 * records and the vectors from put() share one scratch area that grows upward.
 */
#include "collision_test.h"

#include <cmath>

namespace collision_test {

namespace {

void store_v(std::uint8_t* rdram, std::uint32_t a, V v) {
    quarn::store_f32(rdram, a, v.x);
    quarn::store_f32(rdram, a + 4, v.y);
    quarn::store_f32(rdram, a + 8, v.z);
}

V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V minus(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

} // namespace

// The 0x40 byte header sits at `at`, followed by the points, the type and element arrays, and then
// the data of one slot after another. The caller must leave enough room, as no end is checked.
std::uint32_t ModelSpec::write(std::uint8_t* rdram, std::uint32_t at) const {
    const std::uint32_t model = at;
    std::uint32_t next = at + 0x40;
    // Hands out the next block, rounded up to 16 bytes: five points need 60 bytes and take 64. An
    // empty array takes nothing, so its address is also that of the next block.
    auto take = [&](std::uint32_t size) {
        const std::uint32_t a = next;
        next += (size + 15) & ~15u;
        return a;
    };
    const std::uint32_t point_array = take(12 * static_cast<std::uint32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        store_v(rdram, point_array + 12 * static_cast<std::uint32_t>(i), points[i]);
    const auto slot_count = static_cast<std::uint32_t>(slots.size());
    const std::uint32_t types = take(4 * slot_count), elements = take(4 * slot_count);
    for (std::uint32_t v = 0; v < slot_count; ++v) {
        const Slot& s = slots[v];
        const std::uint32_t element = take(0x20);
        // The two arrays run in parallel: entry v of one gives the type, entry v of the other the
        // element's address.
        quarn::store_u32(rdram, types + 4 * v, s.type);
        quarn::store_u32(rdram, elements + 4 * v, element);
        if (s.type == 1) {
            const auto n = static_cast<std::uint32_t>(s.triangles.size());
            const std::uint32_t indices = take(12 * n), normals = take(12 * n);
            // Triangles share the one material of their slot, whereas spheres, boxes and cones
            // carry a material per item.
            quarn::store_u32(rdram, element, s.material);
            quarn::store_u32(rdram, element + 4, n);
            quarn::store_u32(rdram, element + 0xC, indices);
            quarn::store_u32(rdram, element + 0x14, normals);
            for (std::uint32_t j = 0; j < n; ++j) {
                const auto& t = s.triangles[j];
                for (std::uint32_t k = 0; k < 3; ++k) quarn::store_u32(rdram, indices + 12 * j + 4 * k, t[k]);
                // The order of the corners decides which side is the front: (0,0,0), (1,0,0),
                // (0,1,0) gives +z, and swapping the last two gives -z. The corners must not lie
                // on one line, because the length would then be 0.
                V nv = cross(minus(points[t[1]], points[t[0]]), minus(points[t[2]], points[t[0]]));
                const float len = std::sqrt(nv.x * nv.x + nv.y * nv.y + nv.z * nv.z);
                store_v(rdram, normals + 12 * j, {nv.x / len, nv.y / len, nv.z / len});
            }
        } else if (s.type == 7 || s.type == 8 || s.type == 9) {
            const auto n = static_cast<std::uint32_t>(s.type == 7   ? s.spheres.size()
                                                      : s.type == 8 ? s.boxes.size()
                                                                    : s.cones.size());
            // A cone entry has four words, a sphere or box entry three. Their centres, corners and
            // ends are stored as point indices, not coordinates.
            const std::uint32_t size = s.type == 9 ? 16 : 12;
            const std::uint32_t entries = take(size * n);
            quarn::store_u32(rdram, element, entries);
            quarn::store_u32(rdram, element + 4, n);
            for (std::uint32_t j = 0; j < n; ++j) {
                const std::uint32_t e = entries + size * j;
                if (s.type == 7) {
                    quarn::store_f32(rdram, e, s.spheres[j].radius);
                    quarn::store_u32(rdram, e + 4, s.spheres[j].material);
                    quarn::store_u32(rdram, e + 8, s.spheres[j].centre);
                } else if (s.type == 8) {
                    quarn::store_u32(rdram, e, s.boxes[j].min);
                    quarn::store_u32(rdram, e + 4, s.boxes[j].max);
                    quarn::store_u32(rdram, e + 8, s.boxes[j].material);
                } else {
                    quarn::store_u32(rdram, e, s.cones[j].apex);
                    quarn::store_u32(rdram, e + 4, s.cones[j].base);
                    quarn::store_f32(rdram, e + 8, s.cones[j].radius);
                    quarn::store_u32(rdram, e + 12, s.cones[j].material);
                }
            }
        } else {
            // Other element types: a count that must not be read as items.
            quarn::store_u32(rdram, element + 4, 3);
        }
    }
    // Has to come before the header fields are stored. It also clears the octree word, so a model
    // written over an older one starts without that octree.
    quarn::fill_rdram(rdram, model, 0, 0x40);
    quarn::store_u32(rdram, model + 0x00, point_array);
    quarn::store_u32(rdram, model + 0x0C, types);
    quarn::store_u32(rdram, model + 0x10, elements);
    quarn::store_u32(rdram, model + 0x34, static_cast<std::uint32_t>(points.size()));
    quarn::store_u32(rdram, model + 0x38, slot_count);
    return model;
}

// The first fake returns the word at +0xC of a material, the second the halfword at +2 of a
// surface record, which is where material() puts them.
CollisionTest::CollisionTest()
    : surface_record(0x8009E13Cu,
                     [](std::uint8_t* r, CpuContext* c) {
                         quarn::set_gpr_u32(c, reg::v0, quarn::load_u32(r, quarn::gpr_u32(c, reg::a0) + 0xC));
                     }),
      surface_flags(0x8009E32Cu, [](std::uint8_t* r, CpuContext* c) {
          quarn::set_gpr_u32(c, reg::v0, quarn::load_u16(r, quarn::gpr_u32(c, reg::a0) + 2));
      }) {
    set_up_allocator(0x100000);
    quarn::store_u8(rdram, 0x800C8BD0u, 0xFF);
    call(func_800891A0);
    call(func_80089200, {.a0 = 0x40000});
    call(func_8006D530);
    // Known starting values: the stamp can be compared after a number of queries, and mask 0
    // accepts every triangle element until a test sets another.
    quarn::store_u32(rdram, stamp_word, 0);
    quarn::store_u32(rdram, surface_mask, 0);
}

// Gives each vector its own 16 bytes, so the addresses of one call's arguments do not overlap.
std::uint32_t CollisionTest::put(V v) {
    const std::uint32_t a = next_;
    next_ += 16;
    store_v(rdram, a, v);
    return a;
}

// The surface record follows its material at +0x10. The flags are stored as a halfword, so bits
// above the low 16 are lost.
std::uint32_t CollisionTest::material(std::uint32_t flags) {
    const std::uint32_t m = next_, surface = next_ + 0x10;
    next_ += 0x20;
    quarn::store_u32(rdram, m + 0xC, surface);
    quarn::store_u16(rdram, surface + 2, static_cast<std::uint16_t>(flags));
    return m;
}

std::uint32_t CollisionTest::material_without_surface() {
    const std::uint32_t m = next_;
    next_ += 0x10;
    // All ones in the surface word stand for no surface record. This differs from material 0,
    // where there is no material at all.
    quarn::store_u32(rdram, m + 0xC, 0xFFFFFFFFu);
    return m;
}

} // namespace collision_test
