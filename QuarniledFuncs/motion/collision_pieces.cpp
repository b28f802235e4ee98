// The collision passes over the pieces of a step's displacement (the default mode and the walking
// mode), the piece count, one contact pass over a piece, and the contact response that turns a
// piece's contacts into a corrected motion weighted by the surface's friction and bounce.

#include "contacts.h"

#include <bit>

#include "quarniled/globals.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;
using namespace quarniled::globals;

namespace {

// The r_ values are byte offsets into the record and the c_ values below are byte offsets into a
// contact entry.
constexpr std::uint32_t r_own_bounce = 0x20, r_carried = 0x288;
constexpr std::uint32_t c_correction = 0x34, c_direction = 0x40, c_reference = 0x4C, c_reach = 0x58, c_bounce = 0x60;
// Masks for the record's kind word. Those on the next line belong to other words: own_bounce and
// wall_slide to the record's flags, summary_ceiling to step_summary, actor_contact to a contact's
// flags. keep_rest and summary_ceiling share the value 0x40, so a mask must stay with its own
// word.
constexpr std::uint32_t largest = 0x4, keep_rest = 0x40, touched_bit = 0x10000, alt_ceiling = 0x100000,
                        level_mode = 0x400000, uncut = 0x4000000;
constexpr std::uint32_t own_bounce = 0x80, wall_slide = 0x100, summary_ceiling = 0x40, actor_contact = 0x2;
constexpr float near_limit = 0.001f, piece_length = 0.9f, ceiling_room = 1.2f;

Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }
float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
Vec3 position(const std::uint8_t* rdram, std::uint32_t record, std::uint32_t transform) {
    return vec(rdram, record + transform + TransformRecord::translation);
}

// A pass over the pieces of the displacement: `piece` runs once per piece.
void pieces(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scale_at, GameFunction piece, bool reset_calls) {
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), time = arg(ctx, 2);
    const float scale = f32(rdram, scale_at);
    // An uncut record or a zero scale gets one pass over the whole displacement, with no count, no
    // cut and no closing call.
    if ((word(rdram, record + DynamicsRecord::kind) & uncut) != 0 || scale == 0.0f) {
        call_game(rdram, ctx, piece, record, node, time);
        return;
    }
    // The scale travels as raw float bits because func_80073070 reads it from an integer register.
    const std::uint32_t n = call_game(rdram, ctx, func_80073070, record, node, time, bits(scale));
    // This call comes before the first piece, func_800828D8 between pieces, and func_80082828 once
    // at the end. With n = 3 the piece runs three times and func_800828D8 twice; with n = 1 the
    // opening and closing calls still run.
    call_game(rdram, ctx, func_8008276C, record, n);
    call_game(rdram, ctx, piece, record, node, time);
    for (std::uint32_t i = 1; i < n; ++i) {
        // The first piece runs with the value the caller left in motion_calls; later pieces start
        // from 0.
        if (reset_calls) set(rdram, motion_calls, 0);
        call_game(rdram, ctx, func_800828D8, record);
        call_game(rdram, ctx, piece, record, node, time);
    }
    call_game(rdram, ctx, func_80082828, record, n);
}

// The bounce of contact `e` (0 for none) for the record.
float bounce(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t e) {
    // Later sources override earlier ones: 0, then 1 for a surface with flag 0x0002, then the
    // entry's own value if func_8009E11C accepts the element, then the record's own bounce, which
    // applies even without a contact.
    float b = 0.0f;
    if (e != 0) {
        const std::uint32_t x = word(rdram, e + c_touched);
        if (x != 0) {
            std::uint32_t flags = 0;
            b = surface_flags(rdram, x, flags) && (flags & 0x0002) != 0 ? 1.0f : 0.0f;
            if (call_game(rdram, ctx, func_8009E11C, x) != 0) b = f32(rdram, e + c_bounce);
        }
    }
    if ((word(rdram, record + DynamicsRecord::flags) & own_bounce) != 0) b = f32(rdram, record + r_own_bounce);
    return b;
}

// Both elements, the mover's own and the touched one, must be soft; one alone does not count.
bool special(const std::uint8_t* rdram, std::uint32_t e) {
    std::uint32_t own = 0, touched = 0;
    return surface_flags(rdram, word(rdram, e + c_own), own) && (own & soft_surface) != 0 &&
           surface_flags(rdram, word(rdram, e + c_touched), touched) && (touched & soft_surface) != 0;
}
bool weak(const std::uint8_t* rdram, std::uint32_t e) {
    const std::uint32_t k = word(rdram, e + c_kind);
    return k == 7 || k == 8;
}

} // namespace

// Default collision pass: a0 = record, a1 = node, a2 = time (a float in an integer register).
void func_800731E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    pieces(rdram, ctx, default_piece_scale, func_800772E0, false);
}

