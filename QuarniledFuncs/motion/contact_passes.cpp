// The passes that the collision step runs over the contacts of its queries: the floor choice, the
// inner corner test, the discards of lone corners, walls behind the floor, walls moved away from,
// low ceilings and short corrections; the friction of a contact; and the edge and squeeze checks
// that mark the record's kind word. A discarded contact keeps its place with kind 99.

#include "contacts.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::contacts;

namespace {

// Offsets starting with c_ are added to a contact's address and those starting with r_ to the
// address of the actor's record; mixing them reads unrelated memory without any error.
constexpr std::uint32_t c_correction = 0x34, c_reference = 0x4C, c_reach = 0x58, c_surface_value = 0x5C;
constexpr std::uint32_t r_own_friction = 0x1C, r_previous_translation = 0x7C, r_last_friction = 0x174,
                        r_slide_direction = 0x1FC;
constexpr std::uint32_t ground_following = 0x10, on_edge = 0x40, squeezed = 0x80000, largest_kind = 0x4;
constexpr std::uint32_t own_friction = 0x80, actor_contact = 0x2, no_edge_check = 0x4;
constexpr float step_height = 0.45f, near_limit = 0.001f, ceiling_gap = 0.9f, upright = 0.9848f;

std::uint32_t kind_of(const std::uint8_t* rdram, std::uint32_t e) { return word(rdram, e + c_kind); }
// Tests the kind word as it stands now, so once discard has overwritten it the contact stops
// counting as weak.
bool weak(const std::uint8_t* rdram, std::uint32_t e) {
    const std::uint32_t k = kind_of(rdram, e);
    return k == 7 || k == 8;
}
// The earlier kind is lost, but the array is not compacted, so contact addresses a caller already
// holds, such as the chosen floor, stay valid.
void discard(std::uint8_t* rdram, std::uint32_t e) { set(rdram, e + c_kind, discarded); }
float t_of(const std::uint8_t* rdram, std::uint32_t e) { return quarn::load_f32(rdram, e + c_t); }
Vec3 normal_of(const std::uint8_t* rdram, std::uint32_t e) { return load_vec3(rdram, e + c_normal); }
Vec3 point_of(const std::uint8_t* rdram, std::uint32_t e) { return load_vec3(rdram, e + c_point); }
float point_height(const std::uint8_t* rdram, std::uint32_t e) { return quarn::load_f32(rdram, e + c_point + 8); }

// The game routine receives the address of the contact's normal, not the contact, and judges it
// against the record.
bool up_facing(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t e) {
    return call_game(rdram, ctx, func_800800DC, record, e + c_normal) != 0;
}
bool steep(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t e) {
    return call_game(rdram, ctx, func_80080050, record, e + c_normal) != 0;
}
// The tolerance lets two points that were computed along different routes count as one in spite of
// rounding.
bool near(const Vec3& a, const Vec3& b) { return near_zero(a - b, near_limit); }

struct List {
    std::int32_t count;
    std::uint32_t array;
};
List list_at(const CpuContext* ctx, int count_arg, int array_arg) {
    return {static_cast<std::int32_t>(arg(ctx, count_arg)), arg(ctx, array_arg)};
}

// The first contact (not discarded) that `pick` accepts, or 0.
template <typename Pick>
std::uint32_t first_contact(const std::uint8_t* rdram, const List& l, Pick pick) {
    for (std::int32_t i = 0; i < l.count; ++i) {
        const std::uint32_t e = entry_at(l.array, static_cast<std::uint32_t>(i));
        // The discard test comes first, so pick never sees a discarded contact and no game call is
        // spent on it.
        if (!skipped(rdram, e) && pick(e)) return e;
    }
    return 0;
}

// v0 = 1 when the contact's touched node belongs to an actor whose base flag word lacks `bit`
// (`clear`) or has it (!`clear`).
bool actor_flag(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t e, std::uint32_t bit, bool clear) {
    const std::uint32_t node = word(rdram, e + c_node);
    // A missing node or actor gives false for both senses of `clear`, so a contact without an
    // actor does not pass as one whose actor lacks the bit.
    if (node == 0) return false;
    const std::uint32_t actor = call_game(rdram, ctx, func_800824F0, node);
    if (actor == 0) return false;
    const bool has = (call_game(rdram, ctx, func_800372D4, actor) & bit) != 0;
    return clear ? !has : has;
}

} // namespace

