// The contact resolvers of the per-object step for objects that cling to surfaces: the
// support-following move (ground faces above the object), the wall-attached move with its
// re-orientation, the frame-aligned probe along the object's own third row, and the projection of
// a step's displacement into the support plane. The first two share the step's call budget of five
// through the motion call counter.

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

constexpr std::uint32_t row0 = DynamicsRecord::current_transform + 0x10,
                        row1 = DynamicsRecord::current_transform + 0x1C,
                        row2 = DynamicsRecord::current_transform + 0x28;
// Offsets in the record's extension. The support copy at 0xD0 is read with the contact entry
// offsets, c_normal and c_point.
constexpr std::uint32_t x_previous_bits = 0x00, x_bits = 0x04, x_support = 0xD0;
constexpr std::uint32_t c_correction = 0x34;
// Kept at a global address because the wall move calls itself: the first call of the budget writes
// its lateral move here and the nested calls compare their slide with it.
constexpr std::uint32_t first_lateral = 0x800E3E4Cu;
// The first two are bits of the record's kind word, the third is a bit of a contact's flags.
constexpr std::uint32_t keep_going = 0x10, given_up = 0x10000, no_edge_check = 0x4;
constexpr float near_limit = 0.001f, min_probe = 0.45f, wall_probe = 0.75f, frame_probe = 0.5f;

Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }
float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) set(rdram, to + i, word(rdram, from + i));
}
// A weak contact still counts as a surface, but both moves look for a stronger one before they
// rely on it.
bool weak(const std::uint8_t* rdram, std::uint32_t e) {
    const std::uint32_t k = word(rdram, e + c_kind);
    return k == 7 || k == 8;
}
bool small(const Vec3& v) { return near_zero(v, near_limit); }

// The locals and services of one resolver call: the probe transforms Top and Bottom in a stack frame.
class Probe {
public:
    // Top and Bottom start as full copies of the current transform, so they keep its rotation and
    // scale; set_ends later changes their translations only. The copies are taken here, so a
    // change of rotation meant for the probe has to come before construction.
    Probe(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t node, std::uint32_t time)
        : rdram_(rdram), ctx_(ctx), frame_(rdram, ctx, 0x120), record_(record), node_(node), time_(time),
          array_(word(rdram, contact_array)), top_(frame_.at(0x60)), bottom_(frame_.at(0xB8)) {
        copy_words(rdram, top_, record + DynamicsRecord::current_transform, TransformRecord::size);
        copy_words(rdram, bottom_, record + DynamicsRecord::current_transform, TransformRecord::size);
    }

    std::uint32_t kind() const { return word(rdram_, record_ + DynamicsRecord::kind); }
    void add_kind(std::uint32_t bits) { set(rdram_, record_ + DynamicsRecord::kind, kind() | bits); }
    bool has_ext() const { return (kind() & has_extension) != 0; }
    std::uint32_t ext() const { return word(rdram_, record_ + DynamicsRecord::extension); }
    Vec3 prev_t() const {
        return vec(rdram_, record_ + DynamicsRecord::previous_transform + TransformRecord::translation);
    }
    Vec3 cur_t() const {
        return vec(rdram_, record_ + DynamicsRecord::current_transform + TransformRecord::translation);
    }
    Vec3 bottom_t() const { return vec(rdram_, bottom_ + TransformRecord::translation); }
    void set_cur(const Vec3& v) {
        store_vec3(rdram_, record_ + DynamicsRecord::current_transform + TransformRecord::translation, v);
    }
    void set_ends(const Vec3& top, const Vec3& bottom) {
        store_vec3(rdram_, top_ + TransformRecord::translation, top);
        store_vec3(rdram_, bottom_ + TransformRecord::translation, bottom);
    }
    std::uint32_t entry(std::int32_t i) const { return entry_at(array_, static_cast<std::uint32_t>(i)); }
    std::int32_t count() const { return count_; }
    std::uint32_t array() const { return array_; }

