// The player list and the actor services that the engine loop, level loading and the script
// handlers use: respawn placements, an actor's per-frame script run and collision-shape step,
// and the actor queries of scripts.

#include "actors.h"

#include <bit>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using namespace quarniled;
using namespace quarniled::actors;
using namespace quarniled::globals;

namespace {

// The list header is three words at player_record: first entry, last entry, count. An entry is 20
// bytes: a free word at +0, the node at +4, next at +8, previous at +12 and the owning list's
// header at +16.
constexpr std::uint32_t list_last = player_record + 4, list_count = player_record + 8;
constexpr std::uint32_t player_respawn = respawn_transforms[0], second_respawn = respawn_transforms[1];
// Table of step function addresses, one word per shape kind.
constexpr std::uint32_t collision_steps = 0x800E3F28u;
constexpr std::uint32_t collision_step_count = 2; // the entries the first set-up fills
constexpr std::uint32_t unknown_shape_kind = 72;  // a warning: the step is skipped
constexpr std::uint32_t level_end_state = 8;
constexpr std::uint32_t entry_size = 20;

// Two hops: the actor's word points to a holder, and the holder's first word is the dynamics. A
// null at either hop answers 0.
std::uint32_t dynamics_of(const std::uint8_t* rdram, std::uint32_t actor) {
    const std::uint32_t holder = actor ? word(rdram, actor + ActorData::dynamics) : 0;
    return holder ? word(rdram, holder) : 0;
}
std::uint32_t extension_of(const std::uint8_t* rdram, std::uint32_t dynamics) {
    return dynamics ? word(rdram, dynamics + 0x150) : 0;
}

// Shared tail of the two level-ending functions below; both settle the respawn state before they
// call it.
void end_level(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_800ADC08, word(rdram, actor_sounds));
    call_game(rdram, ctx, func_80040908, level_end_state);
}

// Copies the saved local transform of `n` into `respawn`; with a placement node, the saved copy
// takes that node's world transform so that the next restore puts the actor there.
void record_respawn(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t n, std::uint32_t placement,
                    std::uint32_t respawn) {
    // Without a node the flag respawn_set is not touched either.
    if (n == 0) return;
    const std::uint32_t saved = saved_local_transform(rdram, ctx, n);
    if (saved != 0) {
        // This copy must come before the one below: respawn receives the transform saved so far,
        // not the placement's.
        copy_block(rdram, respawn, saved, TransformRecord::size);
        if (placement != 0)
            copy_block(rdram, saved, word(rdram, placement + SceneNode::world_transform), TransformRecord::size);
    }
    set_byte(rdram, respawn_set, 1);
}

} // namespace

// Makes a player list entry. The node word at +4 is not written here; the caller fills it.
void func_80029690_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = call_game(rdram, ctx, func_8002F578, entry_size);
    for (const std::uint32_t w : {8u, 12u, 16u, 0u}) set_word(rdram, e + w, 0);
    set_result(ctx, e);
}

// Appends a new entry for the node a0 to the player list.
void func_800296D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    const std::uint32_t e = call_game(rdram, ctx, func_80029690);
    set_word(rdram, e + 4, n);
    // A fresh entry belongs to no list; unlink it all the same, as from any keyed list.
    const std::uint32_t next = word(rdram, e + 8), previous = word(rdram, e + 12), owner = word(rdram, e + 16);
    // Neighbours are joined to each other first; then the owner's first and last words are moved
    // off this entry if they name it.
    if (next) set_word(rdram, next + 12, previous);
    if (previous) set_word(rdram, previous + 8, next);
    if (owner) {
        if (word(rdram, owner) == e) set_word(rdram, owner, next);
        if (word(rdram, owner + 4) == e) set_word(rdram, owner + 4, previous);
        set_word(rdram, owner + 8, word(rdram, owner + 8) - 1);
    }
    const std::uint32_t last = word(rdram, list_last);
    set_word(rdram, e + 8, 0);
    set_word(rdram, e + 12, last);
    set_word(rdram, e + 16, player_record);
    // With no last entry the list was empty, so the new entry also becomes the first one.
    if (last != 0) {
        set_word(rdram, last + 8, e);
    } else {
        set_word(rdram, player_record, e);
    }
    set_word(rdram, list_last, e);
    set_word(rdram, list_count, word(rdram, list_count) + 1);
    // Passes the address of the entry's node word, not the node itself.
    call_game(rdram, ctx, func_800888C0, e + 4, restore_tag);
}

