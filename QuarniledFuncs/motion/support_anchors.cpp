// The first phases of a follower's motion step: the anchor points of its support actors, blended
// between two supports, and the follow point.

#include "steering.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::MotionRecord;
using quarniled::SceneNode;

using namespace quarniled::motion;
using namespace quarniled::motion::steering;

namespace {

constexpr std::uint32_t smoothing_limit = 0x800EFC80u;
// Byte stride of the channel table. The node address is the first word of an entry, so channel 3
// is read at table + 60.
constexpr std::uint32_t channel_entry = 20;

// The node whose transform places a support: its channel node when the block names a channel.
// `channelled` tells whether a channel is in use; 0 when the channel names no node.
std::uint32_t placing_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t blk, std::uint32_t support,
                           bool& channelled) {
    // The result is cut to its low byte before the test, so 0xFF there means "no channel" whatever
    // the upper bits hold.
    const auto channel = static_cast<std::uint8_t>(call_game(rdram, ctx, func_800312E8, blk));
    channelled = channel != 0xFF;
    return channelled ? channel_node(rdram, support, channel) : support;
}

} // namespace

namespace quarniled::motion::steering {

// Walks from the support through its linked data and behaviour state to the channel table, and
// gives 0 as soon as a link is missing or the channel is not below the descriptor count. The
// entry's own word can be 0 too, so the result has to be tested before use.
std::uint32_t channel_node(const std::uint8_t* rdram, std::uint32_t support, std::uint8_t channel) {
    if (support == 0) return 0;
    const std::uint32_t data = word(rdram, support + SceneNode::linked_data);
    if (data == 0) return 0;
    const std::uint32_t state = word(rdram, data + ActorData::behaviour_state);
    if (state == 0) return 0;
    const std::uint32_t table = word(rdram, state + BehaviourStateRecord::channel_table);
    if (table == 0 || channel >= word(rdram, state + BehaviourStateRecord::descriptor_count)) return 0;
    return word(rdram, table + channel_entry * channel);
}

Vec3 translation(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t transform) {
    StackFrame frame(rdram, ctx, 0x20);
    // The callee's three floats land at 0x10 to 0x1B of the frame and are copied into the result
    // before the frame goes away.
    const std::uint32_t out = frame.at(0x10);
    call_game(rdram, ctx, func_80087D4C, transform, out);
    return vec(rdram, out);
}

Vec3 rotated(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t transform, const Vec3& v) {
    StackFrame frame(rdram, ctx, 0x28);
    // The input takes 0x10 to 0x1B and the output 0x1C to 0x27, which fills the 0x28-byte frame.
    // One more local needs a larger frame.
    const std::uint32_t in = frame.at(0x10), out = frame.at(0x1C);
    put(rdram, in, v);
    call_game(rdram, ctx, func_80085820, out, transform, in);
    return vec(rdram, out);
}

} // namespace quarniled::motion::steering

// a0 = context, a1 = support or 0, a2 = smoothed anchor out, a3 = anchor out.
void func_80062500_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0), support = arg(ctx, 1), smoothed_out = arg(ctx, 2), anchor_out = arg(ctx, 3);
    const Vec3 zero{0.0f, 0.0f, 0.0f};
    // Both outputs are cleared first, so the two early returns leave zero vectors and not values
    // from an earlier call.
    put(rdram, smoothed_out, zero);
    put(rdram, anchor_out, zero);
    if (support == 0) return;
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    bool channelled = false;
    const std::uint32_t node = placing_node(rdram, ctx, blk, support, channelled);
    // A channel that names no node places nothing: the support counts as missing.
    if (node == 0) return;
    const std::uint32_t transform = word(rdram, node + SceneNode::world_transform);
    const Vec3 anchor = translation(rdram, ctx, transform);
    Vec3 smoothed = anchor;
    // One true condition is enough to make the smoothed anchor equal the plain one: support
    // switched off, two supports in use, a channel in use, or a support without a dynamics record.
    // The support's linked data is read last, after the cheaper tests have failed.
    const bool plain =
        (byte(rdram, mr + MotionRecord::cycle_flags) & quarniled::motion_record::support_off) != 0 ||
        (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::two_supports) != 0 ||
        channelled || word(rdram, word(rdram, support + SceneNode::linked_data) + ActorData::dynamics) == 0;
    if (!plain) {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t average = frame.at(0x10);
        call_game(rdram, ctx, func_80031B24, mr, word(rdram, smoothing_limit), average);
        smoothed = vec(rdram, average);
    }
    // The offset is turned by the placing node's transform, so it follows the support's rotation.
    // The same turned offset goes on both anchors, which therefore differ by the averaging alone.
    const Vec3 offset = rotated(rdram, ctx, transform, vec(rdram, blk + MotionStateBlock::anchor_offset));
    put(rdram, smoothed_out, smoothed + offset);
    put(rdram, anchor_out, anchor + offset);
}

