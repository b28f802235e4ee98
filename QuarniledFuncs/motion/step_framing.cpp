// The framing of a frame's sub-steps in the per-object step: the rebase of the positions near the
// origin, the projection of the frame's displacement onto the velocity, the lock planes, the
// adaptation of the motion and the rates to the record's scale, and the lean into turns with its
// undo.

#include "step_frames.h"
#include "quarniled/actor_records.h"

#include <bit>
#include <cmath>

using quarniled::DynamicsRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::frames;
using quarniled::float_arg;

namespace {

constexpr std::uint32_t r_locks = 0x19C, r_tilt_gain = 0x1DC, r_tilt_smoothing = 0x1E0, r_tilt_pivot = 0x1E4,
                        r_tilt_angle = 0x1E8;
constexpr std::uint32_t prev_row0 = 0x88, cur_row1 = 0xEC, cur_row2 = 0xF8;
constexpr std::uint32_t lock_x = 0x4000000, any_lock = 0x1C000000;
constexpr float still_limit = 0.001f, tilt_divisor = 10.0f;

float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }
Vec3 times(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// Rotates the current transform of record d by `angle` about (0, 1, 0), translation included.
void turn_about_y(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, float angle) {
    StackFrame frame(rdram, ctx, 0x20);
    store_vec3(rdram, frame.at(0x10), {0.0f, 1.0f, 0.0f});
    call_game(rdram, ctx, func_80086704, d + DynamicsRecord::current_transform, frame.at(0x10),
              std::bit_cast<std::uint32_t>(angle));
}

struct Rate {
    std::uint32_t at, world;
};
constexpr Rate rates[] = {{0x24, 0x4000}, {0x30, 0x8000}, {0x190, 0x10000}};

} // namespace

// Rebase of record a0 near the origin; the whole parts taken off go to a1.
void func_80081384_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const Vec3 p = vec(rdram, d + r_prev_t);
    const Vec3 o{std::trunc(p.x), std::trunc(p.y), std::trunc(p.z)};
    store_vec3(rdram, arg(ctx, 1), o);
    store_vec3(rdram, d + r_cur_t, vec(rdram, d + r_cur_t) - o);
    store_vec3(rdram, d + r_prev_t, p - o);
}

// The displacement of record a0 projected onto its velocity over the time a1 (float bits).
void func_80081508_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const float dt = float_arg(ctx, 1);
    const Vec3 moved = displacement(rdram, d);
    const Vec3 u = near_zero(moved, still_limit) ? Vec3{0.0f, 0.0f, 0.0f} : normalised(rdram, ctx, moved);
    set_displacement(rdram, d, scaled(u, dot(vec(rdram, d + DynamicsRecord::velocity), u) * dt));
}

// Lock planes of record a0: an axis crossing its plane takes the start position a1's coordinate.
void func_8007F0E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), start = arg(ctx, 1);
    const std::uint32_t flags = word(rdram, d + DynamicsRecord::flags);
    if ((flags & any_lock) == 0) return;
    for (std::uint32_t i = 0; i < 3; ++i) {
        if ((flags & (lock_x << i)) == 0) continue;
        const float prev = f32(rdram, d + r_prev_t + 4 * i), cur = f32(rdram, d + r_cur_t + 4 * i);
        const float plane = f32(rdram, d + r_locks + 4 * i);
        const float lo = std::fmin(prev, cur), hi = std::fmax(prev, cur);
        if (lo <= plane && plane < hi) quarn::store_f32(rdram, d + r_cur_t + 4 * i, f32(rdram, start + 4 * i));
    }
}

// Scale adaptation of record a0 with the frame a1 (T2) and its inverse a2 (T3).
void func_8007F560_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), t2 = arg(ctx, 1), t3 = arg(ctx, 2);
    refresh_inverse(rdram, ctx, d, t2, t3);
    const Vec3 scale = vec(rdram, d + DynamicsRecord::scale);
    set_displacement(rdram, d, turned(rdram, ctx, t2, times(turned(rdram, ctx, t3, displacement(rdram, d)), scale)));
    const std::uint32_t flags = word(rdram, d + DynamicsRecord::flags);
    for (const Rate& r : rates) {
        const bool world = (flags & r.world) != 0;
        Vec3 v = vec(rdram, d + r.at);
        if (world) v = turned(rdram, ctx, t3, v);
        v = times(v, scale);
        if (world) v = turned(rdram, ctx, t2, v);
        store_vec3(rdram, d + r.at, v);
    }
}

// Vector a1 times the scale diagonal of record a0, in place.
void func_800814D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 1);
    store_vec3(rdram, v, times(vec(rdram, v), vec(rdram, arg(ctx, 0) + DynamicsRecord::scale)));
}

// Tilt by speed of record a0 over the time a1.
void func_8007E644_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const float speed = length(rdram, ctx, vec(rdram, d + DynamicsRecord::velocity));
    const float turn = dot(vec(rdram, d + prev_row0), vec(rdram, d + cur_row1));
    const float target = speed * (f32(rdram, d + r_tilt_gain) * turn) / tilt_divisor;
    const float s = f32(rdram, d + r_tilt_smoothing), angle = f32(rdram, d + r_tilt_angle);
    const float next = (1.0f - s) * target + s * angle;
    const float delta = next - angle;
    if (delta == 0.0f) return;
    quarn::store_f32(rdram, d + r_tilt_angle, next);
    const Vec3 pivot = scaled(vec(rdram, d + cur_row2), f32(rdram, d + r_tilt_pivot));
    const Vec3 kept = vec(rdram, d + r_cur_t);
    store_vec3(rdram, d + r_cur_t, pivot);
    turn_about_y(rdram, ctx, d, delta);
    store_vec3(rdram, d + r_cur_t, (vec(rdram, d + r_cur_t) - pivot) + kept);
}

// Undoes the tilt of record a0, keeping its position.
void func_8007E854_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const float angle = f32(rdram, d + r_tilt_angle);
    if (angle == 0.0f) return;
    StackFrame frame(rdram, ctx, 0x20);
    store_vec3(rdram, frame.at(0x10), vec(rdram, d + r_cur_t));
    turn_about_y(rdram, ctx, d, -angle);
    call_game(rdram, ctx, func_80087D18, d + DynamicsRecord::current_transform, frame.at(0x10));
    quarn::store_f32(rdram, d + r_tilt_angle, 0.0f);
}
