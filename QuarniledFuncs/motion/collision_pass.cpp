// The collision pass of one motion piece for actors that walk on floors: the displacement is split
// into a lateral part and a part along the up direction, the lateral part is optionally swept
// first, the ground is probed from a step-up height down to a step-down depth at the moved place,
// a floor and a blocking contact are chosen, and the piece settles, slides or is pushed out. A
// slide runs the pass again on what is left, one level deeper; the motion call counter bounds the
// depth at five levels.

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

// Each Level object serves one call: its members hold the vectors, contact counts and chosen
// contacts, while the game routines see the same pass through stack locals, the shared contact
// array and the record. run() fills the array with sweep contacts followed by probe contacts,
// picks a floor and a wall from them, and ends in no_support(), blocked() or on_floor(). A deeper
// pass goes back through the game entry point and works on the same array, record and globals, so
// contact addresses held by the outer level do not survive it.
constexpr std::uint32_t r_support_point = 0x28C;
constexpr std::uint32_t c_correction = 0x34;
constexpr std::uint32_t contact_limit = 0x800CA510u, nearest_start = 0x800CC208u;
// These are bits of the record's kind word, except pushing_actor, which is tested against the word
// func_800372D4 returns for an actor.
constexpr std::uint32_t largest = 0x4, following = 0x10, edge = 0x40, no_friction = 0x8000, touched_bit = 0x10000,
                        alt_ceiling = 0x100000, lateral_only = 0x200000, settled_new = 0x800000, not_clean = 0x2000000,
                        pushing_actor = 0x4000000;
// Bits of two other words: actor_contact belongs to a contact's flags, steep_before to the first
// word of the record's extension.
constexpr std::uint32_t actor_contact = 0x2, steep_before = 0x4;
constexpr std::int32_t full_limit = 75, deepest = 5;
constexpr float near_limit = 0.001f, tiny = 1e-10f, min_step = 0.45f, sweep_length = 0.9f, slide_limit = 0.9f;

Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }
float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
// Copies whole words upward, so size is expected to be a multiple of four and the target must not
// overlap the source from above.
void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) set(rdram, to + i, word(rdram, from + i));
}

// One level of the pass with its locals in its own stack frame.
class Level {
public:
    // The frame opens with the object and stays open for its lifetime, so addresses from local()
    // hold across every call, including the recursive one.
    Level(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t record, std::uint32_t node, float time)
        : rdram_(rdram), ctx_(ctx), frame_(rdram, ctx, 0x240), record_(record), node_(node), time_(time),
          array_(word(rdram, contact_array)) {}

    void run();

private:
    std::uint32_t local(std::uint32_t offset) const { return frame_.at(offset); }
    std::uint32_t kind() const { return word(rdram_, record_ + DynamicsRecord::kind); }
    void set_kind(std::uint32_t k) { set(rdram_, record_ + DynamicsRecord::kind, k); }
    void add_kind(std::uint32_t bits) { set_kind(kind() | bits); }
    void clear_kind(std::uint32_t bits) { set_kind(kind() & ~bits); }
    std::uint32_t level() const { return word(rdram_, motion_calls); }
    bool supported() const { return (kind() & largest) != 0 && word(rdram_, record_ + DynamicsRecord::support) != 0; }
    Vec3 current() const {
        return vec(rdram_, record_ + DynamicsRecord::current_transform + TransformRecord::translation);
    }
    void set_current(const Vec3& v) {
        store_vec3(rdram_, record_ + DynamicsRecord::current_transform + TransformRecord::translation, v);
    }
    // Keeps the member and the start transform in memory in step. When start_ is the record's
    // previous transform, this changes the record itself.
    void set_s(const Vec3& v) {
        s_ = v;
        store_vec3(rdram_, start_ + TransformRecord::translation, v);
    }
    std::uint32_t entry(std::int32_t i) const { return entry_at(array_, static_cast<std::uint32_t>(i)); }

    bool up_facing(std::uint32_t e) { return call_game(rdram_, ctx_, func_800800DC, record_, e + c_normal) != 0; }
    bool steep(std::uint32_t e) { return call_game(rdram_, ctx_, func_80080050, record_, e + c_normal) != 0; }
    float friction(std::uint32_t e) {
        call_game(rdram_, ctx_, func_80080398, record_, e);
        return quarn::fpr_f32(ctx_, 0);
    }

