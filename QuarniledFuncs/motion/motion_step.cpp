// The motion step of a follower: the order of its phases, the flags that skip them, the one-time
// reset of its motion record, the stillness timer, and the repeat pass after an arrival in mode 1.

#include "steering.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using quarniled::MotionRecord;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;
using namespace quarniled::globals;

namespace {

// These two are addresses: the threshold and the correction are read from game memory at each use.
constexpr std::uint32_t stillness_threshold = 0x800EFC88u, time_correction = 0x800CBF68u;
constexpr std::uint32_t extension_motion = 0xF8;
constexpr std::uint16_t repeat_allowed = 0x0010;

// Setting comes before clearing, so a bit named in both masks ends up cleared. Bits in neither
// mask keep their value.
void set_bits8(std::uint8_t* rdram, std::uint32_t a, std::uint8_t set, std::uint8_t clear) {
    quarn::store_u8(rdram, a, static_cast<std::uint8_t>((byte(rdram, a) | set) & ~clear));
}
void clear_bits16(std::uint8_t* rdram, std::uint32_t a, std::uint16_t clear) {
    quarn::store_u16(rdram, a, static_cast<std::uint16_t>(half(rdram, a) & ~clear));
}

// The tolerance is handed over as its raw word, because the game routine takes the float's bits in
// an integer argument.
bool arrived(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c) {
    return call_game(rdram, ctx, func_80049854, c + MotionContext::position, c + MotionContext::target,
                     word(rdram, arrival_tolerance)) != 0;
}

// The stillness time grows while the extension's motion vector stays short.
void stillness(std::uint8_t* rdram, std::uint32_t c, std::uint32_t mr) {
    const std::uint32_t ext = word(rdram, c + MotionContext::extension);
    // Without an extension there is no measure: the actor does not count as still.
    if (ext == 0 || !(length(vec(rdram, ext + extension_motion)) < real(rdram, stillness_threshold)))
        return quarn::store_f32(rdram, mr + MotionRecord::still_time, 0.0f);
    // Only a short motion gets here. A long one, a NaN length or a missing extension returned
    // above with the time at zero but without touching this bit.
    set_bits8(rdram, mr + MotionRecord::cycle_flags, quarniled::motion_record::still, 0);
    // The limit is tested before the addition, so the time can pass it by part of a frame: with a
    // limit of 10, 9.5 plus 1 gives 10.5 and then growth stops. A repeat pass can add the frame
    // time a second time.
    if (time_limit(rdram, stillness_limit) > real(rdram, mr + MotionRecord::still_time))
        quarn::store_f32(rdram, mr + MotionRecord::still_time,
                         real(rdram, mr + MotionRecord::still_time) + frame_time(rdram, time_correction));
}

void reset(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t mr) {
    call_game(rdram, ctx, func_80030E3C, mr);
    // Both pointers are read after the call, so the copy follows whatever blocks the call leaves
    // in the record. It must also precede the defaults below, which it would overwrite if the
    // context's block were its destination.
    const std::uint32_t from = word(rdram, mr + MotionRecord::current), to = word(rdram, mr + MotionRecord::previous);
    for (std::uint32_t i = 0; i < MotionStateBlock::size; i += 4)
        quarn::store_u32(rdram, to + i, word(rdram, from + i));
    const std::uint32_t blk = word(rdram, c + MotionContext::block);
    // Equal limits pin the orbit distance at 2: an offset of length 5 is cut to 2 and one of
    // length 1 is raised to 2.
    quarn::store_f32(rdram, blk + MotionStateBlock::min_distance, 2.0f);
    quarn::store_f32(rdram, blk + MotionStateBlock::max_distance, 2.0f);
    for (std::uint32_t f : {MotionStateBlock::yaw_base, MotionStateBlock::yaw_range, MotionStateBlock::pitch_base,
                            MotionStateBlock::pitch_range})
        quarn::store_f32(rdram, blk + f, 0.0f);
    // Both halfwords are replaced whole, so control bits set earlier are dropped, not merged.
    quarn::store_u16(rdram, blk + MotionStateBlock::options, 0x0055);
    quarn::store_u16(rdram, blk + MotionStateBlock::controls, 0x000A);
    quarn::store_u8(rdram, mr + MotionRecord::stash_flags, 0);
    // This also drops the still bit that the stillness phase may have set just before the reset.
    quarn::store_u8(rdram, mr + MotionRecord::cycle_flags, 0);
    // Mode 4 skips the phases reserved for modes 0 and 1, and the switch at the end of the step
    // turns it into 0.
    quarn::store_u32(rdram, mr + MotionRecord::mode, 4);
}

// The target is computed first because the re-anchoring takes it as input. If that moves the pitch
// base, the target is computed once more from the new base; there is no further round.
void orbit_and_reanchor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, bool held) {
    call_game(rdram, ctx, func_800632B4, c);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    // The disabling byte must be tested after the first call, since that call sets it for a fixed
    // target.
    if ((byte(rdram, mr + MotionRecord::cycle_flags) & quarniled::motion_record::support_off) ||
        word(rdram, blk + MotionStateBlock::support) == 0 || byte(rdram, reanchor_disabled) != 0 || held)
        return;
    // Only the low byte of the result counts as the answer.
    if (call_game(rdram, ctx, func_80062FB8, c, c + MotionContext::target) & 0xFF)
        call_game(rdram, ctx, func_800632B4, c);
}

} // namespace

