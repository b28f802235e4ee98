#pragma once
// What the motion step shares: the tuning block, the step's globals and small vector helpers
// over game memory (the motion context, the motion record and its state blocks are shared records).

#include "../utilities/geometry.h"

#include "quarniled/calls.h"
#include "quarniled/fpu.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/motion_context.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace quarniled::motion {

using namespace quarniled::globals;

using geometry::load_vec3;
using geometry::store_vec3;
using geometry::Vec3;
using quarniled::arg;
using quarniled::call_game;
using quarniled::float_arg;
using quarniled::result;
using quarniled::set_arg;
using quarniled::set_float_arg;
using quarniled::set_result;
using quarniled::stack_arg;
using quarniled::stack_float_arg;
using quarniled::StackFrame;

// The shared records the step works on.
using quarniled::MotionContext;
using quarniled::MotionRecord;
using quarniled::MotionStateBlock;

// Globals of the step.
inline constexpr std::uint32_t scene_tests_enabled = 0x800C72F2u;
inline constexpr std::uint32_t candidate_table = 0x800F4BA0u, candidate_count = 0x800C72F0u;
inline constexpr std::uint32_t candidate_size = 16;
// Room of the candidate table in game memory: a probe step adds at most six entries, so a search
// never takes more than capacity / 6 steps.
inline constexpr std::uint32_t candidate_capacity = 384;
inline constexpr std::uint32_t tuning_options = 0x800EFCE4u;

inline constexpr float pi = std::bit_cast<float>(0x40490FDBu), half_pi = std::bit_cast<float>(0x3FC90FDBu),
                       two_pi = std::bit_cast<float>(0x40C90FDBu), quarter_pi = std::bit_cast<float>(0x3F490FDBu);

inline std::uint32_t word(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u32(rdram, address); }
inline float real(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_f32(rdram, address); }

inline float length(const Vec3& v) { return std::sqrt(geometry::dot(v, v)); }
// v / |v|, or v itself when it has no length.
inline Vec3 unit(const Vec3& v) {
    const float l = length(v);
    return l == 0.0f ? v : (1.0f / l) * v;
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The record words of a context.
inline std::uint32_t motion_record(const std::uint8_t* rdram, std::uint32_t c) {
    return word(rdram, c + MotionContext::record);
}
inline std::uint32_t state_block(const std::uint8_t* rdram, std::uint32_t c) {
    return word(rdram, c + MotionContext::block);
}

// The DynamicsRecord of a SceneNode (0 without ActorData, holder or record).
inline std::uint32_t dynamics_of(const std::uint8_t* rdram, std::uint32_t node) {
    if (node == 0) return 0;
    const std::uint32_t data = word(rdram, node + SceneNode::linked_data);
    if (data == 0) return 0;
    const std::uint32_t holder = word(rdram, data + ActorData::dynamics);
    return holder == 0 ? 0 : word(rdram, holder);
}

// The frame counter as an unsigned number: converted as signed, plus the reader's own double
// constant when negative.
inline float frame_time(const std::uint8_t* rdram, std::uint32_t correction) {
    const auto raw = static_cast<std::int32_t>(word(rdram, frame_time_word));
    double t = static_cast<double>(raw);
    if (raw < 0) t += quarn::load_f64(rdram, correction);
    return static_cast<float>(t);
}

// A time limit of the tuning block: a signed halfword times 1000 times the frame factor.
inline float time_limit(const std::uint8_t* rdram, std::uint32_t halfword) {
    const auto h = static_cast<std::int16_t>(quarn::load_u16(rdram, halfword));
    return static_cast<float>(h) * 1000.0f * real(rdram, frame_period);
}

inline float float_result(CpuContext* ctx) { return quarn::fpr_f32(ctx, 0); }

// One-turn wraps into (-pi, pi] and [0, 2 pi).
float wrap_half_turn(float angle);
float wrap_turn(float angle);
// Sets the scene-test byte and publishes option bits 14 and 5 of a state block.
void publish_options(std::uint8_t* rdram, std::uint32_t block_address);
// The options, the four phases, then the contact search and placement when the current block names
// a support node (true then).
bool run_step(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c);

} // namespace quarniled::motion