    // The contact query from `from` to `to` into `array`; the count is left in `count`.
    std::uint32_t query(std::uint32_t array, std::uint32_t from, std::uint32_t to, std::int32_t& count) {
        frame_.set_stack_arg(4, from);
        frame_.set_stack_arg(5, to);
        frame_.set_stack_arg(6, 1);
        const std::uint32_t found = call_game(rdram_, ctx_, func_8007BFB0, local(0x20), array, record_, node_);
        // The count slot is reused by every query of this level, so it is copied out at once,
        // whatever the query returned.
        count = static_cast<std::int32_t>(word(rdram_, local(0x20)));
        return found;
    }
    // The push-out over `count` contacts from `array`; the flag comes back in `flag`.
    Vec3 push_out(std::int32_t count, std::uint32_t array, bool* flag = nullptr) {
        frame_.set_stack_arg(4, static_cast<std::uint32_t>(count));
        const std::uint32_t pushed =
            call_game(rdram_, ctx_, func_8007D23C, local(0x60), record_, static_cast<std::uint32_t>(count), array);
        if (flag != nullptr) *flag = pushed != 0;
        // Returned by value, because merged_push() calls this twice and both results land in the
        // same local.
        return vec(rdram_, local(0x60));
    }
    // A static query at the transform `at`, filtered; the push-out of what it found, or none.
    bool static_push(std::uint32_t at, Vec3& c) {
        // The same transform serves as both ends, so the query tests a place and not a path. It
        // refills the array from entry 0, which ends the use of floor_, wall_ and pusher_; c is
        // left untouched when the result is false.
        std::int32_t n = 0;
        if (query(array_, at, at, n) != 1) return false;
        const auto count = static_cast<std::uint32_t>(n);
        call_game(rdram_, ctx_, func_80081D60, count, array_, record_);
        call_game(rdram_, ctx_, func_80082400, count, array_);
        c = push_out(n, array_);
        return true;
    }
    // The crease slide of the displacement D between two surfaces; it moves Cur by the result.
    Vec3 crease(std::uint32_t first_normal, std::uint32_t second_normal) {
        // The routine starts from d_ and the record's current place, so callers first store the
        // place and take out of d_ whatever a push has already covered.
        store_vec3(rdram_, local(0x30), d_);
        frame_.set_stack_arg(4, second_normal);
        frame_.set_stack_arg(5, std::bit_cast<std::uint32_t>(time_));
        frame_.set_stack_arg(6, 0);
        call_game(rdram_, ctx_, func_80076B40, local(0x80), record_, local(0x30), first_normal);
        return vec(rdram_, local(0x80));
    }
    // The pass raises motion_calls and does not lower it again, so code that needs its own depth
    // must read level() before this call.
    void deeper() { call_game(rdram_, ctx_, func_80079550, record_, node_, std::bit_cast<std::uint32_t>(time_)); }
    void final_velocity() { call_game(rdram_, ctx_, func_80080EC8, record_, std::bit_cast<std::uint32_t>(time_)); }
    Vec3 merged_push(bool* flag);

    void no_support();
    void blocked();
    void on_floor();

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    StackFrame frame_;
    std::uint32_t record_, node_;
    float time_;
    std::uint32_t array_;
    // start_ is the address of the start transform, either the record's previous one or a private
    // copy; t1_ is the lower end of the ground probe.
    std::uint32_t start_ = 0, t1_ = 0;
    // s_ is the start place, d_ the displacement still to be made, u_ the up direction, and v_ and
    // h_ the parts of the first d_ along and across u_.
    Vec3 s_{}, d_{}, u_{}, v_{}, h_{};
    // Sweep contacts occupy entries 0 to j_ - 1, probe contacts the k_ entries from j_ on.
    std::int32_t j_ = 0, k_ = 0;
    // Addresses of entries in the shared array, with 0 for none; they are good only until the next
    // query refills it.
    std::uint32_t floor_ = 0, wall_ = 0, pusher_ = 0;
    bool inside_ = false;
};

bool small(const Vec3& v) { return near_zero(v, near_limit); }

