#pragma once
// What the followers' motion phases share: the fields of the motion context, the motion record and
// its state blocks that the phases read and write, the tuning globals, and a support's channel node.

#include "motion.h"

#include <cstdint>

#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

namespace quarniled::motion::steering {

using namespace quarniled::globals;

namespace geometry = quarniled::geometry;

// MotionContext fields of the phases.
namespace ctxf {
inline constexpr std::uint32_t extension = 0x00, record = 0x08, block = 0x0C, parameters = 0x10, saved = 0x18,
                               node = 0x1C, position = 0x20, target = 0x2C, predicted = 0x38, anchor = 0x44,
                               smoothed = 0x50, anchor_b = 0x5C, smoothed_b = 0x68, turning = 0x74, stepped_yaw = 0x78,
                               remaining_yaw = 0x7C, support_moved = 0x90, follow = 0xA0, offset = 0xAC, up = 0xB8,
                               target_speed = 0xC4, angular_speed = 0xC8, follow_speed = 0xCC;
} // namespace ctxf

// The MotionRecord's work area as the steering phases use it, and its flag bits.
namespace mrf {
inline constexpr std::uint32_t reference = 0x10, hold = 0x1C, follow = 0x28, fixed_target = 0x34, own_direction = 0x40,
                               own_up = 0x4C, remembered_turn = 0x5C, cleared_64 = 0x64, cleared_6c = 0x6C,
                               still_time = 0x70;
inline constexpr std::uint8_t cycle_taken = 0x01, support_off = 0x02, still = 0x04;
inline constexpr std::uint8_t saved_in_effect = 0x02, approach = 0x04, holding = 0x08;
} // namespace mrf

// MotionStateBlock fields of the phases.
namespace blkf {
inline constexpr std::uint32_t follow_offset = 0x00, anchor_offset = 0x0C, min_distance = 0x18, max_distance = 0x1C,
                               yaw_base = 0x28, yaw_range = 0x2C, pitch_base = 0x30, pitch_range = 0x34,
                               fixed_target_speed = 0x38, fixed_angular_speed = 0x44, fixed_follow_speed = 0x50,
                               turn_54 = 0x54, turn_58 = 0x58, min_height = 0x60, max_height = 0x64, support = 0x68,
                               second_support = 0x6C, speed_options = 0x70, controls = 0x72, channel = 0x78;
inline constexpr std::uint16_t two_supports = 0x0002, no_obstacle_turning = 0x0004, named_two = 0x0008,
                               reanchor_off = 0x0020, approaching = 0x0040, fixed_speeds = 0x0080,
                               follow_from_record = 0x1000, fixed_target = 0x2000, held = 0x3000, own_vectors = 0x4000;
} // namespace blkf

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