// Collision pass of the walking mode: the same, with the walking pass per piece.
void func_800732F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    pieces(rdram, ctx, walking_piece_scale, func_80079550, true);
}

// Piece count: a0 = record, a1 = node, a2 = time, a3 = piece scale (floats in integer registers).
// At least one piece, also for a negative scale, so that the cut never divides by zero.
void func_80073070_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1);
    const float time = quarniled::float_arg(ctx, 2), scale = quarniled::float_arg(ctx, 3);
    const Vec3 d = position(rdram, record, DynamicsRecord::current_transform) -
                   position(rdram, record, DynamicsRecord::previous_transform);
    const float l = length(rdram, ctx, d);
    std::int32_t n = 1;
    // The sign bit of the result selects a count by length; otherwise the count depends on elapsed
    // time and ignores the scale.
    if ((call_game(rdram, ctx, func_800372D4, node) & 0x80000000u) != 0) {
        // A length of 2.0 at scale 1 gives 2.0 / 0.9 + 1 = 3.2, hence 3 pieces. NaN fails the
        // first comparison below and yields 1.
        const float pieces = l / piece_length * scale + 1.0f;
        // Bounded so that a huge or broken displacement cannot ask for an endless loop.
        n = pieces >= 1.0f ? (pieces < 1000.0f ? static_cast<std::int32_t>(pieces) : 1000) : 1;
    } else {
        // The half rounds to the nearest period, so two pieces need at least 4.5 frame periods and
        // a length above 0.5.
        const float s = time / f32(rdram, frame_period) + 0.5f;
        if (s >= 5.0f && l > 0.5f) n = 2;
    }
    set_result(ctx, static_cast<std::uint32_t>(n));
}

// One contact pass over a piece: a0 = record, a1 = node, a2 = time.
void func_800772E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), time = arg(ctx, 2);
    StackFrame frame(rdram, ctx, 0x88);
    const std::uint32_t count_at = frame.at(0x1C), copy = frame.at(0x20);
    std::uint32_t start = record + DynamicsRecord::previous_transform;
    // The start is adjusted in a stack copy, so the record's previous transform, which the
    // response reads later, is left alone here.
    if ((call_game(rdram, ctx, func_80032440, node) & 0xFF) >= 2) {
        for (std::uint32_t i = 0; i < TransformRecord::size; i += 4) set(rdram, copy + i, word(rdram, start + i));
        call_game(rdram, ctx, func_80087D18, copy, record + DynamicsRecord::last_pass);
        start = copy;
    }
    const std::uint32_t array = word(rdram, contact_array);
    frame.set_stack_arg(4, start);
    frame.set_stack_arg(5, record + DynamicsRecord::current_transform);
    frame.set_stack_arg(6, (word(rdram, record + DynamicsRecord::kind) & level_mode) != 0 ? 1 : 0);
    // Without contacts the response is skipped and both transforms stay as they are; only the
    // touched bit is cleared.
    if (call_game(rdram, ctx, func_8007BFB0, count_at, array, record, node) == 0) {
        set(rdram, record + DynamicsRecord::kind, word(rdram, record + DynamicsRecord::kind) & ~touched_bit);
        return;
    }
    const std::uint32_t count = word(rdram, count_at);
    call_game(rdram, ctx, func_8007D8A0, record, count, array, 0);
    // Stack slot 4 held the start transform for the sweep and now has to carry the time for the
    // response.
    frame.set_stack_arg(4, time);
    call_game(rdram, ctx, func_800757F0, record, node, count, array);
}

