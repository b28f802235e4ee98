// Script functions that act on actors and on the game: value bytes, behaviour-state, state and
// visual records, flags of the base record, sounds, input actions, the game clock, engine
// requests and the switching of behaviour lists. The acting actor is the target-actor override
// when the entry consumes it, else the current actor. Unless said otherwise the result is left
// as it was; a record the actor lacks makes the action do nothing, its operands still consumed.

#include "function_calls.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"
#include "quarniled/transform_record.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::MotionRecord;
using quarniled::SceneNode;
using quarniled::TransformRecord;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t supported_shape = 1;
constexpr std::uint32_t history_entries = 8;
constexpr std::uint32_t mind_first = 0x04, mind_second = 0x08, mind_first_runs = 0x10;
constexpr std::uint32_t state_priority = 0x65;
constexpr std::uint32_t status_request = 0x03;

std::uint32_t data_of(const std::uint8_t* rdram, std::uint32_t scene_node) {
    return scene_node == 0 ? 0 : load_u32(rdram, scene_node + SceneNode::linked_data);
}
std::uint32_t record_of(const std::uint8_t* rdram, std::uint32_t scene_node, std::uint32_t offset) {
    const std::uint32_t data = data_of(rdram, scene_node);
    return data == 0 ? 0 : load_u32(rdram, data + offset);
}
// The actor's ScriptMind, 0 when it has no script.
std::uint32_t mind_of(const std::uint8_t* rdram, std::uint32_t scene_node) {
    const std::uint32_t record = record_of(rdram, scene_node, ActorData::script);
    return record == 0 ? 0 : load_u32(rdram, record);
}

void switch_runner(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t runner, std::uint32_t part, bool keep) {
    if (runner != 0) call_game(rdram, ctx, func_80057A70, runner, part, keep ? 1 : 0);
}

// Runner `second` (0 first, 1 second) of an actor switched to a part; the switch keeps the list
// going unless it is the list now running on the current actor.
void switch_list(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t current, std::uint32_t scene_node,
                 std::uint32_t which, std::uint32_t part) {
    const std::uint32_t mind = mind_of(rdram, scene_node);
    if (mind == 0) return;
    const bool first_runs = load_u8(rdram, mind + mind_first_runs) != 0;
    const bool running = scene_node == current && (which == 0 ? first_runs : !first_runs);
    switch_runner(rdram, ctx, load_u32(rdram, mind + (which == 0 ? mind_first : mind_second)), part, !running);
}

// Byte +0x24 of an actor's base record makes it a carrier: its riders hang below it and it goes
// first among its siblings. A carrier that lets go of its riders unlocks each one that stands
// on it through its dynamics and hangs every one from the level's root again, before the actor
// takes its new place under its own parent.
void set_carrier(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node, std::uint8_t carrier) {
    const std::uint32_t base = record_of(rdram, node, ActorData::base);
    if (base == 0) return;
    const std::uint8_t was = load_u8(rdram, base + ActorBaseRecord::drawing_mode);
    if (was != 0 && carrier != was) {
        for (std::uint32_t child = load_u32(rdram, node + SceneNode::first_child); child != 0;) {
            const std::uint32_t next = load_u32(rdram, child + SceneNode::next_sibling); // before the child moves away
            if (load_u32(rdram, child + SceneNode::kind) == quarniled::scene_node::actor_kind) {
                const std::uint32_t holder = record_of(rdram, child, ActorData::dynamics);
                const std::uint32_t dynamics = holder == 0 ? 0 : call_game(rdram, ctx, func_80032F44, holder);
                const std::uint32_t shape = dynamics == 0 ? 0 : load_u32(rdram, dynamics + DynamicsRecord::shape);
                if (shape != 0 && call_game(rdram, ctx, func_80073010, shape) == supported_shape)
                    call_game(rdram, ctx, func_8007FBA4, dynamics, child);
                call_game(rdram, ctx, func_80027A04, child);
            }
            child = next;
        }
    }
    store_u8(rdram, base + ActorBaseRecord::drawing_mode, carrier);
    call_game(rdram, ctx, func_800AA7A4, node, load_u32(rdram, node + SceneNode::parent), carrier != 0 ? 1 : 0);
}

} // namespace

