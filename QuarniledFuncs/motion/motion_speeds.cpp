// The speeds of a follower: target, angular and follow speed, each a tuned product capped and
// raised to a multiple of the actor's recent average motion, or the block's fixed values.

#include "steering.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::DynamicsHolder;
using quarniled::SceneNode;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;
using namespace quarniled::globals;

namespace {

// Fills the three speed fields of a motion context from its state block, either by copying fixed
// values or by scaling a distance or angle, capping it and then raising it to a share of the
// average motion. Positions, target and follow point must already be in the context, because they
// are only read here. These constants are addresses in game memory, so each tuning value is loaded
// when it is used.
constexpr std::uint32_t target_cap = 0x800EFCB8u, target_floor = 0x800EFCBCu, angular_gain = 0x800EFCC0u,
                        angular_cap = 0x800EFCC4u, turn_factor = 0x800EFCC8u, follow_gain = 0x800EFCCCu,
                        follow_cap = 0x800EFCD0u, follow_floor = 0x800EFCD4u;
constexpr std::uint32_t extension_heading = 0x130, aim_point = 0x10;

float capped(float v, float cap) { return v > cap ? cap : v; }

// |m| of the recent average motion.
float average_motion(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t m = frame.at(0x10);
    // func_800492AC writes a zero vector when the motion is not significant, so the length is then
    // 0 and adds no floor.
    call_game(rdram, ctx, func_800492AC, c, m);
    return length(vec(rdram, m));
}

// Runs after the cap, so the result may exceed it: with a cap of 10, an average motion of 8 and a
// factor of 1.5, a capped 10 becomes 12.
float raised(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, float v, std::uint32_t factor) {
    const float floor = average_motion(rdram, ctx, c) * real(rdram, factor);
    return floor > v ? floor : v;
}

// The aim point of the actor's mover goal, zero without one.
Vec3 aim(const std::uint8_t* rdram, std::uint32_t node) {
    // Each link is tested before it is followed, so a null anywhere in the chain gives the zero
    // vector.
    const std::uint32_t data = node != 0 ? word(rdram, node + SceneNode::linked_data) : 0;
    const std::uint32_t holder = data != 0 ? word(rdram, data + ActorData::dynamics) : 0;
    const std::uint32_t goal = holder != 0 ? word(rdram, holder + DynamicsHolder::companion) : 0;
    return goal != 0 ? vec(rdram, goal + aim_point) : Vec3{0.0f, 0.0f, 0.0f};
}

float angular(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t c, std::uint32_t blk, std::uint32_t support) {
    const Vec3 position = vec(rdram, c + MotionContext::position),
               smoothed = vec(rdram, c + MotionContext::smoothed_anchor);
    const Vec3 a = smoothed - position;
    float r = 0.0f;
    if (nonzero(a)) {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t ua = frame.at(0x10), ub = frame.at(0x1C);
        put(rdram, ua, unit(a));
        const Vec3 b = smoothed - vec(rdram, c + MotionContext::target);
        // A zero b is passed on as it is, and func_8004958C returns angle 0 for it.
        put(rdram, ub, nonzero(b) ? unit(b) : b);
        call_game(rdram, ctx, func_8004958C, ua, ub, 0);
        r = capped(float_result(ctx) * real(rdram, angular_gain), real(rdram, angular_cap));
    }
    {
        StackFrame frame(rdram, ctx, 0x18);
        const std::uint32_t t_at = frame.at(0x10);
        // func_8004937C clears the float first, so t reads 0 when there is no lean above its
        // threshold.
        call_game(rdram, ctx, func_8004937C, support, t_at);
        const float t = real(rdram, t_at);
        if (t * real(rdram, turn_factor) > r) r = t;
    }
    // The gap to min_distance scales the turn after the cap. With min_distance 100 and r 0.2, a
    // distance of 96 gives e = 4 and 0.05, while 104 gives e = -4 and 0.8. Between -1 and 1 r is
    // kept, which avoids dividing by a tiny e and leaves no jump at either limit.
    const float e = real(rdram, blk + MotionStateBlock::min_distance) - length(smoothed - position);
    if (e > 1.0f) return r / e;
    if (e < -1.0f) return std::fabs(e) * r;
    return r;
}

} // namespace

// a0 = context: the three speeds of the step.
void func_8006375C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t blk = word(rdram, c + MotionContext::block);
    const std::uint16_t controls = half(rdram, blk + MotionStateBlock::controls),
                        options = half(rdram, blk + MotionStateBlock::options);
    auto copy = [&](std::uint32_t to, std::uint32_t from) { quarn::store_u32(rdram, c + to, word(rdram, blk + from)); };
    if (controls & quarniled::motion_state_block::fixed_speeds) {
        copy(MotionContext::target_speed, MotionStateBlock::fixed_target_speed);
        copy(MotionContext::angular_speed, MotionStateBlock::fixed_angular_speed);
        return copy(MotionContext::follow_speed, MotionStateBlock::fixed_follow_speed);
    }
    const std::uint32_t support = word(rdram, blk + MotionStateBlock::support);
    // fixed_target fixes only these two speeds; with a support the follow speed is still computed
    // below.
    if (support == 0 || (controls & quarniled::motion_state_block::fixed_target)) {
        copy(MotionContext::target_speed, MotionStateBlock::fixed_target_speed);
        copy(MotionContext::angular_speed, MotionStateBlock::fixed_angular_speed);
    } else {
        float s = 0.0f;
        // With bit 0x0001 set, s stays 0 and only the average motion can raise it.
        if ((options & 0x0001) == 0) {
            const float distance =
                length(vec(rdram, c + MotionContext::target) - vec(rdram, c + MotionContext::position));
            s = capped(real(rdram, target_gain) * distance, real(rdram, target_cap));
        }
        s = raised(rdram, ctx, c, s, target_floor);
        quarn::store_f32(rdram, c + MotionContext::target_speed, s);
        quarn::store_f32(rdram, c + MotionContext::angular_speed,
                         (options & 0x0004) ? s : angular(rdram, ctx, c, blk, support));
    }
    if (support == 0) return copy(MotionContext::follow_speed, MotionStateBlock::fixed_follow_speed);
    Vec3 o{0.0f, 0.0f, 0.0f};
    float f = 0.0f;
    // With bit 0x0010 set, o stays zero, so the speed comes from the average motion alone and the
    // heading test is skipped.
    if ((options & 0x0010) == 0) {
        o = vec(rdram, c + MotionContext::follow) - aim(rdram, word(rdram, c + MotionContext::node));
        f = length(o);
    }
    f = raised(rdram, ctx, c, capped(f * real(rdram, follow_gain), real(rdram, follow_cap)), follow_floor);
    quarn::store_f32(rdram, c + MotionContext::follow_speed, f);
    const std::uint32_t ext = word(rdram, c + MotionContext::extension);
    if (ext == 0 || !nonzero(o)) return;
    const Vec3 heading = vec(rdram, ext + extension_heading);
    if (nonzero(heading) && geometry::dot(o, heading) < -0.9f) {
        // These go into the state block, not the context, and this function does not restore the
        // old values.
        quarn::store_f32(rdram, blk + MotionStateBlock::follow_approach, 40.0f);
        quarn::store_f32(rdram, blk + MotionStateBlock::follow_divisor, 40.0f);
    }
}
