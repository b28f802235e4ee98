// Services of the contact resolvers: the merge of a sweep's correction vectors into one push-out,
// the slide along the crease between two surfaces that a blocked move turns into, and the record's
// velocity from the displacement its step made.

#include "contacts.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t c_correction = 0x34;
constexpr std::uint32_t r_previous_translation = 0x7C, r_translation = 0xD4;
constexpr float near_limit = 0.001f, separation = 0.01f, head_on = 0.92718f, head_on_rest = 0.07282001f;

bool both_soft(const std::uint8_t* rdram, std::uint32_t e) {
    std::uint32_t touched = 0, own = 0;
    return surface_flags(rdram, word(rdram, e + c_touched), touched) && (touched & soft_surface) != 0 &&
           surface_flags(rdram, word(rdram, e + c_own), own) && (own & soft_surface) != 0;
}

} // namespace

// Push-out merger: a0 = output, a2 = count, a3 = contacts, sp+0x10 = index limit L. v0 = 1 when no
// contact opposed the merged vector.
void func_8007D23C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out_at = arg(ctx, 0), array = arg(ctx, 3);
    const auto count = static_cast<std::int32_t>(arg(ctx, 2));
    const auto limit = static_cast<std::int32_t>(stack_arg(rdram, ctx, 4));
    Vec3 out{0.0f, 0.0f, 0.0f};
    bool conflict = false, any = false;
    std::uint32_t special = 0;
    for (std::int32_t i = 0; i < count && special == 0; ++i) {
        const std::uint32_t e = entry_at(array, static_cast<std::uint32_t>(i));
        if (!skipped(rdram, e) && both_soft(rdram, e)) special = e;
    }
    for (std::uint32_t mask : {1u, 2u}) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t e = entry_at(array, static_cast<std::uint32_t>(i));
            if ((word(rdram, e + c_flags) & mask) != mask) continue;
            if (i > limit && quarn::load_f32(rdram, e + c_t) >= 0.0f) break;
            if (skipped(rdram, e) || both_soft(rdram, e)) continue;
            const Vec3 v = load_vec3(rdram, e + c_correction);
            if (!any) {
                out = v;
                any = true;
                continue;
            }
            const float l = length(rdram, ctx, out);
            const Vec3 n = near_zero(out, near_limit) ? out : Vec3{out.x / l, out.y / l, out.z / l};
            const float d = dot(v, n);
            const Vec3 across = v - scaled(n, d);
            if (d <= 0.0f) {
                conflict = true;
                if (mask == 1) out = out + across;
            } else if (l <= d) {
                out = v;
            } else {
                out = out + across;
            }
        }
    }
    if (special != 0) {
        const Vec3 sn = load_vec3(rdram, special + c_normal);
        const float sl = length(rdram, ctx, sn);
        const Vec3 n{sn.x / sl, sn.y / sl, sn.z / sl};
        const float k = dot(out, n) - separation;
        out = out - scaled(n, k) + load_vec3(rdram, special + c_correction);
    }
    store_vec3(rdram, out_at, out);
    set_result(ctx, conflict ? 0 : 1);
}

// Crease slide: a0 = output, a1 = record, a2 = displacement v, a3 = first normal, sp+0x10 = second
// normal, sp+0x14 = step time (not read), sp+0x18 = keep-the-length flag (its low byte).
void func_80076B40_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out_at = arg(ctx, 0), record = arg(ctx, 1);
    const Vec3 v = load_vec3(rdram, arg(ctx, 2)), na = load_vec3(rdram, arg(ctx, 3));
    const Vec3 nb = load_vec3(rdram, stack_arg(rdram, ctx, 4));
    const bool keep_length = (stack_arg(rdram, ctx, 6) & 0xFF) != 0;
    Vec3 c = cross(na, nb);
    if (near_zero(v, near_limit) || near_zero(c, near_limit)) {
        store_vec3(rdram, out_at, {0.0f, 0.0f, 0.0f});
        return;
    }
    c = normalised(rdram, ctx, c);
    float s = dot(c, v);
    if (keep_length && word(rdram, motion_calls) == 1) {
        const float lv = length(rdram, ctx, v);
        const Vec3 vn{v.x / lv, v.y / lv, v.z / lv};
        const float g = -dot(nb, vn);
        const float sign = std::signbit(s) ? (s == 0.0f ? 0.0f : -1.0f) : (s == 0.0f ? 0.0f : 1.0f);
        s = lv * sign;
        if (g > head_on) s = s * (1.0f - g) / head_on_rest;
    }
    Vec3 out = scaled(c, s);
    out = out + scaled(nb, separation * length(rdram, ctx, out));
    store_vec3(rdram, out_at, out);
    store_vec3(rdram, record + r_translation, load_vec3(rdram, record + r_translation) + out);
}

// Step velocity: a0 = record, a1 = the step time in seconds (a float in an integer register).
void func_80080EC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const float r = 1.0f / quarniled::float_arg(ctx, 1);
    const Vec3 moved = load_vec3(rdram, record + r_translation) - load_vec3(rdram, record + r_previous_translation);
    store_vec3(rdram, record + DynamicsRecord::velocity, {moved.x * r, moved.y * r, moved.z * r});
}
