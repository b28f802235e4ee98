// Splitting one frame's step of a dynamics record into n sub-steps and putting it back together,
// and the rest test. The motion code divides the step by n, runs the step n times advancing by
// one sub-step between runs, then multiplies the step by n again. Only the translations of the
// start and end transforms (P0, P1) and the motion vector are touched.

#include "geometry.h"

using namespace quarniled::geometry;

namespace {

// DynamicsRecord fields.
constexpr std::uint32_t state_flags = 0x08;
constexpr std::uint32_t kind_bits = 0x0C;
constexpr std::uint32_t motion = 0x3C;
constexpr std::uint32_t start_position = 0x7C; // translation of the start-of-step transform at +0x78
constexpr std::uint32_t end_position = 0xD4;   // translation of the end-of-step transform at +0xD0
constexpr std::uint32_t supporting_actor = 0x284;

constexpr std::uint32_t larger_kinds = 2, largest_kind = 4;

struct Step {
    Vec3 p0, p1, motion;
};

Step load_step(const std::uint8_t* rdram, std::uint32_t record) {
    return {load_vec3(rdram, record + start_position), load_vec3(rdram, record + end_position),
            load_vec3(rdram, record + motion)};
}

// Scales the step by `k` with P0 kept; the motion vector is scaled alike.
void scale_step_from_start(std::uint8_t* rdram, std::uint32_t record, float k) {
    const Step s = load_step(rdram, record);
    const Vec3 d = k * (s.p1 - s.p0);
    store_vec3(rdram, record + end_position, s.p0 + d);
    store_vec3(rdram, record + motion, k * s.motion);
}

} // namespace

// Divides the step of record a0 into a1 parts (signed): P1 moves to one n-th of the way from P0.
void func_8008276C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const float n = static_cast<float>(static_cast<std::int32_t>(arg(ctx, 1)));
    scale_step_from_start(rdram, arg(ctx, 0), 1.0f / n);
}

// Advances record a0 by one sub-step: P0 takes P1, and P1 moves on by the same difference.
void func_800828D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const Step s = load_step(rdram, record);
    const Vec3 d = s.p1 - s.p0;
    store_vec3(rdram, record + start_position, s.p1);
    store_vec3(rdram, record + end_position, s.p1 + d);
}

// Multiplies the step of record a0 by a1 (signed) with P1 kept: P0 moves back n sub-steps.
void func_80082828_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const float m = static_cast<float>(static_cast<std::int32_t>(arg(ctx, 1)));
    const Step s = load_step(rdram, record);
    const Vec3 d = m * (s.p1 - s.p0);
    store_vec3(rdram, record + start_position, s.p1 - d);
    store_vec3(rdram, record + motion, m * s.motion);
}

// v0 = 1 when record a0 is at rest: no motion (a NaN counts as motion, −0 as none), none of the
// moving state flags, and for the largest kind no supporting actor.
void func_80082678_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const Vec3 v = load_vec3(rdram, record + motion);
    const std::uint32_t flags = quarn::load_u32(rdram, record + state_flags);
    const std::uint32_t kind = quarn::load_u32(rdram, record + kind_bits);
    const bool moving = v.x != 0.0f || v.y != 0.0f || v.z != 0.0f || (flags & 0x200E0005u) != 0 ||
                        (flags & 0x00700000u) != 0 ||
                        ((kind & larger_kinds) != 0 && ((flags & 0x00000C00u) != 0 || (flags & 0x03800000u) != 0)) ||
                        ((kind & largest_kind) != 0 && quarn::load_u32(rdram, record + supporting_actor) != 0);
    set_result(ctx, moving ? 0 : 1);
}

// v0 = 1 when bit 31 of the flag word of the actor behind scene node a0 is set.
void func_80082658_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800372D4(rdram, ctx);
    set_result(ctx, static_cast<std::int32_t>(result(ctx)) < 0 ? 1 : 0);
}
