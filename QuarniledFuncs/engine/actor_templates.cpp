// Actor templates and the instance pool: the template list the level loader fills, the fixed
// pool of instances built at level set-up, spawning an instance from a template, the per-frame
// end check, release, and the tests that tell an instance from an ordinary actor.

#include "actors.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

// Keeps a linked list of template actors and a fixed pool of instances made from them. For an
// instance the pool has a scene node with its live ActorData, a kept ActorData that remembers the
// allocated records, and an owner word, where zero means free. Spawning lends the kept records to
// the live actor, copies the template's contents into them and links the node into the scene;
// release unlinks the node and zeroes the live actor, so the records can serve the next spawn. The
// pool must be built before anything is spawned, and the script buffers are sized from the
// templates already on the list.
constexpr std::uint32_t templates_first = 0x800C6F08u, templates_last = 0x800C6F0Cu, templates_count = 0x800C6F10u;
constexpr std::uint32_t pool_kept = 0x800C6F18u, pool_owners = 0x800C6F1Cu;
// Both tables are stepped by slot_entry_size, so the copy and create words for one slot lie 8
// bytes apart.
constexpr std::uint32_t copy_handlers = 0x800C6DE0u, create_handlers = 0x800C6DE8u;
// Added to the pool index to form an instance's descriptor: index 3 gives 0x10003. Template keys
// share the same descriptor field and have to stay below this value to be told apart.
constexpr std::uint32_t instance_key = 0x10000u;
// An ActorData is 11 slot words, 11 * 4 = 44 bytes. A template node is five words: next, previous,
// the address of the list head, the key and the actor.
constexpr std::uint32_t actor_size = 44, node_size = 60, template_node_size = 20;
constexpr std::uint32_t missing_template = 54;
constexpr std::uint32_t root_flag = 0x20;

std::uint32_t count(const std::uint8_t* rdram) { return word(rdram, scene_list_count); }
std::uint32_t instance_node(const std::uint8_t* rdram, std::uint32_t i) {
    return word(rdram, scene_list_nodes) + node_size * i;
}
std::uint32_t kept_actor(const std::uint8_t* rdram, std::uint32_t i) { return word(rdram, pool_kept) + actor_size * i; }
std::uint32_t owner_word(const std::uint8_t* rdram, std::uint32_t i) { return word(rdram, pool_owners) + 4 * i; }

// Follows the next link in word 0 and stops at the first match, so of two templates with the same
// key the one registered earlier is found.
std::uint32_t find_template(const std::uint8_t* rdram, std::uint32_t key) {
    for (std::uint32_t t = word(rdram, templates_first); t != 0; t = word(rdram, t))
        if (word(rdram, t + 12) == key) return t;
    return 0;
}

// The pool index a base record's second word names, or -1 when it names no instance.
std::int64_t instance_index(const std::uint8_t* rdram, std::uint32_t key) {
    // The lower bound is tested first because the subtraction is unsigned and would wrap for a
    // template key. With 8 instances, 0x10007 gives 7 and 0x10008 gives -1.
    if (key < instance_key || key - instance_key >= count(rdram)) return -1;
    return key - instance_key;
}

void make_room_for_steps(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t r) {
    const std::uint32_t def = word(rdram, r + BehaviourStateRecord::current);
    // Channels that already exist are kept, and without a current definition there is nothing to
    // take a step count from.
    if (word(rdram, r + BehaviourStateRecord::channels) != 0 || def == 0) return;
    const std::uint32_t steps = call_game(rdram, ctx, func_8002B3EC, def);
    if (steps != 0) call_game(rdram, ctx, func_800301BC, r, byte(rdram, steps + 3));
}

} // namespace

// Appends to the tail, so the list keeps the order of registration. Duplicate keys are not tested
// for, and a null actor is ignored.
void func_8003F918_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0);
    if (actor == 0) return;
    const std::uint32_t t = call_game(rdram, ctx, func_8002F578, template_node_size);
    const std::uint32_t b = base_of(rdram, actor);
    set_word(rdram, t + 16, actor);
    set_word(rdram, t + 12, word(rdram, b + ActorBaseRecord::descriptor));
    const std::uint32_t last = word(rdram, templates_last);
    set_word(rdram, t, 0);
    set_word(rdram, t + 4, last);
    set_word(rdram, t + 8, templates_first);
    // A zero tail means that the list is empty, in which case the new node becomes the head as
    // well.
    if (last != 0) {
        set_word(rdram, last, t);
    } else {
        set_word(rdram, templates_first, t);
    }
    set_word(rdram, templates_last, t);
    set_word(rdram, templates_count, word(rdram, templates_count) + 1);
    // Marks the actor itself, which lets func_8003FB74 recognise a template from its play bits
    // without searching the list.
    set_play_bits(rdram, b, base::template_bit);
}

