#pragma once
// What the phases of the kind-0 step share: the mover fields of the largest record kind, the
// MoverGoalBlock, the extension's fields of the step, and the step limiters.

#include "dynamics.h"

#include <cstdint>

namespace quarniled::dynamics::kind0 {

// Mover flags (halfword +0x25E of the record).
inline constexpr std::uint32_t m_flags = 0x25E;
inline constexpr std::uint32_t no_position_limit = 0x0001, position_step_only = 0x0002, no_orbit = 0x0004,
                               orbit_step_only = 0x0008, no_aim_limit = 0x0010, aim_step_only = 0x0020,
                               no_collision = 0x0040, aim_pinned = 0x0080, stay_near_goal = 0x0100;
// MoverGoalBlock.
inline constexpr std::uint32_t g_goal = 0x00, g_orbit_step = 0x0C, g_aim = 0x10;
// DynamicsExtension fields of the step.
inline constexpr std::uint32_t x_bits = 0x04, x_contact_normal = 0x0C, x_last_step = 0xF8, x_last_aim_step = 0x130,
                               x_mover_flags = 0x168;

struct Limits {
    float a, b, h, previous; // maximum step, acceleration divisor, approach factor, previous step
};
struct Step {
    Vec3 point, displacement;
};

Step limit_length(std::uint8_t* rdram, CpuContext* ctx, const Limits& k, bool no_limit, bool step_only, const Vec3& p,
                  const Vec3& v);
float limit_angle(const Limits& k, float angle, bool no_limit, bool step_only);
// v turned toward t's direction by its angle divided by the divisor, its length kept.
Vec3 smooth(std::uint8_t* rdram, CpuContext* ctx, const Vec3& v, const Vec3& t, float divisor);
// The kind-0 step works only on records of the largest kind with an extension.
bool steps(const std::uint8_t* rdram, std::uint32_t record);

} // namespace quarniled::dynamics::kind0
