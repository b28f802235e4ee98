// Following an actor from zone to zone each frame: the zone around a point just ahead of it, the
// move into the new zone's actor list, re-parenting outside the main zone's set, the new zone's
// entry sounds for the tracked actor, and the engine's notice when the player changes zone.

#include "records.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::data;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// The zone's record pointer sits in its node at +0x04; the other four offsets are into that
// record, where each array pointer is followed by its count.
constexpr std::uint32_t zone_record = 0x04, zone_set = 0x30, zone_set_count = 0x34, sounds = 0x40, sound_count = 0x44;
constexpr std::uint8_t pooled_bit = 0x10, held_bit = 0x40, placed_bit = 0x04;
constexpr std::uint32_t last_position = 0x08;
constexpr float lead = 0.2f;

// True for the main zone and for zones listed in its record. The equality test comes before the
// null test, so a zero zone counts as inside when there is no main zone either.
bool in_main_set(const std::uint8_t* rdram, std::uint32_t zone) {
    const std::uint32_t main = load_u32(rdram, current_zone);
    if (zone == main) return true;
    if (main == 0) return false;
    const std::uint32_t record = load_u32(rdram, main + zone_record);
    if (record == 0) return false;
    const std::int32_t n = static_cast<std::int32_t>(load_u32(rdram, record + zone_set_count));
    const std::uint32_t set = load_u32(rdram, record + zone_set);
    // The count is signed, so zero or a negative value skips the loop and gives false.
    for (std::int32_t i = 0; i < n; ++i)
        if (load_u32(rdram, set + 4 * static_cast<std::uint32_t>(i)) == zone) return true;
    return false;
}

// Moves node `scene` under `parent`, at the head or the tail of its children.
void reparent(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t scene, std::uint32_t parent, bool at_head) {
    // This call comes before the parent's first child is read, so the insertion below works on the
    // list as the call leaves it.
    call_game(rdram, ctx, func_800AA268, scene);
    const std::uint32_t first = load_u32(rdram, parent + SceneNode::first_child);
    // An empty parent takes the head path even for a tail request, so the walk below starts from a
    // real node.
    if (at_head || first == 0) {
        store_u32(rdram, scene + SceneNode::next_sibling, first);
        store_u32(rdram, parent + SceneNode::first_child, scene);
    } else {
        std::uint32_t last = first;
        while (load_u32(rdram, last + SceneNode::next_sibling) != 0)
            last = load_u32(rdram, last + SceneNode::next_sibling);
        store_u32(rdram, last + SceneNode::next_sibling, scene);
        store_u32(rdram, scene + SceneNode::next_sibling, 0);
    }
    store_u32(rdram, parent + SceneNode::child_count, load_u32(rdram, parent + SceneNode::child_count) + 1);
    store_u32(rdram, scene + SceneNode::parent, parent);
}

} // namespace

// The per-frame step of actor node a0.
void func_800367FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scene = arg(ctx, 0);
    const std::uint32_t actor_data = actor_data_of(rdram, scene);
    const std::uint32_t record = load_u32(rdram, actor_data + ActorData::draw);
    // The first word of the draw record holds the actor's zone, and its position from the previous
    // step follows at +0x08.
    const std::uint32_t old_zone = load_u32(rdram, record);
    const std::uint32_t global = load_u32(rdram, scene + SceneNode::world_transform);

    StackFrame frame(rdram, ctx, 0x80);
    const std::uint32_t rows = frame.at(0x18), position = frame.at(0x40), new_point = frame.at(0x50),
                        old_point = frame.at(0x60);
    call_game(rdram, ctx, func_80087614, global, rows, rows + 12, rows + 24);
    call_game(rdram, ctx, func_80087D4C, global, position);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The same lead, 0.2 of the transform's third row, is added to both positions. With row
        // (0, 0, 1), position z 5 and last z 4, the points lie at z 5.2 and 4.2.
        const float v = lead * load_f32(rdram, rows + 24 + 4 * i);
        store_f32(rdram, new_point + 4 * i, load_f32(rdram, position + 4 * i) + v);
        store_f32(rdram, old_point + 4 * i, load_f32(rdram, record + last_position + 4 * i) + v);
    }
    const std::uint32_t new_zone = call_game(rdram, ctx, func_800A67F4, old_zone, new_point, old_point);

    if (new_zone != old_zone) {
        if (scene == load_u32(rdram, tracked_actor)) call_game(rdram, ctx, func_8003676C, old_zone, new_zone);
        // The old zone stays in its local, because the player notice below still needs it after
        // this overwrite.
        store_u32(rdram, record, new_zone);
        const std::uint32_t base = load_u32(rdram, actor_data + ActorData::base);
        const std::uint8_t flags = load_u8(rdram, base + ActorBaseRecord::flag_byte);
        // Either bit keeps the actor under its present parent: flag byte 0x14 stays, while 0x04
        // moves if the zone is outside the set.
        if ((flags & (pooled_bit | held_bit)) == 0 && !in_main_set(rdram, new_zone)) {
            // A nonzero drawing mode puts the node at the head of the children, zero at the tail.
            reparent(rdram, ctx, scene, load_u32(rdram, parked_root),
                     load_u8(rdram, base + ActorBaseRecord::drawing_mode) != 0);
            // The byte is loaded again so that changes made during the re-parenting survive; only
            // bit 0x04 is cleared.
            store_u8(rdram, base + ActorBaseRecord::flag_byte,
                     static_cast<std::uint8_t>(load_u8(rdram, base + ActorBaseRecord::flag_byte) & ~placed_bit));
        }
        // Runs on every zone change, whether or not the node was re-parented.
        call_game(rdram, ctx, func_80036590, new_zone, scene);
        const std::uint32_t player = load_u32(rdram, player_record);
        if (player != 0 && load_u32(rdram, player + 4) == scene)
            call_game(rdram, ctx, func_8002A930, scene, new_zone, old_zone);
    }
    // Saved even when the zone is unchanged, and only after the old point was built from the
    // previous value. The position goes in without the lead, which is added afresh each step.
    for (std::uint32_t i = 0; i < 12; i += 4)
        store_u32(rdram, record + last_position + i, load_u32(rdram, position + i));
}

// Starts the entry sounds of zone a1 that are for any zone or for a0, the zone the actor left.
void func_8003676C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t old_zone = arg(ctx, 0), new_zone = arg(ctx, 1);
    const std::uint32_t record = load_u32(rdram, new_zone + zone_record);
    if (record == 0) return;
    const std::uint32_t entries = load_u32(rdram, record + sounds);
    const std::int32_t n = static_cast<std::int32_t>(load_u32(rdram, record + sound_count));
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t entry = entries + 8 * static_cast<std::uint32_t>(i);
        const std::uint32_t from = load_u32(rdram, entry);
        // A zero source zone matches any departure, and the loop goes on after a match. With
        // sources 0, A and B, leaving A starts the first two sounds.
        if (from != 0 && from != old_zone) continue;
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_arg(4, 0);
        call_game(rdram, ctx, func_800AD8D0, 0xFFFFFFFFu, load_u32(rdram, silent_group_b), load_u32(rdram, entry + 4),
                  0);
    }
}

void func_80036BC8_body(std::uint8_t*, CpuContext*) {}