void func_8003FB74_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, (play_bits(rdram, base_of(rdram, arg(ctx, 0))) >> 4) & 1);
}

void func_8003FB88_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = word(rdram, base_of(rdram, arg(ctx, 0)) + ActorBaseRecord::descriptor);
    // The comparison is signed. A key such as 0x10002 passes at once as an instance, whereas
    // 0xFFFFFFFF counts as -1 and goes on to the template search.
    if (static_cast<std::int32_t>(key) > 0xFFFF) return set_result(ctx, 1);
    set_result(ctx, find_template(rdram, key) != 0 ? 1 : 0);
}

// Whether a1 owns the instance of node a0. A node that is no instance has no owner (rather than
// indexing the owner table with its template key).
void func_800405FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), owner = arg(ctx, 1);
    // A null owner has to be turned away here, since it would otherwise equal the zero owner word
    // of a free slot.
    const std::uint32_t b = n && owner ? base_of(rdram, actor_of(rdram, n)) : 0;
    if (b == 0) return set_result(ctx, 0);
    const std::int64_t i = instance_index(rdram, word(rdram, b + ActorBaseRecord::descriptor));
    set_result(ctx, i >= 0 && word(rdram, owner_word(rdram, static_cast<std::uint32_t>(i))) == owner ? 1 : 0);
}

void func_80040374_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        if (word(rdram, owner_word(rdram, i)) != arg(ctx, 0)) continue;
        // A matching owner word is not enough: the live actor must also have its behaviour record
        // to be counted.
        if (record_of(rdram, actor_of(rdram, instance_node(rdram, i))) != 0) ++n;
    }
    set_result(ctx, n);
}

void func_8003F6B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    // The second argument is not used. The pool builder passes -1, -1 and 0x10000, giving an
    // identifier of -1 and a descriptor of 0x10000.
    const std::uint32_t w0 = arg(ctx, 0), w1 = arg(ctx, 2);
    const std::uint32_t d = call_game(rdram, ctx, func_8002F578, actor_size);
    call_game(rdram, ctx, func_80036BD8, d);
    call_game(rdram, ctx, func_8002F820, d);
    // func_80030278 reports an error if the script slot is already set, so it must still be empty
    // at this point.
    call_game(rdram, ctx, func_80030278, d);
    const std::uint32_t b = base_of(rdram, d);
    set_word(rdram, b + ActorBaseRecord::identifier, w0);
    set_word(rdram, b + ActorBaseRecord::descriptor, w1);
    set_result(ctx, d);
}

// Builds the instance pool of the level.
void func_8003F71C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = count(rdram);
    if (n == 0) return;
    set_word(rdram, scene_list_nodes, call_game(rdram, ctx, func_800AA3FC, n));
    // With 8 instances this takes 8 * 44 = 352 bytes for the kept actors, and the owner words take
    // 32.
    set_word(rdram, pool_kept, call_game(rdram, ctx, func_8002F578, n * actor_size));
    set_word(rdram, pool_owners, call_game(rdram, ctx, func_8002F578, n * 4));
    for (std::uint32_t i = 0; i < n; ++i) {
        set_word(rdram, owner_word(rdram, i), 0);
        const std::uint32_t a = call_game(rdram, ctx, func_8003F6B0, 0xFFFFFFFFu, 0xFFFFFFFFu, instance_key);
        const std::uint32_t node_i = instance_node(rdram, i);
        set_word(rdram, node_i + SceneNode::kind, a != 0 ? quarniled::scene_node::actor_kind : 1);
        set_word(rdram, node_i + SceneNode::linked_data, a);
        if (a == 0) continue;
        // The node's local transform lies inside the record of slot 0, so that record has to stay
        // in place for as long as the node uses it.
        set_word(rdram, node_i + SceneNode::local_transform, word(rdram, a) + 0x18);
        call_game(rdram, ctx, func_800372B4, base_of(rdram, a), node_i);
        // The copy must come before the clear: from then on the kept actor holds the addresses of
        // the records, and the zeroed live actor stands for an idle instance.
        copy_block(rdram, kept_actor(rdram, i), a, actor_size);
        clear_block(rdram, a, actor_size);
    }
}