// Floor choice: a0 = record, a1 = count, a2 = array, a3 = address of the first-kept byte.
void func_80080ABC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), kept = arg(ctx, 3);
    const List l = list_at(ctx, 1, 2);
    const bool following = (word(rdram, record + DynamicsRecord::kind) & ground_following) != 0;
    // The byte is 1 from the start and stays 1 when nothing up-facing is found, so it means
    // something only together with a nonzero result.
    quarn::store_u8(rdram, kept, 1);
    std::uint32_t chosen = 0;
    float b = 0.0f;
    for (std::int32_t i = 0; i < l.count; ++i) {
        const std::uint32_t e = entry_at(l.array, static_cast<std::uint32_t>(i));
        if (skipped(rdram, e) || !up_facing(rdram, ctx, record, e)) continue;
        // Measures how far the contact lies from the middle of the sweep: t = 0.5 gives 0, t = 0
        // or 1 gives 0.5, and t = -0.2 gives 0.7.
        const float off = std::fabs(t_of(rdram, e) - 0.5f);
        if (chosen == 0) {
            chosen = e;
            // With ground_following set, a first floor at t >= 0 is final. One with negative t is
            // only provisional, and the loop goes on looking for a replacement.
            if (following && t_of(rdram, e) >= 0.0f) break;
            b = off;
        } else if (point_height(rdram, chosen) - point_height(rdram, e) > step_height && off < b) {
            // A later contact wins when it is more than 0.45 lower and nearer to mid-sweep. With
            // the chosen one at height 1.0 and t = 0.9 (0.4 off), a contact at height 0.5 and t =
            // 0.6 (0.1 off) replaces it. A higher contact makes the difference negative and never
            // wins.
            chosen = e;
            b = off;
            quarn::store_u8(rdram, kept, 0);
        }
    }
    set_result(ctx, chosen);
}

// Inner corner: a0 = record, a1 = count, a2 = array, a3 = floor contact, sp+0x10 = lateral vector.
void func_80080C78_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), floor = arg(ctx, 3);
    const List l = list_at(ctx, 1, 2);
    const Vec3 v = load_vec3(rdram, stack_arg(rdram, ctx, 4));
    std::uint32_t result = 0;
    if (weak(rdram, floor)) {
        const Vec3 fp = point_of(rdram, floor);
        // These two flags make the answer depend on array order: the floor and a wall at its point
        // must both have been visited before the second floor contact is reached.
        bool seen = false, wall_here = false;
        each_contact(rdram, l.count, l.array, [&](std::uint32_t e) {
            if (e == floor) {
                seen = true;
            } else if (steep(rdram, ctx, record, e)) {
                const Vec3 d = point_of(rdram, e) - fp;
                // The wall must share the floor's point exactly, with no tolerance, and its normal
                // must oppose the lateral vector.
                if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f && dot(normal_of(rdram, e), v) < 0.0f) wall_here = true;
            } else if (up_facing(rdram, ctx, record, e)) {
                const Vec3 d = point_of(rdram, e) - fp;
                const bool apart = d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
                // The second floor may be up to 0.45 lower than the first or any amount higher,
                // since a higher one gives a negative difference.
                if (point_height(rdram, floor) - point_height(rdram, e) < step_height && apart && seen && wall_here) {
                    result = 1;
                    wall_here = false;
                }
            }
        });
    }
    set_result(ctx, result);
}