// 38: an actor's value byte; 39: lowered by an amount; 40: its maximum; 41: the maximum raised.
void func_800540F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    std::uint32_t r = 0;
    if (n >= 38 && n <= 41) {
        const std::uint32_t data = data_of(rdram, s.actor_node());
        const std::uint32_t amount = n == 39 || n == 41 ? s.local_word() & 0xFF : 0;
        if (data != 0) {
            if (n == 38) r = call_game(rdram, ctx, func_800C4000, data);
            if (n == 39) r = call_game(rdram, ctx, func_800C4054, data, amount);
            if (n == 40) r = call_game(rdram, ctx, func_800C4084, data);
            if (n == 41) {
                call_game(rdram, ctx, func_800C409C, data, amount);
                r = call_game(rdram, ctx, func_800C4084, data);
            }
        }
    }
    store_int(rdram, s.v, static_cast<std::int32_t>(r & 0xFF));
    set_result(ctx, s.next);
}

// 0: sets an actor's value byte; 1: its snapshot byte; 2: the value back from the snapshot;
// 3, 4: adds, subtracts.
void func_80056EB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n < 0 || n > 4) return set_result(ctx, s.next);
    const std::uint32_t data = data_of(rdram, s.actor_node());
    if (n == 2) {
        if (data != 0) call_game(rdram, ctx, func_80037250, data);
    } else if (data == 0) {
        s.local_word();
    } else if (n == 1) {
        call_game(rdram, ctx, func_800C400C, data, s.local_word() & 0xFF);
    } else {
        const GameFunction apply = n == 0 ? func_80056430 : n == 3 ? func_80056498 : func_80056500;
        s.next = call_game(rdram, ctx, apply, s.actor, s.next, data);
    }
    set_result(ctx, s.next);
}

// 5: sets an actor's maximum byte; 6: adds to it.
void func_80056FA4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n != 5 && n != 6) return set_result(ctx, s.next);
    const std::uint32_t data = data_of(rdram, s.actor_node());
    if (data == 0) {
        s.local_word();
    } else {
        s.next = call_game(rdram, ctx, n == 5 ? func_80056568 : func_800565D0, s.actor, s.next, data);
    }
    set_result(ctx, s.next);
}

// 49: the time since (or until) a stamp; other numbers: the clock.
void func_80054248_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t clock = load_u32(rdram, game_clock);
    std::uint32_t r = clock;
    if (n == 49) {
        const std::uint32_t stamp = s.local_word();
        r = clock >= stamp ? clock - stamp : stamp - clock;
    }
    store_result(rdram, s.v, r, type::clock);
    set_result(ctx, s.next);
}

// An input action's analog value.
void func_800543B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t action = s.local_word();
    store_int(rdram, s.v, static_cast<std::int32_t>(call_game(rdram, ctx, func_80082E48, action)));
    set_result(ctx, s.next);
}

// 59: the behaviour state record's value; 60: the state record's byte +0x41; 145: the script
// record's byte +0x08; of the acting actor.
void func_800566A0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    if (n == 59) {
        const std::int32_t v = s.local_integer();
        const std::uint32_t record = record_of(rdram, target, ActorData::behaviour_state);
        if (record != 0) call_game(rdram, ctx, func_80030000, record, static_cast<std::uint32_t>(v));
    } else if (n == 60) {
        const std::uint32_t b = s.local_word() & 0xFF;
        const std::uint32_t record = record_of(rdram, target, ActorData::state);
        if (record != 0) call_game(rdram, ctx, func_800322DC, record, b);
    } else if (n == 145) {
        const std::uint32_t b = s.local_word() & 0xFF;
        const std::uint32_t record = record_of(rdram, target, ActorData::script);
        if (record != 0) store_u8(rdram, record + 0x08, static_cast<std::uint8_t>(b));
    }
    set_result(ctx, s.next);
}

