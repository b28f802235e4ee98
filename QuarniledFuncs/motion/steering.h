#pragma once
// What the followers' motion phases share: the tuning globals, small readers and a support's
// channel node.

#include "motion.h"

#include <cstdint>

#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

namespace quarniled::motion::steering {

using namespace quarniled::globals;

namespace geometry = quarniled::geometry;

inline std::uint8_t byte(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u8(rdram, a); }
inline std::uint16_t half(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_u16(rdram, a); }
inline void put(std::uint8_t* rdram, std::uint32_t a, const Vec3& v) { store_vec3(rdram, a, v); }
inline Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }

// At least one component that is not plus or minus zero.
inline bool nonzero(const Vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

// The SceneNode of channel `channel` of a support, or 0 when its table is missing, the index lies
// beyond the table's count or the entry holds no node.
std::uint32_t channel_node(const std::uint8_t* rdram, std::uint32_t support, std::uint8_t channel);
// The translation of a transform record, through the transform service.
Vec3 translation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t transform);
// v rotated by the rotation part of a transform record, through the transform service.
Vec3 rotated(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t transform, const Vec3& v);

} // namespace quarniled::motion::steering
