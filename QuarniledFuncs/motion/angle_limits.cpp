// The yaw and pitch limits of a follower: its direction from the support anchor measured against a
// reference direction, each angle kept inside its sector with at most one yaw step per frame, and
// the reference direction turned by the limited angles.

#include "steering.h"
#include "quarniled/actor_records.h"

using quarniled::MotionRecord;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;

namespace {

constexpr float margin = std::bit_cast<float>(0x38D1B717u);

// Rotates the vector at `v` in place about a unit axis by `angle`, through the rotation service.
void rotate_about(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t v, float angle, const Vec3& axis) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t turn = frame.at(0x10);
    quarn::store_f32(rdram, turn, angle);
    put(rdram, turn + 4, axis);
    call_game(rdram, ctx, func_80072DE0, turn, v, v);
}

// Limits one angle through the sector routine.
void limit(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t angle, std::uint32_t stepped,
           std::uint32_t remaining, float base, float range) {
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_float_arg(4, base);
    frame.set_stack_float_arg(5, range);
    call_game(rdram, ctx, func_8006299C, c, angle, stepped, remaining);
}

} // namespace

// a0 = context, a1 = angle in and out, a2 = stepped angle out, a3 = remaining turn out,
// stack +0x10 = base, +0x14 = half-range (floats).
void func_8006299C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t angle = arg(ctx, 1), stepped = arg(ctx, 2), remaining = arg(ctx, 3);
    const float b = stack_float_arg(rdram, ctx, 4), r = stack_float_arg(rdram, ctx, 5);
    const float g = real(rdram, angle);
    if (r >= pi) return quarn::store_f32(rdram, stepped, g);
    float e = b;
    if (r > 0.0f) {
        float lo = b - (r + margin);
        if (lo < 0.0f) lo += two_pi;
        float hi = b + r + margin;
        if (hi > two_pi) hi -= two_pi;
        const bool inside = lo < hi ? (lo <= g && g <= hi) : (g <= hi || g >= lo);
        e = inside ? g : (wrap_half_turn(g - b) > 0.0f ? hi : lo);
    }
    const float t = wrap_half_turn(e - g);
    quarn::store_f32(rdram, remaining, t);
    const float step = real(rdram, yaw_step);
    quarn::store_f32(rdram, stepped, std::fabs(t) >= step ? wrap_turn(t > 0.0f ? g + step : g - step) : e);
    quarn::store_f32(rdram, angle, e);
}

// a0 = context, a1 = reference direction, a2 = actor offset, a3 = yaw out, stack +0x10 = pitch out.
void func_80062BC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), d = arg(ctx, 1), v = arg(ctx, 2), yaw = arg(ctx, 3);
    const std::uint32_t pitch = stack_arg(rdram, ctx, 4);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    {
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, pitch);
        frame.set_stack_arg(5, c + MotionContext::up);
        call_game(rdram, ctx, func_800499C0, c, d, v, yaw);
    }
    const bool approach =
        (byte(rdram, mr + MotionRecord::stash_flags) & quarniled::motion_record::approach) != 0 ||
        (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::approaching) != 0;
    const float yaw_range = approach ? 0.0f : real(rdram, blk + MotionStateBlock::yaw_range);
    const float pitch_range = approach ? 0.0f : real(rdram, blk + MotionStateBlock::pitch_range);
    quarn::store_u8(rdram, c + MotionContext::turning, 0);
    limit(rdram, ctx, c, yaw, c + MotionContext::stepped_yaw, c + MotionContext::remaining_yaw,
          real(rdram, blk + MotionStateBlock::yaw_base), yaw_range);
    if (!(real(rdram, yaw) == real(rdram, c + MotionContext::stepped_yaw)))
        quarn::store_u8(rdram, c + MotionContext::turning, 1);
    const std::uint32_t base_block =
        word(rdram, mr + MotionRecord::mode) == 1 ? word(rdram, c + MotionContext::current) : blk;
    StackFrame frame(rdram, ctx, 0x10);
    limit(rdram, ctx, c, pitch, frame.at(0), frame.at(4), real(rdram, base_block + MotionStateBlock::pitch_base),
          pitch_range);
}

// a0 = direction in and out, a1 = yaw, a2 = pitch (float bits), a3 = up vector.
void func_80062CE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t d = arg(ctx, 0), up_at = arg(ctx, 3);
    const float yaw = float_arg(ctx, 1), pitch = float_arg(ctx, 2);
    const Vec3 up = vec(rdram, up_at);
    rotate_about(rdram, ctx, d, yaw, up);
    rotate_about(rdram, ctx, d, pitch, unit(cross(vec(rdram, d), up)));
}