// Spawns an instance of template a0 under a1 for owner a2, at the transform of the first stack
// argument; v0 = its node, or 0 (no such template, a full pool, or no zone at the place).
void func_8003FBD8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t key = arg(ctx, 0), parent = arg(ctx, 1), owner = arg(ctx, 2);
    const std::uint32_t start = stack_arg(rdram, ctx, 4);
    const std::uint32_t t = find_template(rdram, key);
    if (t == 0) {
        flow_warning(rdram, ctx, missing_template);
        return set_result(ctx, 0);
    }
    std::uint32_t i = 0;
    for (; i < count(rdram); ++i)
        if (word(rdram, owner_word(rdram, i)) == 0 &&
            word(rdram, instance_node(rdram, i) + SceneNode::next_sibling) == 0)
            break;
    // A full pool returns 0 without a warning, unlike a missing template.
    if (i == count(rdram)) return set_result(ctx, 0);

    const std::uint32_t n = instance_node(rdram, i), live = word(rdram, n + SceneNode::linked_data),
                        kept = kept_actor(rdram, i);
    const std::uint32_t source = word(rdram, t + 16);
    set_word(rdram, owner_word(rdram, i), owner);
    for (std::uint32_t j = 0; j < 11; ++j) {
        // The template decides which slots the instance gets. If it fills slots 0, 1 and 3, only
        // these are lent and copied, even if the kept actor also has a slot 4 record from an
        // earlier spawn.
        if (word(rdram, source + 4 * j) == 0) continue;
        if (word(rdram, kept + 4 * j) == 0) {
            // A create handler fills the slot of the ActorData it is given, or returns the record.
            const std::uint32_t made =
                call_address(rdram, ctx, word(rdram, create_handlers + slot_entry_size * j), kept);
            if (word(rdram, kept + 4 * j) == 0) set_word(rdram, kept + 4 * j, made);
        }
        set_word(rdram, live + 4 * j, word(rdram, kept + 4 * j));
        call_address(rdram, ctx, word(rdram, copy_handlers + slot_entry_size * j), live, source);
    }
    const std::uint32_t b = base_of(rdram, live), r = record_of(rdram, live);
    // Written after the copy handlers, so the instance key is what remains in the descriptor,
    // whatever they copied from the template.
    set_word(rdram, b + ActorBaseRecord::descriptor, instance_key + i);
    call_game(rdram, ctx, func_800372B4, b, n);
    copy_block(rdram, r + BehaviourStateRecord::transform, start, TransformRecord::size);
    // Has to follow the copy of the start transform and precede the zone search, which reads its
    // position from the node's world transform.
    call_game(rdram, ctx, func_80086144, word(rdram, n + SceneNode::world_transform),
              word(rdram, parent + SceneNode::world_transform), word(rdram, n + SceneNode::local_transform));
    set_word(rdram, n + SceneNode::frame_stamp, word(rdram, scene_stamp));

    const std::uint32_t draw = word(rdram, live + ActorData::draw);
    const std::uint32_t position = word(rdram, n + SceneNode::world_transform) + TransformRecord::translation;
    // The zone named by the draw record is tried first. The search from zone_root runs if there is
    // no such zone or the position fails the test against it.
    std::uint32_t zone = draw ? call_game(rdram, ctx, func_80036720, draw) : 0;
    if (zone == 0 || call_game(rdram, ctx, func_800A6528, position, zone) == 0)
        zone = call_game(rdram, ctx, func_800A65F8, word(rdram, zone_root), position);
    if (zone == 0) {
        // Undoes the claim on the slot. The node has not been linked under the parent yet, so the
        // scene's child list needs no repair.
        set_word(rdram, owner_word(rdram, i), 0);
        return set_result(ctx, 0);
    }
    call_game(rdram, ctx, func_80036728, draw, zone);
    for (std::uint32_t j = 0; j < 11; ++j)
        if (word(rdram, live + 4 * j) != 0)
            call_address(rdram, ctx, word(rdram, slot_table + slot_entry_size * j), live, 5);

    // Leaves whatever list the node was in before it joins the new parent, since it has just one
    // set of sibling links.
    quarniled::scene_node::detach(rdram, n);
    link_node(rdram, parent, n, byte(rdram, b + ActorBaseRecord::drawing_mode) != 0 ? Place::first : Place::last);
    set_word(rdram, n + SceneNode::bounds,
             call_game(rdram, ctx, func_80042030, word(rdram, r + BehaviourStateRecord::model)));
    // Start and last advance get the same clock value, so the instance begins with no time
    // elapsed.
    set_word(rdram, r + BehaviourStateRecord::start_time, word(rdram, game_clock));
    set_word(rdram, r + BehaviourStateRecord::advanced_at, word(rdram, game_clock));
    make_room_for_steps(rdram, ctx, r);
    set_word(rdram, r + BehaviourStateRecord::blend, 0);
    set_result(ctx, n);
}