// Lone corner contacts: a0 = count, a1 = array, a2 = record.
void func_800806C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const List l = list_at(ctx, 0, 1);
    const std::uint32_t record = arg(ctx, 2);
    each_contact(rdram, l.count, l.array, [&](std::uint32_t e) {
        // Only steep contacts of kind 8 are candidates for removal; a set no_edge_check flag
        // exempts them.
        if (kind_of(rdram, e) != 8 || (word(rdram, e + c_flags) & no_edge_check) != 0 || !steep(rdram, ctx, record, e))
            return;
        const Vec3 p = point_of(rdram, e);
        // The partner may be of kind 7 or 8 and is looked up among contacts still live at this
        // moment, so one discarded earlier in this same pass no longer supports its neighbours.
        const std::uint32_t partner = first_contact(rdram, l, [&](std::uint32_t o) {
            return o != e && weak(rdram, o) && steep(rdram, ctx, record, o) && near(point_of(rdram, o), p);
        });
        if (partner == 0) discard(rdram, e);
    });
}

// Walls behind the floor: a0 = count, a1 = array, a2 = record, a3 = floor contact or 0.
void func_800808D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const List l = list_at(ctx, 0, 1);
    const std::uint32_t record = arg(ctx, 2), floor = arg(ctx, 3);
    if (floor == 0) return;
    const float fh = point_height(rdram, floor);
    // Picks a weak floor contact no higher than the given floor. When the floor is itself weak it
    // qualifies too, so the search may return the floor.
    const std::uint32_t plane = first_contact(rdram, l, [&](std::uint32_t e) {
        return up_facing(rdram, ctx, record, e) && weak(rdram, e) && point_height(rdram, e) <= fh;
    });
    // The dividing plane passes through the lower contact's point but keeps the floor's own
    // normal.
    const Vec3 q = point_of(rdram, plane != 0 ? plane : floor), n = normal_of(rdram, floor);
    each_contact(rdram, l.count, l.array, [&](std::uint32_t e) {
        // A wall contact lying exactly in the plane goes as well. With normal (0, 0, 1) and q at
        // height 1.0, a wall touched at 1.0 gives 0 and is dropped, while one at 1.2 gives 0.2 and
        // stays.
        if (steep(rdram, ctx, record, e) && dot(point_of(rdram, e) - q, n) <= 0.0f) discard(rdram, e);
    });
}

// Walls moved away from and low ceilings: a0 = count, a1 = array, a2 = record, a3 = lateral
// vector, sp+0x10 = floor contact or 0.
void func_80081818_body(std::uint8_t* rdram, CpuContext* ctx) {
    const List l = list_at(ctx, 0, 1);
    const std::uint32_t record = arg(ctx, 2), floor = stack_arg(rdram, ctx, 4);
    const Vec3 v = load_vec3(rdram, arg(ctx, 3));
    const Vec3 previous = load_vec3(rdram, record + r_previous_translation);
    const Vec3 support = load_vec3(rdram, record + DynamicsRecord::support_normal);
    each_contact(rdram, l.count, l.array, [&](std::uint32_t e) {
        const Vec3 n = normal_of(rdram, e);
        if (steep(rdram, ctx, record, e)) {
            const float reach = quarn::load_f32(rdram, e + c_reach);
            // w runs to the contact from a point `reach` along the support normal from the
            // previous translation. With that point at (0, 0, 0.5) and a wall normal of (-1, 0,
            // 0), a contact at (1, 0, 0.5) gives w·n = -1 and stays; one at (-1, 0, 0.5) gives 1
            // and is dropped.
            const Vec3 w = point_of(rdram, e) - previous - scaled(support, reach);
            if (dot(n, v) > 0.0f || dot(w, n) > 0.0f) discard(rdram, e);
        } else if (!up_facing(rdram, ctx, record, e) && floor != 0) {
            // What is neither steep nor up-facing is treated as a ceiling and must be at least 0.9
            // from the floor's plane, measured along the floor normal: 0.8 is dropped, 1.0 stays.
            // Without a floor no ceiling is tested.
            if (dot(point_of(rdram, e) - point_of(rdram, floor), normal_of(rdram, floor)) < ceiling_gap)
                discard(rdram, e);
        }
    });
}

