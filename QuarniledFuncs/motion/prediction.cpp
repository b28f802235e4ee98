// The predicted target of a follower (the point it would aim at with both angles at their bases)
// and the re-anchoring of the pitch base to the slope under the support.

#include "steering.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using quarniled::MotionRecord;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;
using namespace quarniled::globals;

namespace {

// The count should be a multiple of 4, because a remainder is rounded up to a whole word: 10 bytes
// would copy 12.
void copy_words(std::uint8_t* rdram, std::uint32_t to, std::uint32_t from, std::uint32_t bytes) {
    for (std::uint32_t i = 0; i < bytes; i += 4) quarn::store_u32(rdram, to + i, word(rdram, from + i));
}

} // namespace

// a0 = context: its predicted target point, from the finishing step run on a copy.
void func_80062E44_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    StackFrame frame(rdram, ctx, 0x10 + MotionContext::size);
    const std::uint32_t copy = frame.at(0x10);
    // The copy is shallow. Its record pointer still leads to the real motion record, so own
    // vectors defaulted during the prediction stay changed.
    copy_words(rdram, copy, c, MotionContext::size);
    if (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::saved_in_effect) {
        copy_words(rdram, reference_block, word(rdram, c + MotionContext::saved), MotionStateBlock::size);
        // The saved block supplies everything except the eight bytes from the minimum distance on,
        // which come from the active block.
        copy_words(rdram, reference_block + MotionStateBlock::min_distance, blk + MotionStateBlock::min_distance, 8);
    } else {
        copy_words(rdram, reference_block, blk, MotionStateBlock::size);
    }
    quarn::store_u16(rdram, reference_block + MotionStateBlock::controls,
                     half(rdram, reference_block + MotionStateBlock::controls) |
                         quarniled::motion_state_block::approaching);
    // This must precede the call: a pitch base moved during the prediction then lands in the
    // reference block and the active one keeps its own.
    quarn::store_u32(rdram, copy + MotionContext::block, reference_block);
    call_game(rdram, ctx, func_800636E8, copy);
    copy_words(rdram, c + MotionContext::predicted, copy + MotionContext::target, 12);
}

// a0 = context, a1 = target point: v0 = 1 when the pitch base was moved to the support's slope.
void func_80062FB8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), p = arg(ctx, 1);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    StackFrame frame(rdram, ctx, 0x48);
    const std::uint32_t s = frame.at(0x10), d = frame.at(0x1C), u = frame.at(0x28), z = frame.at(0x34);
    if ((call_game(rdram, ctx, func_800493FC, word(rdram, blk + MotionStateBlock::support), s) & 0xFF) == 0)
        return set_result(ctx, 0);
    // This can also write the context's up vector, even when the function later returns 0.
    call_game(rdram, ctx, func_800621A0, c, d);
    call_game(rdram, ctx, func_800494D0, u, d, s);
    put(rdram, u, unit(vec(rdram, u)));
    put(rdram, z, {0.0f, 0.0f, 1.0f});
    call_game(rdram, ctx, func_8004958C, z, u, 0);
    // A result of a quarter turn gives 0, meaning no slope to correct for.
    const float a = float_result(ctx) - half_pi;
    const Vec3 w = unit(vec(rdram, c + MotionContext::smoothed_anchor) - vec(rdram, p));
    // Both vectors have unit length, so the slope is scaled by a factor from -1 to 1: 0.2 with a
    // factor of -0.5 gives -0.1.
    const float P = geometry::dot(w, vec(rdram, u)) * a;
    const std::uint32_t source =
        (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::saved_in_effect)
            ? word(rdram, c + MotionContext::saved)
            : blk;
    const float Q = real(rdram, source + MotionStateBlock::pitch_base);
    float base;
    // Opposite signs add up: -0.3 and 0.1 give -0.2. Otherwise the larger magnitude wins: 0.3
    // replaces 0.1, while 0.1 against 0.3 returns 0 and leaves the base alone. A NaN also ends in
    // that last branch.
    if (P * Q < 0.0f) {
        base = P + Q;
    } else if (std::fabs(P) >= std::fabs(Q)) {
        const float moved = P - Q;
        base = moved + Q;
    } else {
        return set_result(ctx, 0);
    }
    // The result goes to the active block even when the old base was read from the saved one.
    quarn::store_f32(rdram, blk + MotionStateBlock::pitch_base, base);
    set_result(ctx, 1);
}