// 62: hands two actors' nodes to the game flow.
void func_80056D1C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n == 62) {
        const std::uint32_t a = s.actor_node(), b = s.actor_node();
        call_game(rdram, ctx, func_8002AA9C, a, b);
    }
    set_result(ctx, s.next);
}

// 95: when the actor of the motion step (word 0x800E5FF8) stands on the acting actor (its
// MotionRecord's current block names it as support), the mover's two motion histories start again
// there: every entry weight 0.03, history 1 all zero, history 2 all the acting actor's world
// position.
void func_80056DC8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    if (n == 95) {
        const std::uint32_t motion = record_of(rdram, load_u32(rdram, second_actor), ActorData::motion);
        const std::uint32_t block = motion != 0 ? load_u32(rdram, motion + MotionRecord::current) : 0;
        if (block != 0 && target != 0 && call_game(rdram, ctx, func_800312C0, block) == target) {
            const std::uint32_t world = load_u32(rdram, target + SceneNode::world_transform);
            for (std::uint32_t i = 0; i < history_entries; ++i) {
                store_f32(rdram, motion + MotionRecord::weights + 4 * i, 0.03f);
                for (std::uint32_t k = 0; k < 12; k += 4) {
                    store_u32(rdram, motion + MotionRecord::history_1 + 12 * i + k, 0);
                    store_u32(rdram, motion + MotionRecord::history_2 + 12 * i + k,
                              load_u32(rdram, world + TransformRecord::translation + k));
                }
            }
        }
    }
    set_result(ctx, s.next);
}

// 63: word +0x10 of the current actor's behaviour state record.
void func_80057318_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n == 63) {
        const std::uint32_t v = s.local_word();
        const std::uint32_t record = record_of(rdram, s.actor, ActorData::behaviour_state);
        if (record != 0) store_u32(rdram, record + 0x10, v);
    }
    set_result(ctx, s.next);
}

// 64, 65: the value byte of the current actor's entries of a key (131: of all, to 0).
void func_80057370_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    const std::uint32_t data = data_of(rdram, s.actor);
    if (n == 64 || n == 65) {
        const std::uint32_t key = s.local_word() & 0xFFFF;
        call_game(rdram, ctx, func_800415B8, data, key, n == 64 ? 1 : 0);
    } else if (n == 131) {
        call_game(rdram, ctx, func_800415B8, data, 0xFFFF, 0);
    }
    set_result(ctx, s.next);
}

// 66: requests engine state 2.
void func_8005742C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t second = arg(ctx, 1);
    if (function_number(rdram, second) == 66) {
        call_game(rdram, ctx, func_80040908, 2);
        call_game(rdram, ctx, func_800450BC, status_request);
    }
    set_result(ctx, second);
}

// 67, 68: enables or disables the acting actor's entries of a key.
void func_80057470_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n == 67 || n == 68) {
        const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
        const std::uint32_t key = s.local_word() & 0xFFFF;
        call_game(rdram, ctx, func_80041648, target, key, n == 67 ? 1 : 0);
    }
    set_result(ctx, s.next);
}

// 23: a switch byte; 24: a colour; 25, 26: pairs of floats.
void func_80057510_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    switch (n) {
    case 23: store_u8(rdram, 0x800C8D64u, s.local_word() != 0 ? 1 : 0); break;
    case 24: s.colour(0x800EA3FCu); break;
    case 25:
    case 26: {
        const std::uint32_t at = n == 25 ? 0x800C8D68u : 0x800C8D70u;
        const float a = s.local_real(), b = s.local_real();
        if (n == 25) s.local_word(); // the third operand is evaluated and not kept
        store_f32(rdram, at, a);
        store_f32(rdram, at + 4, b);
        break;
    }
    default: break;
    }
    set_result(ctx, s.next);
}

