// The per-object step of a record whose collision shape is of kind 1, entry 1 of the step table:
// the rest test, the first-step capture of the node's transform, the direct mode, and the
// sub-stepped mode with its operators, the collision pass of the record's mode, the lock planes,
// the support, publishing to the node, the riders, the bookkeeping and the one-shot reset.

#include "step_frames.h"

#include <bit>
#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/transform_record.h"
#include "quarniled/actor_records.h"

using quarniled::DynamicsRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::dynamics;
using namespace quarniled::dynamics::frames;
using namespace quarniled::globals;

namespace {

// Fields from 0x154 on lie past the 340 bytes of a small record, and those from 0x1DC on past the
// 476 of a middle one, so they need a kind test before use. r_offset and r_target are the fields
// that func_80074A98 fills for the next step.
constexpr std::uint32_t r_rate_a = 0x24, r_push = 0x54, r_offset = 0x6C, r_target = 0x128, r_substeps = 0x14C,
                        r_push_phase = 0x160, r_surface_factor = 0x174, r_push_direction = 0x184, r_countdown = 0x1D8,
                        r_end_copy = 0x288, r_prev_copy = 0x2E0;
// 0x120 and 0x124 are shared with func_8007561C, which reads the row that finish() leaves at 0x124
// as a direction and overwrites 0x120 with an angle.
constexpr std::uint32_t x_previous_bits = 0x00, x_bits = 0x04, x_support_velocity = 0x114, x_weight = 0x120,
                        x_support_row = 0x124, x_position = 0x14C, x_floats = 0x158;
constexpr std::uint32_t first_slot = 0x800E6A30u;

// Kind bits.
constexpr std::uint32_t k_middle = 0x2, k_large = 0x4, k_no_carry = 0x10, k_cleared_per_step = 0x60,
                        k_uninitialised = 0x80, k_frame_probe = 0x100, k_direct = 0x200, k_keep_scale = 0x1000,
                        k_stepped = 0x2000, k_no_gravity = 0x8000, k_surface = 0x20000, k_published = 0x1000000,
                        k_support_block = 0x4004;
// Flag bits.
constexpr std::uint32_t f_push = 0x1, f_default_pass = 0x2, f_gravity = 0x4, f_tilt = 0x8, f_support_move = 0x10,
                        f_walking = 0x20, f_wall = 0x40, f_limit = 0x200, f_directed = 0x800, f_scale = 0x2000,
                        f_override_a = 0xE0000, f_override_b = 0x700000, f_additive = 0x3800000, f_target = 0x20000000,
                        f_offset = 0x80000000;
// The bits reset() drops after a sub-stepped step. 0x3FF0000 covers f_override_a, f_override_b and
// f_additive (together 0x3FE0000) plus 0x10000; operators such as f_gravity and f_walking stay set
// until something else clears them.
constexpr std::uint32_t one_shot_flags = 0x4000 | 0x8000 | 0x3FF0000 | f_target | f_offset;
// reset() stores the count in one byte, so 256 sub-steps would be recorded as 0.
constexpr float max_substeps = 255.0f;

float f32(const std::uint8_t* rdram, std::uint32_t a) { return quarn::load_f32(rdram, a); }
void put_f32(std::uint8_t* rdram, std::uint32_t a, float v) { quarn::store_f32(rdram, a, v); }
Vec3 vec(const std::uint8_t* rdram, std::uint32_t a) { return load_vec3(rdram, a); }
void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) set(rdram, to + i, word(rdram, from + i));
}
// call_game takes integer words, so a float argument travels as its bit pattern: 1.0f goes as
// 0x3F800000.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// One step of one record, built on the stack and run once. The record stays in game memory, while
// the members carry what the phases share: scratch transforms, the starting position, the sub-step
// count and the movement results. The phases depend on the order in run().
class Step {
public:
    Step(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t d, std::uint32_t node, float dt)
        : rdram_(rdram), ctx_(ctx), frame_(rdram, ctx, 0x238), d_(d), node_(node), dt_(dt), t0_(frame_.at(0x18)),
          t1_(t0_ + TransformRecord::size), t2_(t1_ + TransformRecord::size), t3_(t2_ + TransformRecord::size),
          t4_(t3_ + TransformRecord::size), out_(t4_ + TransformRecord::size) {}