// The probe push-out merged with the sweep push-out (rule R).
Vec3 Level::merged_push(bool* flag) {
    bool probe_flag = true, sweep_flag = false;
    const Vec3 c1 = push_out(k_, entry(j_), &probe_flag);
    Vec3 c2{0.0f, 0.0f, 0.0f};
    if (j_ > 0) c2 = push_out(j_, array_, &sweep_flag);
    if (flag != nullptr) *flag = probe_flag || sweep_flag;
    // With no sweep contacts c2 is zero and the sum is just c1. A near-zero c2 also leaves here,
    // which keeps the division by its length below sound.
    if (j_ == 0 || small(c1) || small(c2)) return c1 + c2;
    const float l = length(rdram_, ctx_, c2);
    const Vec3 n{c2.x / l, c2.y / l, c2.z / l};
    const float d = dot(c1, n);
    // The part of c1 along c2 is replaced, not added, so a shared push counts once. With c2 =
    // (3,0,0) and c1 = (1,2,0), d is 1 and the result is (3,2,0); with c1 = (4,2,0), d is 4, c1
    // already covers c2 and is returned alone.
    return d < l ? c1 - scaled(n, d) + c2 : c1;
}

void Level::run() {
    const std::uint32_t previous = record_ + DynamicsRecord::previous_transform;
    t1_ = local(0xF0);
    const std::uint32_t t2 = local(0x150);
    copy_words(rdram_, t1_, record_ + DynamicsRecord::current_transform, TransformRecord::size);
    copy_words(rdram_, t2, previous, TransformRecord::size);
    start_ = previous;
    // At a count of two or more the start becomes a private copy adjusted by last_pass, so later
    // set_s() calls leave the record's previous transform alone.
    if ((call_game(rdram_, ctx_, func_80032440, node_) & 0xFF) >= 2) {
        start_ = local(0x90);
        copy_words(rdram_, start_, previous, TransformRecord::size);
        call_game(rdram_, ctx_, func_80087D18, start_, record_ + DynamicsRecord::last_pass);
    }
    s_ = vec(rdram_, start_ + TransformRecord::translation);
    d_ = current() - s_;
    Vec3 c{};
    // Runs only before the first level is counted. d_ was taken beforehand, so the push shifts the
    // whole path and keeps its length and direction.
    if ((kind() & following) != 0 && word(rdram_, motion_calls) == 0 && static_push(start_, c)) set_s(s_ + c);

    set(rdram_, motion_calls, word(rdram_, motion_calls) + 1);
    // The counter has already been raised, so levels 1 to 5 do the full pass and a sixth call ends
    // here, back at the start place with zero velocity.
    if (static_cast<std::int32_t>(level()) > deepest) {
        add_kind(not_clean);
        if (static_push(start_, c)) set_s(s_ + c);
        set_current(s_);
        store_vec3(rdram_, record_ + DynamicsRecord::velocity, {0.0f, 0.0f, 0.0f});
        return;
    }

    u_ = {0.0f, 0.0f, 1.0f};
    // The extension's own up vector is used only while following is clear, and an all-zero vector
    // leaves the default of +z.
    if ((kind() & (has_extension | following)) == has_extension) {
        const Vec3 e = vec(rdram_, word(rdram_, record_ + DynamicsRecord::extension) + 0x34);
        if (!(std::fabs(e.x) == 0.0f && e.y == 0.0f && e.z == 0.0f)) u_ = e;
    }
    // This projection needs u_ to have unit length. With d_ = (3,0,-1) and u_ = (0,0,1), v_ is
    // (0,0,-1) and h_ is (3,0,0).
    v_ = scaled(u_, dot(d_, u_));
    h_ = d_ - v_;
    const float h = length(rdram_, ctx_, h_);

    bool sweep = quarn::load_u8(rdram_, sweep_first) != 0;
    // The first level decides afresh and clears not_clean only after testing it. Deeper levels
    // inherit the choice through the global byte and can turn the sweep on but not off.
    if (level() == 1) {
        sweep = h > sweep_length || (kind() & (following | not_clean)) != 0;
        clear_kind(not_clean);
    } else if (!sweep && (kind() & not_clean) != 0) {
        sweep = true;
    }
    quarn::store_u8(rdram_, sweep_first, sweep ? 1 : 0);

    Vec3 lateral = h_;
    // A supported piece measures its lateral motion from the stored support point and not from the
    // start; the result goes to the corner and contact routines through local 0x50.
    if (supported()) {
        lateral = current() - vec(rdram_, record_ + r_support_point);
        lateral = lateral - scaled(u_, dot(lateral, u_));
    }
    store_vec3(rdram_, local(0x50), lateral);

    // A displacement purely along up, with no support and no following, is handed whole to another
    // routine, and this pass returns without calling final_velocity().
    if (h < tiny && length(rdram_, ctx_, v_) > tiny && !supported() && (kind() & following) == 0) {
        call_game(rdram_, ctx_, func_800772E0, record_, node_, std::bit_cast<std::uint32_t>(time_));
        if ((word(rdram_, step_summary) & 1) != 0 && friction(up_slot) == 0.0f) add_kind(no_friction);
        return;
    }

    const float g = f32(rdram_, record_ + DynamicsRecord::factor);
    // The probe depth grows with the lateral distance but is at least 0.45. With a factor of 1, h
    // = 0.3 gives -0.45 and h = 0.8 gives -0.8; while following, a fall of -1.2 in this time
    // deepens either to -1.2.
    float down = -g * h;
    if (-min_step < down) down = -min_step;
    if ((kind() & following) != 0) {
        const float fall = time_ * f32(rdram_, record_ + DynamicsRecord::velocity + 8);
        if (fall < down) down = fall;
    }
    float up = g * h;
    if (up < min_step) up = min_step;
    store_vec3(rdram_, t1_ + TransformRecord::translation, s_ + h_ + scaled(u_, down));

    j_ = 0;
    if (sweep) {
        store_vec3(rdram_, t2 + TransformRecord::translation, s_ + h_);
        if (query(array_, start_, t2, j_) == 1) {
            // Sweep contacts that are not steep are marked in place and not removed, so j_ still
            // counts them and the probe contacts start at entry(j_).
            for (std::int32_t i = 0; i < j_; ++i)
                if (!skipped(rdram_, entry(i)) && !steep(entry(i))) set(rdram_, entry(i) + c_kind, discarded);
        }
    }
    store_vec3(rdram_, t2 + TransformRecord::translation, s_ + h_ + scaled(u_, up));
    set(rdram_, contact_limit, static_cast<std::uint32_t>(full_limit - j_));
    // The probe appends behind the sweep contacts with the limit lowered by their number: 12 of
    // them leave 63 of 75. The full limit is put back at once for the queries that start at entry
    // 0.
    query(entry(j_), t2, t1_, k_);
    set(rdram_, contact_limit, static_cast<std::uint32_t>(full_limit));
    const std::int32_t total = j_ + k_;
    if (total == 0) return no_support();

    const std::uint32_t probe = entry(j_), kept = local(0x24);
    const auto k = static_cast<std::uint32_t>(k_), all = static_cast<std::uint32_t>(total);
    // The floor comes from the probe contacts alone and is chosen first, because the routines that
    // follow over the whole array take it as an argument.
    floor_ = call_game(rdram_, ctx_, func_80080ABC, record_, k, probe, kept);
    frame_.set_stack_arg(4, local(0x50));
    const bool corner = floor_ != 0 && call_game(rdram_, ctx_, func_80080C78, record_, k, probe, floor_) == 1;
    if (!corner && level() == 1) call_game(rdram_, ctx_, func_8007D8A0, record_, k, probe, floor_);
    if (quarn::load_u8(rdram_, kept) != 0) call_game(rdram_, ctx_, func_800806C0, all, array_, record_);
    call_game(rdram_, ctx_, func_800808D4, all, array_, record_, floor_);
    frame_.set_stack_arg(4, floor_);
    call_game(rdram_, ctx_, func_80081818, all, array_, record_, local(0x50));
    if (level() == 1 && call_game(rdram_, ctx_, func_80082658, node_) != 0)
        call_game(rdram_, ctx_, func_8007E1B0, record_, all, array_);

    // Only sweep contacts are examined: one with a negative c_t that does not face up sets
    // inside_, which on_floor() uses to allow a push-out.
    for (std::int32_t i = 0; i < j_ && !inside_; ++i) {
        const std::uint32_t e = entry(i);
        inside_ = !skipped(rdram_, e) && f32(rdram_, e + c_t) < 0.0f && !up_facing(e);
    }

    std::uint32_t governing = 0;
    float nearest = f32(rdram_, nearest_start);
    for (std::int32_t i = 0; i < total; ++i) {
        const std::uint32_t e = entry(i);
        if (skipped(rdram_, e)) continue;
        if (up_facing(e)) {
            // governing keeps the index assigned last in array order, so a floor entry behind the
            // wall replaces the wall's index; it stays 0 when neither is found.
            if (e == floor_) governing = static_cast<std::uint32_t>(i);
            continue;
        }
        const std::uint32_t touched = word(rdram_, e + c_node);
        if (pusher_ == 0 && (word(rdram_, e + c_flags) & actor_contact) != 0 && touched != 0) {
            const std::uint32_t actor = call_game(rdram_, ctx_, func_800824F0, touched);
            if (actor != 0 && (call_game(rdram_, ctx_, func_800372D4, actor) & pushing_actor) != 0) pusher_ = e;
        }
        if (!steep(e)) {
            // A contact that is not steep becomes the wall only while there is none, and it leaves
            // nearest alone, so a later steep contact can still replace it.
            if (wall_ == 0) {
                wall_ = e;
                governing = static_cast<std::uint32_t>(i);
            }
        } else {
            const Vec3 p = vec(rdram_, e + c_point);
            // Squared distance in x and y only. Points 3,4 and 1,2 away give 25 and 5, so the
            // second wins; a steep contact at or beyond the global starting limit is not chosen.
            const float q = (p.x - s_.x) * (p.x - s_.x) + (p.y - s_.y) * (p.y - s_.y);
            if (q < nearest) {
                wall_ = e;
                governing = static_cast<std::uint32_t>(i);
                nearest = q;
            }
        }
    }
    frame_.set_stack_arg(4, governing);
    call_game(rdram_, ctx_, func_8007C748, record_, node_, all, array_);

    if ((kind() & (lateral_only | edge)) == (lateral_only | edge) && wall_ == 0) {
        set_current(s_ + h_);
        return final_velocity();
    }
    if (floor_ == 0 && wall_ == 0) return no_support();
    if (floor_ == 0) return blocked();
    on_floor();
}

