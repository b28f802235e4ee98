// The per-frame update of one particle: its motion by kind, the landing rule, the size and alpha
// behaviours of its flags, and then its drawing. Also the vector step and the perpendicular pair
// that the motion and the drawing share.

#include "particles.h"

#include <cmath>

using namespace quarniled::effects::particles;

namespace {

// Advances one particle by a frame and then draws it. The body at the end runs motion, landing,
// size and alpha in that order, each step reading the flags afresh because an earlier one may have
// rewritten them. The kind in the low byte picks the motion and also decides what the particle's
// generic fields mean: `p_second` is a velocity for some kinds, and a target, axis or centre for
// others. Steps report the end of a particle through `mark_dead` and carry on, so the fields still
// get usable values for the draw that follows.
float real(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void set_real(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }
std::uint32_t flags_of(const std::uint8_t* rdram, std::uint32_t p) { return quarn::load_u32(rdram, p + p_flags); }
void set_flags(std::uint8_t* rdram, std::uint32_t p, std::uint32_t f) { quarn::store_u32(rdram, p + p_flags, f); }
// Replaces the bits of `mask` in the flags with `value`.
void set_nibble(std::uint8_t* rdram, std::uint32_t p, std::uint32_t mask, std::uint32_t value) {
    // `value` is ORed in unmasked, so it must lie within `mask`. Flags ending in 0xA05 with mask
    // 0xF00 and value 0xB00 end in 0xB05.
    set_flags(rdram, p, (flags_of(rdram, p) & ~mask) | value);
}

// p[i] += s * v[i].
void advance(std::uint8_t* rdram, std::uint32_t p, std::uint32_t v, float s) {
    // `p` and `v` are addresses of vectors here, and k is a byte offset over x, y and z.
    for (std::uint32_t k = 0; k < 12; k += 4) set_real(rdram, p + k, real(rdram, p + k) + s * real(rdram, v + k));
}

void add_vertical_speed(std::uint8_t* rdram, std::uint32_t p, float change) {
    set_real(rdram, p + p_second + 8, real(rdram, p + p_second + 8) + change);
}

// Eases the position toward the target point in `p_second`, each axis moving by a share of its
// remaining distance: 2.0 left at rate 1.5 and dt 0.1 gives a step of 0.3. One axis arriving is
// enough to end the particle.
void approach(std::uint8_t* rdram, std::uint32_t p, float rate, float dt) {
    bool arrived = false;
    for (std::uint32_t k = 0; k < 12; k += 4) {
        const float target = real(rdram, p + p_second + k), at = real(rdram, p + p_position + k);
        const float diff = target - at;
        if (std::fabs(diff) <= 0.1f) {
            arrived = true;
            continue;
        }
        const float step = diff * rate * dt;
        // The previous coordinate goes to `p_base`, which the streak modes use as their starting
        // end. An axis already within 0.1 keeps its old base.
        set_real(rdram, p + p_base + k, at);
        // Once rate * dt reaches 1 the step would pass the target, so the coordinate is set to the
        // target itself.
        if (std::fabs(step) >= std::fabs(diff)) {
            set_real(rdram, p + p_position + k, target);
            arrived = true;
        } else {
            set_real(rdram, p + p_position + k, at + step);
        }
    }
    if (arrived) mark_dead(rdram, p);
}

// Circles the centre in `p_base` around the axis in `p_second`. `p_scale` holds the angle,
// `p_frame` a growing speed factor and `p_parameter` a radius that shrinks by dt, so the particle
// speeds up as it closes in and ends at a radius of 0.01.
void orbit(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, float dt) {
    const float angle = real(rdram, p + p_scale) + 6.5f * dt * real(rdram, p + p_frame);
    set_real(rdram, p + p_scale, angle);
    set_real(rdram, p + p_frame, real(rdram, p + p_frame) + 0.2f * dt);
    const float radius = real(rdram, p + p_parameter) - dt;
    set_real(rdram, p + p_parameter, radius);
    if (0.01f >= radius) mark_dead(rdram, p);
    // The pair spans the plane of the orbit: cosine goes along the first vector, sine along the
    // second.
    const Basis pair = perpendicular_pair(rdram, ctx, p + p_second);
    const Vec3 centre = load_vec3(rdram, p + p_base);
    store_vec3(rdram, p + p_position,
               centre + (radius * table_cos(rdram, angle)) * pair.first +
                   (radius * table_sin(rdram, angle)) * pair.second);
}

void sphere(std::uint8_t* rdram, std::uint32_t p, float now, float dt) {
    const Vec3 rates = load_vec3(rdram, p + p_base);
    // The angles come from the absolute time, not from the age, so particles with equal rates turn
    // in step whenever they were born.
    const float a = rates.x * now, b = rates.y * now, z = rates.z * now;
    const float sA = table_sin(rdram, a), cA = table_cos(rdram, a), sB = table_sin(rdram, b), cB = table_cos(rdram, b);
    const float sZ = table_sin(rdram, z), cZ = table_cos(rdram, z);
    const Vec3 d{0.5f * (cZ * cA - cB * sA * sZ) + 0.5f * (-cB * sA * sZ - sA * cZ) + 0.707f * sB * sZ,
                 0.5f * (sZ * sA - cZ * cB * cA) + 0.5f * (-cZ * cB * sA - sZ * cA) + 0.707f * cZ * sB,
                 0.5f * cA * cB + 0.5f * sA * sB + 0.707f * cB};
    const float r = real(rdram, p + p_parameter);
    store_vec3(rdram, p + p_position, load_vec3(rdram, p + p_second) + r * d);
    // The position above used the radius before this shrink. From 0.9 with dt 0.1 it goes to 0.45
    // and then to about 0, which ends the particle on the second update.
    const float left = r - 4.5f * dt;
    set_real(rdram, p + p_parameter, left);
    if (left <= 0.01f) mark_dead(rdram, p);
}

// Rescales the two radii that the kind 8 swirl reads while drawing. The factors apply per update,
// without dt. A value of 0.2 goes to 0.302, then 0.332, and climbs by a tenth until it passes 0.5,
// where 0.9 pulls it back, so it ends up hovering around 0.5.
void spiral_growth(std::uint8_t* rdram, std::uint32_t p) {
    const float g = real(rdram, p + p_base), h = real(rdram, p + p_base + 4);
    float gs = 0.9f, hs = 0.98f;
    if (g < 0.25f) {
        gs = 1.51f;
        hs = 1.1f;
    } else if (g < 0.5f) {
        gs = 1.1f;
        hs = 1.01f;
    }
    set_real(rdram, p + p_base, g * gs);
    set_real(rdram, p + p_base + 4, h * hs);
}

// Kinds without a case keep their position. Speeds change before the position advances, so the new
// speed already counts in this frame.
void motion(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, float now, float dt) {
    const std::uint32_t velocity = p + p_second, position = p + p_position;
    switch (flags_of(rdram, p) & 0xFF) {
    case 3:
    case 7:
    case 11: advance(rdram, position, velocity, dt); break;
    case 5:
        add_vertical_speed(rdram, p, -(3.5f * dt));
        advance(rdram, position, velocity, dt);
        break;
    // Falls through to the two additions below, for a total change of about -46.24 * dt; kinds 1
    // and 4 get -7 * dt.
    case 16: add_vertical_speed(rdram, p, dt * -9.81f * 4.0f); [[fallthrough]];
    case 1:
    case 4:
        add_vertical_speed(rdram, p, -(3.5f * dt));
        add_vertical_speed(rdram, p, -(3.5f * dt));
        advance(rdram, position, velocity, dt);
        break;
    case 9:
        // The same amount is taken from all three components, not just the vertical one.
        for (std::uint32_t k = 0; k < 12; k += 4) set_real(rdram, velocity + k, real(rdram, velocity + k) - 1.6f * dt);
        advance(rdram, position, velocity, dt);
        break;
    case 10: approach(rdram, p, 1.5f, dt); break;
    case 14: approach(rdram, p, 6.5f, dt); break;
    case 12: orbit(rdram, ctx, p, dt); break;
    case 6: sphere(rdram, p, now, dt); break;
    case 8: spiral_growth(rdram, p); break;
    case 18: {
        // `p_base` is a step per update here, not a speed, so dt plays no part. `p_parameter`
        // counts updates: starting from 0, the particle ends on the eighth.
        advance(rdram, position, p + p_base, 1.0f);
        const float frames = real(rdram, p + p_parameter) + 1.0f;
        set_real(rdram, p + p_parameter, frames);
        if (frames >= 8.0f) mark_dead(rdram, p);
        break;
    }
    default: break;
    }
}

// Turns a particle that reaches its floor into a mark lying there. `p_parameter` holds the floor
// height.
void land(std::uint8_t* rdram, std::uint32_t p, float now) {
    const std::uint32_t flags = flags_of(rdram, p), model = quarn::load_u32(rdram, mark_model);
    if ((flags & flag_burst_on_death) == 0 || model == 0 || (flags & flag_limited) != 0) return;
    const float floor = real(rdram, p + p_parameter);
    // Written as a negated comparison so that a NaN height also counts as not landed.
    if (!(real(rdram, p + p_position + 8) <= floor)) return;
    set_real(rdram, p + p_position + 8, floor);
    // Replaces the whole flag word: mode 1, alpha behaviour 3, size behaviour 1, and kind 0, which
    // has no motion. With alpha 250 fading at 260 and size growing at 1.3, the mark lasts about
    // 0.96 time units and reaches a size near 1.35.
    set_flags(rdram, p, 0x10003100u);
    quarn::store_u32(rdram, p + p_model, model);
    set_real(rdram, p + p_size_x, 0.1f);
    set_real(rdram, p + p_size_y, 0.1f);
    set_real(rdram, p + p_born, now);
    set_real(rdram, p + p_alpha, 250.0f);
}

void grow_both(std::uint8_t* rdram, std::uint32_t p, float dx, float dy) {
    set_real(rdram, p + p_size_x, real(rdram, p + p_size_x) + dx);
    set_real(rdram, p + p_size_y, real(rdram, p + p_size_y) + dy);
}

void size_behaviour(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, float dt) {
    // Growth per unit of dt, indexed by the behaviour nibble; entries 5 to 7 shrink. Entry 0 is a
    // placeholder that the range test never selects.
    static constexpr float rates[] = {0.0f, 1.3f, 3.7f, 6.5f, 9.5f, -0.5f, -0.2f, -3.5f, 0.05f};
    const std::uint32_t behaviour = flags_of(rdram, p) & 0xF00;
    const std::uint32_t step = behaviour >> 8;
    if (step >= 1 && step <= 8) {
        grow_both(rdram, p, rates[step] * dt, rates[step] * dt);
    } else if (behaviour == 0x900) {
        grow_both(rdram, p, 5.3f * dt, 20.5f * dt);
    } else if (behaviour == 0xA00) {
        // First of three chained stages: x widens to 5, narrows to 1, then y stretches until the
        // particle ends. y shrinks meanwhile, so an x starting at 1 costs y about 1.1, and a y
        // that runs out first ends the particle early.
        grow_both(rdram, p, 60.0f * dt, -(16.5f * dt));
        if (real(rdram, p + p_size_x) >= 5.0f) set_nibble(rdram, p, 0xF00, 0xB00);
    } else if (behaviour == 0xB00) {
        set_real(rdram, p + p_size_x, real(rdram, p + p_size_x) - 60.0f * dt);
        if (real(rdram, p + p_size_x) <= 1.0f) {
            set_real(rdram, p + p_size_x, 2.0f);
            set_nibble(rdram, p, 0xF00, 0xD00);
        }
    } else if (behaviour == 0xD00) {
        // Ends when y reaches 10 or when x, starting from 2, runs out after about 0.12 time units,
        // whichever comes first.
        grow_both(rdram, p, -(16.5f * dt), 61.5f * dt);
        if (real(rdram, p + p_size_y) >= 10.0f) mark_dead(rdram, p);
    } else if (behaviour == 0xE00 || behaviour == 0xF00) {
        // A new size is drawn on every update, the same for x and y, so the particle flickers
        // without changing shape.
        const float s =
            behaviour == 0xE00 ? random_between(rdram, ctx, 0.0f, 1.0f) : random_between(rdram, ctx, 0.2f, 0.6f);
        set_real(rdram, p + p_size_x, s);
        set_real(rdram, p + p_size_y, s);
    }
    // Checked for every behaviour, even those that leave the size alone. The small positive value
    // is what the coming draw sees.
    for (const std::uint32_t size : {p_size_x, p_size_y}) {
        if (real(rdram, p + size) <= 0.0f) {
            mark_dead(rdram, p);
            set_real(rdram, p + size, 0.01f);
        }
    }
}

void alpha_behaviour(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t p, float now, float dt) {
    static constexpr float fades[] = {0.0f, 100.0f, 160.0f, 260.0f, 350.0f, 850.0f, 2500.0f};
    const std::uint32_t behaviour = flags_of(rdram, p) & 0xF000;
    const std::uint32_t step = behaviour >> 12;
    const std::uint32_t alpha = p + p_alpha;
    if (step >= 1 && step <= 6) {
        set_real(rdram, alpha, real(rdram, alpha) - fades[step] * dt);
    } else if (behaviour == 0x7000) {
        set_real(rdram, alpha, real(rdram, alpha) + 350.0f * dt);
        // Fade in, hold, fade out: 0x7000 rises to 255, 0x8000 waits, and 0x3000 fades at 260.
        // Resetting the birth time starts the hold, and it also restarts the age used by the
        // drawing.
        if (real(rdram, alpha) >= 255.0f) {
            set_real(rdram, alpha, 255.0f);
            set_nibble(rdram, p, 0xF000, 0x8000);
            set_real(rdram, p + p_born, now);
        }
    } else if (behaviour == 0x8000) {
        // `p_parameter` is the length of the hold.
        if (now - real(rdram, p + p_born) > real(rdram, p + p_parameter)) set_nibble(rdram, p, 0xF000, 0x3000);
    } else if (behaviour == 0x9000) {
        set_real(rdram, alpha, random_between(rdram, ctx, 100.0f, 255.0f));
    } else if (behaviour == 0xA000) {
        set_real(rdram, alpha, real(rdram, alpha) + 100.0f * dt);
    }
    // A particle fading in may start below zero and climb: from -70 it needs 0.2 time units to
    // reach 0. Elsewhere a negative alpha ends the particle, while exactly 0 does not.
    if (real(rdram, alpha) < 0.0f && (flags_of(rdram, p) & 0xF000) != 0x7000) {
        mark_dead(rdram, p);
        set_real(rdram, alpha, 0.0f);
    }
}

} // namespace

// a0 += a2 (float bits) * a1, on three floats.
void func_800BD510_body(std::uint8_t* rdram, CpuContext* ctx) {
    advance(rdram, arg(ctx, 0), arg(ctx, 1), float_arg(ctx, 2));
}

// The unit pair perpendicular to the unit direction a0: a2 = the longest of three candidates,
// normalised; a1 = a0 x a2.
void func_800C2098_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The outputs are kept before the square root's call, which may overwrite a1 and a2.
    const std::uint32_t second = arg(ctx, 1), first = arg(ctx, 2);
    // The direction is copied before either output is written, so an output may share its address.
    const Vec3 d = load_vec3(rdram, arg(ctx, 0));
    // Each candidate is perpendicular to d but vanishes when d lies along one particular axis. For
    // a unit d the longest has a squared length of at least 2/3, which keeps the division well
    // conditioned.
    const Vec3 candidates[] = {{-d.y, d.x, 0.0f}, {0.0f, -d.z, d.y}, {-d.z, 0.0f, d.x}};
    Vec3 u = candidates[0];
    float best = dot(u, u);
    for (int k = 1; k < 3; ++k) {
        const float length2 = dot(candidates[k], candidates[k]);
        // Ties keep the earlier candidate: d = (0, 0, 1) picks (0, -1, 0) over (-1, 0, 0), and the
        // second vector becomes (1, 0, 0).
        if (length2 > best) {
            best = length2;
            u = candidates[k];
        }
    }
    if (best == 0.0f) {
        // A zero direction has no perpendicular: a fixed axis keeps NaN out of the drawing.
        u = {1.0f, 0.0f, 0.0f};
    } else {
        const float length = game_sqrt(rdram, ctx, best);
        u = {u.x / length, u.y / length, u.z / length};
    }
    store_vec3(rdram, first, u);
    // This has unit length only if d has; for a zero direction it is the zero vector.
    store_vec3(rdram, second, {d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x});
}

// Updates particle a0 for this frame and draws it in view a1.
void func_800BD548_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Both arguments are saved first, because the steps below make calls that can overwrite the
    // argument registers.
    const std::uint32_t index = arg(ctx, 0), view = arg(ctx, 1);
    const std::uint32_t p = particle(static_cast<std::int32_t>(index));
    const float now = real(rdram, now_word), dt = real(rdram, dt_word);
    motion(rdram, ctx, p, now, dt);
    // Landing follows motion so that it tests the new height, and precedes size and alpha so that
    // a fresh mark starts growing and fading in this same frame.
    land(rdram, p, now);
    size_behaviour(rdram, ctx, p, dt);
    alpha_behaviour(rdram, ctx, p, now, dt);
    set_arg(ctx, 0, index);
    set_arg(ctx, 1, view);
    // The draw is called even if a step above marked the particle dead.
    func_800BCBB8(rdram, ctx);
}
