// The tail of a follower's step in modes 0 and 1: holding position on the line from the hold point
// toward the support anchor, or turning around obstacles with trial runs of the next yaw step.

#include "steering.h"
#include "quarniled/actor_records.h"

using quarniled::MotionRecord;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;

namespace {

constexpr std::uint32_t extension_flags = 0x168;
constexpr std::uint16_t turn_despite_extension = 0x0001, hold_fixed = 0x0008;

// The yaw travels as raw float bits because func_80064258_body takes it from an integer argument,
// and only the low byte of the result counts. A successful trial also writes the context's target
// and offset, so this is more than a query.
bool trial(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, float yaw) {
    return (call_game(rdram, ctx, func_80064258, c, std::bit_cast<std::uint32_t>(yaw)) & 0xFF) != 0;
}

float other_way(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c) {
    call_game(rdram, ctx, func_800644A0, c);
    return float_result(ctx);
}

} // namespace

// a0 = context: the hold and turn tail of modes 0 and 1.
void func_80064780_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    // Leaving here keeps both the holding bit and turn_side as they were.
    if ((byte(rdram, mr + MotionRecord::cycle_flags) & quarniled::motion_record::support_off) ||
        (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::fixed_target) ||
        word(rdram, blk + MotionStateBlock::support) == 0)
        return;
    // This runs before the holding test below, which reads the byte again, so a hold that ends
    // here goes on to turning in the same call.
    if (call_game(rdram, ctx, func_8004C590, c, c + MotionContext::target) & 0xFF)
        quarn::store_u8(rdram, mr + MotionRecord::stash_flags,
                        byte(rdram, mr + MotionRecord::stash_flags) & ~quarniled::motion_record::holding);
    if (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::holding)
        return call_game(rdram, ctx, func_80063F7C, c), void();
    // The else branch is what releases a side of -2: func_800644FC_body returns at once on that
    // value and cannot clear it itself.
    if (byte(rdram, c + MotionContext::turning) != 0 &&
        (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::no_obstacle_turning) == 0)
        call_game(rdram, ctx, func_800644FC, c);
    else
        quarn::store_u8(rdram, mr + MotionRecord::turn_side, 0);
    if (word(rdram, mr + MotionRecord::mode) == 1) call_game(rdram, ctx, func_80064778, c, c + MotionContext::target);
}

// a0 = context: the target slides along the line from the hold point toward the anchor.
void func_80063F7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t mr = word(rdram, c + MotionContext::record);
    const Vec3 h = vec(rdram, mr + MotionRecord::hold);
    Vec3 p = h;
    if (byte(rdram, c + MotionContext::support_moving) != 0 && (half(rdram, tuning_options) & hold_fixed) == 0) {
        const Vec3 d = vec(rdram, c + MotionContext::target) - h;
        const Vec3 e = vec(rdram, c + MotionContext::smoothed_anchor) - h;
        // A zero-length e has no direction for unit(), so the target then stays at the hold point.
        if (nonzero(d) && nonzero(e)) {
            const Vec3 u = unit(e);
            // Projects the target onto the line. With h at the origin, d = (3, 0, 4) and e = (0,
            // 0, 10), u is (0, 0, 1), the dot product 4 and p = (0, 0, 4). The result is not
            // clamped, so p can fall behind h or past the anchor.
            p = h + geometry::dot(d, u) * u;
        }
    }
    put(rdram, c + MotionContext::offset, p - vec(rdram, c + MotionContext::position));
    put(rdram, c + MotionContext::target, p);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t at = frame.at(0x10);
    put(rdram, at, p);
    call_game(rdram, ctx, func_8004C460, c, at);
    // The hold point is read back from the context after the call rather than taken from p, so the
    // next step starts from whatever target the context ends with.
    put(rdram, mr + MotionRecord::hold, vec(rdram, c + MotionContext::target));
}

