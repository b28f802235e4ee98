// The active scene and zone changes: parking the actors that cannot move when the player enters
// another zone, bringing the actors of the new zone and its neighbours into play, moving single
// actors between the active and parked roots, and the play-state refreshes scripts call.

#include "actors.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t previous_zone = 0x800E4F8Cu;
// The game's memory is big-endian, so the low byte of the word at 0x800E5DAC lies at its address
// plus 3.
constexpr std::uint32_t stamp_byte = 0x800E5DAFu; // low byte of the zone stamp word
// The same bit the per-actor update tests as 0x800. It is only added to an actor's flags in these
// functions, never cleared.
constexpr std::uint32_t fresh_entry = 0x800;
constexpr std::uint32_t invalid_actor = 56;

// A zone record's data block and its fields.
std::uint32_t zone_data(const std::uint8_t* rdram, std::uint32_t z) { return word(rdram, z + SceneNode::linked_data); }
// An array of zone addresses, four bytes each, whose length stands in the next word of the data
// block.
std::uint32_t neighbours(const std::uint8_t* rdram, std::uint32_t z) { return word(rdram, zone_data(rdram, z) + 0x30); }
std::uint32_t neighbour_count(const std::uint8_t* rdram, std::uint32_t z) {
    return word(rdram, zone_data(rdram, z) + 0x34);
}
// Only eight bits of the stamp are kept per zone, so stamps that lie 256 apart compare as equal.
// Both sides are read as signed bytes and must stay alike.
std::int8_t zone_stamp(const std::uint8_t* rdram, std::uint32_t z) {
    return static_cast<std::int8_t>(byte(rdram, zone_data(rdram, z) + 0x6E));
}
std::int8_t stamp(const std::uint8_t* rdram) { return static_cast<std::int8_t>(byte(rdram, stamp_byte)); }

// A zone is found here only if the list names it, so callers that care about the zone itself test
// it separately.
bool lists_neighbour(const std::uint8_t* rdram, std::uint32_t z, std::uint32_t other) {
    for (std::uint32_t i = 0; i < neighbour_count(rdram, z); ++i)
        if (word(rdram, neighbours(rdram, z) + 4 * i) == other) return true;
    return false;
}

// The zone an actor's draw record names.
std::uint32_t zone_of_actor(const std::uint8_t* rdram, std::uint32_t actor) {
    const std::uint32_t draw = actor ? word(rdram, actor + ActorData::draw) : 0;
    return draw ? word(rdram, draw) : 0;
}

void bring_in(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, bool fresh) {
    call_game(rdram, ctx, func_80027FF4, n, fresh ? 1 : 0);
}
// Each link holds a node at +0 and the next link at +4. Bringing a node in relinks the scene tree,
// not this list.
void bring_in_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t link, bool fresh) {
    for (; link != 0; link = word(rdram, link + 4)) bring_in(rdram, ctx, word(rdram, link), fresh);
}
// A zone is fresh unless it carries the current stamp. With stamp 5, leaving zone A marks A and
// its neighbour B with 5, so entering B finds B not fresh, while a zone still marked 4 is.
void bring_in_zone(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t z, bool first) {
    const bool fresh = first || zone_stamp(rdram, z) != stamp(rdram);
    bring_in_list(rdram, ctx, word(rdram, zone_data(rdram, z)), fresh);
}

// Moves `n` from under its parent to under `root`, carriers first.
void move_under(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t root) {
    // The node is unlinked before it is linked again. Its place comes from carrier_place, which
    // keeps the carriers in front, as the root walk of the world frame expects.
    call_game(rdram, ctx, func_800AA268, n);
    link_node(rdram, root, n, carrier_place(rdram, n));
}

void stop_sounds(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    call_game(rdram, ctx, func_800ADBB8, n, word(rdram, actor_sounds));
}
void settle(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n) {
    call_game(rdram, ctx, func_80039138, n, actor_of(rdram, n));
    stop_sounds(rdram, ctx, n);
}

// Goes through the base record, so the actor must still have one.
std::uint32_t node_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor) {
    return call_game(rdram, ctx, func_800372A0, word(rdram, actor + ActorData::base));
}

