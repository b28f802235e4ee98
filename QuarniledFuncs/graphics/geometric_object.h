/*
 * Maps a geometric object as byte offsets into console memory and reads it through small functions
 * that take the object's address. A slot is a pair of parallel words, its kind in one array and
 * its record's address in another, and the kind decides where the record keeps its part number.
 * Array pointers are reloaded on each call and no index is range-checked, so callers must stay
 * within the stored counts.
 */
#pragma once
// The layout of a geometric object and its element records, shared by the object functions,
// their derived data and the drawing.

#include "graphics.h"

namespace quarniled::graphics::object {

inline constexpr std::uint32_t object_size = 68;
inline constexpr std::uint32_t points_array = 0x00, normals_array = 0x04, point_materials_array = 0x08,
                               types_array = 0x0C, elements_array = 0x10, edge_pairs_array = 0x18,
                               edge_materials_array = 0x1C, part_boxes_array = 0x20, point_count_word = 0x34,
                               slot_count_word = 0x38, edge_count_word = 0x3C, part_count_word = 0x40;

// Kind 0 has no name here because it marks a free slot in the types array.
inline constexpr std::uint32_t kind_triangles = 1, kind_single_point = 3, kind_points = 5, kind_lines = 6,
                               kind_spheres = 7, kind_boxes = 8, kind_capsules = 9;

// TrianglesElement fields.
namespace tri {
// The part offset must equal what part_word returns for kind_triangles, since both address the
// same word.
inline constexpr std::uint32_t material = 0x00, count = 0x04, texcoord_count = 0x08, corners = 0x0C,
                               texcoord_corners = 0x10, face_normals = 0x14, texcoords = 0x18, used_points = 0x1C,
                               used_count = 0x20, part = 0x24;
}

inline std::uint32_t point_count(const std::uint8_t* rdram, std::uint32_t obj) {
    return quarn::load_u32(rdram, obj + point_count_word);
}
inline std::uint32_t slot_count(const std::uint8_t* rdram, std::uint32_t obj) {
    return quarn::load_u32(rdram, obj + slot_count_word);
}
inline std::uint32_t slot_type(const std::uint8_t* rdram, std::uint32_t obj, std::uint32_t slot) {
    return quarn::load_u32(rdram, quarn::load_u32(rdram, obj + types_array) + 4 * slot);
}
inline std::uint32_t element(const std::uint8_t* rdram, std::uint32_t obj, std::uint32_t slot) {
    return quarn::load_u32(rdram, quarn::load_u32(rdram, obj + elements_array) + 4 * slot);
}
// Points lie 12 bytes apart, so index 5 is 60 bytes into the array.
inline std::uint32_t point_address(const std::uint8_t* rdram, std::uint32_t obj, std::uint32_t index) {
    return quarn::load_u32(rdram, obj + points_array) + 12 * index;
}

// The byte offset of the part number in an element of `type`, -1 for kinds without one.
std::int32_t part_word(std::uint32_t type);
// Also -1 for a record whose part is still unset, as creation stores 0xFFFFFFFF there. A free slot
// returns before its element word is read, which object initialisation does not fill.
inline std::int32_t part_of(const std::uint8_t* rdram, std::uint32_t obj, std::uint32_t slot) {
    const std::int32_t word = part_word(slot_type(rdram, obj, slot));
    if (word < 0) return -1;
    return static_cast<std::int32_t>(
        quarn::load_u32(rdram, element(rdram, obj, slot) + static_cast<std::uint32_t>(word)));
}

} // namespace quarniled::graphics::object