// Nothing to stand on and nothing in the way.
void Level::no_support() {
    add_kind(not_clean);
    if (length(rdram_, ctx_, v_) > sweep_length && v_.z < 0.0f)
        copy_words(rdram_, record_ + DynamicsRecord::current_transform, t1_, TransformRecord::size);
    if ((kind() & lateral_only) != 0) set_current(s_ + h_);
    // The last copy wins: below the first level the whole start transform comes back, whatever the
    // two steps above stored.
    if (level() > 1) copy_words(rdram_, record_ + DynamicsRecord::current_transform, start_, TransformRecord::size);
    clear_kind(touched_bit);
    final_velocity();
}

// Blocked with nothing to stand on: slide along the crease between the wall and the up direction.
void Level::blocked() {
    const Vec3 p = vec(rdram_, t1_ + TransformRecord::translation) + merged_push(nullptr);
    // Only the rest of the displacement goes into the slide: with d_ = (5,0,0) and a place 2 along
    // x from the start, (3,0,0) remains.
    d_ = d_ - (p - s_);
    add_kind(not_clean);
    set_current(p);
    store_vec3(rdram_, local(0x40), u_);
    // The crease routine has already moved the current place, so a negligible slide is undone by
    // storing p again, and no deeper pass is spent on it.
    if (small(crease(local(0x40), wall_ + c_normal))) {
        set_current(p);
    } else {
        deeper();
    }
    final_velocity();
}

