// The operators one sub-step of the per-object step applies to the record's current position:
// pushes, gravity, the velocity blends, the axis overrides and the additive rate, the directed push
// and the carried displacement, the target rotation and offset, and the per-axis speed limit. Each
// reads the sub-step's displacement d = Cur - Prev and writes Cur = Prev + the changed d. Per-axis
// work happens in the step's local frame: T2 the orientation frame and T3 its inverse, recomputed
// on first use when kind bit 0x800 marks it stale.

#include "step_frames.h"
#include "quarniled/actor_records.h"

#include <bit>

using quarniled::DynamicsRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::frames;
using quarniled::float_arg;
using quarniled::stack_float_arg;

namespace {

constexpr std::uint32_t r_rate_a = 0x24, r_rate_b = 0x30, r_offset = 0x6C, r_target = 0x128, r_first_blend = 0x154,
                        r_surface_mode = 0x160, r_push_strength = 0x164, r_second_blend = 0x168,
                        r_surface_factor = 0x174, r_limits = 0x178, r_push_direction = 0x184, r_additive = 0x190,
                        r_carried = 0x1B4;
constexpr std::uint32_t first_blend = 0x400, second_blend = 0x20, second_blend_kind = 0x20000, keep_carried = 0x10,
                        no_gravity = 0x8000;
constexpr float quantum = 1.0e-4f; // 0x38D1B717

float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }
Vec3 times(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
bool is_zero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

void add_to_position(std::uint8_t* rdram, std::uint32_t d, const Vec3& v) {
    store_vec3(rdram, d + r_cur_t, vec(rdram, d + r_cur_t) + v);
}

float easing(float x) {
    if (x >= 1.0f) return x;
    if (x > 0.0f) {
        const float r = 1.0f - x;
        return 1.0f - r * r * r * r;
    }
    return 0.0f;
}

// Whole multiples of q in a, toward zero; a itself when the count does not fit a word.
float whole_multiples(float a, float q, std::int32_t* count) {
    const float n = a / q;
    if (!(std::fabs(n) < 2147483648.0f)) {
        *count = 0;
        return a;
    }
    *count = static_cast<std::int32_t>(n);
    return static_cast<float>(*count) * q;
}
Vec3 rounded(const Vec3& v, float q) {
    std::int32_t n = 0;
    return {whole_multiples(v.x, q, &n), whole_multiples(v.y, q, &n), whole_multiples(v.z, q, &n)};
}

void blend(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, float h, const Vec3& f, std::uint32_t t2,
           std::uint32_t t3) {
    const Vec3 moved = displacement(rdram, d);
    refresh_inverse(rdram, ctx, d, t2, t3);
    Vec3 v = scaled(vec(rdram, d + DynamicsRecord::velocity), h);
    if ((word(rdram, d + DynamicsRecord::kind) & keep_carried) == 0) v = v - vec(rdram, d + r_carried);
    const Vec3 local_d = turned(rdram, ctx, t3, moved), local_v = turned(rdram, ctx, t3, v);
    const Vec3 r = local_d + times(local_v - local_d, f);
    set_displacement(rdram, d, rounded(turned(rdram, ctx, t2, r), quantum));
}

Vec3 eased(const std::uint8_t* rdram, std::uint32_t a) {
    return {easing(f32(rdram, a)), easing(f32(rdram, a + 4)), easing(f32(rdram, a + 8))};
}

struct AxisOperator {
    std::uint32_t rate, world, first_axis;
    bool additive;
};

void axis_operator(std::uint8_t* rdram, CpuContext* ctx, const AxisOperator& op) {
    const std::uint32_t d = arg(ctx, 0), t2 = arg(ctx, 2), t3 = arg(ctx, 3);
    const float h = float_arg(ctx, 1);
    const std::uint32_t flags = word(rdram, d + DynamicsRecord::flags);
    const bool local = (flags & op.world) == 0;
    const Vec3 s = scaled(vec(rdram, d + op.rate), h);
    Vec3 v = displacement(rdram, d);
    if (local && !is_zero(v)) {
        refresh_inverse(rdram, ctx, d, t2, t3);
        v = turned(rdram, ctx, t3, v);
    }
    float* component[3] = {&v.x, &v.y, &v.z};
    const float by[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        if ((flags & (op.first_axis << i)) == 0) continue;
        *component[i] = op.additive ? *component[i] + by[i] : by[i];
    }
    if (local && !is_zero(v)) v = turned(rdram, ctx, t2, v);
    set_displacement(rdram, d, v);
}

Vec3 directed_push(const std::uint8_t* rdram, std::uint32_t d, float h, bool use_surface) {
    Vec3 p = scaled(vec(rdram, d + r_push_direction), f32(rdram, d + r_push_strength) * h);
    if (use_surface) p = scaled(p, f32(rdram, d + r_surface_factor));
    return p;
}

} // namespace

// Cur position of record a0 += vector a1.
void func_80082514_body(std::uint8_t* rdram, CpuContext* ctx) {
    add_to_position(rdram, arg(ctx, 0), vec(rdram, arg(ctx, 1)));
}
void func_80081448_body(std::uint8_t* rdram, CpuContext* ctx) { func_80082514_body(rdram, ctx); }