    // The direct mode returns before finish() and so skips reset(), which is why direct() clears
    // f_override_a and f_target itself.
    void run() {
        prologue();
        if (at_rest()) return;
        set_up();
        if ((kind() & k_direct) != 0) return direct();
        substeps();
        collision();
        finish();
    }

private:
    // Read from game memory at each use, not cached, because the routines called in between may
    // change the word.
    std::uint32_t kind() const { return word(rdram_, d_ + DynamicsRecord::kind); }
    void set_kind(std::uint32_t k) { set(rdram_, d_ + DynamicsRecord::kind, k); }
    std::uint32_t flags() const { return word(rdram_, d_ + DynamicsRecord::flags); }
    void set_flags(std::uint32_t f) { set(rdram_, d_ + DynamicsRecord::flags, f); }
    // True when at least one of the given bits is set. Where two bits are needed together, the
    // code compares against the full mask instead.
    bool has(std::uint32_t k) const { return (kind() & k) != 0; }
    bool flag(std::uint32_t f) const { return (flags() & f) != 0; }
    std::uint32_t ext() const { return word(rdram_, d_ + DynamicsRecord::extension); }
    bool has_ext() const { return has(has_extension); }
    bool large() const { return has(k_large); }
    bool target_pending() const { return flag(f_target); }
    std::uint32_t global() const { return word(rdram_, node_ + SceneNode::world_transform); }
    std::uint32_t call(GameFunction f, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        return call_game(rdram_, ctx_, f, a0, a1, a2, a3);
    }
    bool state_bit() { return call(func_800323FC, node_) != 0; }

    // Runs before the rest test, so a resting record is marked as stepped and loses k_published
    // too. Of the extension's old bits only 0x80 survives, moved to 0x10000: 0x81 becomes 0x10000,
    // 0x01 becomes 0.
    void prologue() {
        if (has_ext()) {
            const std::uint32_t x = ext();
            set(rdram_, x + x_bits, (word(rdram_, x + x_bits) & 0x80) != 0 ? 0x10000 : 0);
        }
        set_kind((kind() & ~(k_published | k_stepped)) | k_stepped);
    }

    // Rest needs all three answers: no state bit, a 1 from func_80082678, and neither k_keep_scale
    // nor k_uninitialised. An uninitialised record therefore goes on to capture().
    bool at_rest() {
        if (state_bit()) return false;
        if (call(func_80082678, d_) != 1) return false;
        return !has(k_keep_scale | k_uninitialised);
    }

    void set_up() {
        set_kind(kind() | inverse_stale);
        set(rdram_, step_summary, 0);
        set(rdram_, motion_calls, 0);
        quarn::store_u8(rdram_, sweep_first, 0);
        // Must come before t2_ is filled, since capture() writes the previous_transform copied
        // there.
        if (has(k_uninitialised)) capture();
        if ((kind() & (k_no_carry | k_large)) == (k_no_carry | k_large)) call(func_8007E854, d_);
        copy_words(rdram_, t2_, d_ + DynamicsRecord::previous_transform, TransformRecord::size);
        if (target_pending()) call(func_80087334, t2_, d_ + r_target, d_ + r_target + 12, d_ + r_target + 24);
        // The byte is signed, so 0xFF counts as -1 and is reloaded. With a reload value of 3,
        // successive steps count 2, 1, 0; the pass falls on the third, and the fourth step
        // reloads.
        if (has(k_middle) && static_cast<std::int8_t>(quarn::load_u8(rdram_, d_ + r_countdown)) < 1) {
            quarn::store_u8(rdram_, d_ + r_countdown, static_cast<std::uint8_t>(call(func_80032440, node_)));
        }
    }