// Short corrections: a0 = count, a1 = array.
void func_80082400_body(std::uint8_t* rdram, CpuContext* ctx) {
    const List l = list_at(ctx, 0, 1);
    each_contact(rdram, l.count, l.array, [&](std::uint32_t e) {
        // Relies on the corrections being filled in beforehand. A contact at t = 1 receives a zero
        // correction from func_8008050C and is therefore dropped here.
        if (near_zero(load_vec3(rdram, e + c_correction), near_limit)) discard(rdram, e);
    });
}

// Contacts behind a reference contact's plane: a0 = count, a1 = array, a2 = reference contact.
void func_8008234C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const List l = list_at(ctx, 0, 1);
    const std::uint32_t r = arg(ctx, 2);
    const Vec3 rp = point_of(rdram, r), rn = normal_of(rdram, r);
    each_contact(rdram, l.count, l.array, [&](std::uint32_t e) {
        // The small negative limit keeps contacts that lie in the reference plane itself, unlike
        // the wall pass above, which drops them.
        if (e != r && dot(point_of(rdram, e) - rp, rn) < -near_limit) discard(rdram, e);
    });
}

// Friction of a contact: a0 = record, a1 = contact or 0; f0 = the friction.
void func_80080398_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), e = arg(ctx, 1);
    float f = 0.0f;
    if (e != 0) {
        const std::uint32_t x = word(rdram, e + c_touched);
        if (x != 0) {
            std::uint32_t flags = 0;
            // Flag bit 0x0001 of the touched surface gives friction 1, otherwise 0; the contact's
            // own surface value then replaces either when func_8009E11C answers nonzero.
            f = surface_flags(rdram, x, flags) && (flags & 0x0001) != 0 ? 1.0f : 0.0f;
            if (call_game(rdram, ctx, func_8009E11C, x) != 0) f = quarn::load_f32(rdram, e + c_surface_value);
        }
    }
    // Tested last and outside the contact branch, so the record's own friction wins over any
    // surface and applies without a contact too.
    if ((word(rdram, record + DynamicsRecord::flags) & own_friction) != 0)
        f = quarn::load_f32(rdram, record + r_own_friction);
    quarn::set_fpr_f32(ctx, 0, f);
}

