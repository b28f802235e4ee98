#pragma once
// What the contact code shares: the ContactEntry record, the collision element's surface flags and
// the contact buffer of the sweep.

#include "dynamics.h"

#include <cstdint>

namespace quarniled::dynamics::contacts {

// ContactEntry (108 bytes).
inline constexpr std::uint32_t entry_size = 108, entry_words = 27;
inline constexpr std::uint32_t c_t = 0x00, c_normal = 0x04, c_point = 0x10, c_own = 0x1C, c_touched = 0x20,
                               c_node = 0x24, c_flags = 0x28, c_kind = 0x30;
inline constexpr std::uint32_t discarded = 99;

// Collision element: +0x0C its surface record (-1 for none), whose halfword +2 holds the flags.
inline constexpr std::uint32_t no_surface = 0xFFFFFFFFu;
inline constexpr std::uint32_t ground_surface = 0x0020, wall_surface = 0x0040, soft_surface = 0x4000,
                               event_surface = 0x8000, event_bits = 0x1F88;

// The DynamicsRecord's slope limit h.
inline constexpr std::uint32_t r_slope_limit = 0x18;

inline std::uint32_t entry_at(std::uint32_t array, std::uint32_t i) { return array + entry_size * i; }
inline bool skipped(const std::uint8_t* rdram, std::uint32_t e) { return word(rdram, e + c_kind) == discarded; }

// The surface flags of an element, or nothing when it has no surface record.
inline bool surface_flags(const std::uint8_t* rdram, std::uint32_t element, std::uint32_t& flags) {
    const std::uint32_t surface = word(rdram, element + 0x0C);
    if (surface == no_surface) return false;
    flags = quarn::load_u16(rdram, surface + 2);
    return true;
}
// A contact of the surface type `type` (ground or wall): not discarded, its touched element with a
// surface record that has the type's bit and not the event bit.
inline bool typed_contact(const std::uint8_t* rdram, std::uint32_t e, std::uint32_t type) {
    std::uint32_t flags = 0;
    return !skipped(rdram, e) && surface_flags(rdram, word(rdram, e + c_touched), flags) && (flags & type) != 0 &&
           (flags & event_surface) == 0;
}

// Calls each(e) for every contact of the array that is not discarded, in order.
template <typename Each>
void each_contact(const std::uint8_t* rdram, std::int32_t count, std::uint32_t array, Each each) {
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t e = entry_at(array, static_cast<std::uint32_t>(i));
        if (!skipped(rdram, e)) each(e);
    }
}

// The normal's height: its dot product with (0, 0, 1), so that a NaN anywhere gives NaN.
inline float height(const Vec3& n) { return n.x * 0.0f + n.y * 0.0f + n.z; }

} // namespace quarniled::dynamics::contacts