// a0 = context, a1 = yaw (float bits): v0 = 1 when the way to the yaw's target is free; the
// context then takes the trial's target.
void func_80064258_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), yaw = arg(ctx, 1);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    StackFrame frame(rdram, ctx, 0x10 + MotionStateBlock::size + 4 + MotionContext::size);
    const std::uint32_t local_block = frame.at(0x10), local = frame.at(0x10 + MotionStateBlock::size + 4);
    // The yaw is tried on a stack copy, leaving the real block unchanged. The loop copies whole
    // words, so the block size must stay a multiple of four.
    for (std::uint32_t i = 0; i < MotionStateBlock::size; i += 4)
        quarn::store_u32(rdram, local_block + i, word(rdram, blk + i));
    quarn::store_u32(rdram, local_block + MotionStateBlock::yaw_base, yaw);
    call_game(rdram, ctx, func_80049C3C, word(rdram, c + MotionContext::node), local);
    // The local context must point at the copied block before the next two calls, or they would
    // not work from the trial yaw.
    quarn::store_u32(rdram, local + MotionContext::block, local_block);
    call_game(rdram, ctx, func_800626D8, local);
    call_game(rdram, ctx, func_800636E8, local);
    // Taken before func_8004AD18 receives the address of the local target, so the value handed
    // back is the one from before that call.
    const Vec3 trial_target = vec(rdram, local + MotionContext::target);
    if (byte(rdram, trial_distance_test) != 0) {
        const Vec3 r = vec(rdram, mr + MotionRecord::reference);
        // Rejects a target nearer the reference than the current position is: 5 against 6 fails,
        // while equal distances pass.
        if (length(trial_target - r) < length(vec(rdram, c + MotionContext::position) - r)) return set_result(ctx, 0);
    }
    std::uint32_t mode = 0;
    if ((byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::approach) &&
        word(rdram, mr + MotionRecord::mode) == 1)
        mode = (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::named_two) ? 2 : 3;
    if (call_game(rdram, ctx, func_8004AD18, local, local + MotionContext::target, mode) & 0xFF)
        return set_result(ctx, 0);
    // The caller's context is written only after both rejections, so a failed trial leaves its
    // target and offset alone.
    put(rdram, c + MotionContext::target, trial_target);
    put(rdram, c + MotionContext::offset, vec(rdram, local + MotionContext::offset));
    set_result(ctx, 1);
}

// a0 = context: f0 = the stepped yaw moved two steps the other way, wrapped into a turn.
void func_800644A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const float step = real(rdram, yaw_step), y = real(rdram, c + MotionContext::stepped_yaw);
    const float twice = step + step;
    // With a step of 0.1, a stepped yaw of 1.1 and a positive remaining yaw, this gives 0.9. A
    // remaining yaw of zero takes the adding branch.
    quarn::set_fpr_f32(ctx, 0, wrap_turn(real(rdram, c + MotionContext::remaining_yaw) > 0.0f ? y - twice : y + twice));
}

// a0 = context: turning around obstacles, keeping to one side until the turn ends or no side works.
void func_800644FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t mr = word(rdram, c + MotionContext::record), ext = word(rdram, c + MotionContext::extension);
    // The signed cast matters: the stored bytes 0xFF and 0xFE must read as -1 and -2. 1 and -1 are
    // the chosen sides, 0 means none yet, and -2 means turning was given up.
    auto s = static_cast<std::int8_t>(byte(rdram, mr + MotionRecord::turn_side));
    const float t = real(rdram, c + MotionContext::remaining_yaw), step = real(rdram, yaw_step);
    auto store_side = [&] { quarn::store_u8(rdram, mr + MotionRecord::turn_side, static_cast<std::uint8_t>(s)); };
    if (s == -2) return;
    if (ext != 0 && (byte(rdram, ext + extension_flags) & 0x01) &&
        (half(rdram, tuning_options) & turn_despite_extension) == 0) {
        s = -2;
        return store_side();
    }
    // A changed sign drops the side, except near half a turn, where the sign flips merely by
    // wrapping. With a step of 0.1, going from 3.1 to -3.1 keeps the side, while 0.5 to -0.4
    // clears it.
    if (t * real(rdram, mr + MotionRecord::remembered_turn) < 0.0f && std::fabs(t) < pi - step) s = 0;
    // Updated only while no side is chosen, so later calls compare against the turn that led to
    // the choice.
    if (s == 0) quarn::store_f32(rdram, mr + MotionRecord::remembered_turn, t);
    float y = real(rdram, c + MotionContext::stepped_yaw);
    // The stepped yaw follows the sign of t, so a kept side that disagrees with it needs the
    // opposite step.
    if ((s == -1 && t > 0.0f) || (s == 1 && t < 0.0f)) y = other_way(rdram, ctx, c);
    if (trial(rdram, ctx, c, y)) {
        if (s == 0) s = t > 0.0f ? 1 : -1;
    } else if (s == 0 && std::fabs(t) >= pi - step && trial(rdram, ctx, c, other_way(rdram, ctx, c))) {
        // The second direction is tried only without a side and near half a turn, where both ways
        // round are about equally long. The side is therefore the opposite of t's sign.
        s = t > 0.0f ? -1 : 1;
    } else {
        // A side already kept is given up on its first failed trial, without trying the other one.
        s = -2;
    }
    store_side();
}

// a0 = context, a1 = target point: nothing to do in mode 1.
void func_80064778_body(std::uint8_t*, CpuContext*) {}