// Gravity over the sub-step a1 (float bits).
void func_8007E4E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    if ((word(rdram, d + DynamicsRecord::kind) & no_gravity) != 0) return;
    const float h = float_arg(ctx, 1);
    const float vz = f32(rdram, d + DynamicsRecord::velocity + 8), g = f32(rdram, d + DynamicsRecord::gravity);
    quarn::store_f32(rdram, d + r_cur_t + 8, f32(rdram, d + r_prev_t + 8) + (vz - g * h) * h);
}

// One velocity blend: a1 h, a2..a3 and the stack fx, fy, fz, then T2 and T3.
void func_8007E2F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Vec3 f{float_arg(ctx, 2), float_arg(ctx, 3), stack_float_arg(rdram, ctx, 4)};
    blend(rdram, ctx, arg(ctx, 0), float_arg(ctx, 1), f, stack_arg(rdram, ctx, 5), stack_arg(rdram, ctx, 6));
}

// Both velocity blends: a1 h, a2 T2, a3 T3.
void func_8007E524_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), t2 = arg(ctx, 2), t3 = arg(ctx, 3);
    const float h = float_arg(ctx, 1);
    if ((word(rdram, d + DynamicsRecord::flags) & first_blend) != 0)
        blend(rdram, ctx, d, h, eased(rdram, d + r_first_blend), t2, t3);
    if ((word(rdram, d + DynamicsRecord::flags) & second_blend) != 0 &&
        (word(rdram, d + DynamicsRecord::kind) & second_blend_kind) != 0) {
        const float k = easing(f32(rdram, d + r_surface_factor));
        blend(rdram, ctx, d, h, scaled(eased(rdram, d + r_second_blend), k), t2, t3);
    }
}

// The axis overrides A and B and the additive rate: a1 h, a2 T2, a3 T3.
void func_8007E978_body(std::uint8_t* rdram, CpuContext* ctx) {
    axis_operator(rdram, ctx, {r_rate_a, 0x4000, 0x20000, false});
}
void func_8007EDC0_body(std::uint8_t* rdram, CpuContext* ctx) {
    axis_operator(rdram, ctx, {r_rate_b, 0x8000, 0x100000, false});
}
void func_8007EB8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    axis_operator(rdram, ctx, {r_additive, 0x10000, 0x800000, true});
}

// The directed push into a0 of record a1 over a2 h, by the surface factor when a3 is nonzero.
void func_80082548_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_vec3(rdram, arg(ctx, 0), directed_push(rdram, arg(ctx, 1), float_arg(ctx, 2), arg(ctx, 3) != 0));
}
// Cur position of record a0 += the directed push over a1 h, a2 use-surface.
void func_8007EFD4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    add_to_position(rdram, d, directed_push(rdram, d, float_arg(ctx, 1), arg(ctx, 2) != 0));
}
// The carried displacement of record a0 over a1 h: the push plus the offset.
void func_800825B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    const bool use = f32(rdram, d + r_surface_mode) != 1.0f;
    store_vec3(rdram, d + r_carried, directed_push(rdram, d, float_arg(ctx, 1), use) + vec(rdram, d + r_offset));
}

// Cur rotation of record a0 = the target rows.
void func_8007F03C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    call_game(rdram, ctx, func_80087334, d + DynamicsRecord::current_transform, d + r_target, d + r_target + 12,
              d + r_target + 24);
}
// Cur position of record a0 += the offset.
void func_8007F0AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0);
    add_to_position(rdram, d, vec(rdram, d + r_offset));
}

// The per-axis speed limit of record a0: a1 h, a2 T2, a3 T3.
void func_8007F2B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), t2 = arg(ctx, 2), t3 = arg(ctx, 3);
    const Vec3 limit = scaled(vec(rdram, d + r_limits), float_arg(ctx, 1));
    const Vec3 moved = displacement(rdram, d);
    refresh_inverse(rdram, ctx, d, t2, t3);
    Vec3 v = turned(rdram, ctx, t3, moved);
    float* component[3] = {&v.x, &v.y, &v.z};
    const float l[3] = {limit.x, limit.y, limit.z};
    for (int i = 0; i < 3; ++i) {
        float& c = *component[i];
        if (!(l[i] < std::fabs(c))) continue;
        const float sign = c == 0.0f ? 0.0f : (std::signbit(c) ? -1.0f : 1.0f);
        c = sign * l[i];
    }
    set_displacement(rdram, d, turned(rdram, ctx, t2, v));
}

// f0 = the easing of f12.
void func_800817C4_body(std::uint8_t*, CpuContext* ctx) { quarn::set_fpr_f32(ctx, 0, easing(quarn::fpr_f32(ctx, 12))); }

// Each component of vector a0 rounded toward zero to a whole multiple of a1 (float bits).
void func_80081764_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    store_vec3(rdram, v, rounded(vec(rdram, v), float_arg(ctx, 1)));
}

// f0 = (integer part of f12 / f14) x f14, v0 = that integer part.
void func_80081740_body(std::uint8_t*, CpuContext* ctx) {
    std::int32_t n = 0;
    quarn::set_fpr_f32(ctx, 0, whole_multiples(quarn::fpr_f32(ctx, 12), quarn::fpr_f32(ctx, 14), &n));
    set_result(ctx, static_cast<std::uint32_t>(n));
}
