#pragma once
// What the actor and scene services share: the layout of scene nodes and of the records an
// actor's ActorData holds, the engine-flow error reports, and the scene child-list links.

#include "game_functions.h"
#include "memory.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"

#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

#include <bit>
#include <cstdint>

namespace quarniled::actors {

using namespace quarniled::globals;

inline constexpr std::uint32_t flow_threshold = 48;

// Error codes of the slot routines.
inline constexpr std::uint32_t no_linked_data = 10, bad_mode = 11, incomplete_actor = 12, slot_set = 13, no_actor = 14,
                               slot_empty = 15;

// ActorBaseRecord flag bits.
namespace base {
inline constexpr std::uint32_t latch = 0x01, eligible = 0x02, in_scene = 0x04, initialised = 0x08, template_bit = 0x10;
inline constexpr std::uint32_t out_of_range = 0x80;
} // namespace base

// Global words of the scene.
inline constexpr std::uint32_t active_root = 0x800F5C40u;
inline constexpr std::uint32_t slot_table = 0x800C6DF0u; // 11 entries of 24 bytes
inline constexpr std::uint32_t slot_entry_size = 24;
inline constexpr std::uint32_t restore_tag = 50;

inline std::uint32_t word(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u32(rdram, address); }
inline void set_word(std::uint8_t* rdram, std::uint32_t address, std::uint32_t value) {
    quarn::store_u32(rdram, address, value);
}
inline std::uint32_t byte(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u8(rdram, address); }
inline void set_byte(std::uint8_t* rdram, std::uint32_t address, std::uint32_t value) {
    quarn::store_u8(rdram, address, static_cast<std::uint8_t>(value));
}
inline std::uint32_t half(const std::uint8_t* rdram, std::uint32_t address) { return quarn::load_u16(rdram, address); }
inline void set_half(std::uint8_t* rdram, std::uint32_t address, std::uint32_t value) {
    quarn::store_u16(rdram, address, static_cast<std::uint16_t>(value));
}
inline void copy_block(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t src, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; i += 4) set_word(rdram, dest + i, word(rdram, src + i));
}
inline void clear_block(std::uint8_t* rdram, std::uint32_t dest, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) set_byte(rdram, dest + i, 0);
}

// The ActorData of an actor node, its base record and its behaviour state record (0 where a
// link is missing).
inline std::uint32_t actor_of(const std::uint8_t* rdram, std::uint32_t n) {
    return n ? word(rdram, n + SceneNode::linked_data) : 0;
}
inline std::uint32_t base_of(const std::uint8_t* rdram, std::uint32_t actor) {
    return actor ? word(rdram, actor + ActorData::base) : 0;
}
inline std::uint32_t record_of(const std::uint8_t* rdram, std::uint32_t actor) {
    return actor ? word(rdram, actor + ActorData::behaviour_state) : 0;
}
inline bool is_actor(const std::uint8_t* rdram, std::uint32_t n) {
    return n != 0 && word(rdram, n + SceneNode::kind) == quarniled::scene_node::actor_kind;
}
inline std::uint32_t play_bits(const std::uint8_t* rdram, std::uint32_t b) {
    return byte(rdram, b + ActorBaseRecord::flag_byte);
}

// The respawn transforms of the player (first) and of the second tracked actor: TransformRecords.
inline constexpr std::uint32_t respawn_transforms[] = {0x800E6004u, 0x800E605Cu};
// Where the restore list keeps its copy of the local transform of actor node n (its behaviour
// state record's transform, tag 50), the copy the restore and exit passes place the actor from; 0
// when there is no node, record or copy.
inline std::uint32_t saved_local_transform(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    const std::uint32_t r = record_of(rdram, actor_of(rdram, n));
    return r == 0 ? 0 : call_game(rdram, ctx, func_80088970, r + BehaviourStateRecord::transform, restore_tag);
}
inline void set_play_bits(std::uint8_t* rdram, std::uint32_t b, std::uint32_t bits) {
    set_byte(rdram, b + ActorBaseRecord::flag_byte, byte(rdram, b + ActorBaseRecord::flag_byte) | bits);
}
inline void clear_play_bits(std::uint8_t* rdram, std::uint32_t b, std::uint32_t bits) {
    set_byte(rdram, b + ActorBaseRecord::flag_byte, byte(rdram, b + ActorBaseRecord::flag_byte) & ~bits);
}

// Reports `code` of the engine flow under key 0; codes below 48 stop the game.
inline void flow_error(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    engine::clear_report(rdram, ctx);
    engine::report(rdram, ctx, flow_threshold, byte(rdram, engine_module), code);
}
// A warning: recorded, then cleared again so that execution continues.
inline void flow_warning(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t code) {
    flow_error(rdram, ctx, code);
    engine::clear_report(rdram, ctx);
}

// ---- scene child lists ----

// Links the unlinked `x` under `parent`, as its first or its last child; the count grows by one.
enum class Place { first, last };
inline void link_node(std::uint8_t* rdram, std::uint32_t parent, std::uint32_t x, Place place) {
    set_word(rdram, x + SceneNode::parent, parent);
    if (place == Place::last) {
        const std::uint32_t last = word(rdram, parent + SceneNode::last_child);
        set_word(rdram, x + SceneNode::previous_sibling, last);
        set_word(rdram, x + SceneNode::next_sibling, 0);
        if (word(rdram, parent + SceneNode::first_child) != 0) {
            set_word(rdram, last + SceneNode::next_sibling, x);
        } else {
            set_word(rdram, parent + SceneNode::first_child, x);
        }
        set_word(rdram, parent + SceneNode::last_child, x);
    } else {
        const std::uint32_t first = word(rdram, parent + SceneNode::first_child);
        set_word(rdram, x + SceneNode::next_sibling, first);
        set_word(rdram, x + SceneNode::previous_sibling, 0);
        if (first != 0) {
            set_word(rdram, first + SceneNode::previous_sibling, x);
        } else {
            set_word(rdram, parent + SceneNode::last_child, x);
        }
        set_word(rdram, parent + SceneNode::first_child, x);
    }
    set_word(rdram, parent + SceneNode::child_count, word(rdram, parent + SceneNode::child_count) + 1);
}

// An actor's place among its siblings: carriers (base byte +0x24 set) go first.
inline Place carrier_place(const std::uint8_t* rdram, std::uint32_t n) {
    return byte(rdram, base_of(rdram, actor_of(rdram, n)) + ActorBaseRecord::drawing_mode) != 0 ? Place::first
                                                                                                : Place::last;
}

// The first player entry's actor node (0 without players).
inline std::uint32_t player_node(const std::uint8_t* rdram) {
    const std::uint32_t entry = word(rdram, player_record);
    return entry ? word(rdram, entry + 4) : 0;
}

// Calls the game function at a game address with the words in a0...
template <typename... Words>
std::uint32_t call_address(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t address, Words... words) {
    return call_game(rdram, ctx, get_function(address), words...);
}

// Width and ratio of a camera (view slots and the world view).
void set_camera_width(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t camera, float width, float ratio);

} // namespace quarniled::actors