// Callers walk the list with these accessors: this one answers the first entry (0 when empty),
// func_800297F8 its node and func_8002980C the next entry, which is 0 at the end. They read
// through a0 directly, so the walk must stop at 0.
void func_80029800_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, player_record)); }
void func_800297F8_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, arg(ctx, 0) + 4)); }
void func_800297F0_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, arg(ctx, 0) + 4, arg(ctx, 1)); }
void func_8002980C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, arg(ctx, 0) + 8)); }
// Together with func_8002981C this gives access to the entry's word +0, which a new entry holds as
// 0 and the list links never use.
void func_80029814_body(std::uint8_t* rdram, CpuContext* ctx) { set_word(rdram, arg(ctx, 0), arg(ctx, 1)); }
void func_8002981C_body(std::uint8_t* rdram, CpuContext* ctx) { set_result(ctx, word(rdram, arg(ctx, 0))); }

// Ends the level without placements; respawn_set is left at 0.
void func_8002AA4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    call_game(rdram, ctx, func_80085598, player_respawn);
    call_game(rdram, ctx, func_80085598, second_respawn);
    set_byte(rdram, respawn_set, 0);
    end_level(rdram, ctx);
}

void func_8002AA9C_body(std::uint8_t* rdram, CpuContext* ctx) {
    // Both placements are read first, because the nested calls pass their own arguments through
    // the same ctx.
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    // One flag serves both actors. It is cleared once, before either call, so it ends as 1 if at
    // least one of the two nodes exists.
    set_byte(rdram, respawn_set, 0);
    record_respawn(rdram, ctx, player_node(rdram), a, player_respawn);
    record_respawn(rdram, ctx, word(rdram, second_actor), b, second_respawn);
    end_level(rdram, ctx);
}

// Per-frame script run of one actor.
void func_8002892C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    call_game(rdram, ctx, func_800300CC, n);
    // A zero answer skips the run, and the phase then does not advance.
    if (call_game(rdram, ctx, func_80030110, n) == 0) return;
    const std::uint32_t actor = actor_of(rdram, n);
    const std::uint32_t script = word(rdram, actor + ActorData::script);
    if (script == 0 || word(rdram, script) == 0) return;
    const std::uint32_t r = record_of(rdram, actor);
    std::uint32_t phase = 0;
    if (r != 0) {
        // The phase is a 16-bit counter: 65535 + 1 is masked back to 0.
        phase = (half(rdram, r + BehaviourStateRecord::phase) + 1) & 0xFFFF;
        set_half(rdram, r + BehaviourStateRecord::phase, phase);
    }
    // Written even without a record, as 0, so the script never sees the phase of the actor run
    // before it. The byte holds only the low part of the counter: phase 300 shows as 44.
    set_byte(rdram, script_phase, phase);
    // The script's first word is read again after func_800436B8, so a script cleared during that
    // call is not run.
    if (call_game(rdram, ctx, func_800436B8, n) == 0 && word(rdram, script) != 0)
        call_game(rdram, ctx, func_80043674, n);
}

// Per-frame collision-shape step of one actor.
void func_800289EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    // The holder is kept beside the dynamics because the companion and kind calls below take the
    // holder.
    const std::uint32_t holder = word(rdram, actor_of(rdram, n) + ActorData::dynamics);
    const std::uint32_t d = holder ? word(rdram, holder) : 0;
    if (d == 0) return;
    const std::uint32_t shape = call_game(rdram, ctx, func_80028858, n);
    // Runs only on a change, and before the null test below, so a change to no shape is passed on
    // too.
    if (word(rdram, d + DynamicsRecord::shape) != shape) call_game(rdram, ctx, func_800727C4, d, shape);
    if (shape == 0) return;
    const std::uint32_t companion = call_game(rdram, ctx, func_80032F54, holder);
    const std::uint32_t kind = call_game(rdram, ctx, func_80073010, shape);
    // Kinds 0 and 1 have table entries; 2 and above must not reach the indirect call.
    if (kind >= collision_step_count) return flow_warning(rdram, ctx, unknown_shape_kind);
    // Milliseconds to seconds: 33 becomes 0.033.
    const float dt = static_cast<float>(word(rdram, frame_time_word)) / 1000.0f;
    {
        // The time step is the fifth argument and travels on the stack, so the frame has to stay
        // open across the call.
        StackFrame frame(rdram, ctx, 0x18);
        frame.set_stack_float_arg(4, dt);
        call_address(rdram, ctx, word(rdram, collision_steps + 4 * kind), d, n, companion, shape);
    }
    if (word(rdram, d + 0x0C) & 0x4000) {
        // Copies the extension's word +4 over its word +0, which keeps this step's bits when +4
        // changes later.
        const std::uint32_t e = word(rdram, d + 0x150);
        set_word(rdram, e, word(rdram, e + 4));
    }
    call_game(rdram, ctx, func_80032F64, holder, kind);
}