    // Current and previous both get the node's transform and the velocity is zeroed, so the first
    // step starts without a jump from stale record contents.
    void capture() {
        const std::uint32_t g = global();
        copy_words(rdram_, d_ + DynamicsRecord::current_transform, g, TransformRecord::size);
        copy_words(rdram_, d_ + DynamicsRecord::previous_transform, g, TransformRecord::size);
        if (large()) {
            copy_words(rdram_, d_ + r_prev_copy, g, TransformRecord::size);
            copy_words(rdram_, d_ + r_end_copy, g, TransformRecord::size);
        }
        if (has(k_middle)) copy_vec3(rdram_, d_ + DynamicsRecord::last_pass, d_ + r_cur_t);
        if (!has(k_keep_scale)) {
            call(func_800879B8, g, out_, out_ + 12, out_ + 24);
            // The three rows are 12 bytes each, so 0, 16 and 32 are the diagonal elements of the
            // matrix written at out_.
            put_f32(rdram_, d_ + DynamicsRecord::scale, f32(rdram_, out_));
            put_f32(rdram_, d_ + DynamicsRecord::scale + 4, f32(rdram_, out_ + 16));
            put_f32(rdram_, d_ + DynamicsRecord::scale + 8, f32(rdram_, out_ + 32));
        }
        store_vec3(rdram_, d_ + DynamicsRecord::velocity, {0.0f, 0.0f, 0.0f});
        // From here on the services that skip uninitialised records act on this one, as they test
        // the same 0x80 bit.
        set_kind(kind() & ~k_uninitialised);
    }

    std::int8_t countdown() const { return static_cast<std::int8_t>(quarn::load_u8(rdram_, d_ + r_countdown)); }
    // Decrements the countdown; true when it reached 0.
    bool count_down() {
        const auto c = static_cast<std::int8_t>(countdown() - 1);
        quarn::store_u8(rdram_, d_ + r_countdown, static_cast<std::uint8_t>(c));
        // Only an exact 0 counts. A reload value of 0 would give -1 here, so that step has no
        // pass.
        return c == 0;
    }
    void remember_pass() {
        if (call(func_80032440, node_) > 1) copy_vec3(rdram_, d_ + DynamicsRecord::last_pass, d_ + r_cur_t);
    }

    // One move over the whole frame time, without sub-steps. t0_ saves the starting transform for
    // riders(), and the target state is read into a local before its flag is cleared further down.
    void direct() {
        store_vec3(rdram_, out_, scaled(vec(rdram_, d_ + DynamicsRecord::velocity), dt_));
        call(func_80082514, d_, out_);
        copy_words(rdram_, t0_, d_ + DynamicsRecord::previous_transform, TransformRecord::size);
        const bool targeted = target_pending();
        if (flag(f_override_a)) {
            call(func_8007E978, d_, bits(dt_), t2_, t3_);
            set_flags(flags() & ~f_override_a);
        }
        if (targeted) {
            call(func_8007F03C, d_);
            set_flags(flags() & ~f_target);
        }
        if (flag(f_default_pass)) {
            if (!has(k_middle)) {
                call(func_800731E8, d_, node_, bits(dt_));
            } else if (count_down()) {
                call(func_800731E8, d_, node_, bits(dt_));
                remember_pass();
            }
        }
        call(func_80080EC8, d_, bits(dt_));
        call(func_8008103C, d_, d_ + DynamicsRecord::current_transform);
        // The node is written only when func_800810B4 does not answer 1 for its transform against
        // the record's. This comes before riders(), so they are handled after the node is up to
        // date.
        if (call(func_800810B4, global(), d_ + DynamicsRecord::current_transform) != 1) publish();
        riders(targeted);
        call(func_80080F48, d_);
        call(func_8007CFBC, d_);
    }

    void publish() {
        copy_words(rdram_, global(), d_ + DynamicsRecord::current_transform, TransformRecord::size);
        call(func_800AA748, node_);
    }

    // t0_ must still hold the transform from the start of the step. With a target, set_up() has
    // already passed t2_ and the target rows to func_80087334, so the matrix for the riders is
    // made from t0_ instead of through t2_ and t3_.
    void riders(bool targeted) {
        const bool moved = call(func_800801E8, d_) != 0;
        if (!moved) return;
        if (call(func_800372F4, node_) == 1) {
            call(func_800AA9AC, node_);
            std::uint32_t inverse = t3_;
            if (targeted) {
                call(func_80085B84, t4_, t0_);
                inverse = t4_;
            } else {
                refresh_inverse(rdram_, ctx_, d_, t2_, t3_);
            }
            call(func_8007F7B0, d_, node_, t0_, inverse);
        } else if ((call(func_800372D4, node_) & 0x2) != 0) {
            call(func_800AA9AC, node_);
        }
    }