// Resets the actors of zone z that may leave play (mode 4 of their slot handlers).
void reset_zone(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t z) {
    const std::uint32_t d = zone_data(rdram, z);
    std::uint32_t link = word(rdram, d);
    // The count at +8 and the end of the list both stop the loop, whichever comes first.
    for (std::uint32_t left = word(rdram, d + 8); left != 0 && link != 0; --left, link = word(rdram, link + 4)) {
        const std::uint32_t actor = actor_of(rdram, word(rdram, link));
        const std::uint32_t b = base_of(rdram, actor);
        const bool latch = (play_bits(rdram, b) & base::latch) != 0;
        const std::uint32_t activity = word(rdram, b + ActorBaseRecord::activity);
        // A latched actor may leave only with activity 0 or 1, one without the latch only if its
        // reset mode is 0.
        const bool leaves = latch ? activity <= 1 : word(rdram, b + ActorBaseRecord::reset_mode) == 0;
        // func_8003FB74 is asked only about actors that may leave, and a non-zero answer keeps the
        // actor as it is.
        if (leaves && call_game(rdram, ctx, func_8003FB74, actor) == 0) call_game(rdram, ctx, func_8002A0B8, actor, 4);
    }
}

} // namespace

// Per-frame zone check.
void func_80028460_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t z = zone_of_actor(rdram, actor_of(rdram, player_node(rdram)));
    const std::uint32_t old = word(rdram, current_zone);
    // Nothing below runs while the player stays in the same zone.
    if (z == old) return;
    set_word(rdram, previous_zone, old);
    set_word(rdram, current_zone, z);
    // The order matters: parking first stamps the old neighbourhood, bringing in then compares
    // with those stamps, and the last call settles what stayed parked. If the new zone came first,
    // its actors would be parked again at once.
    call_game(rdram, ctx, func_80027CA8, old);
    // Without an old zone this is the first entry, and the actors of all the zones brought in
    // count as fresh.
    call_game(rdram, ctx, func_80028214, z, old == 0 ? 1 : 0);
    func_80027EF0(rdram, ctx);
}

// Parks every actor of the active root that cannot move, then stamps the old zone and its neighbours.
void func_80027CA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t old = arg(ctx, 0), parked = word(rdram, parked_root);
    for (std::uint32_t c = word(rdram, word(rdram, active_root) + SceneNode::first_child); c != 0;) {
        // Saved before the move, because afterwards the sibling link of c belongs to the parked
        // root's list.
        const std::uint32_t next = word(rdram, c + SceneNode::next_sibling);
        // Nodes that are no actors, and actors for which func_8002D62C answers non-zero, stay
        // under the active root.
        if (is_actor(rdram, c) && call_game(rdram, ctx, func_8002D62C, c) == 0) move_under(rdram, ctx, c, parked);
        c = next;
    }
    // The parking above is done even without an old zone; only the stamping needs one.
    if (old == 0) return;
    const std::uint32_t s = byte(rdram, stamp_byte);
    set_byte(rdram, zone_data(rdram, old) + 0x6E, s);
    for (std::uint32_t i = 0; i < neighbour_count(rdram, old); ++i)
        set_byte(rdram, zone_data(rdram, word(rdram, neighbours(rdram, old) + 4 * i)) + 0x6E, s);
}

// A node may turn up in several of these sources. The first visit that moves it decides whether it
// is fresh, since func_80027FF4 ignores a node that is no longer under the parked root.
void func_80028214_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t z = arg(ctx, 0);
    const bool first = arg(ctx, 1) != 0;
    bring_in_zone(rdram, ctx, z, first);
    for (std::uint32_t i = 0; i < neighbour_count(rdram, z); ++i)
        bring_in_zone(rdram, ctx, word(rdram, neighbours(rdram, z) + 4 * i), first);
    // These actors belong to no single zone, so they count as fresh on the first entry only.
    bring_in_list(rdram, ctx, word(rdram, always_list), first);
    const std::uint32_t count = word(rdram, scene_list_count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The nodes lie one after another, 60 bytes each, so node 2 starts 120 bytes in.
        const std::uint32_t n = word(rdram, scene_list_nodes) + 60 * i;
        const std::uint32_t actor = actor_of(rdram, n);
        if (base_of(rdram, actor) == 0) continue;
        bool fresh = true;
        // After the first entry an actor's own zone decides. One without a draw record or with
        // zone 0 is not fresh.
        if (!first) {
            const std::uint32_t draw = word(rdram, actor + ActorData::draw);
            const std::uint32_t zone = draw ? word(rdram, draw) : 0;
            fresh = zone != 0 && zone_stamp(rdram, zone) != stamp(rdram);
        }
        bring_in(rdram, ctx, n, fresh);
    }
    const std::uint32_t roots = word(rdram, root_count);
    for (std::uint32_t r = 0; r < roots; ++r) bring_in(rdram, ctx, call_game(rdram, ctx, func_800A9F9C, r), first);
}

