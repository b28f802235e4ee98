// Releasing what the pose of an actor's current clip holds: the effects its channels started,
// the pool nodes that carry the channels, and the descriptor, channel and marker arrays. The next
// pose update builds them again for whatever clip is current then.

#include "clip.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::BehaviourStateRecord;

using namespace quarniled::data;
using namespace quarniled::data::clip;

namespace {

constexpr std::uint32_t descriptor_size = 20, descriptor_node = 0x04;
constexpr std::uint32_t cleared_words[] = {0x7C, BehaviourStateRecord::channel_chain, 0xA4};
constexpr std::uint32_t cleared_half = 0x80;

} // namespace

// a0 = the actor's SceneNode, or 0 when the actor is being destroyed; a1 = ActorData. The
// effects are owned by the node, so they are stopped only when a node is given. An actor without
// ActorData or without a behaviour state record has nothing to release.
//
// The descriptor array's word is cleared after the array is freed: the record keeps the word
// through resets and copies, and a later release must not free the same block again.
void func_80039138_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0), actor_data = arg(ctx, 1);
    const std::uint32_t s = actor_data != 0 ? quarn::load_u32(rdram, actor_data + ActorData::behaviour_state) : 0;
    if (s == 0) return;
    if (scene != 0) call_game(rdram, ctx, func_80037414, scene);

    const std::uint32_t descriptors = quarn::load_u32(rdram, s + BehaviourStateRecord::channel_table);
    if (descriptors != 0) {
        const std::uint32_t count = quarn::load_u32(rdram, s + BehaviourStateRecord::descriptor_count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t node = quarn::load_u32(rdram, descriptors + descriptor_size * i + descriptor_node);
            if (node != 0) call_game(rdram, ctx, func_800388C8, node);
        }
        call_game(rdram, ctx, func_8004158C, s + BehaviourStateRecord::channel_table);
        quarn::store_u32(rdram, s + BehaviourStateRecord::channel_table, 0);
    }
    call_game(rdram, ctx, func_80030228, s);
    if (quarn::load_u32(rdram, s + BehaviourStateRecord::countdowns) != 0)
        call_game(rdram, ctx, func_800893B8, s + BehaviourStateRecord::countdowns);
    quarn::store_u32(rdram, s + BehaviourStateRecord::countdowns, 0);
    for (const std::uint32_t w : cleared_words) quarn::store_u32(rdram, s + w, 0);
    quarn::store_u16(rdram, s + cleared_half, 0);
}