    // One more call of the step's budget; false (with the position snapped back) past the fifth.
    bool within_budget() {
        set(rdram_, motion_calls, word(rdram_, motion_calls) + 1);
        // The counter is raised before the test, so calls 1 to 5 go on and the sixth is refused.
        // This is what ends the recursion of the two moves.
        if (static_cast<std::int32_t>(word(rdram_, motion_calls)) <= 5) return true;
        set_cur(prev_t());
        stop();
        return false;
    }
    std::uint32_t calls() const { return word(rdram_, motion_calls); }
    void stop() { store_vec3(rdram_, record_ + DynamicsRecord::velocity, {0.0f, 0.0f, 0.0f}); }
    // Puts the extension's current bits back to the previous ones, to go with a position that was
    // put back too.
    void restore_bits() {
        if (has_ext()) set(rdram_, ext() + x_bits, word(rdram_, ext() + x_previous_bits));
    }
    // The move given up: the whole transform back to Prev.
    void cancel(bool always_mark) {
        copy_words(rdram_, record_ + DynamicsRecord::current_transform, record_ + DynamicsRecord::previous_transform,
                   TransformRecord::size);
        stop();
        // The ground move passes false, so a record with keep_going is stopped without the
        // given_up mark. The wall move passes true and marks it in either case.
        if (always_mark || (kind() & keep_going) == 0) add_kind(given_up);
        restore_bits();
    }
    bool query() {
        // Arguments 4 to 6 go on the stack, after the four passed in registers. The callee writes
        // the contact count at frame offset 0x20, and count_ is refreshed from there even when
        // nothing was hit.
        frame_.set_stack_arg(4, top_);
        frame_.set_stack_arg(5, bottom_);
        frame_.set_stack_arg(6, 1);
        const std::uint32_t hit = call_game(rdram_, ctx_, func_8007BFB0, frame_.at(0x20), array_, record_, node_);
        count_ = static_cast<std::int32_t>(word(rdram_, frame_.at(0x20)));
        return hit != 0;
    }
    void classify(std::int32_t n, std::uint32_t array, std::int32_t limit) {
        // The limit is an index, not a count: callers pass n - 1 for the first n contacts. A
        // single entry can be passed as an array of one, with limit 0.
        frame_.set_stack_arg(4, static_cast<std::uint32_t>(limit));
        call_game(rdram_, ctx_, func_8007C748, record_, node_, static_cast<std::uint32_t>(n), array);
    }
    Vec3 push_out(std::int32_t limit) {
        frame_.set_stack_arg(4, static_cast<std::uint32_t>(limit));
        call_game(rdram_, ctx_, func_8007D23C, frame_.at(0x30), record_, static_cast<std::uint32_t>(count_), array_);
        // The vector is relative to Bottom, not to Cur: callers add it to bottom_t().
        return vec(rdram_, frame_.at(0x30));
    }
    // The crease slide of d between two normals, added to Cur; the slide comes back.
    Vec3 slide(const Vec3& d, std::uint32_t first_normal, std::uint32_t second_normal, std::uint32_t keep_length) {
        // The slide starts from the Cur held in the record, so the caller must set Cur to the
        // wanted start before this call.
        store_vec3(rdram_, frame_.at(0x40), d);
        frame_.set_stack_arg(4, second_normal);
        frame_.set_stack_arg(5, time_);
        frame_.set_stack_arg(6, keep_length);
        call_game(rdram_, ctx_, func_80076B40, frame_.at(0x50), record_, frame_.at(0x40), first_normal);
        return vec(rdram_, frame_.at(0x50));
    }
    // A vector kept in the frame for routines that take its address.
    std::uint32_t keep(const Vec3& v) {
        // There is a single slot at 0x110, so a second keep() overwrites the first vector and an
        // address from an earlier call then shows the new value.
        store_vec3(rdram_, frame_.at(0x110), v);
        return frame_.at(0x110);
    }
    void velocity() { call_game(rdram_, ctx_, func_80080EC8, record_, time_); }
    bool up_facing(std::uint32_t e) { return call_game(rdram_, ctx_, func_800800DC, record_, e + c_normal) != 0; }
    bool steep(std::uint32_t e) { return call_game(rdram_, ctx_, func_80080050, record_, e + c_normal) != 0; }

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    // Must stay declared before top_ and bottom_: members are initialised in declaration order,
    // and those two are addresses inside this frame.
    StackFrame frame_;
    std::uint32_t record_, node_, time_, array_, top_, bottom_;
    std::int32_t count_ = 0;
};