void Level::on_floor() {
    const float fr = friction(floor_);
    if (fr == 0.0f) add_kind(no_friction);
    const std::uint32_t extension = word(rdram_, record_ + DynamicsRecord::extension);
    // The extension is read only behind the has_extension test, since its pointer need not be
    // usable without that bit.
    const auto fresh = [&] { return (kind() & has_extension) != 0 && (word(rdram_, extension) & steep_before) == 0; };
    if (wall_ == 0) {
        store_vec3(rdram_, local(0x70),
                   vec(rdram_, t1_ + TransformRecord::translation) + vec(rdram_, floor_ + c_correction));
        call_game(rdram_, ctx_, func_80087D18, record_ + DynamicsRecord::current_transform, local(0x70));
        if (level() == 1 && fresh()) add_kind(settled_new);
        return final_velocity();
    }
    if (pusher_ != 0 && level() == 1) {
        const std::uint32_t saved = local(0x1B0);
        // The next query overwrites the array, so the floor entry is saved first; its normal is
        // needed below.
        copy_words(rdram_, saved, floor_, entry_size);
        add_kind(not_clean);
        std::int32_t n = 0;
        if (query(array_, start_, start_, n) == 1) {
            const auto count = static_cast<std::uint32_t>(n);
            call_game(rdram_, ctx_, func_80081D60, count, array_, record_);
            call_game(rdram_, ctx_, func_80082400, count, array_);
            std::int32_t q = 0;
            for (std::int32_t i = 0; i < n; ++i) {
                const std::uint32_t e = entry(i);
                if (!skipped(rdram_, e) && steep(e) && (word(rdram_, e + c_flags) & actor_contact) == 0) ++q;
            }
            // With no steep contact other than actors, only the first actor contact counts, and
            // only if its correction is shorter than 0.9. Its part along the floor normal is
            // dropped: (0.3,0,0.2) over a floor facing +z shifts the start by (0.3,0,0).
            if (q == 0) {
                for (std::int32_t i = 0; i < n; ++i) {
                    const std::uint32_t e = entry(i);
                    if (skipped(rdram_, e) || (word(rdram_, e + c_flags) & actor_contact) == 0) continue;
                    const Vec3 c = vec(rdram_, e + c_correction);
                    if (length(rdram_, ctx_, c) < slide_limit) {
                        const Vec3 fn = vec(rdram_, saved + c_normal);
                        set_s(s_ + (c - scaled(fn, dot(c, fn))));
                        set_current(s_ + d_);
                    }
                    break;
                }
            } else {
                set_s(s_ + push_out(n, array_));
                // The full displacement is laid out again from the shifted start, and the deeper
                // pass then works on it.
                set_current(s_ + d_);
            }
        }
        deeper();
        return final_velocity();
    }
    // The mark left by an earlier settling on a floor is used up here and lets the push-out below
    // run as if a sweep contact had set inside_.
    if ((kind() & settled_new) != 0 && fresh()) {
        inside_ = true;
        clear_kind(settled_new);
    }
    add_kind(not_clean);
    // Without the push-out below, the piece returns to its start place and the whole displacement
    // goes into the slide.
    bool pushed = true;
    Vec3 p = s_;
    if (((kind() & following) != 0 || supported() || inside_) && f32(rdram_, wall_ + c_t) < 0.0f && fr == 0.0f) {
        Vec3 c = merged_push(&pushed);
        const Vec3 n = vec(rdram_, floor_ + c_normal), fc = vec(rdram_, floor_ + c_correction);
        // The push keeps only its part along the floor, and the floor's own correction supplies
        // the height: c = (1,0,0.5), a +z normal and a correction of (0,0,0.2) give (1,0,0.2).
        c = c - scaled(n, dot(c, n)) + fc;
        if ((kind() & alt_ceiling) == 0) c = c - scaled(n, dot(c, n)) + fc;
        p = vec(rdram_, t1_ + TransformRecord::translation) + c;
        d_ = d_ - (p - s_);
    }
    set_current(p);
    const Vec3 r = crease(floor_ + c_normal, wall_ + c_normal);
    if (pushed && !supported()) {
        if (small(r)) {
            set_current(p);
        } else {
            deeper();
        }
        return final_velocity();
    }
    Vec3 c{};
    const std::uint32_t cur = record_ + DynamicsRecord::current_transform;
    // Reached when the piece is supported or no push was reported: one static push at the slid
    // place replaces the deeper pass. The array may be refilled here, as floor_ and wall_ are no
    // longer read.
    if (static_push(cur, c)) set_current(current() + c);
    final_velocity();
}

} // namespace

// Collision step pass of one piece: a0 = record, a1 = node, a2 = time (a float in an integer register).
void func_80079550_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The temporary lives to the end of the statement, so its stack frame covers the whole pass,
    // deeper levels included.
    Level(rdram, ctx, arg(ctx, 0), arg(ctx, 1), quarniled::float_arg(ctx, 2)).run();
}
