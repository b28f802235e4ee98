#pragma once
// The sphere contact query between two geometric objects: the one query record, its fields, and
// what the passes and the contact tests share. Geometry is worked in B's local frame; contacts
// go out in world coordinates.

#include "../utilities/collision.h"
#include "../utilities/transform.h"

#include <cstdint>

namespace quarniled::effects::contact {

using namespace collision;

inline constexpr std::uint32_t query_record = 0x800E154Cu;

// ContactQuery fields.
inline constexpr std::uint32_t q_b_unscaled = 0x000, q_caller_flag = 0x001, q_a = 0x004, q_a_now = 0x008,
                               q_a_before = 0x00C, q_b = 0x010, q_b_transform = 0x014, q_mask = 0x018, q_owner = 0x01C,
                               q_tag = 0x020, q_b_inverse = 0x024, q_a_to_b_now = 0x07C, q_a_to_b_before = 0x0D4,
                               q_spare1 = 0x12C, q_spare2 = 0x184, q_scale = 0x1DC, q_edge = 0x1EC, q_a_slot = 0x1F0,
                               q_b_slot = 0x1F4, q_triangles = 0x20C, q_a_spheres = 0x210, q_b_spheres = 0x214,
                               q_triangle = 0x224, q_a_sphere = 0x230, q_b_sphere = 0x234, q_candidates = 0x240,
                               q_a_entry = 0x244, q_b_entry = 0x248, q_centre = 0x254, q_before = 0x260, q_back = 0x26C,
                               q_centre_swap = 0x278, q_edge_start = 0x2B0, q_edge_opposite = 0x2B4,
                               q_edge_vector = 0x2B8, q_a_centre_point = 0x2C4, q_b_centre_point = 0x2C8,
                               q_radius = 0x2CC, q_radius_swap = 0x2D0, q_enclosing = 0x2D4, q_a_material = 0x618,
                               q_b_material = 0x61C, q_octree = 0x620, q_leaf_count = 0x624, q_leaves = 0x628,
                               q_a_has_spheres = 0x948, q_a_solid_free = 0x949, q_octree_word1 = 0x94C,
                               q_octree_word2 = 0x1120;

// Test mask bits.
inline constexpr std::uint32_t mask_all = 0x01FFFFFFu, mask_no_passes = 0xFE00000Fu, mask_passes = 0x01FFE000u,
                               mask_sphere_elements = 0x001E0000u, mask_sphere_sphere = 0x00080000u,
                               mask_sphere_triangle = 0x00020000u, mask_octree_edges = 0x00000800u;

// GeometricObject fields beyond the collision model's.
inline constexpr std::uint32_t model_part_boxes = 0x20, model_part_count = 0x40, part_box_size = 24;
inline constexpr std::uint32_t aligned_boxes_type = 8;
// The part filter's array holds this many parts.
inline constexpr std::uint32_t filter_parts = 50;

// Contact kinds.
inline constexpr std::uint32_t kind_face = 1, kind_sphere = 3, kind_edge_above = 7, kind_edge_below = 8;

struct Query {
    std::uint8_t* rdram;
    std::uint32_t q;

    std::uint32_t word(std::uint32_t off) const { return quarn::load_u32(rdram, q + off); }
    void set_word(std::uint32_t off, std::uint32_t v) const { quarn::store_u32(rdram, q + off, v); }
    float real(std::uint32_t off) const { return quarn::load_f32(rdram, q + off); }
    void set_real(std::uint32_t off, float v) const { quarn::store_f32(rdram, q + off, v); }
    Vec3 vec(std::uint32_t off) const { return load_vec3(rdram, q + off); }
    void set_vec(std::uint32_t off, const Vec3& v) const { store_vec3(rdram, q + off, v); }
    std::uint32_t at(std::uint32_t off) const { return q + off; }
    Model a() const { return {rdram, word(q_a)}; }
    Model b() const { return {rdram, word(q_b)}; }
};

// Switches between the real sphere and the enclosing sphere of the step.
inline void use_enclosing(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t q) {
    set_arg(ctx, 0, q);
    func_800C4A40(rdram, ctx);
}
inline void use_real(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t q) {
    set_arg(ctx, 0, q);
    func_800C49D0(rdram, ctx);
}

} // namespace quarniled::effects::contact