// tan(60 degrees) through the console library's sine and cosine.
float steep_slope(std::uint8_t* rdram, CpuContext* ctx) {
    // The ratio is about 1.732. A probe of that length per unit of move still reaches a surface
    // that tilts up to 60 degrees away from the direction of travel.
    const float s = call_float(rdram, ctx, func_80003A90, 1.0471976f);
    return s / call_float(rdram, ctx, func_800035C0, 1.0471976f);
}

void store_rows(std::uint8_t* rdram, std::uint32_t record, const Vec3& r0, const Vec3& r1, const Vec3& r2) {
    store_vec3(rdram, record + row0, r0);
    store_vec3(rdram, record + row1, r1);
    store_vec3(rdram, record + row2, r2);
}

} // namespace

// Support-following move: a0 = record, a1 = node, a2 = time (a float in an integer register).
void func_8007742C_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Probes along the support normal at the laterally moved position, then picks a support g and
    // a blocking contact w. With g alone the object settles on it; with w it slides along the
    // crease and the method calls itself on what is left of the move.
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), time = arg(ctx, 2);
    Probe p(rdram, ctx, record, node, time);
    Vec3 d = p.cur_t() - p.prev_t();
    if (!p.within_budget()) return;
    float lp = length(rdram, ctx, d) * f32(rdram, record + DynamicsRecord::factor);
    if (lp < min_probe) lp = min_probe;
    // Without an extension there is no support copy: straight up, with Prev.t as the reference.
    Vec3 u{0.0f, 0.0f, 1.0f}, q = p.prev_t();
    if (p.has_ext()) {
        u = vec(rdram, p.ext() + x_support + c_normal);
        q = vec(rdram, p.ext() + x_support + c_point);
    }
    // Drops the part of d along u, so d = (3, 0, 1) with u = (0, 0, 1) leaves (3, 0, 0). The probe
    // then spans lp to either side of that point and finds the height anew.
    const Vec3 lat = d - scaled(u, dot(d, u));
    p.set_ends(p.prev_t() + lat + scaled(u, lp), p.prev_t() + lat - scaled(u, lp));
    if (!p.query()) return p.cancel(false);
    const std::uint32_t d_at = p.keep(d);
    call_game(rdram, ctx, func_80081A40, static_cast<std::uint32_t>(p.count()), p.array(), record, d_at);

    std::uint32_t g = 0;
    bool strong = false;
    std::int32_t n = 0;
    // g stays the first accepted ground even if it is weak, and the scan goes on until a stronger
    // one is seen. With a weak ground at index 0 and a strong one at 2, g is entry 0 and n ends at
    // 3.
    for (std::int32_t i = 0; i < p.count() && (g == 0 || !strong); ++i) {
        const std::uint32_t e = p.entry(i);
        n = i + 1;
        if (typed_contact(rdram, e, ground_surface) && call_game(rdram, ctx, func_80080138, record, e) != 0) {
            if (g == 0) g = e;
            if (!weak(rdram, e)) strong = true;
        }
    }
    // The plane just found replaces the stored one, so the blocking test below measures against
    // the present support.
    if (g != 0) {
        u = vec(rdram, g + c_normal);
        q = vec(rdram, g + c_point);
    }
    std::uint32_t w = 0;
    for (std::int32_t i = 0; i < p.count() && w == 0; ++i) {
        const std::uint32_t e = p.entry(i);
        if (skipped(rdram, e) || typed_contact(rdram, e, ground_surface)) continue;
        // Blocking means a normal more than 45 degrees away from u (cosine below 0.707) and a
        // point no more than 0.01 behind the support plane through q.
        if (dot(vec(rdram, e + c_normal), u) < 0.707f && dot(vec(rdram, e + c_point) - q, u) > -0.01f) {
            w = e;
            // Widens the range so that the classification reaches w: with n at 1 and w at index 3,
            // n becomes 4 and the limit passed is 3.
            if (i + 1 > n) n = i + 1;
        }
    }
    p.classify(p.count(), p.array(), n - 1);

    const auto push = [&] {
        const Vec3 c = p.push_out(n);
        p.set_cur(p.bottom_t() + c);
        // The distance already covered is taken off d before Prev is overwritten; in the other
        // order the difference would be zero. With d = (1, 0, 0) and 0.4 covered, 0.6 is left to
        // slide. Prev then moves up to Cur, so the nested call starts from here.
        d = d - (p.cur_t() - p.prev_t());
        store_vec3(rdram, record + DynamicsRecord::previous_transform + TransformRecord::translation, p.cur_t());
    };
    // Reuses the slot that held d, so d_at now points at u.
    const std::uint32_t u_at = p.keep(u);
    if (g == 0) {
        if (w == 0) return p.cancel(false);
        if (f32(rdram, w + c_t) >= 0.0f) {
            p.set_cur(p.prev_t());
        } else {
            push();
        }
    } else {
        // Weak ground alone holds the object only if its point is shared: exactly one contact near
        // that point gives the move up, unless the contact carries no_edge_check. Unlike cancel(),
        // this puts back the position but not the rotation.
        if (weak(rdram, g) && w == 0 && !strong) {
            const Vec3 gp = vec(rdram, g + c_point);
            std::int32_t near = 0;
            each_contact(rdram, p.count(), p.array(), [&](std::uint32_t e) {
                if (near_zero(vec(rdram, e + c_point) - gp, near_limit)) ++near;
            });
            if (near == 1 && (word(rdram, g + c_flags) & no_edge_check) == 0) {
                p.set_cur(p.prev_t());
                p.stop();
                if ((p.kind() & keep_going) == 0) p.add_kind(given_up);
                p.restore_bits();
                return;
            }
        }
        if (w == 0) {
            // The slot now carries the new translation in place of u, which this path no longer
            // needs because it returns.
            store_vec3(rdram, u_at, p.bottom_t() + vec(rdram, g + c_correction));
            call_game(rdram, ctx, func_80087D18, record + DynamicsRecord::current_transform, u_at);
            return p.velocity();
        }
        // The first two calls of the budget go back to Prev and slide the whole d. From the third
        // call on, a negative c_t pushes the object out first and slides the rest.
        if (f32(rdram, w + c_t) >= 0.0f || p.calls() < 3) {
            p.set_cur(p.prev_t());
        } else {
            push();
        }
    }
    const Vec3 out = p.slide(d, u_at, w + c_normal, 0);
    // A negligible slide ends the recursion at Prev, which push() may have advanced. Otherwise Cur
    // already holds the slid position and the nested call probes it.
    if (small(out)) {
        p.set_cur(p.prev_t());
    } else {
        call_game(rdram, ctx, func_8007742C, record, node, time);
    }
    p.velocity();
}