// a0 = context: the anchors of the first support, blended toward the second one's when named.
void func_800626D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    const std::uint32_t second = word(rdram, blk + MotionStateBlock::second_support);
    // The bit must be set before the calls below: func_80062500 reads it and skips the averaging,
    // so with two supports each smoothed anchor equals its plain one. Nothing in this method
    // clears it again.
    if (second != 0)
        quarn::store_u16(rdram, blk + MotionStateBlock::controls,
                         half(rdram, blk + MotionStateBlock::controls) | quarniled::motion_state_block::two_supports);
    call_game(rdram, ctx, func_80062500, c, word(rdram, blk + MotionStateBlock::support),
              c + MotionContext::smoothed_anchor, c + MotionContext::anchor);
    if (second == 0) return;
    call_game(rdram, ctx, func_80062500, c, second, c + MotionContext::second_smoothed_anchor,
              c + MotionContext::second_anchor);
    // Weight of the second support, not clamped here: 0 keeps the first anchor and 1 gives the
    // second, so 10 and 20 at 0.25 give 12.5. The result overwrites the first support's anchors,
    // while the second's stay unblended.
    const float w = real(rdram, mr + MotionRecord::blend);
    auto blend = [&](std::uint32_t to, std::uint32_t from) {
        for (std::uint32_t i = 0; i < 12; i += 4) {
            const float a = real(rdram, to + i), b = real(rdram, from + i);
            quarn::store_f32(rdram, to + i, a + (b - a) * w);
        }
    };
    blend(c + MotionContext::smoothed_anchor, c + MotionContext::second_smoothed_anchor);
    blend(c + MotionContext::anchor, c + MotionContext::second_anchor);
}

// a0 = context: the follow point.
void func_80062808_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Reads the smoothed anchor from the context, so func_800626D8 has to fill it first. The
    // record's fixed point wins over everything, even a missing support.
    const std::uint32_t c = arg(ctx, 0);
    const std::uint32_t blk = word(rdram, c + MotionContext::block), mr = word(rdram, c + MotionContext::record);
    const std::uint32_t support = word(rdram, blk + MotionStateBlock::support);
    Vec3 follow{0.0f, 0.0f, 0.0f};
    if (half(rdram, blk + MotionStateBlock::controls) & quarniled::motion_state_block::follow_from_record) {
        follow = vec(rdram, mr + MotionRecord::fixed_follow);
    } else if (support == 0) {
    } else if (word(rdram, blk + MotionStateBlock::second_support) != 0) {
        // With two supports the blended anchor is taken as it is; the follow offset is added for a
        // lone support, where one node's transform can turn it.
        follow = vec(rdram, c + MotionContext::smoothed_anchor);
    } else {
        bool channelled = false;
        const std::uint32_t node = placing_node(rdram, ctx, blk, support, channelled);
        // A channel without a node leaves the support missing: the follow point stays zero.
        if (node != 0) {
            const std::uint32_t transform = word(rdram, node + SceneNode::world_transform);
            follow = vec(rdram, c + MotionContext::smoothed_anchor) +
                     rotated(rdram, ctx, transform, vec(rdram, blk + MotionStateBlock::follow_offset));
        }
    }
    put(rdram, c + MotionContext::follow, follow);
}