// Releases instance a0 - 0x10000.
void func_80040130_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int64_t index = instance_index(rdram, arg(ctx, 0));
    // A template key or an index beyond the pool is ignored, so callers may pass a descriptor
    // without testing it first.
    if (index < 0) return;
    const auto i = static_cast<std::uint32_t>(index);
    const std::uint32_t n = instance_node(rdram, i), live = word(rdram, n + SceneNode::linked_data);
    call_game(rdram, ctx, func_8002D204, n);
    call_game(rdram, ctx, func_800ADBB8, n, word(rdram, actor_sounds));
    set_word(rdram, owner_word(rdram, i), 0);
    call_game(rdram, ctx, func_800366D0, n);
    const std::uint32_t b = base_of(rdram, live);
    // Puts back the identifier and descriptor that the pool builder gave the record.
    set_word(rdram, b + ActorBaseRecord::identifier, 0xFFFFFFFFu);
    set_word(rdram, b + ActorBaseRecord::descriptor, instance_key);
    call_game(rdram, ctx, func_80039138, 0, live);
    const std::uint32_t r = record_of(rdram, live);
    if (r != 0) call_game(rdram, ctx, func_800417A4, r + BehaviourStateRecord::effects);
    if (word(rdram, live + ActorData::dynamics) != 0)
        call_game(rdram, ctx, func_80032A9C, word(rdram, live + ActorData::dynamics));
    call_game(rdram, ctx, func_800AA2E8, n, 0);
    if (byte(rdram, b + ActorBaseRecord::drawing_mode) != 0) {
        for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;) {
            // Fetched before the call, which may take the child out of this list.
            const std::uint32_t next = word(rdram, c + SceneNode::next_sibling);
            if (is_actor(rdram, c)) call_game(rdram, ctx, func_80027A04, c);
            c = next;
        }
    }
    if (word(rdram, n + SceneNode::flags) & root_flag) call_game(rdram, ctx, func_800AA014, n);
    // Must come last, as the steps above still read the live actor. The records are not lost: the
    // kept actor still has their addresses for the next spawn.
    clear_block(rdram, live, actor_size);
}

// Per-frame end check; a slot whose owner is gone becomes free again here.
void func_800404EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t n = instance_node(rdram, i), live = word(rdram, n + SceneNode::linked_data);
        const std::uint32_t b = base_of(rdram, live);
        if (b != 0) {
            const std::uint32_t owner = word(rdram, owner_word(rdram, i));
            const std::uint32_t owner_base = base_of(rdram, actor_of(rdram, owner));
            // Reset mode 7 ties the instance to its owner and ends it once the owner's actor is no
            // longer in the scene. The flag 0x20000 is looked at only if that did not apply, so an
            // instance is ended at most once per pass.
            if (word(rdram, b + ActorBaseRecord::reset_mode) == 7 &&
                (play_bits(rdram, owner_base) & base::in_scene) == 0) {
                call_game(rdram, ctx, func_8002A718, live);
            } else if ((word(rdram, b + ActorBaseRecord::flag_word) & 0x20000) &&
                       call_game(rdram, ctx, func_80039F40, n) == 1) {
                call_game(rdram, ctx, func_8002A718, live);
            }
        }
        // Spawning also demands a zero sibling link, so this is the step that makes a released
        // slot available again.
        if (word(rdram, owner_word(rdram, i)) == 0) set_word(rdram, n + SceneNode::next_sibling, 0);
    }
}