// Rotation from a wall normal: a0 = record, a1 = normal. Rows are not normalised.
void func_8007718C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0);
    const Vec3 n = vec(rdram, arg(ctx, 1));
    // For n = (0, 1, 0) this gives row 0 = (1, 0, 0) and row 2 = (0, 0, 1). A vertical n gives
    // zero for both. The stored rows replace the scaled ones, so the scale is applied again
    // afterwards.
    const Vec3 first = cross(n, {0.0f, 0.0f, 1.0f});
    store_rows(rdram, record, first, n, cross(first, n));
    call_game(rdram, ctx, func_8008147C, record, record + DynamicsRecord::current_transform);
}

// Wall-attached move: a0 = record, a1 = node, a2 = time.
void func_80078138_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), time = arg(ctx, 2);
    const float t60 = steep_slope(rdram, ctx);
    const bool fixed = (word(rdram, record + DynamicsRecord::kind) & keep_going) != 0;
    Vec3 nw = vec(rdram, record + DynamicsRecord::wall_normal);
    // Runs before the Probe is built, because the probe transforms copy the rotation set here.
    if (fixed && !(nw.x == 0.0f && nw.y == 0.0f && nw.z == 0.0f))
        call_game(rdram, ctx, func_8007718C, record, record + DynamicsRecord::wall_normal);
    Probe p(rdram, ctx, record, node, time);
    Vec3 d = p.cur_t() - p.prev_t();
    if (!p.within_budget()) return;
    const Vec3 lat = d - scaled(nw, dot(d, nw));
    if (p.calls() == 1) store_vec3(rdram, first_lateral, lat);
    // A tiny move gets a zero direction instead of being normalised. Its dot products below are
    // then 0, so no contact can be chosen as the barrier b.
    const Vec3 latn = small(lat) ? Vec3{0.0f, 0.0f, 0.0f} : normalised(rdram, ctx, lat);
    float lw = wall_probe;
    if (!fixed) {
        // A lateral move of 0.5 gives a half-length of about 0.87; one of 0.2 gives 0.35 and is
        // raised to 0.45.
        lw = length(rdram, ctx, lat) * t60;
        if (lw < min_probe) lw = min_probe;
    }
    p.set_ends(p.prev_t() + lat + scaled(nw, lw), p.prev_t() + lat - scaled(nw, lw));
    if (!p.query()) return p.cancel(true);
    const std::int32_t count = p.count();
    call_game(rdram, ctx, func_80081BC4, static_cast<std::uint32_t>(count), p.array(), record, p.keep(latn));

    std::uint32_t s = 0;
    for (std::int32_t i = 0; i < count && s == 0; ++i) {
        const std::uint32_t e = p.entry(i);
        if (typed_contact(rdram, e, wall_surface) && p.steep(e)) s = e;
    }
    std::uint32_t up = 0;
    std::int32_t n = count;
    for (std::int32_t i = 0; i < count && up == 0; ++i) {
        const std::uint32_t e = p.entry(i);
        if (skipped(rdram, e) || !p.up_facing(e)) continue;
        up = e;
        n = i + 1;
        // The first up-facing contact is classified on its own at once, and n stops the later pass
        // just after it unless a barrier widens the range.
        p.classify(1, e, 0);
    }
    std::uint32_t b = 0;
    std::int32_t m = 0;
    if (s != 0) {
        const Vec3 sn = vec(rdram, s + c_normal), sp = vec(rdram, s + c_point);
        float best = 0.0f;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t e = p.entry(i);
            m = i + 1;
            if (skipped(rdram, e)) continue;
            const Vec3 en = vec(rdram, e + c_normal);
            // A barrier stands more than 45 degrees off the wall's normal and over 0.1 in front of
            // the wall plane.
            if (!(dot(en, sn) < 0.707f && dot(vec(rdram, e + c_point) - sp, sn) > 0.1f)) continue;
            // A further wall surface in that place is no barrier: it clears b and ends the scan,
            // whatever was found before it.
            if (typed_contact(rdram, e, wall_surface)) {
                b = 0;
                break;
            }
            const float k = dot(latn, en);
            // Starting from 0, only normals that face against the move qualify, and the most
            // opposed wins. For a move along x, normals with x of -0.6 and then -1 leave the
            // second.
            if (k < best) {
                best = k;
                b = e;
            }
        }
    }
    // While moving down, an up-facing contact that is not an event surface ends the wall move: the
    // object stops at Prev and is marked as given up.
    if (p.has_ext() && !fixed && (word(rdram, p.ext() + x_previous_bits) & 0x1) == 0 && lat.z < 0.0f) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t e = p.entry(i);
            if (skipped(rdram, e)) continue;
            std::uint32_t flags = 0;
            const bool ordinary =
                !surface_flags(rdram, word(rdram, e + c_touched), flags) || (flags & event_surface) == 0;
            if (ordinary && p.up_facing(e)) {
                p.set_cur(p.prev_t());
                p.stop();
                p.add_kind(given_up);
                p.classify(count, p.array(), m - 1);
                return;
            }
        }
    }
    if (b != 0 && n < m) n = m;
    p.classify(count, p.array(), n - 1);
    if (s == 0) return p.cancel(true);
    nw = vec(rdram, s + c_normal);
    // Stored for the nested call below and for later moves, which take their probe direction from
    // it.
    store_vec3(rdram, record + DynamicsRecord::wall_normal, nw);
    if (b == 0) {
        // A weak wall still gives the normal, but the position correction comes from the first
        // steep contact that is not weak, if there is one.
        std::uint32_t c = s;
        if (weak(rdram, s)) {
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint32_t e = p.entry(i);
                if (!skipped(rdram, e) && p.steep(e) && !weak(rdram, e)) {
                    c = e;
                    break;
                }
            }
        }
        call_game(rdram, ctx, func_80087D18, record + DynamicsRecord::current_transform,
                  p.keep(p.bottom_t() + vec(rdram, c + c_correction)));
    } else {
        Vec3 pos = p.prev_t();
        if (!(f32(rdram, b + c_t) >= 0.0f || (p.calls() < 3 && !fixed))) {
            Vec3 c = p.push_out(n - 1);
            // The push keeps only its part along the wall; the part along the normal is replaced
            // by the wall's own correction. With nw = (0, 1, 0), a push of (0.3, 0.2, 0)
            // contributes (0.3, 0, 0).
            c = c - scaled(nw, dot(c, nw)) + vec(rdram, s + c_correction);
            pos = p.bottom_t() + c;
            // Only d shrinks here. Prev stays where it is, unlike in the ground move, so a nested
            // call measures its move from the original start.
            d = d - (pos - p.prev_t());
        }
        p.set_cur(pos);
        const Vec3 out = p.slide(d, s + c_normal, b + c_normal, 1);
        // Goes on only while the slide does not turn back against the first call's lateral move,
        // so the object cannot bounce between two surfaces in a corner.
        if (!small(out) && dot(out, vec(rdram, first_lateral)) >= 0.0f) {
            call_game(rdram, ctx, func_80078138, record, node, time);
            return p.velocity();
        }
        // Takes off the slide that was already added to Cur.
        p.set_cur(pos);
    }
    // Row 1 holds the wall normal, so the rotation is rebuilt only when the wall has changed, and
    // not for a weak one.
    if (!weak(rdram, s) && !near_zero(nw - vec(rdram, record + row1), near_limit)) {
        call_game(rdram, ctx, func_8007718C, record, s + c_normal);
    }
    p.velocity();
}

