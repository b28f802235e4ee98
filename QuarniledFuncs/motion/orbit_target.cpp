// The orbit target of a follower: a point on a shell around the smoothed support anchor, in the
// reference direction turned by the limited yaw and pitch, at the actor's distance clamped to the
// block's band and its height clamped to the block's height band.

#include "steering.h"
#include "quarniled/actor_records.h"

using quarniled::MotionRecord;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;

namespace {

constexpr std::uint32_t nudge = 0x800CBF60u;
constexpr float near_zero = 0.0001f;
const Vec3 vertical{0.0f, 0.0f, 1.0f};

bool near_origin(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t v) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t origin = frame.at(0x10);
    put(rdram, origin, {0.0f, 0.0f, 0.0f});
    return call_game(rdram, ctx, func_80049854, v, origin, std::bit_cast<std::uint32_t>(near_zero)) != 0;
}

// The up vector of a fixed target or of an actor without a support.
void default_up(std::uint8_t* rdram, std::uint32_t c, std::uint32_t mr) {
    if (byte(rdram, own_vectors_mode) == 0) return put(rdram, c + MotionContext::up, vertical);
    const Vec3 own = vec(rdram, mr + MotionRecord::own_up);
    const float l = length(own);
    if (l != 0.0f) put(rdram, c + MotionContext::up, (1.0f / l) * own);
}

} // namespace

// a0 = context, a1 = out direction: the reference direction; may set the up vector and the
// record's own vectors.
void func_800621A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), d = arg(ctx, 1);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    if (byte(rdram, own_vectors_mode) != 0) {
        if (near_origin(rdram, ctx, mr + MotionRecord::own_direction)) {
            put(rdram, mr + MotionRecord::own_direction, {0.0f, -1.0f, 0.0f});
            put(rdram, d, {0.0f, -1.0f, 0.0f});
        } else {
            put(rdram, d, unit(vec(rdram, mr + MotionRecord::own_direction)));
        }
        if (near_origin(rdram, ctx, mr + MotionRecord::own_up)) {
            put(rdram, mr + MotionRecord::own_up, vertical);
        } else {
            put(rdram, c + MotionContext::up, unit(vec(rdram, mr + MotionRecord::own_up)));
        }
        return;
    }
    if (word(rdram, blk + MotionStateBlock::second_support) != 0) {
        put(rdram, d,
            unit(vec(rdram, c + MotionContext::second_smoothed_anchor) -
                 vec(rdram, c + MotionContext::smoothed_anchor)));
        return put(rdram, c + MotionContext::up, vertical);
    }
    // Without a support node to read (none named, or a channel without a node) the direction is
    // the zero vector.
    const std::uint32_t support = word(rdram, blk + MotionStateBlock::support);
    const auto channel = byte(rdram, blk + MotionStateBlock::channel);
    if (support == 0 || (channel != 0xFF && channel_node(rdram, support, channel) == 0)) {
        put(rdram, d, {0.0f, 0.0f, 0.0f});
        return put(rdram, c + MotionContext::up, vertical);
    }
    call_game(rdram, ctx, func_80049B38, c, d, c + MotionContext::up);
    put(rdram, c + MotionContext::up, vertical);
    put(rdram, d, -vec(rdram, d));
}

// a0 = motion record, a1 = point: its z clamped to the height band of the record's current block.
void func_80063270_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 1);
    const std::uint32_t b = word(rdram, arg(ctx, 0) + MotionRecord::previous);
    const float z = real(rdram, p + 8);
    if (z > real(rdram, b + MotionStateBlock::max_height))
        quarn::store_u32(rdram, p + 8, word(rdram, b + MotionStateBlock::max_height));
    if (z < real(rdram, b + MotionStateBlock::min_height))
        quarn::store_u32(rdram, p + 8, word(rdram, b + MotionStateBlock::min_height));
}

// a0 = context: the target point, the target offset and the up vector.
void func_800632B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    const Vec3 position = vec(rdram, c + MotionContext::position);
    if (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::fixed_target) {
        default_up(rdram, c, mr);
        quarn::store_u8(rdram, reanchor_disabled, 1);
        const Vec3 target = vec(rdram, mr + MotionRecord::fixed_target);
        put(rdram, c + MotionContext::target, target);
        return put(rdram, c + MotionContext::offset, target - position);
    }
    StackFrame frame(rdram, ctx, 0x48);
    const std::uint32_t d = frame.at(0x18), v = frame.at(0x24), yaw = frame.at(0x30), pitch = frame.at(0x34),
                        target_at = frame.at(0x38);
    if (word(rdram, blk + MotionStateBlock::support) == 0) {
        default_up(rdram, c, mr);
        call_game(rdram, ctx, func_800621A0, c, d);
        put(rdram, c + MotionContext::offset, {0.0f, 0.0f, 0.0f});
        return put(rdram, c + MotionContext::target, position);
    }
    const Vec3 smoothed = vec(rdram, c + MotionContext::smoothed_anchor);
    Vec3 offset = position - smoothed;
    const Vec3 up = vec(rdram, c + MotionContext::up);
    if (offset.x == up.x && offset.y == up.y)
        offset.x = static_cast<float>(static_cast<double>(offset.x) + quarn::load_f64(rdram, nudge));
    put(rdram, v, offset);
    call_game(rdram, ctx, func_800621A0, c, d);
    frame.set_stack_arg(4, pitch);
    call_game(rdram, ctx, func_80062BC8, c, d, v, yaw);
    call_game(rdram, ctx, func_80062CE4, d, word(rdram, yaw), word(rdram, pitch), c + MotionContext::up);
    const float s = geometry::dot(offset, offset);
    const float lo = real(rdram, blk + MotionStateBlock::min_distance),
                hi = real(rdram, blk + MotionStateBlock::max_distance);
    float distance = lo * lo > s ? lo : (s > hi * hi ? hi : std::sqrt(s));
    if (!(distance > 0.01f)) distance = 0.01f;
    put(rdram, target_at, smoothed + distance * vec(rdram, d));
    call_game(rdram, ctx, func_80063270, mr, target_at);
    const Vec3 target = vec(rdram, target_at);
    put(rdram, c + MotionContext::target, target);
    put(rdram, c + MotionContext::offset, target - position);
}