// Gives the pool's script records buffers large enough for the biggest template script: sizes 40,
// 96 and 64 lead to buffers of 96 bytes. It has to run after the last template is registered and
// the pool is built, or a later, larger script would not fit.
void func_800403E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::int32_t most = 0;
    for (std::uint32_t t = word(rdram, templates_first); t != 0; t = word(rdram, t)) {
        const std::uint32_t script = word(rdram, word(rdram, t + 16) + 0x0C);
        if (script == 0) continue;
        const auto size = static_cast<std::int32_t>(call_game(rdram, ctx, func_80044144, word(rdram, script)));
        if (size > most) most = size;
    }
    if (most <= 0) return;
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t script = word(rdram, kept_actor(rdram, i) + 0x0C);
        if (script == 0) continue;
        const std::uint32_t buffer = call_game(rdram, ctx, func_8002F578, static_cast<std::uint32_t>(most));
        // Fills the buffer with the index plus one, so instance 0 starts with bytes of 1 and
        // instance 1 with bytes of 2.
        for (std::int32_t k = 0; k < most; ++k) set_byte(rdram, buffer + static_cast<std::uint32_t>(k), i + 1);
        set_word(rdram, script, buffer);
    }
}

void func_8004028C_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t i = 0; i < count(rdram); ++i) {
        const std::uint32_t n = instance_node(rdram, i), live = word(rdram, n + SceneNode::linked_data);
        if (word(rdram, n + SceneNode::flags) & root_flag) {
            call_game(rdram, ctx, func_800AA014, n);
            const std::uint32_t draw = word(rdram, live + ActorData::draw);
            const std::uint32_t player_draw = word(rdram, actor_of(rdram, player_node(rdram)) + ActorData::draw);
            // If either draw record is absent, the move to the player's zone is skipped, but the
            // release below still happens.
            if (draw != 0 && player_draw != 0) {
                const std::uint32_t object = call_game(rdram, ctx, func_80036720, player_draw);
                call_game(rdram, ctx, func_80036728, draw, object);
                call_game(rdram, ctx, func_80036590, object, n);
            }
        }
        const std::uint32_t b = base_of(rdram, live);
        // An idle instance has a zeroed live actor and so no base record, which is why it is
        // skipped.
        if (b != 0) call_game(rdram, ctx, func_80040130, word(rdram, b + ActorBaseRecord::descriptor));
    }
}

void func_8003F8D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Release needs the three pool pointers, so it must finish before they are zeroed. The count
    // word is left as it is, and func_8003F71C has to set the pointers again before the pool is
    // next walked.
    func_8004028C(rdram, ctx);
    if (count(rdram) == 0) return;
    for (const std::uint32_t w : {scene_list_nodes, pool_kept, pool_owners}) set_word(rdram, w, 0);
}

void func_8003FA40_body(std::uint8_t* rdram, CpuContext* ctx) {
    for (std::uint32_t t = word(rdram, templates_first); t != 0;) {
        // Both words are saved first, because clear_block wipes the node when it is dropped from
        // the list.
        const std::uint32_t next = word(rdram, t), actor = word(rdram, t + 16);
        if (call_game(rdram, ctx, func_80036208, actor) != 0) {
            call_game(rdram, ctx, func_8002A1E8, actor, 1);
        } else {
            const std::uint32_t previous = word(rdram, t + 4);
            // Removing B from A, B, C sets C's previous to A and A's next to C, leaving head and
            // tail alone. Removing a sole node sets both head and tail to 0.
            if (next) set_word(rdram, next + 4, previous);
            if (previous) set_word(rdram, previous, next);
            if (word(rdram, templates_first) == t) set_word(rdram, templates_first, next);
            if (word(rdram, templates_last) == t) set_word(rdram, templates_last, previous);
            set_word(rdram, templates_count, word(rdram, templates_count) - 1);
            clear_block(rdram, t, template_node_size);
        }
        t = next;
    }
}

void func_8003FB28_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mode = arg(ctx, 0);
    // The next link is read after the handlers return, so they must not take the current template
    // off the list.
    for (std::uint32_t t = word(rdram, templates_first); t != 0; t = word(rdram, t))
        call_game(rdram, ctx, func_8002A0B8, word(rdram, t + 16), mode);
}
