// The pose update of an actor: completes a pending clip switch or the wrap-around of a repeating
// clip, poses the channel nodes for the current frame, runs the markers and the root motion, and
// advances the frame.

#include "clip.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::data;
using namespace quarniled::data::clip;
using quarn::load_f32;
using quarn::load_s16;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;

namespace {

constexpr std::uint32_t reference_position = 0x08; // three floats of the clip data
constexpr std::uint32_t where = 0x80037F28u;

// Frames elapsed past the end: one in step mode, else the overshoot at the rate.
std::uint32_t elapsed_frames(const std::uint8_t* rdram, std::uint32_t s) {
    if (load_u32(rdram, step_mode) != 0) return load_u16(rdram, s + BehaviourStateRecord::frame) + 1u;
    return load_u32(rdram, s + BehaviourStateRecord::overshoot) * load_u8(rdram, s + BehaviourStateRecord::rate) /
           1000u;
}

void markers_over(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t clip, std::uint32_t mode) {
    call_game(rdram, ctx, func_8003A0C4, scene, clip, mode);
}

// Moves the actor node by the difference of the two clips' reference positions and rebuilds its
// global transform from its parent's.
void rebase(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t from_data, std::uint32_t to_data) {
    const std::uint32_t local = load_u32(rdram, scene + SceneNode::local_transform);
    if (local == 0) return;
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t v = frame.at(0x18);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const float from = from_data != 0 ? load_f32(rdram, from_data + reference_position + 4 * i) : 0.0f;
        const float to = to_data != 0 ? load_f32(rdram, to_data + reference_position + 4 * i) : 0.0f;
        store_f32(rdram, v + 4 * i, load_f32(rdram, local + 4 + 4 * i) - to + from);
    }
    call_game(rdram, ctx, func_80087D18, local, v);
    const std::uint32_t parent = load_u32(rdram, scene + SceneNode::parent);
    if (parent == 0) return;
    call_game(rdram, ctx, func_80086144, load_u32(rdram, scene + SceneNode::world_transform),
              load_u32(rdram, parent + SceneNode::world_transform), local);
}

// Makes clip `t` current: the node re-based, the channel array sized, the model elements
// registered again, the markers rebuilt and the clip's own rate taken.
void switch_to(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t s, std::uint32_t a,
               std::uint32_t t, std::uint32_t options) {
    const std::uint32_t d = clip_data_of(rdram, a), td = clip_data_of(rdram, t);
    rebase(rdram, ctx, scene, d, td);
    const std::uint32_t count = td != 0 ? load_u8(rdram, td + data::channel_count) : 0;
    if (count != load_u8(rdram, d + data::channel_count) || load_u32(rdram, s + BehaviourStateRecord::channels) == 0)
        call_game(rdram, ctx, func_800301BC, s, count);
    store_f32(rdram, s + BehaviourStateRecord::blend, 0.0f);
    store_u32(rdram, s + BehaviourStateRecord::current, t);
    call_game(rdram, ctx, func_8002DCA0, scene);
    call_game(rdram, ctx, func_80039F80, scene,
              options != 0 ? 0 : load_u16(rdram, s + BehaviourStateRecord::start_frame));
    call_game(rdram, ctx, func_8002FFA8, s, load_u8(rdram, t + node_clip::rate));
}

} // namespace

