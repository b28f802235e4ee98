// The engine's fixed pool of short-lived scene nodes (the channel nodes of actors, the glyph
// nodes of text), each owning one transform record of a parallel table as its local transform;
// the rebuild of global transforms below an actor; and the propagation of an actor's per-node
// word to its channel nodes.

#include "records.h"

#include <atomic>
#include <cstdio>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorData;
using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::data;
using quarn::load_u16;
using quarn::load_u32;
using quarn::store_u16;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t node_table = 0x800CDBB0u;
constexpr std::uint32_t marks = 0x800CDBB4u;
constexpr std::uint32_t search_index = 0x800CDFB4u;
constexpr std::uint32_t taken_count = 0x800CDFB8u;
constexpr std::uint32_t transform_table = 0x800CDFBCu;
constexpr std::uint32_t high_water = 0x800EFE9Cu;
constexpr std::uint32_t cleared_word = 0x800F6154u;

constexpr std::uint32_t marked_nodes = 512, all_nodes = 513, spare = 512;

// The node kinds whose world transforms a rebuild makes anew.
constexpr std::uint32_t rebuilt_types = 0x19;

// The once-per-pool notice that takes have run past the marked nodes.
std::atomic<bool> spare_warned{false};

std::uint32_t node_at(const std::uint8_t* rdram, std::uint32_t i) {
    return load_u32(rdram, node_table) + SceneNode::size * i;
}

} // namespace

// Creates the pool at game start.
void func_80038700_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80038610);
    call_game(rdram, ctx, func_800386B0);
    call_game(rdram, ctx, func_800385C4);
    call_game(rdram, ctx, func_80038634);
    store_u32(rdram, high_water, 0);
    store_u32(rdram, cleared_word, 0);
    store_u32(rdram, random_stream, 0);
}

// Frees every node at once at a level start (nothing is unlinked); the high-water mark stays.
void func_800386DC_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800385C4);
    call_game(rdram, ctx, func_80038634);
}

void func_80038610_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, transform_table, call_game(rdram, ctx, func_8008AD94, all_nodes * TransformRecord::size));
}

void func_800386B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, node_table, call_game(rdram, ctx, func_800AA3FC, all_nodes));
    store_u32(rdram, random_stream, 0);
}

void func_800385C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < all_nodes; ++i)
        call_game(rdram, ctx, func_80085598, load_u32(rdram, transform_table) + TransformRecord::size * i);
}

// Clears the marks, gives node i transform record i, and restarts the search and the count.
void func_80038634_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarniled::engine::zero_bytes(rdram, ctx, marks, 2 * marked_nodes);
    for (std::uint32_t i = 0; i < all_nodes; ++i)
        store_u32(rdram, node_at(rdram, i) + SceneNode::local_transform,
                  load_u32(rdram, transform_table) + TransformRecord::size * i);
    store_u32(rdram, search_index, 0);
    store_u32(rdram, taken_count, 0);
    spare_warned.store(false, std::memory_order_relaxed);
}

// Takes a node: the next unmarked one from the search index, or the one spare node shared by every
// take past 511 (as the game does; the first such take prints a warning).
void func_80038744_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t count = load_u32(rdram, taken_count) + 1;
    store_u32(rdram, taken_count, count);
    std::uint32_t n;
    if (static_cast<std::int32_t>(count) >= static_cast<std::int32_t>(marked_nodes)) {
        n = node_at(rdram, spare);
        if (!spare_warned.exchange(true, std::memory_order_relaxed))
            std::fprintf(stderr, "[WARN] transform pool: %u nodes in use, further takes share the spare node\n",
                         static_cast<unsigned>(count));
    } else {
        std::uint32_t i = load_u32(rdram, search_index);
        while (load_u16(rdram, marks + 2 * i) != 0) i = (i + 1) % marked_nodes;
        store_u16(rdram, marks + 2 * i, 1);
        store_u32(rdram, search_index, i);
        n = node_at(rdram, i);
    }
    store_u32(rdram, n + SceneNode::draw_flags, 0xFFFFFFFFu);
    store_u32(rdram, n + SceneNode::flags, 0);
    if (static_cast<std::int32_t>(load_u32(rdram, high_water)) < static_cast<std::int32_t>(count))
        store_u32(rdram, high_water, load_u32(rdram, high_water) + 1);
    quarniled::scene_node::detach(rdram, n);
    store_u32(rdram, n + SceneNode::kind, 1);
    store_u32(rdram, n + SceneNode::linked_data, 0);
    set_result(ctx, n);
}

// Gives node a0 back: its mark is cleared (an unmarked or foreign node is tolerated) and the count
// drops, but never below 0 (the game's count could go negative on such returns).
void func_800388C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t table = load_u32(rdram, node_table);
    if (n != node_at(rdram, spare)) {
        const std::uint32_t index = (n - table) / SceneNode::size;
        if (n >= table && index < marked_nodes && load_u16(rdram, marks + 2 * index) != 0)
            store_u16(rdram, marks + 2 * index, 0);
    }
    const std::uint32_t count = load_u32(rdram, taken_count);
    if (static_cast<std::int32_t>(count) > 0) store_u32(rdram, taken_count, count - 1);
}

// Rebuilds the global transforms below actor node a0 when bit 1 of its base flag word is set.
void func_800393CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    if ((call_game(rdram, ctx, func_800372D4, actor) & 0x02) == 0) return;
    for (std::uint32_t c = load_u32(rdram, actor + SceneNode::first_child); c != 0;
         c = load_u32(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_8003941C, c);
}

// Rebuilds the global transform of node a0 from its parent's and its own local one, then its
// subtree; a node without the rebuilt type bits is skipped with its subtree.
void func_8003941C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    if ((load_u32(rdram, n + SceneNode::kind) & rebuilt_types) == 0) return;
    const std::uint32_t parent_global =
        load_u32(rdram, load_u32(rdram, n + SceneNode::parent) + SceneNode::world_transform);
    call_game(rdram, ctx, func_80086144, load_u32(rdram, n + SceneNode::world_transform), parent_global,
              load_u32(rdram, n + SceneNode::local_transform));
    for (std::uint32_t c = load_u32(rdram, n + SceneNode::first_child); c != 0;
         c = load_u32(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_8003941C, c);
}

// Copies actor node a0's word +0x38 to its channel nodes (the links at +0x98 of its behaviour
// state record), with bit 3 of its flag word; a node whose +0x30 has bit 0x10000 keeps its own.
void func_80038974_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t state =
        load_u32(rdram, load_u32(rdram, actor + SceneNode::linked_data) + ActorData::behaviour_state);
    const std::uint32_t word = load_u32(rdram, actor + SceneNode::opacity);
    const bool flag = (load_u32(rdram, actor + SceneNode::draw_flags) & 0x08) != 0;
    for (std::uint32_t link = load_u32(rdram, state + BehaviourStateRecord::channel_chain); link != 0;
         link = load_u32(rdram, link + 8)) {
        const std::uint32_t n = load_u32(rdram, link);
        if (n == 0 || (load_u32(rdram, n + SceneNode::flags) & 0x10000u) != 0) continue;
        store_u32(rdram, n + SceneNode::opacity, word);
        if (flag) store_u32(rdram, n + SceneNode::draw_flags, load_u32(rdram, n + SceneNode::draw_flags) | 0x08);
    }
}