// a0 = context: the finishing step, the orbit target and its re-anchoring.
void func_800636E8_body(std::uint8_t* rdram, CpuContext* ctx) { orbit_and_reanchor(rdram, ctx, arg(ctx, 0), false); }

// a0 = context: v0 = the support of the first support, or 0.
void func_80064870_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t blk = word(rdram, arg(ctx, 0) + MotionContext::block);
    call_game(rdram, ctx, func_80049478, word(rdram, blk + MotionStateBlock::support));
}

// a0 = context: the whole motion step of one follower.
void func_80064890_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    // The record pointer is read once and kept for the whole step, while the block pointer is read
    // again after game calls that could have changed it.
    const std::uint32_t mr = word(rdram, c + MotionContext::record);
    // A repeat pass sets mode 0 and nothing in a pass sets mode 1 again, so two passes are the most.
    for (int pass = 0; pass < 2; ++pass) {
        quarn::store_u8(rdram, scene_tests_enabled, 1);
        stillness(rdram, c, mr);
        // The reset comes before the test for two supports, so with both named its mode 4 is
        // replaced by 5.
        if (byte(rdram, player_frozen) != 0) reset(rdram, ctx, c, mr);
        std::uint32_t blk = word(rdram, c + MotionContext::block);
        if (word(rdram, blk + MotionStateBlock::support) != 0 &&
            word(rdram, blk + MotionStateBlock::second_support) != 0) {
            // With holding cleared, this flag does not block the re-anchoring below unless one of
            // the phases in between sets it again.
            set_bits8(rdram, mr + MotionRecord::stash_flags, 0, quarniled::motion_record::holding);
            quarn::store_u16(rdram, blk + MotionStateBlock::controls,
                             half(rdram, blk + MotionStateBlock::controls) | quarniled::motion_state_block::named_two);
            quarn::store_u32(rdram, mr + MotionRecord::mode, 5);
        }
        const std::uint16_t controls = half(rdram, blk + MotionStateBlock::controls);
        // Both bytes are global, so each pass writes the 0 as well as the 1. Otherwise a value
        // left by another follower, or by a fixed target, would carry over.
        quarn::store_u8(rdram, own_vectors_mode, (controls & quarniled::motion_state_block::own_vectors) ? 1 : 0);
        quarn::store_u8(rdram, reanchor_disabled, (controls & quarniled::motion_state_block::reanchor_off) ? 1 : 0);

        call_game(rdram, ctx, func_800626D8, c);
        call_game(rdram, ctx, func_80062808, c);
        // The prediction runs the finishing step on a copy of the context, before the real target
        // is computed below.
        call_game(rdram, ctx, func_80062E44, c);
        blk = word(rdram, c + MotionContext::block);
        orbit_and_reanchor(
            rdram, ctx, c,
            (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::holding) ||
                (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::fixed_target));

        blk = word(rdram, c + MotionContext::block);
        // The approach is marked in the record or in the block, and either mark is enough.
        const bool approaching =
            (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::approach) ||
            (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::approaching);
        // The flags are tested first, so the arrival routine is called only when neither of them
        // already ends the approach.
        if (approaching && ((half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::held) ||
                            (byte(rdram, mr + MotionRecord::cycle_flags) & quarniled::motion_record::support_off) ||
                            arrived(rdram, ctx, c))) {
            // The mark is cleared in the current block, the active block and the record. One left
            // in the active block or the record would make the next step count as approaching
            // again.
            clear_bits16(rdram, word(rdram, c + MotionContext::current) + MotionStateBlock::controls,
                         quarniled::motion_state_block::approaching);
            clear_bits16(rdram, blk + MotionStateBlock::controls, quarniled::motion_state_block::approaching);
            set_bits8(rdram, mr + MotionRecord::stash_flags, 0, quarniled::motion_record::approach);
            quarn::store_u8(rdram, mr + MotionRecord::turn_side, 0);
        }
        // The mode is read here, after the phases above, so a change they make to it decides
        // whether the pass repeats.
        if (pass == 0 && (half(rdram, tuning_options) & repeat_allowed) && word(rdram, mr + MotionRecord::mode) == 1 &&
            byte(rdram, c + MotionContext::support_moving) != 0 && arrived(rdram, ctx, c)) {
            if (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::saved_in_effect)
                call_game(rdram, ctx, func_80031450, mr);
            // Holding would keep the second pass from re-anchoring, so it is cleared before the
            // phases run again from the top.
            set_bits8(rdram, mr + MotionRecord::stash_flags, 0, quarniled::motion_record::holding);
            set_bits8(rdram, mr + MotionRecord::cycle_flags, 0, quarniled::motion_record::cycle_taken);
            quarn::store_u32(rdram, mr + MotionRecord::mode, 0);
            continue;
        }
        break;
    }

    // The mode is unsigned, so this means 0 or 1. The switch reads it again, so a change made by
    // these calls takes effect in the same step.
    if (word(rdram, mr + MotionRecord::mode) < 2) {
        call_game(rdram, ctx, func_8004BE3C, c);
        call_game(rdram, ctx, func_8004BCBC, c);
        call_game(rdram, ctx, func_8004C2B4, c);
    }
    switch (word(rdram, mr + MotionRecord::mode)) {
    case 0: call_game(rdram, ctx, func_80064780, c); break;
    case 1:
        call_game(rdram, ctx, func_8004C784, c);
        call_game(rdram, ctx, func_80064780, c);
        break;
    case 2: call_game(rdram, ctx, func_8004BC38, c); break;
    // Modes 4 and 5 fall back to 0 here, and any value not listed passes through unchanged.
    case 4:
    case 5: quarn::store_u32(rdram, mr + MotionRecord::mode, 0); break;
    default: break;
    }
    call_game(rdram, ctx, func_8006375C, c);

    const std::uint32_t blk = word(rdram, c + MotionContext::block);
    // This test follows the switch, so a step that entered it in mode 4 or 5 also clears the
    // values below, unless the call in between changes the mode.
    if ((half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::held) ||
        (byte(rdram, mr + MotionRecord::cycle_flags) & quarniled::motion_record::support_off) ||
        word(rdram, mr + MotionRecord::mode) == 0) {
        // The reference and the hold are three consecutive floats each; the two timers are single
        // floats.
        for (std::uint32_t f : {MotionRecord::reference, MotionRecord::reference + 4, MotionRecord::reference + 8,
                                MotionRecord::hold, MotionRecord::hold + 4, MotionRecord::hold + 8,
                                MotionRecord::research_timer, MotionRecord::blocked_timer})
            quarn::store_f32(rdram, mr + f, 0.0f);
        set_bits8(rdram, mr + MotionRecord::stash_flags, 0, quarniled::motion_record::holding);
    }
    // The function has no early return, so the test is switched off at the end of every step.
    quarn::store_u8(rdram, trial_distance_test, 0);
}