// a0 = node, a1 = skip-pose (byte), a2 = options (byte): the pose update. v0 = 1 when the actor
// has a current clip, else 0.
void func_80037F28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const bool skip_pose = (arg(ctx, 1) & 0xFF) != 0;
    const std::uint32_t options = arg(ctx, 2) & 0xFF;
    const std::uint32_t s = state_of(rdram, scene);
    const std::uint32_t a = load_u32(rdram, s + BehaviourStateRecord::current);
    if (a == 0) return set_result(ctx, 0);
    const std::uint32_t d = clip_data_of(rdram, a);

    if (d != 0) {
        const std::uint32_t n = load_u16(rdram, d + data::frame_count);
        const bool pending = load_u8(rdram, s + BehaviourStateRecord::pending) != 0;
        if (load_u16(rdram, s + BehaviourStateRecord::frame) == n || pending) {
            if (pending)
                markers_over(rdram, ctx, scene, load_u32(rdram, s + BehaviourStateRecord::target), 1);
            else
                call_game(rdram, ctx, func_8003A58C, scene);

            const std::uint32_t repeats = load_u8(rdram, s + BehaviourStateRecord::repeats);
            if (repeats != 0 && !pending) {
                // Around again in place, keeping the frames the overshoot carried past the end.
                const std::uint32_t f = remainder(elapsed_frames(rdram, s), n, where);
                store_u16(rdram, s + BehaviourStateRecord::previous_frame, 0xFFFF);
                store_u16(rdram, s + BehaviourStateRecord::frame, static_cast<std::uint16_t>(f));
                store_u8(rdram, s + BehaviourStateRecord::repeats, static_cast<std::uint8_t>(repeats - 1));
                store_u32(rdram, s + BehaviourStateRecord::start_time,
                          clock(rdram) - quotient(f * 1000u, load_u8(rdram, s + BehaviourStateRecord::rate), where));
            } else {
                if (!pending)
                    store_u32(rdram, s + BehaviourStateRecord::target, load_u32(rdram, a + node_clip::follow_up));
                std::uint32_t t = load_u32(rdram, s + BehaviourStateRecord::target);
                if (t != a && !pending) markers_over(rdram, ctx, scene, 0, 0);
                // A switch to no clip at all keeps the current one.
                if (t == 0) t = a;
                const bool switching = t != a || load_u8(rdram, s + BehaviourStateRecord::pending) == 1;
                if (switching) switch_to(rdram, ctx, scene, s, a, t, options);

                const std::uint32_t current = load_u32(rdram, s + BehaviourStateRecord::current);
                const std::uint32_t m = frame_count_of(rdram, current);
                const std::uint32_t e = m != 0 ? elapsed_frames(rdram, s) % m : 0;
                if (switching) store_u8(rdram, s + BehaviourStateRecord::switched, 1);
                const std::uint32_t start_frame = load_u16(rdram, s + BehaviourStateRecord::start_frame);
                if (start_frame != 0) {
                    store_u16(rdram, s + BehaviourStateRecord::frame, static_cast<std::uint16_t>(start_frame));
                    store_u16(rdram, s + BehaviourStateRecord::start_frame, 0);
                } else {
                    store_u16(rdram, s + BehaviourStateRecord::frame, static_cast<std::uint16_t>(e));
                    store_u16(rdram, s + BehaviourStateRecord::previous_frame, 0xFFFF);
                    store_u32(rdram, s + BehaviourStateRecord::start_time,
                              load_u32(rdram, s + BehaviourStateRecord::advanced_at) -
                                  load_u32(rdram, s + BehaviourStateRecord::overshoot));
                }
                store_u8(rdram, s + BehaviourStateRecord::ended, 0);
                store_u8(rdram, s + BehaviourStateRecord::pending, 0);
                store_u32(rdram, s + BehaviourStateRecord::target, current);
                store_u8(rdram, s + BehaviourStateRecord::repeats, load_u8(rdram, current + node_clip::repeats));
            }
        }

        const std::uint32_t pose_data = clip_data_of(rdram, load_u32(rdram, s + BehaviourStateRecord::current));
        if (pose_data != 0) {
            const std::uint32_t frame = load_u16(rdram, s + BehaviourStateRecord::frame);
            if (!skip_pose) {
                call_game(rdram, ctx, func_800389D8, scene, pose_data, frame);
                call_game(rdram, ctx, func_80037498, pose_data, frame, scene);
            }
            if (options == 0) call_game(rdram, ctx, func_8003A3A4, scene);
            call_game(rdram, ctx, func_80028888, scene,
                      static_cast<std::uint32_t>(
                          static_cast<std::int32_t>(load_s16(rdram, s + BehaviourStateRecord::previous_frame))));
        }
    }
    call_game(rdram, ctx, func_800383CC, scene);
    set_result(ctx, 1);
}