// Puts one parked actor into play.
void func_80027FF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const bool fresh = arg(ctx, 1) != 0;
    const std::uint32_t b = base_of(rdram, actor_of(rdram, n));
    const std::uint32_t bits = play_bits(rdram, b);
    if ((bits & base::eligible) == 0) return;
    // A latched actor returns only on a fresh entry and with activity 0 or 1; with activity 2 or
    // more it stays parked.
    if ((bits & base::latch) && (!fresh || word(rdram, b + ActorBaseRecord::activity) >= 2)) return;
    // Only direct children of the parked root are moved. A node below a carrier stays there, and a
    // second call for the same node does nothing.
    if (word(rdram, n + SceneNode::parent) != word(rdram, parked_root)) return;
    move_under(rdram, ctx, n, word(rdram, active_root));
    // Without this bit the root walk and the recursive walk pass the actor over.
    set_play_bits(rdram, b, base::in_scene);
    if (fresh)
        set_word(rdram, b + ActorBaseRecord::flag_word, word(rdram, b + ActorBaseRecord::flag_word) | fresh_entry);
}

// Handles the actors that were in the scene and were not brought back, so it must run after the
// new zone has come in. Their in_scene bit stays set.
void func_80027EF0_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t c = word(rdram, word(rdram, parked_root) + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling)) {
        const std::uint32_t b = base_of(rdram, actor_of(rdram, c));
        if (b == 0 || (play_bits(rdram, b) & base::in_scene) == 0) continue;
        // The children of a carrier hang below it and not under the root, so they are settled
        // here, before the carrier itself.
        if (byte(rdram, b + ActorBaseRecord::drawing_mode) != 0) {
            for (std::uint32_t g = word(rdram, c + SceneNode::first_child); g != 0;
                 g = word(rdram, g + SceneNode::next_sibling))
                if (is_actor(rdram, g)) settle(rdram, ctx, g);
        }
        settle(rdram, ctx, c);
    }
}

void func_80027A04_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    // The last argument is 1 for a carrier and 0 otherwise, following the same rule for places as
    // move_under.
    call_game(rdram, ctx, func_800AA7A4, n, word(rdram, active_root), carrier_place(rdram, n) == Place::first ? 1 : 0);
}

// Takes the actors that hang directly below a carrier and hands them to the given root. Children
// of nodes that are no carriers stay where they are.
void func_80027A30_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t root = arg(ctx, 0);
    for (std::uint32_t c = word(rdram, root + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling)) {
        if (!is_actor(rdram, c) || carrier_place(rdram, c) != Place::first) continue;
        for (std::uint32_t g = word(rdram, c + SceneNode::first_child); g != 0;) {
            // Read ahead, because the call below gives g a new parent and with it new sibling
            // links.
            const std::uint32_t next = word(rdram, g + SceneNode::next_sibling);
            if (is_actor(rdram, g)) call_game(rdram, ctx, func_800AA7A4, g, root, 0);
            g = next;
        }
    }
}

void func_80027AF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t player = player_node(rdram);
    // Without a player this loop is empty, but the carriers under both roots are still emptied.
    for (std::uint32_t c = player ? word(rdram, player + SceneNode::first_child) : 0; c != 0;) {
        const std::uint32_t next = word(rdram, c + SceneNode::next_sibling);
        if (is_actor(rdram, c)) call_game(rdram, ctx, func_80027A04, c);
        c = next;
    }
    call_game(rdram, ctx, func_80027A30, word(rdram, active_root));
    call_game(rdram, ctx, func_80027A30, word(rdram, parked_root));
}

namespace {
void hide_all(std::uint8_t* rdram, std::uint32_t n) {
    // Sets every flag bit except 0x10000000, which keeps its value. The old flags are not saved,
    // so they cannot be restored from the node.
    set_word(rdram, n + SceneNode::draw_flags, word(rdram, n + SceneNode::draw_flags) | 0xEFFFFFFFu);
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        hide_all(rdram, c);
}
} // namespace

void func_80029134_body(std::uint8_t* rdram, CpuContext* ctx) { hide_all(rdram, arg(ctx, 0)); }