    void substeps() {
        const float step = f32(rdram_, frame_period);
        // Adding 0.5 before truncation rounds to the nearest count: with a period of 1/60 s, 0.05
        // s gives 3 and 0.04 s (2.4 periods) gives 2.
        const float q = dt_ / step + 0.5f;
        // The engine keeps the frame time within a few sub-steps; a damaged time or sub-step length
        // gets no sub-steps or at most as many as the record's count byte holds.
        n_ = std::isfinite(q) && q >= 0.0f ? static_cast<std::int32_t>(std::fmin(q, max_substeps)) : 0;
        start_ = vec(rdram_, d_ + r_prev_t);
        // The loop overwrites previous_transform on every pass, so the value from the start of the
        // step is kept in t0_, and a large record's older copy in t1_, to be put back afterwards.
        copy_words(rdram_, t0_, d_ + DynamicsRecord::previous_transform, TransformRecord::size);
        if (large()) copy_words(rdram_, t1_, d_ + r_prev_copy, TransformRecord::size);
        set_kind(kind() & ~k_cleared_per_step);
        // Latched now, because routines called before riders() may change the flag.
        targeted_ = target_pending();
        if (flag(f_scale)) {
            const Vec3 s = vec(rdram_, d_ + DynamicsRecord::scale);
            // A scale within 0.001 of 1 on all three axes counts as unscaled and skips the call.
            if (std::fabs(s.x - 1.0f) >= 0.001f || std::fabs(s.y - 1.0f) >= 0.001f || std::fabs(s.z - 1.0f) >= 0.001f) {
                call(func_8007F560, d_, t2_, t3_);
            }
        }
        // Scaled by the sub-step length once, ahead of the loop; each pass then applies r_push as
        // it stands. reset() zeroes it, so a push does not carry into the next step.
        store_vec3(rdram_, out_, scaled(vec(rdram_, d_ + r_push), step));
        call(func_80085820, d_ + r_push, d_ + DynamicsRecord::current_transform, out_);
        // The offset is shared out over the sub-steps: an offset of 6 over 3 sub-steps becomes 2
        // for each.
        store_vec3(rdram_, d_ + r_offset, scaled(vec(rdram_, d_ + r_offset), 1.0f / static_cast<float>(n_)));
        // This scratch must stay untouched until func_80081448 reads it after the loop.
        const std::uint32_t rebase = out_ + 0x30;
        call(func_80081384, d_, rebase);
        const std::uint32_t h = bits(step);
        // The operators run in a fixed order on the same record. A directed push comes early at
        // phase 0.0 and late at phase 1.0; the comparisons are exact, so another phase value
        // applies neither.
        for (std::int32_t i = 0; i < n_; ++i) {
            if (flag(f_push)) call(func_80082514, d_, d_ + r_push);
            if (flag(f_override_b)) call(func_8007EDC0, d_, h, t2_, t3_);
            if (flag(f_directed) && f32(rdram_, d_ + r_push_phase) == 0.0f) call(func_8007EFD4, d_, h, 1);
            call(func_8007E524, d_, h, t2_, t3_);
            if (flag(f_gravity)) call(func_8007E4E4, d_, h);
            if (flag(f_override_a)) call(func_8007E978, d_, h, t2_, t3_);
            if (flag(f_additive)) call(func_8007EB8C, d_, h, t2_, t3_);
            // A target frame also runs the offset operator, because func_80074A98 stores an offset
            // but sets only the f_target bit. f_offset alone covers a target position without a
            // frame.
            if (target_pending()) {
                call(func_8007F03C, d_);
                call(func_8007F0AC, d_);
            } else if (flag(f_offset)) {
                call(func_8007F0AC, d_);
            }
            if (flag(f_directed) && f32(rdram_, d_ + r_push_phase) == 1.0f) call(func_8007EFD4, d_, h, 0);
            if (flag(f_limit)) call(func_8007F2B4, d_, h, t2_, t3_);
            call(func_80080EC8, d_, h);
            if (has(k_middle)) call(func_800825B4, d_, h);
            // The older copy must be taken first, since the next statement replaces
            // previous_transform with the current one.
            if (large())
                copy_words(rdram_, d_ + r_prev_copy, d_ + DynamicsRecord::previous_transform, TransformRecord::size);
            copy_words(rdram_, d_ + DynamicsRecord::previous_transform, d_ + DynamicsRecord::current_transform,
                       TransformRecord::size);
            const Vec3 v = vec(rdram_, d_ + DynamicsRecord::velocity);
            // An exactly zero velocity ends the loop early; n_ keeps the planned count.
            if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) break;
        }
        if (large()) copy_words(rdram_, d_ + r_prev_copy, t1_, TransformRecord::size);
        // With the starting transform back in place, the calls below and the collision pass see
        // the movement of the whole step, not just of the last sub-step.
        copy_words(rdram_, d_ + DynamicsRecord::previous_transform, t0_, TransformRecord::size);
        call(func_80081448, d_, rebase);
        call(func_80081508, d_, bits(dt_));
        if (flag(f_tilt)) call(func_8007E644, d_, bits(dt_));
        moved_ = call(func_800801E8, d_) != 0;
        on_support_ = large() && word(rdram_, d_ + DynamicsRecord::support) != 0;
        set_kind(kind() & ~k_no_gravity);
    }

    // At most one mode runs, and the order of the tests is the priority: with f_support_move and
    // f_wall both set, only the first is used.
    void solver() {
        const std::uint32_t t = bits(dt_);
        if (flag(f_support_move)) {
            call(func_8007742C, d_, node_, t);
        } else if (flag(f_wall)) {
            call(func_80078138, d_, node_, t);
            const Vec3 v = vec(rdram_, d_ + DynamicsRecord::velocity);
            quarn::set_fpr_f32(ctx_, 12, v.x * v.x + v.y * v.y + v.z * v.z);
            func_800035B0(rdram_, ctx_);
            // Below the stop speed, the wall mode undoes the step's movement and clears the
            // velocity, so tiny motions do not add up.
            if (quarn::fpr_f32(ctx_, 0) < f32(rdram_, stop_speed)) {
                copy_vec3(rdram_, d_ + r_cur_t, d_ + r_prev_t);
                store_vec3(rdram_, d_ + DynamicsRecord::velocity, {0.0f, 0.0f, 0.0f});
            }
        } else if (flag(f_walking)) {
            call(func_800732F0, d_, node_, t);
        } else if (has(k_frame_probe)) {
            call(func_8007BAE4, d_, node_, t);
        } else if (flag(f_default_pass)) {
            call(func_800731E8, d_, node_, t);
        }
    }

    // A k_middle record is solved only on the step where its countdown ends, others on each step
    // with movement or the state bit. On steps in between, the extension's previous bits are
    // carried over, so the last pass's result is not lost. remember_pass() runs even if the solver
    // was not needed.
    void collision() {
        if (has(k_middle)) {
            if (count_down()) {
                if (moved_ || on_support_ || state_bit()) solver();
                remember_pass();
            } else {
                if (flag(f_walking)) call(func_8007B90C, d_, bits(dt_));
                if (has_ext()) set(rdram_, ext() + x_bits, word(rdram_, ext() + x_previous_bits));
            }
        } else if (moved_ || state_bit()) {
            solver();
        }
    }

    void finish() {
        call(func_8007F0E0, d_, lock_start());
        bool support_changed = false;
        if (large()) support_changed = call(func_8007F874, d_, node_) != 0;
        call(func_8008103C, d_, d_ + DynamicsRecord::current_transform);
        // Both bits are required: the extension has to exist, and r_end_copy exists only in a
        // large record. A move of 2 units in 0.05 s is stored as a velocity of 40.
        if ((kind() & k_support_block) == k_support_block) {
            const std::uint32_t x = ext();
            store_vec3(rdram_, x + x_support_velocity,
                       scaled(vec(rdram_, d_ + r_cur_t) - vec(rdram_, d_ + r_end_copy + TransformRecord::translation),
                              1.0f / dt_));
            put_f32(rdram_, x + x_weight, 1.0f);
            copy_vec3(rdram_, x + x_support_row, d_ + r_end_copy + TransformRecord::rotation + 12);
        }
        // A changed support forces publishing even when the transforms compare as equal.
        if (call(func_800810B4, global(), d_ + DynamicsRecord::current_transform) != 1 || support_changed) {
            publish();
            set_kind(kind() | k_published);
        }
        riders(targeted_);
        call(func_80080F48, d_);
        if ((kind() & k_support_block) == k_support_block) {
            const std::uint32_t x = ext();
            copy_vec3(rdram_, x + x_position, d_ + r_cur_t);
            for (std::uint32_t i = 0; i < 16; i += 4) put_f32(rdram_, x + x_floats + i, 0.0f);
        }
        call(func_8007CFBC, d_);
        // Saved last, after the calls that may still change the bits, for collision() to restore
        // on a later step without a pass.
        if (has_ext()) set(rdram_, ext() + x_previous_bits, word(rdram_, ext() + x_bits));
        reset();
    }

    // Game routines take addresses, so the starting position is copied into the frame, at an
    // offset past the start of the scratch used by substeps().
    std::uint32_t lock_start() {
        store_vec3(rdram_, out_ + 0x40, start_);
        return out_ + 0x40;
    }

    // Clears what was meant for this step only, so that requests made before the next step start
    // from zero. It has to come after everything that reads the flags, push and offset.
    void reset() {
        for (std::uint32_t a = r_rate_a; a < r_rate_a + 24; a += 4) put_f32(rdram_, d_ + a, 0.0f);
        store_vec3(rdram_, d_ + r_push, {0.0f, 0.0f, 0.0f});
        store_vec3(rdram_, d_ + r_offset, {0.0f, 0.0f, 0.0f});
        set_kind(kind() & ~(k_no_carry | k_keep_scale));
        set_flags(flags() & ~one_shot_flags);
        quarn::store_u8(rdram_, d_ + r_substeps, static_cast<std::uint8_t>(n_));
        put_f32(rdram_, default_piece_scale, 0.0f);
        put_f32(rdram_, walking_piece_scale, 0.0f);
        // The surface factor and both vectors lie beyond a small record's 340 bytes, so without
        // this test the writes would land in whatever follows it.
        if (has(k_middle)) {
            const std::uint32_t s = word(rdram_, step_summary);
            put_f32(rdram_, d_ + r_surface_factor, s != 0 ? surface(first_slot) : 0.0f);
            // The slot is looked up only when bit 0 of the summary is set; otherwise k_surface is
            // cleared.
            const bool up = (s & 1) != 0 && surface(up_slot) != 0.0f;
            set_kind(up ? kind() | k_surface : kind() & ~k_surface);
            store_vec3(rdram_, d_ + r_push_direction, {0.0f, 0.0f, 0.0f});
            store_vec3(rdram_, d_ + 0x190, {0.0f, 0.0f, 0.0f});
        }
    }

    float surface(std::uint32_t slot) {
        call(func_80080398, d_, slot);
        // The result comes back in f0 and must be read before another call overwrites it.
        return quarn::fpr_f32(ctx_, 0);
    }

    std::uint8_t* rdram_;
    CpuContext* ctx_;
    // Must stay declared before t0_ to out_: members are initialised in declaration order, and
    // those addresses are computed from this frame.
    StackFrame frame_;
    std::uint32_t d_, node_;
    float dt_;
    std::uint32_t t0_, t1_, t2_, t3_, t4_, out_;
    std::int32_t n_ = 0;
    Vec3 start_{};
    bool targeted_ = false, moved_ = false, on_support_ = false;
};

} // namespace

// The step of a kind-1 record: a0 = record, a1 = node, first stack word = frame time in seconds.
void func_80073400_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), node = arg(ctx, 1);
    // Stack argument 4 is the first word after the four register arguments; it holds the float's
    // bits.
    const float dt = std::bit_cast<float>(stack_arg(rdram, ctx, 4));
    Step(rdram, ctx, d, node, dt).run();
}