// Bounce of a contact: a0 = record, a1 = contact or 0; f0 = the bounce.
void func_80080450_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, bounce(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// Contact response: a0 = record, a1 = node, a2 = count, a3 = contacts, sp+0x10 = time.
void func_800757F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), array = arg(ctx, 3);
    const auto count = static_cast<std::int32_t>(arg(ctx, 2));
    const std::uint32_t time = stack_arg(rdram, ctx, 4);
    // Every mode test below uses this one reading, even after calls that are given the record.
    const std::uint32_t kind = word(rdram, record + DynamicsRecord::kind);
    const auto up_facing = [&](std::uint32_t normal) {
        return call_game(rdram, ctx, func_800800DC, record, normal) != 0;
    };
    const auto at = [&](std::int32_t i) { return entry_at(array, static_cast<std::uint32_t>(i)); };

    // floor becomes the first unskipped up-facing contact that is not special; pre_special is the
    // last special contact met before the search ends. With keep_rest both stay 0, and up-facing
    // contacts are discarded instead.
    std::uint32_t floor = 0, pre_special = 0;
    std::int32_t floor_index = 0;
    if ((kind & keep_rest) != 0) {
        each_contact(rdram, count, array, [&](std::uint32_t e) {
            if (up_facing(e + c_normal)) set(rdram, e + c_kind, discarded);
        });
    } else {
        for (std::int32_t i = 0; i < count && floor == 0; ++i) {
            const std::uint32_t e = at(i);
            if (special(rdram, e)) {
                pre_special = e;
            } else if (!skipped(rdram, e) && up_facing(e + c_normal)) {
                floor = e;
                floor_index = i;
            }
        }
    }
    // The walking pass takes over this piece completely. The summary bit was clear on entry and is
    // cleared again afterwards, so that pass cannot leave it set.
    if (floor != 0 && (kind & alt_ceiling) != 0 && (word(rdram, step_summary) & summary_ceiling) == 0) {
        call_game(rdram, ctx, func_80079550, record, node, time);
        set(rdram, step_summary, word(rdram, step_summary) & ~summary_ceiling);
        return;
    }

    std::uint32_t governing = 0, fallback = 0;
    std::int32_t governing_index = 0, fallback_index = 0, special_index = 0;
    float least = 2.0f;
    bool all_weak = true;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t e = at(i);
        if (skipped(rdram, e)) continue;
        const float a = dot(vec(rdram, e + c_direction), vec(rdram, e + c_normal));
        // The contact whose normal most opposes its direction governs. Dots of -0.2, -0.9 and -0.9
        // choose the second entry, since a tie keeps the earlier one. The start value 2 exceeds
        // any dot of unit vectors.
        if (a < least) {
            least = a;
            governing = e;
            governing_index = i;
        }
        const bool flagged = (word(rdram, e + c_flags) & actor_contact) != 0, is_special = special(rdram, e);
        if (fallback == 0 && (flagged || is_special)) {
            fallback = e;
            fallback_index = i;
        }
        // Index 0 also means "none", which does no harm: the value can only raise the limit below,
        // and 0 never does.
        if (special_index == 0 && is_special && !flagged) special_index = i;
        if (!weak(rdram, e)) all_weak = false;
    }
    if (governing == 0) {
        governing = fallback;
        governing_index = fallback_index;
    }
    if (governing == 0) return;

    {
        // The limit is the highest index among the governing, floor and special contacts: 1, 3 and
        // 2 give 3. Classification goes past it only while contacts share the same t.
        std::int32_t limit = governing_index;
        if (floor != 0 && floor_index > limit) limit = floor_index;
        if (special_index > limit) limit = special_index;
        StackFrame frame(rdram, ctx, 0x60);
        frame.set_stack_arg(4, static_cast<std::uint32_t>(limit));
        call_game(rdram, ctx, func_8007C748, record, node, static_cast<std::uint32_t>(count), array);

        Vec3 n = vec(rdram, governing + c_normal);
        // When all contacts are weak, their normals are blended: (1,0,0) and (0,1,0) give about
        // (0.71,0.71,0). Normals that cancel out leave the governing normal in place, as a zero
        // sum has no direction.
        if (all_weak && (kind & keep_rest) == 0) {
            Vec3 sum{0.0f, 0.0f, 0.0f};
            each_contact(rdram, count, array, [&](std::uint32_t e) { sum = sum + vec(rdram, e + c_normal); });
            if (!(sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f)) n = normalised(rdram, ctx, sum);
        }
        const std::uint32_t n_at = frame.at(0x20);
        store_vec3(rdram, n_at, n);
        // An up-facing normal without a solid floor behind it is replaced by the contact normal
        // best aligned with the offset from reference to point plus the direction. A near-zero
        // offset is not normalised, which avoids dividing by a tiny length.
        if (up_facing(n_at) && (floor == 0 || weak(rdram, floor))) {
            float best = -1.0f;
            each_contact(rdram, count, array, [&](std::uint32_t e) {
                Vec3 a = vec(rdram, e + c_point) - vec(rdram, e + c_reference) + vec(rdram, e + c_direction);
                if (!near_zero(a, near_limit)) a = normalised(rdram, ctx, a);
                const Vec3 en = vec(rdram, e + c_normal);
                const float c = dot(a, en);
                if (c > best) {
                    best = c;
                    n = en;
                }
            });
        }

        call_game(rdram, ctx, func_80080398, record, governing);
        // Friction must be taken from f0 before bounce runs, because its call can overwrite that
        // register.
        const float friction = quarn::fpr_f32(ctx, 0);
        const float e_bounce = bounce(rdram, ctx, record, governing);
        const float h = f32(rdram, record + r_slope_limit);
        // The bands meet: with a limit of 0.7, a normal height of exactly 0.7 is both floor and
        // wall.
        const bool is_floor = n.z >= h, is_wall = -h <= n.z && n.z <= h;

        const Vec3 prev = position(rdram, record, DynamicsRecord::previous_transform),
                   cur = position(rdram, record, DynamicsRecord::current_transform);
        const Vec3 d = cur - prev;
        const float dn = dot(d, n);
        const Vec3 tangent = d - scaled(n, dn), reflected = d - scaled(n, 2.0f * dn);
        // Friction is the share of tangential motion kept. For d = (1,0,-1) and n = (0,0,1), the
        // tangent is (1,0,0) and the reflection (1,0,1); friction 0.5 and bounce 0.25 give r =
        // (0.75,0,0.25).
        Vec3 r = scaled(tangent, friction) + scaled(reflected, e_bounce);
        if ((word(rdram, record + DynamicsRecord::flags) & wall_slide) != 0 && is_wall && r.z != 0.0f) {
            // k is the factor that would restore the original vertical motion. Up to 1 it shrinks
            // the whole of r; at -1 or below r is left unchanged.
            const float k = d.z / r.z;
            if (k > -1.0f && k <= 1.0f) {
                r = scaled(r, k);
            } else if (k > 1.0f) {
                // Scaling by k above 1 would also stretch the sideways slide, so only the part
                // along the wall's slope is replaced. With n = (1,0,0), r = (0,2,-1) and d.z = -3,
                // the result is (0,2,-3).
                const Vec3 w = cross({0.0f, 0.0f, 1.0f}, n), u = cross(n, w);
                // A vertical normal has no crease to slide along: the motion stays as it is.
                if (u.z != 0.0f) r = scaled(w, dot(w, r)) + scaled(u, d.z / u.z) + scaled(n, dot(r, n));
            }
        }

        const std::uint32_t s_at = frame.at(0x30);
        frame.set_stack_arg(4, static_cast<std::uint32_t>(limit));
        call_game(rdram, ctx, func_8007D23C, s_at, record, static_cast<std::uint32_t>(count), array);
        Vec3 s = vec(rdram, s_at);
        if ((kind & level_mode) != 0) s.z = 0.0f;
        Vec3 base = cur + s;
        bool ceiling = false;
        // With soft_height at 10 the threshold is 8.8; a base above it returns to the previous
        // height, and the remaining motion is flattened below.
        if ((kind & alt_ceiling) != 0 && base.z > f32(rdram, soft_height) - ceiling_room) {
            base.z = prev.z;
            ceiling = true;
        }

        const float t = f32(rdram, governing + c_t);
        // Only the part of the step after the contact is left to travel: t = 0.25 keeps 0.75 of r,
        // and a negative t keeps nothing.
        const float rest = t >= 0.0f ? 1.0f - t : 0.0f;
        Vec3 m = scaled(r, rest);
        const float reach = f32(rdram, governing + c_reach), ml = length(rdram, ctx, m);
        // A remainder of length 2 with a reach of 0.5 is scaled by 0.25, keeping its direction.
        if (ml > reach && ml > 0.0f) m = scaled(m, reach / ml);
        if (ceiling) {
            const float before = length(rdram, ctx, m);
            m.z = 0.0f;
            if (!(std::fabs(m.x) < near_limit && std::fabs(m.y) < near_limit)) {
                const float after = length(rdram, ctx, m);
                // Flattening keeps the length: (3,0,4) becomes (5,0,0). A remainder with almost no
                // horizontal part is not stretched, since the divisor would be close to zero.
                m = scaled(m, before / after);
            }
        }

        const Vec3 q = base + m;
        // With keep_rest, held equals q, so neither branch below drops the remainder.
        const Vec3 held = (kind & keep_rest) != 0 ? q : base;
        Vec3 next = q;
        if (is_floor && dot(q - prev, n) > near_limit && e_bounce > 0.0f) {
            next = held;
        } else if ((floor != 0 && !up_facing(governing + c_normal)) || (pre_special != 0 && pre_special != governing)) {
            // The remainder is also dropped when a floor was found but the governing contact is
            // not up-facing, or when a special contact other than the governing one was met.
            next = held;
        }
        store_vec3(rdram, record + DynamicsRecord::current_transform + TransformRecord::translation, next);
        // The previous position is placed so that current minus previous equals the full r, not
        // the shortened m. The corrected motion thus survives in the pair of transforms even when
        // the position is held at base.
        store_vec3(rdram, record + DynamicsRecord::previous_transform + TransformRecord::translation, next - r);
        if ((kind & largest) != 0)
            call_game(rdram, ctx, func_80087D18, record + r_carried,
                      record + DynamicsRecord::previous_transform + TransformRecord::translation);
        // This runs last because it must see both transforms already corrected.
        call_game(rdram, ctx, func_80080EC8, record, time);
    }
}