// 69-73: the acting actor's light: on, off, colour, two values, mode 2.
void func_80057740_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n < 69 || n > 73) return set_result(ctx, s.next);
    const std::uint32_t visual = record_of(rdram, target_of(rdram, ctx, n, s.actor), ActorData::visual);
    if (visual == 0) {
        if (n == 71 || n == 72) s.next = call_game(rdram, ctx, func_8004519C, s.next);
        return set_result(ctx, s.next);
    }
    switch (n) {
    case 69: call_game(rdram, ctx, func_8003376C, visual, 1); break;
    case 70: call_game(rdram, ctx, func_8003376C, visual, 0); break;
    case 71: {
        StackFrame frame(rdram, ctx, 0x30);
        const std::uint32_t c = frame.at(0x20);
        s.colour(c);
        frame.set_stack_arg(4, load_u32(rdram, c + 12));
        call_game(rdram, ctx, func_800338BC, visual, load_u32(rdram, c), load_u32(rdram, c + 4),
                  load_u32(rdram, c + 8));
        break;
    }
    case 72: {
        const float a = s.local_real(), b = s.local_real();
        call_game(rdram, ctx, func_800337FC, visual, std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b));
        break;
    }
    default: call_game(rdram, ctx, func_80033710, visual, 2); break;
    }
    set_result(ctx, s.next);
}

// 74-77: starts a sound: 74 on the acting actor, the others on their own, in their groups.
void func_800578F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n < 74 || n > 77) return set_result(ctx, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    const std::uint32_t description = s.local_word();
    const std::uint32_t owner = n == 74 ? target : 0xFFFFFFFFu;
    const std::uint32_t group = n == 75 ? silent_group_b : n == 77 ? silent_group_a : actor_sounds;
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, 0);
    call_game(rdram, ctx, func_800AD8D0, owner, load_u32(rdram, group), description, 0);
    set_result(ctx, s.next);
}

// 35: enables an input action; 34: disables it.
void func_800579F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n == 34 || n == 35) call_game(rdram, ctx, n == 35 ? func_80085070 : func_80085084, s.local_word());
    set_result(ctx, s.next);
}

// 81: turns the acting actor's dynamics by an angle in degrees; 80: by degrees a second, for
// this frame's time.
void func_80057D18_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n != 80 && n != 81) return set_result(ctx, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    float angle = s.local_real() * degrees_to_radians;
    const std::uint32_t holder = record_of(rdram, target, ActorData::dynamics);
    const std::uint32_t record = holder == 0 ? 0 : load_u32(rdram, holder);
    if (record != 0) {
        if (n == 80) angle = angle * static_cast<float>(load_u32(rdram, frame_time_word)) * 0.001f;
        call_game(rdram, ctx, func_800751D8, record, std::bit_cast<std::uint32_t>(angle));
    }
    set_result(ctx, s.next);
}

// 110: sets or clears flag x (1-32) of the acting actor's base record; 111: the bits of mask x
// taken from y.
void func_80057E54_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n != 110 && n != 111) return set_result(ctx, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    const std::uint32_t x = s.local_word(), y = s.local_word();
    const std::uint32_t base = record_of(rdram, target, ActorData::base);
    if (base != 0) {
        std::uint32_t f = load_u32(rdram, base + ActorBaseRecord::flag_word);
        if (n == 111) {
            f = (y & x) | (f & ~x);
        } else {
            const std::uint32_t bit = 1u << ((x - 1) & 31);
            f = y != 0 ? f | bit : f & ~bit;
        }
        store_u32(rdram, base + ActorBaseRecord::flag_word, f);
    }
    set_result(ctx, s.next);
}

