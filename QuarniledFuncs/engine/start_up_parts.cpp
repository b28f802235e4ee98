// The overlay's parts of the first set-up: the level-start sequence, the game start-up (object
// pools, first sound resource, saves, the expansion-memory loading page, the common objects,
// dynamic geometry, common models and images), the common objects' handler pass, the area refresh
// after every level load, and two subtree passes and two start-up hooks.

#include "level_resources.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using namespace quarniled;
using namespace quarniled::actors;
using quarniled::level::Block;
using quarniled::level::none;
using namespace quarniled::globals;

namespace {

// Start-up and level-load work runs here in fixed sequences, mostly by calling other game routines
// in order. func_800FA95C is the long one: it sets up the saves, puts up a loading page when there
// is expansion memory, then has func_800FA7D0 go through the common object list. func_800FA88C
// goes through the same list again to run a handler on each object and mark it initialised.
// func_800FA03C walks the actor lists around the player and refreshes their frames, while
// func_800FAAD0 and func_800FAB2C recurse through scene nodes.
constexpr std::uint32_t loading_text = 0x80100F50u;
constexpr std::uint32_t common_objects = 145, id_lists = 53;

// Exactly 4 MiB counts as no expansion.
bool expansion(const std::uint8_t* rdram) { return word(rdram, memory_size) > 0x400000u; }

// Calls `each` with every actor id of the common object list.
template <typename Each>
void for_common_objects(std::uint8_t* rdram, CpuContext* ctx, bool fix_ups, Each each) {
    // The first halfword is the index of the id list inside block 53, the second the number of
    // ids.
    const Block list(rdram, ctx, common_objects, 0, 4);
    // With no list neither fix-up call runs.
    if (list.u16(0) == none) return;
    const std::uint32_t count = list.u16(2);
    // Ids are halfwords, so 3 ids take 6 bytes.
    const Block ids(rdram, ctx, id_lists, list.u16(0), count * 2);
    // func_80001560 comes before the first id and func_80001650 after the last. They go together:
    // both run or neither does, even for a count of 0.
    if (fix_ups) func_80001560(rdram, ctx);
    for (std::uint32_t i = 0; i < count; ++i) each(ids.u16(2 * i));
    if (fix_ups) func_80001650(rdram, ctx);
}

// Refreshes the frames the actor of `n` is about to show in the resource cache.
void refresh_actor(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    const std::uint32_t s = word(rdram, record_of(rdram, actor_of(rdram, n)));
    if (s == 0) return;
    // A 0 from this lookup, like a 0 in the actor's record above, means there is nothing to
    // refresh.
    const std::uint32_t r = call_game(rdram, ctx, func_8002B3EC, s);
    if (r == 0) return;
    const std::uint32_t frames = half(rdram, r);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // The halfword at +0x18 and the frame number together select the entry; only its low 16
        // bits go on to func_8003B078.
        const std::uint32_t e = call_game(rdram, ctx, func_8003BC8C, half(rdram, r + 0x18), i);
        call_game(rdram, ctx, func_8003B078, e & 0xFFFF, i);
    }
}
// A link holds the node at +0 and the next link at +4; a 0 head is an empty list.
void refresh_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t link) {
    for (; link != 0; link = word(rdram, link + 4)) refresh_actor(rdram, ctx, word(rdram, link));
}

} // namespace

void func_800FA77C_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_800A5558(rdram, ctx);
    func_800FAA84(rdram, ctx);
    func_800FF3FC(rdram, ctx);
    func_800FF188(rdram, ctx);
    func_800FF2E8(rdram, ctx);
    call_game(rdram, ctx, func_800FEF00, 0);
    func_8003EBB0(rdram, ctx);
    func_8003EC30(rdram, ctx);
}

void func_800FAA84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const Block name(rdram, ctx, 141, 0, 32);
    call_game(rdram, ctx, func_80040AB8, name.address());
}