// Brings one actor back into play at its place under its parent.
void func_8002A2FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t n = node_of(rdram, ctx, actor);
    // A node below some other parent, such as a carrier, keeps its place.
    if (word(rdram, n + SceneNode::parent) == word(rdram, parked_root))
        move_under(rdram, ctx, n, word(rdram, active_root));
    {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t position = frame.at(0x10);
        // Read after the move, so a node that was parked is placed by the transform of the active
        // root.
        const std::uint32_t parent = word(rdram, n + SceneNode::parent);
        call_game(rdram, ctx, func_800855E8, position, word(rdram, parent + SceneNode::world_transform),
                  word(rdram, n + SceneNode::local_transform) + TransformRecord::translation);
        call_game(rdram, ctx, func_800364E4, n, position);
    }
    // Both bits are needed: the root walk and the recursive walk test in_scene, the whole-tree
    // walk tests eligible.
    set_play_bits(rdram, base_of(rdram, actor), base::eligible | base::in_scene);
    const std::uint32_t r = record_of(rdram, actor);
    // Both times restart from the same clock value, so neither lies behind the other.
    set_word(rdram, r + BehaviourStateRecord::start_time, word(rdram, game_clock));
    set_word(rdram, r + BehaviourStateRecord::advanced_at, word(rdram, game_clock));
    // If the record still has channels, its blend value and steps are left alone.
    if (word(rdram, r + BehaviourStateRecord::channels) != 0) return;
    set_word(rdram, r + BehaviourStateRecord::blend, 0);
    const std::uint32_t def = word(rdram, r + BehaviourStateRecord::current);
    // No definition, or none found for it, gives 0, and then the byte at +3 is not read.
    const std::uint32_t steps = def ? call_game(rdram, ctx, func_8002B3EC, def) : 0;
    if (steps != 0) call_game(rdram, ctx, func_800301BC, r, byte(rdram, steps + 3));
}

void func_8002A5B8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t n = node_of(rdram, ctx, actor);
    call_game(rdram, ctx, func_80039138, n, actor);
    stop_sounds(rdram, ctx, n);
    const std::uint32_t b = base_of(rdram, actor);
    const std::uint32_t bits = play_bits(rdram, b);
    // Only an eligible actor without the latch loses its bits. A latched one keeps them, though
    // its sounds have been stopped either way.
    if ((bits & base::latch) == 0 && (bits & base::eligible) != 0)
        clear_play_bits(rdram, b, base::latch | base::eligible | base::in_scene);
}

void func_8002A650_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    const std::uint32_t n = node_of(rdram, ctx, actor);
    call_game(rdram, ctx, func_80039138, n, actor);
    const std::uint32_t b = base_of(rdram, actor);
    // The latch makes this a one-time change: a second call repeats only the two calls around this
    // block.
    if ((play_bits(rdram, b) & base::latch) == 0) {
        set_play_bits(rdram, b, base::latch);
        const std::uint32_t activity = word(rdram, b + ActorBaseRecord::activity);
        // Activity 5 takes the eligible bit away, so func_80027FF4 will not bring the actor back.
        // Any other value sets it, but from 2 upwards the latch still keeps the actor out there.
        if (activity != 5) {
            set_play_bits(rdram, b, base::eligible);
        } else {
            clear_play_bits(rdram, b, base::eligible);
        }
        // With activity 1 the slot handler is called with mode 4 and in_scene is left to it; with
        // any other value the bit is cleared here.
        if (activity == 1) {
            call_game(rdram, ctx, func_8002A0B8, actor, 4);
        } else {
            clear_play_bits(rdram, b, base::in_scene);
        }
    }
    stop_sounds(rdram, ctx, n);
}

void func_8002A718_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    if (actor != 0) {
        const std::uint32_t b = base_of(rdram, actor);
        // An identifier of all ones marks an actor that is not valid: it raises a warning and
        // nothing is changed.
        if (word(rdram, b + ActorBaseRecord::identifier) == 0xFFFFFFFFu) {
            flow_warning(rdram, ctx, invalid_actor);
        } else if (word(rdram, b + ActorBaseRecord::descriptor) < 0x10000u) {
            call_game(rdram, ctx, func_8002A650, actor);
        } else {
            call_game(rdram, ctx, func_80040130, word(rdram, b + ActorBaseRecord::descriptor));
        }
    }
    // The result is 0 in every case, also for a null actor and after the warning.
    set_result(ctx, 0);
}

void func_8002A844_body(std::uint8_t* rdram, CpuContext* ctx) { reset_zone(rdram, ctx, arg(ctx, 0)); }

// Leaving zone A for zone B: resets the zones of A's neighbourhood that B does not list.
void func_8002A930_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The first argument is not used; the two zones come in the second and third.
    const std::uint32_t a = arg(ctx, 1), b = arg(ctx, 2);
    for (std::uint32_t i = 0; i < neighbour_count(rdram, a); ++i) {
        const std::uint32_t n = word(rdram, neighbours(rdram, a) + 4 * i);
        // If A lists B, C and D while B lists A and C, then B is passed over as the target, C
        // because B lists it, and only D is reset.
        if (n == b || lists_neighbour(rdram, b, n)) continue;
        call_game(rdram, ctx, func_8002A844, n);
    }
    // The loop goes through A's list and not A itself, so A is tested on its own and stays when B
    // lists it.
    if (!lists_neighbour(rdram, b, a)) call_game(rdram, ctx, func_8002A844, a);
}