// 140-142: with a priority not below the state record's, the state byte +0x64, a vector or a
// float of the acting actor's state record.
void func_80058164_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    if (n < 140 || n > 142) return set_result(ctx, s.next);
    const std::uint32_t target = target_of(rdram, ctx, n, s.actor);
    const std::uint32_t state = record_of(rdram, target, ActorData::state);
    const std::uint32_t priority = s.local_word() & 0xFF;
    const bool allowed = state != 0 && priority >= load_u8(rdram, state + state_priority);
    if (n == 140) {
        const std::uint32_t b = s.local_word() & 0xFF;
        if (allowed) {
            store_u8(rdram, state + state_priority, static_cast<std::uint8_t>(priority));
            call_game(rdram, ctx, func_80032148, state, b);
        }
    } else {
        const std::uint32_t index = s.local_word() & 0xFFFF;
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t l = frame.at(0x18);
        s.next = evaluate(rdram, ctx, s.actor, s.next, l);
        if (allowed) {
            store_u8(rdram, state + state_priority, static_cast<std::uint8_t>(priority));
            if (n == 141) {
                call_game(rdram, ctx, func_80032150, state, index, l);
            } else {
                call_game(rdram, ctx, func_80032198, state, index, std::bit_cast<std::uint32_t>(as_float(rdram, l)));
            }
        }
    }
    set_result(ctx, s.next);
}

// Switches the current actor's first list to a behaviour part.
void func_80057BFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    switch_list(rdram, ctx, s.actor, s.actor, 0, s.local_word());
    set_result(ctx, s.next);
}
// Switches the current actor's second list.
void func_80057C48_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    switch_list(rdram, ctx, s.actor, s.actor, 1, s.local_word());
    set_result(ctx, s.next);
}
// Switches an actor's first list.
void func_80057AC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t a = s.actor_node();
    switch_list(rdram, ctx, s.actor, a, 0, s.local_word());
    set_result(ctx, s.next);
}
// Switches an actor's second list.
void func_80057B60_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t a = s.actor_node();
    switch_list(rdram, ctx, s.actor, a, 1, s.local_word());
    set_result(ctx, s.next);
}
// Switches both lists of the current actor, restarting the one running.
void func_80057C90_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::uint32_t first = s.local_word(), second = s.local_word();
    const std::uint32_t mind = mind_of(rdram, s.actor);
    if (mind != 0) {
        switch_runner(rdram, ctx, load_u32(rdram, mind + mind_first), first, false);
        switch_runner(rdram, ctx, load_u32(rdram, mind + mind_second), second, false);
    }
    set_result(ctx, s.next);
}

// 53: an actor made from object O at a position (its ActorData, 0 for none); 54: a value of an
// actor's node; 55: a game byte; 134: the operand retyped.
void func_800543F8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    switch (n) {
    case 53: {
        const std::uint32_t object = s.local_word();
        StackFrame frame(rdram, ctx, 0x90);
        const std::uint32_t position = frame.at(0x20), transform = frame.at(0x30);
        s.next = evaluate(rdram, ctx, s.actor, s.next, position);
        std::uint32_t made = 0;
        if (object != 0 && call_game(rdram, ctx, func_8003FB88, object) != 0) {
            call_game(rdram, ctx, func_80085598, transform);
            call_game(rdram, ctx, func_80087D18, transform, position);
            const std::uint32_t record = load_u32(rdram, object + 0x04);
            frame.set_stack_arg(4, 0);
            const std::uint32_t node = call_game(rdram, ctx, func_8003FBD8, load_u32(rdram, record + 0x04), transform,
                                                 load_u32(rdram, 0x800F5C40u), s.actor);
            if (node != 0 && load_u32(rdram, node + SceneNode::kind) == quarniled::scene_node::actor_kind)
                made = load_u32(rdram, node + SceneNode::linked_data);
        }
        store_result(rdram, s.v, made, type::actor);
        break;
    }
    case 54: {
        const std::uint32_t node = s.actor_node();
        store_int(rdram, s.v, static_cast<std::int32_t>(call_game(rdram, ctx, func_80040374, node)));
        break;
    }
    case 55: store_int(rdram, s.v, load_u8(rdram, 0x800E6A1Eu)); break;
    case 134:
        s.next = evaluate(rdram, ctx, s.actor, s.next, s.v);
        store_u32(rdram, s.v + value::type, 22);
        break;
    default: break;
    }
    set_result(ctx, s.next);
}