// Frame-aligned probe: a0 = record, a1 = node, a2 = time.
void func_8007BAE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // A single pass: it neither counts against the call budget nor calls itself. The probe is
    // centred on Cur, and on a miss the position and rotation stay as they are.
    const std::uint32_t record = arg(ctx, 0), node = arg(ctx, 1), time = arg(ctx, 2);
    Probe p(rdram, ctx, record, node, time);
    const Vec3 d = p.cur_t() - p.prev_t();
    float la = length(rdram, ctx, d) * steep_slope(rdram, ctx);
    if (la < frame_probe) la = frame_probe;
    const Vec3 r2 = vec(rdram, record + row2);
    p.set_ends(p.cur_t() + scaled(r2, la), p.cur_t() - scaled(r2, la));
    if (p.query()) {
        const std::int32_t count = p.count();
        p.set_cur(p.bottom_t() + p.push_out(count));
        std::uint32_t e = 0;
        for (std::int32_t i = 0; i < count && e == 0; ++i)
            if (!skipped(rdram, p.entry(i))) e = p.entry(i);
        // With every contact discarded there is nothing to align with: the rotation stays.
        if (e != 0) {
            // Keeps the object's sideways axis and tilts the rest to the contact. With ax = (1, 0,
            // 0) and n2 = (0, 0.6, 0.8), n1 is (0, 0.8, -0.6) and row 0 comes out as (1, 0, 0)
            // again.
            const Vec3 ax = cross(vec(rdram, record + row1), vec(rdram, record + row2));
            const Vec3 n2 = vec(rdram, e + c_normal), n1 = cross(n2, ax);
            store_rows(rdram, record, cross(n1, n2), n1, n2);
            call_game(rdram, ctx, func_8008147C, record, record + DynamicsRecord::current_transform);
        }
        p.classify(count, p.array(), count - 1);
    }
    p.velocity();
}

// Support-plane projection: a0 = record, a1 = time.
void func_8007B90C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t record = arg(ctx, 0), time = arg(ctx, 1);
    const Vec3 g = vec(rdram, record + DynamicsRecord::support_normal);
    // Without a support normal there is no plane, so position and velocity are left alone and a
    // zero vector is not normalised.
    if (g.x == 0.0f && g.y == 0.0f && g.z == 0.0f) return;
    const Vec3 prev = vec(rdram, record + DynamicsRecord::previous_transform + TransformRecord::translation);
    const Vec3 d = vec(rdram, record + DynamicsRecord::current_transform + TransformRecord::translation) - prev;
    const float k = dot(d, g);
    const Vec3 gn = normalised(rdram, ctx, g);
    // With the normal (0, 0, 1), a displacement of (1, 0, -1) has k = -1 and becomes (1, 0, 0).
    // The velocity call comes after this store so that it sees the projected position.
    store_vec3(rdram, record + DynamicsRecord::current_transform + TransformRecord::translation,
               prev + (d - scaled(gn, k)));
    call_game(rdram, ctx, func_80080EC8, record, time);
}