// Edge check: a0 = record, a1 = count, a2 = array, a3 = floor contact or 0.
void func_8007D8A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const List l = list_at(ctx, 1, 2);
    std::uint32_t r = arg(ctx, 3);
    // The bit is cleared and stored before any test, so each early return below leaves the record
    // not on an edge.
    std::uint32_t kind = word(rdram, record + DynamicsRecord::kind) & ~on_edge;
    set(rdram, record + DynamicsRecord::kind, kind);
    if (r == 0) r = first_contact(rdram, l, [&](std::uint32_t e) { return up_facing(rdram, ctx, record, e); });
    // A firm support, or one flagged no_edge_check, rules out an edge at once.
    if (r == 0 || !weak(rdram, r) || (word(rdram, r + c_flags) & no_edge_check) != 0) return;
    const Vec3 p = point_of(rdram, r), rn = normal_of(rdram, r);
    // Direction from the contact point to the reference point after its correction; how far it
    // leans from upright decides the result further down.
    Vec3 d = load_vec3(rdram, r + c_reference) + load_vec3(rdram, r + c_correction) - p;
    d = normalised(rdram, ctx, d);
    const float last_friction = quarn::load_f32(rdram, record + r_last_friction);
    std::int32_t c = 0;
    std::uint32_t side = 0;
    for (std::int32_t i = 0; i < l.count; ++i) {
        const std::uint32_t e = entry_at(l.array, static_cast<std::uint32_t>(i));
        if (skipped(rdram, e)) continue;
        const Vec3 ep = point_of(rdram, e), en = normal_of(rdram, e);
        if (up_facing(rdram, ctx, record, e)) {
            // One up-facing contact that is not weak, anywhere in the list, means firm ground and
            // ends the check.
            if (!weak(rdram, e)) return;
            // The supporting contact matches its own point and is counted when the loop meets it,
            // so a count of 2 means a second floor contact at the same place.
            if (near(ep, p)) ++c;
            continue;
        }
        if (kind_of(rdram, e) == 8 && near(ep, p)) {
            // After a step with friction above 0.5, a neighbouring surface within about 45 degrees
            // of the support (cosine above 0.707) still holds the actor.
            if (last_friction > 0.5f && dot(rn, en) > 0.707f) return;
            if (side == 0 && dot(en, d) > 0.0f) side = e;
        }
        if (!weak(rdram, e) && steep(rdram, ctx, record, e)) {
            // Ends the check when the support point lies below a firm wall's contact along the
            // support normal and also behind that wall's plane.
            const Vec3 q = p - ep;
            if (dot(rn, q) < 0.0f && dot(q, en) < -near_limit) return;
        }
    }
    if (c >= 2) return;
    if (side != 0) {
        // The sum of both normals points midway between the two faces; if d leans to the other
        // side of it, this is not an edge. Opposite normals cancel out, and then the test is
        // skipped because there is no direction to normalise.
        Vec3 n = rn + normal_of(rdram, side);
        if (!near_zero(n, near_limit)) {
            n = normalised(rdram, ctx, n);
            if (dot(d, n) < 0.0f) return;
        }
    }
    // 0.9848 is the cosine of about 10 degrees, so a lean smaller than that does not count as an
    // edge.
    if (d.z >= upright) return;
    kind |= on_edge;
    set(rdram, record + DynamicsRecord::kind, kind);
    if ((kind & largest_kind) == 0) return;
    d.z = 0.0f;
    // When d has almost no horizontal part the slide direction becomes zero instead of a
    // normalised rounding error.
    d = std::fabs(d.x) >= near_limit || std::fabs(d.y) >= near_limit ? normalised(rdram, ctx, d) : Vec3{0, 0, 0};
    store_vec3(rdram, record + r_slide_direction, d);
}

// Squeeze check: a0 = record, a1 = count, a2 = array.
void func_8007E1B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const List l = list_at(ctx, 1, 2);
    set(rdram, record + DynamicsRecord::kind, word(rdram, record + DynamicsRecord::kind) & ~squeezed);
    // The result needs a floor and a func_80080138 contact together; with either one missing the
    // bit cleared above stays clear.
    const std::uint32_t fl = first_contact(rdram, l, [&](std::uint32_t e) { return up_facing(rdram, ctx, record, e); });
    const std::uint32_t ce =
        first_contact(rdram, l, [&](std::uint32_t e) { return call_game(rdram, ctx, func_80080138, record, e) != 0; });
    if (fl == 0 || ce == 0) return;
    const auto crushes = [&](std::uint32_t e) {
        // The contact flag is tested first, so the actor lookup runs only for contacts marked as
        // belonging to an actor.
        return (word(rdram, e + c_flags) & actor_contact) != 0 && call_game(rdram, ctx, func_800801AC, e) != 0;
    };
    if (crushes(fl) || crushes(ce))
        set(rdram, record + DynamicsRecord::kind, word(rdram, record + DynamicsRecord::kind) | squeezed);
}

// a0 = contact; v0 = 1 when its touched node's actor lacks base flag 0x40.
void func_800801AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, actor_flag(rdram, ctx, arg(ctx, 0), 0x40, true) ? 1 : 0);
}