// Surface direction under body part a2, in the actor's own frame (0 without a contact).
void func_800284E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), out = arg(ctx, 1), part = arg(ctx, 2);
    // The output is zeroed before any test, so every early return leaves a zero direction.
    for (std::uint32_t i = 0; i < 12; i += 4) set_word(rdram, out + i, 0);
    const std::uint32_t e = extension_of(rdram, dynamics_of(rdram, actor_of(rdram, n)));
    if (e == 0) return;
    // Parts 1 to 5 have entries 40 bytes apart, and any other number falls back to entry 0. Part 3
    // gives e + 128, part 9 gives e + 8.
    const std::uint32_t entry = e + 8 + (part >= 1 && part <= 5 ? 40 * part : 0);
    const std::uint32_t model = word(rdram, entry + 0x20), carrier = word(rdram, entry + 0x24);
    if (call_game(rdram, ctx, func_8009E0F0, model) == 0) return;
    const std::uint32_t model_record = call_game(rdram, ctx, func_8009E10C, model);

    StackFrame frame(rdram, ctx, 0x160);
    // Scratch areas inside the 0x160-byte frame; the last, four words from 0x148, ends at 0x158.
    const std::uint32_t inverse = frame.at(0x28), point = frame.at(0x80), direction = frame.at(0x90),
                        start = frame.at(0xA0), end = frame.at(0xB0), delta = frame.at(0xC0), flag = frame.at(0xD0),
                        contact = frame.at(0xD8), mapped = frame.at(0x118), world = frame.at(0x128),
                        own = frame.at(0x138), words = frame.at(0x148);
    {
        StackFrame call_frame(rdram, ctx, 0x18);
        call_frame.set_stack_arg(4, words + 8);
        call_game(rdram, ctx, func_8009267C, model_record, words + 12, words, words + 4);
    }
    if (word(rdram, words) == 0) return;
    // The entry's point and direction are taken into the carrier's frame, so that the segment can
    // be tested against the carrier's own polygons.
    call_game(rdram, ctx, func_80085B84, inverse, word(rdram, carrier + SceneNode::world_transform));
    call_game(rdram, ctx, func_800855E8, point, inverse, entry + 0x10);
    call_game(rdram, ctx, func_8008573C, direction, inverse, entry + 0x04);
    using quarn::load_f32;
    // Builds a segment centred on the point and running against the direction. With p = 5 and d =
    // 1 it goes from 6 to 4, and delta is end minus start, -2.
    for (std::uint32_t k = 0; k < 12; k += 4) {
        const float p = load_f32(rdram, point + k), d = load_f32(rdram, direction + k);
        quarn::store_f32(rdram, start + k, p + d);
        quarn::store_f32(rdram, end + k, p - d);
        quarn::store_f32(rdram, delta + k, -2.0f * d);
    }
    // Cleared beforehand, so a nonzero flag after the call can only come from that call.
    set_word(rdram, flag, 0);
    {
        StackFrame call_frame(rdram, ctx, 0x20);
        call_frame.set_stack_arg(4, 1);
        call_frame.set_stack_arg(5, flag);
        call_frame.set_stack_arg(6, contact);
        const std::uint32_t polygons = word(rdram, word(rdram, carrier + SceneNode::linked_data));
        call_game(rdram, ctx, func_8006BA3C, start, end, delta, polygons);
    }
    if (word(rdram, flag) == 0) return;
    call_game(rdram, ctx, func_8008C7D4, model_record, word(rdram, contact + 0x10), word(rdram, contact + 0x14),
              mapped);
    // The mapped direction is in the carrier's frame and goes through world space to reach the
    // actor's.
    call_game(rdram, ctx, func_8008573C, world, word(rdram, carrier + SceneNode::world_transform), mapped);
    // Into the actor's frame: the linear part of the inverse of its world transform (the
    // carrier's inverse is no longer needed, so its room takes it).
    call_game(rdram, ctx, func_800858F0, inverse, word(rdram, n + SceneNode::world_transform));
    call_game(rdram, ctx, func_8008573C, own, inverse, world);
    copy_block(rdram, out, own, 12);
}

// Stores the support node a1 in the actor's extension. Clearing it also drops bit 0x10000 of word
// +4; setting one leaves that bit alone.
void func_8002874C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t support = arg(ctx, 1);
    const std::uint32_t e = extension_of(rdram, dynamics_of(rdram, actor_of(rdram, arg(ctx, 0))));
    if (e == 0) return;
    set_word(rdram, e + 0xA4, support);
    if (support == 0) set_word(rdram, e + 4, word(rdram, e + 4) & ~0x10000u);
}