// The save slots are set up by func_8003DFEC before the loading page appears, so the pak screen
// comes first. The common objects follow the page.
void func_800FA95C_body(std::uint8_t* rdram, CpuContext* ctx) {
    func_8003DC4C(rdram, ctx);
    func_800B0158(rdram, ctx);
    call_game(rdram, ctx, func_800B03B0, 0);
    func_800B0478(rdram, ctx);
    func_8003DFEC(rdram, ctx);
    // Kept for the whole routine, so that func_8008F344 at the end runs exactly when func_8008F224
    // ran.
    const bool more = expansion(rdram);
    if (more) {
        const std::uint32_t base = word(rdram, frame_base), pixels = word(rdram, frame_pixels);
        // Pixels are 2 bytes, so the second buffer starts 2 x pixels after the first and has that
        // same size: 67200 pixels give 134400 bytes for both.
        call_game(rdram, ctx, func_800031C8, base + 2 * pixels, 2 * pixels);
        // The video hardware reads memory and not the processor's cache, so pending writes must
        // reach memory before the swap shows this buffer.
        func_80003D90(rdram, ctx);                               // osWritebackDCacheAll
        call_game(rdram, ctx, func_800082B0, base + 2 * pixels); // osViSwapBuffer
        call_game(rdram, ctx, func_80090BB8, 130, loading_text);
        if (byte(rdram, controllers_running) == 0)
            call_game(rdram, ctx, func_80000DC0, base + 2 * half(rdram, build_index) * pixels, 150, 180, 4);
        func_8008F224(rdram, ctx);
    }
    // Runs with or without expansion memory; only the page depends on it.
    func_800FA7D0(rdram, ctx);
    call_game(rdram, ctx, func_800A7568, 0);
    func_8003DD88(rdram, ctx);
    if (more) func_8008F344(rdram, ctx);
}

// The results of func_800FABC0 are dropped here. func_8002F7F8 runs even when there is no common
// object list.
void func_800FA7D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    for_common_objects(rdram, ctx, true, [&](std::uint32_t id) { call_game(rdram, ctx, func_800FABC0, id); });
    func_8002F7F8(rdram, ctx);
}

// Here the result of func_800FABC0 is used as the object's actor record. The initialised bit is
// set only after func_8002A0B8 has returned.
void func_800FA88C_body(std::uint8_t* rdram, CpuContext* ctx) {
    for_common_objects(rdram, ctx, false, [&](std::uint32_t id) {
        const std::uint32_t d = call_game(rdram, ctx, func_800FABC0, id);
        call_game(rdram, ctx, func_8002A0B8, d, 0);
        set_play_bits(rdram, word(rdram, d + ActorData::base), base::initialised);
    });
}

// Area refresh: the player's zone, its neighbours, then the players.
void func_800FA03C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t player = call_game(rdram, ctx, func_800297F8, call_game(rdram, ctx, func_80029800));
    const std::uint32_t draw = player ? word(rdram, actor_of(rdram, player) + ActorData::draw) : 0;
    const std::uint32_t z = draw ? call_game(rdram, ctx, func_80036720, draw) : 0;
    // A player outside every zone (or none) has only the players to refresh.
    const std::uint32_t d = z ? word(rdram, z + SceneNode::linked_data) : 0;
    // The first word of a zone's sector record is the head of its actor list.
    if (d != 0) refresh_list(rdram, ctx, word(rdram, d));
    const std::uint32_t neighbours = d ? word(rdram, d + 0x30) : 0, count = d ? word(rdram, d + 0x34) : 0;
    // Each array word leads to an entry whose word at +4 is the neighbour's record, and that
    // record again starts with its list head. Without a zone the count is 0 and the loop is
    // skipped.
    for (std::uint32_t i = 0; i < count; ++i)
        refresh_list(rdram, ctx, word(rdram, word(rdram, word(rdram, neighbours + 4 * i) + 4)));
    // func_80029800 gives the first player entry and func_8002980C the one after it, until 0. This
    // loop doesn't depend on the zone found above.
    for (std::uint32_t e = call_game(rdram, ctx, func_80029800); e != 0; e = call_game(rdram, ctx, func_8002980C, e))
        refresh_actor(rdram, ctx, call_game(rdram, ctx, func_800297F8, e));
}

// Visits the node and everything below it, whatever the kinds. The next sibling is read after the
// child's call returns, so that call must leave the child linked.
void func_800FAAD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    if (word(rdram, n + SceneNode::kind) == 8)
        call_game(rdram, ctx, func_8008AF5C, word(rdram, n + SceneNode::linked_data));
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_800FAAD0, c);
}

// Unlike func_800FAAD0 this pass doesn't go below actors. A model for which func_800854E4 gives 0
// is passed over, but its children are still visited.
void func_800FAB2C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t type = word(rdram, n + SceneNode::kind);
    if (type == 8) {
        const std::uint32_t model = word(rdram, n + SceneNode::linked_data);
        const std::uint32_t object = model ? call_game(rdram, ctx, func_800854E4, model) : 0;
        if (object != 0) {
            StackFrame frame(rdram, ctx, 0x18);
            call_game(rdram, ctx, func_8006E1C4, object, 10, 5, 3);
        }
    }
    // The test comes after the kind 8 step and holds for the starting node too: called on an
    // actor, the pass never reaches its children.
    if (type == quarniled::scene_node::actor_kind) return;
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        call_game(rdram, ctx, func_800FAB2C, c);
}

// Has no effect besides the result 1.
void func_800FD160_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, 1); }
void func_800FD430_body(std::uint8_t*, CpuContext*) {}