// 49, 50, 52: game-flow calls; 51: restarts the list now running from its main sequence.
void func_800567E8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), second = arg(ctx, 1);
    switch (function_number(rdram, second)) {
    case 49: call_game(rdram, ctx, func_8002AA4C); break;
    case 50: {
        const std::uint32_t holder = record_of(rdram, actor, ActorData::dynamics);
        const std::uint32_t record = holder == 0 ? 0 : load_u32(rdram, holder);
        if (record == 0) break;
        const std::uint32_t v = call_game(rdram, ctx, func_80028858, actor);
        if (v != 0) call_game(rdram, ctx, func_800727C4, record, v);
        break;
    }
    case 51: {
        const std::uint32_t mind = mind_of(rdram, actor);
        if (mind == 0) break;
        const std::uint32_t runner =
            load_u32(rdram, mind + (load_u8(rdram, mind + mind_first_runs) != 0 ? mind_first : mind_second));
        if (runner == 0) break;
        call_game(rdram, ctx, func_800610D8, runner);
        const std::uint32_t behaviour_record = load_u32(rdram, runner + runner::behaviour);
        const std::uint32_t main =
            behaviour_record == 0 ? 0 : load_u32(rdram, behaviour_record + behaviour::main_script);
        store_u32(rdram, runner + runner::current_node, main == 0 ? 0 : load_u32(rdram, main));
        store_u32(rdram, loop_depth, 0);
        call_game(rdram, ctx, func_800450BC, 0x0B);
        break;
    }
    case 52: store_u32(rdram, 0x800C8758u, 0); break;
    default: break;
    }
    set_result(ctx, second);
}

// By number, on operand x: the player's node (53), two game-flow calls (54, 55), a text switch
// (56, 57), pending statement flags (58), a frame stamp put back by one (61), the current actor
// made a carrier or not (183) and the game clock stopped or restarted (185).
void func_80056A88_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands s = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, s.next);
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t l = frame.at(0x18);
    s.next = evaluate(rdram, ctx, s.actor, s.next, l);
    const std::uint32_t x = load_u32(rdram, l + value::word);
    switch (n) {
    case 53: {
        const std::uint32_t player = load_u32(rdram, player_record);
        if (player != 0) call_game(rdram, ctx, func_80029814, player, x); // the player's replacement node
        break;
    }
    case 54: call_game(rdram, ctx, func_8002A2FC, x); break;
    case 55: call_game(rdram, ctx, func_8002A5B8, x); break;
    case 56:
    case 57: call_game(rdram, ctx, func_8004141C, call_game(rdram, ctx, func_800470A0, l), n == 56 ? 1 : 0); break;
    case 58:
        store_u8(rdram, pending_flags, static_cast<std::uint8_t>(x));
        store_u8(rdram, pass_once, 1);
        break;
    case 61: {
        const std::uint32_t base = record_of(rdram, x, ActorData::base);
        if (base != 0 && load_u32(rdram, base + ActorBaseRecord::frame_stamp) == load_u32(rdram, game_frame_counter)) {
            store_u32(rdram, base + ActorBaseRecord::frame_stamp, load_u32(rdram, game_frame_counter) - 1);
            call_game(rdram, ctx, func_800AA9F8, x);
        }
        break;
    }
    case 183: set_carrier(rdram, ctx, s.actor, static_cast<std::uint8_t>(x)); break;
    case 185:
        call_game(rdram, ctx, x != 0 ? func_80041EE4 : func_80041F18);
        store_u8(rdram, world_frozen, static_cast<std::uint8_t>(x));
        break;
    default: break;
    }
    set_result(ctx, s.next);
}