// Answers the nearest actor node at or above the stored support, or 0.
void func_800287B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t e = extension_of(rdram, dynamics_of(rdram, actor_of(rdram, arg(ctx, 0))));
    std::uint32_t s = e ? word(rdram, e + 0xA4) : 0;
    while (s != 0 && word(rdram, s + SceneNode::kind) != quarniled::scene_node::actor_kind)
        s = word(rdram, s + SceneNode::parent);
    if (s == 0) return set_result(ctx, 0);
    // A support whose actor has no base is forgotten, so later calls answer 0 at once. The write
    // is sound for e, since a nonzero s was read through it.
    if (base_of(rdram, actor_of(rdram, s)) == 0) {
        set_word(rdram, e + 0xA4, 0);
        return set_result(ctx, 0);
    }
    set_result(ctx, s);
}

// Follows the behaviour record to its current state def and answers that def's shape word, with 0
// for a missing link. func_800289EC compares this with the shape in the dynamics.
void func_80028858_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = record_of(rdram, actor_of(rdram, arg(ctx, 0)));
    const std::uint32_t def = r ? word(rdram, r + BehaviourStateRecord::current) : 0;
    set_result(ctx, def ? word(rdram, def + 0x18) : 0);
}

void func_80028888_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0);
    // The element is a signed 16-bit number: 0xFFFF is passed on as -1.
    const auto element = static_cast<std::uint32_t>(static_cast<std::int16_t>(arg(ctx, 1)));
    const std::uint32_t d = dynamics_of(rdram, actor_of(rdram, n));
    if (d == 0) return;
    const std::uint32_t v = call_game(rdram, ctx, func_80039AC0, n, element);
    if (v != 0) copy_block(rdram, d + 0x54, v, 12);
    // The step list answers the composed rotation of the range, which turns the dynamics.
    if (const std::uint32_t m = call_game(rdram, ctx, func_80039C78, n, element); m != 0)
        call_game(rdram, ctx, func_80074BDC, d, m);
}

void func_80027C50_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), root = word(rdram, active_root);
    const std::uint32_t parent = word(rdram, n + SceneNode::parent);
    // The node counts when it is a child or grandchild of the active root; deeper nodes do not.
    // The null test keeps the second read off address 0.
    const bool under = parent == root || (parent != 0 && word(rdram, parent + SceneNode::parent) == root);
    const std::uint32_t b = base_of(rdram, actor_of(rdram, n));
    set_result(ctx, under && b != 0 && (play_bits(rdram, b) & base::in_scene) ? 1 : 0);
}

// Counts the linked nodes whose actor has a base with an eligible bit. Each link holds a node at
// +0 and the next link at +4.
void func_80027C14_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t count = 0;
    for (std::uint32_t l = word(rdram, word(rdram, arg(ctx, 0) + SceneNode::linked_data)); l != 0;
         l = word(rdram, l + 4)) {
        const std::uint32_t b = base_of(rdram, actor_of(rdram, word(rdram, l)));
        if (b != 0 && (play_bits(rdram, b) & base::eligible)) ++count;
    }
    set_result(ctx, count);
}

namespace {
// Depth-first search that tests a node before its children and siblings in order, so the first
// match in tree order wins. It answers the actor, not the base record.
std::uint32_t find_base(const std::uint8_t* rdram, std::uint32_t id, std::uint32_t n) {
    // A node that is no actor, or does not match, still has its children searched.
    if (is_actor(rdram, n)) {
        const std::uint32_t actor = actor_of(rdram, n), b = base_of(rdram, actor);
        if (b != 0 && word(rdram, b + ActorBaseRecord::descriptor) == id) return actor;
    }
    for (std::uint32_t c = word(rdram, n + SceneNode::first_child); c != 0;
         c = word(rdram, c + SceneNode::next_sibling))
        if (const std::uint32_t found = find_base(rdram, id, c)) return found;
    return 0;
}
} // namespace

// A null start node answers 0 here, because find_base reads through its node without a test.
void func_8002B0CC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 1);
    set_result(ctx, n ? find_base(rdram, arg(ctx, 0), n) : 0);
}

// The value comes in a0 and the index in a1, while the reader below takes its index in a0. Index 3
// is the word at sound_words + 12.
void func_80029FF4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_word(rdram, sound_words + 4 * arg(ctx, 1), arg(ctx, 0));
}
void func_8002A008_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, word(rdram, sound_words + 4 * arg(ctx, 0)));
}
