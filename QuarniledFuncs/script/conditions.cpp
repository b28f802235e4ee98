// Condition functions: comparisons, short-circuit logic, masks, clock ticks and global states;
// relations between actors and the scene; input actions, input-source masks and the flag bits of
// an actor's dynamics extension and record. Each stores its truth value through the result
// address (a2, preset to 0) and returns the node after its last operand.

#include "query_calls.h"

#include <cmath>

#include "quarniled/globals.h"
#include "quarniled/actor_records.h"
#include "quarniled/scene_node.h"

using quarniled::ActorBaseRecord;
using quarniled::ActorData;
using quarniled::DynamicsRecord;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using quarniled::geometry::load_vec3;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t poison = 0xCDCDCDCDu;
constexpr std::uint32_t ext_flags = 0x04;

using Condition = LocalCall;

// The dynamics extension of an actor, 0 without ActorData, holder or record.
std::uint32_t extension_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    const std::uint32_t holder = actor_word(rdram, node, ActorData::dynamics);
    if (holder == 0 || quarn::load_u32(rdram, holder) == 0) return 0;
    return call_game(rdram, ctx, func_80047614, node);
}

// The DynamicsRecord of an actor through its holder, 0 without one.
std::uint32_t dynamics_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t node) {
    const std::uint32_t holder = actor_word(rdram, node, ActorData::dynamics);
    return holder == 0 ? 0 : call_game(rdram, ctx, func_80032F44, holder);
}

// The ScriptMind of an actor, 0 without a ScriptRecord.
std::uint32_t mind_of(const std::uint8_t* rdram, std::uint32_t node) {
    const std::uint32_t record = actor_word(rdram, node, ActorData::script);
    return record == 0 ? 0 : load_u32(rdram, record);
}

// Stores a vector value into a script variable of an actor's script; false when it has none or
// the write failed.
bool store_variable_vector(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t owner, std::uint32_t variable,
                           std::uint32_t vector) {
    const std::uint32_t mind = mind_of(rdram, owner);
    if (mind == 0) return false;
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t v = frame.at(0x10);
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, v + i, load_u32(rdram, vector + i));
    store_u32(rdram, v + value::type, type::vector);
    return (call_game(rdram, ctx, func_800448C4, variable & 0xFF, 0, mind, v) & 0xFF) != 0;
}

// Skips operand node b: by its cached length, or by the depth walk, whose length is then cached.
std::uint32_t skip_operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t b) {
    const std::uint16_t cached = load_u16(rdram, b + node::skip_count);
    if (cached != 0) return b + node::size * cached;
    const std::uint32_t after = call_game(rdram, ctx, func_80045150, b);
    store_u16(rdram, b + node::skip_count, static_cast<std::uint16_t>((after - b) / node::size));
    return after;
}

template <typename T>
std::uint32_t ordered(T a, T b, std::int32_t op) {
    switch (op) {
    case 0: return a == b;
    case 1: return !(a == b);
    case 2: return a < b;
    case 3: return a > b;
    case 4: return !(a > b) && (a <= b);
    case 5: return !(a < b) && (a >= b);
    default: return 0;
    }
}

} // namespace

// 3 to 8, operands a, b: equal, not equal, below, above, not above, not below.
void func_800656E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t a = c.operand(0), b = c.operand(1);
    const std::uint32_t ta = load_u32(rdram, a + value::type), tb = load_u32(rdram, b + value::type);
    const std::int32_t op = c.n - 3;
    if (op < 0 || op > 5) return c.finish();
    if (ta == tb && ta == type::vector) {
        bool equal = true;
        for (std::uint32_t i = 0; i < 12; i += 4) equal = equal && load_f32(rdram, a + i) == load_f32(rdram, b + i);
        c.store(c.n == 3 ? equal : (c.n == 4 ? !equal : 0));
    } else if (ta != tb || ta == type::real) {
        c.store(ordered(as_float(rdram, a), as_float(rdram, b), op));
    } else {
        c.store(
            ordered(static_cast<std::int32_t>(load_u32(rdram, a)), static_cast<std::int32_t>(load_u32(rdram, b)), op));
    }
    c.finish();
}

// 0 and, 1 or (b evaluated only when needed), 2 not; others 0.
void func_80065998_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t a = c.word_operand(0);
    c.store(a);
    switch (c.n) {
    case 0:
    case 1:
        if ((c.n == 0) == (a == 0)) {
            if (c.n == 0) c.store(0);
            c.next = skip_operand(rdram, ctx, c.next);
        } else {
            c.store(c.word_operand(1));
        }
        break;
    case 2: c.store(a == 0 ? 1 : 0); break;
    default: c.store(0); break;
    }
    c.finish();
}

// Operands t, n: 1 when the clock is at least n ticks away from t.
void func_800662B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t now = load_u32(rdram, game_clock);
    Condition c(rdram, ctx);
    const std::uint32_t t = c.word_operand(0), n = c.word_operand(1);
    c.store((now >= t ? now - t : t - now) >= n ? 1 : 0);
    c.finish();
}

// 32 a live actor, 33 a set handle, 34 a handle other than -1.
void func_80066330_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t x = c.word_operand(0);
    switch (c.n) {
    case 32: {
        const std::uint32_t base = x != 0 ? load_u32(rdram, x + ActorData::base) : 0;
        c.store(base != 0 && (load_u8(rdram, base + ActorBaseRecord::flag_byte) & 0x01) == 0 ? 1 : 0);
        break;
    }
    case 33: c.store(x != 0 ? 1 : 0); break;
    case 34: c.store(x != 0xFFFFFFFFu ? 1 : 0); break;
    default: break;
    }
    c.finish();
}

// Operand v: 1 when every component is below 1e-5 in magnitude.
void func_80066DB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const Vec3 v = load_vec3(rdram, c.operand(0));
    const float limit = std::bit_cast<float>(0x3727C5ACu);
    c.store(std::fabs(v.x) < limit && std::fabs(v.y) < limit && std::fabs(v.z) < limit ? 1 : 0);
    c.finish();
}

// 63 all bits of b in a; 64 bit (low byte of b) of a; others 1.
void func_80067198_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    c.target(); // consumes a pending override
    if (c.n != 63 && c.n != 64) {
        c.store(1);
        return c.finish();
    }
    const std::uint32_t a = c.word_operand(0), b = c.word_operand(1);
    if (c.n == 63) {
        c.store((a & b) == b ? 1 : 0);
    } else if ((b & 0xFF) < 32) {
        c.store((a >> (b & 0xFF)) & 1);
    }
    c.finish();
}

void func_800673FC_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 1)); }

void func_80067404_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = arg(ctx, 1), truth = arg(ctx, 2);
    store_u32(rdram, truth, call_game(rdram, ctx, func_800852C4) & 0xFF);
    set_result(ctx, next);
}

void func_80067440_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 2), load_u8(rdram, attract_flag));
    set_result(ctx, arg(ctx, 1));
}

void func_80067454_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = arg(ctx, 1), truth = arg(ctx, 2);
    store_u32(rdram, truth, call_game(rdram, ctx, func_800AE410));
    set_result(ctx, next);
}

void func_8006748C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = arg(ctx, 1), truth = arg(ctx, 2);
    store_u32(rdram, truth, call_game(rdram, ctx, func_800AE42C));
    set_result(ctx, next);
}

// The game mode's byte when (mode 300 and the signed byte is not 2) or the byte is 1; else 1.
void func_800674C4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto s = static_cast<std::int8_t>(load_u8(rdram, requested_size));
    const bool read = (load_u32(rdram, frame_width) == 300 && s != 2) || s == 1;
    store_u32(rdram, arg(ctx, 2), read ? load_u8(rdram, picture_filter) : 1);
    set_result(ctx, arg(ctx, 1));
}

void func_80067518_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_u32(rdram, arg(ctx, 2), 1);
    set_result(ctx, arg(ctx, 1));
}

// Actor and scene conditions.

// 10 the bank walk of x against y; 9 the slot k of x against z; others 0 after x and y.
void func_80065B8C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t x = c.node_operand(0);
    if (c.n == 9) {
        const std::uint32_t k = c.word_operand(1) & 0xFF, z = c.node_operand(2);
        if (x != 0) c.store(call_game(rdram, ctx, func_8002EBAC, x, 0, k, z) & 0xFF);
    } else {
        const std::uint32_t y = c.node_operand(1);
        if (c.n == 10 && x != 0 && y != 0) c.store(call_game(rdram, ctx, func_8002EC08, x, y) & 0xFF);
    }
    c.finish();
}

// 11 to 14: the engine's slot queries between two objects.
void func_80065CAC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    if (c.n == 11 || c.n == 12) {
        const std::uint32_t x = c.node_operand(0), k = c.word_operand(1) & 0xFF, z = c.node_operand(2);
        const std::uint32_t fifth = c.word_operand(3);
        if (x != 0 && z != 0) {
            StackFrame frame(rdram, ctx, 0x18);
            frame.set_stack_arg(4, c.n == 12 ? fifth & 0xFFFF : fifth & 0xFF);
            // The hit of two elements (11) names B's element by a mode (the fifth word) and a
            // number (the sixth); the operands give the mode alone, so the number is a defined 0
            // rather than whatever the stack held.
            frame.set_stack_arg(5, 0);
            c.store(call_game(rdram, ctx, c.n == 12 ? func_8002E7E8 : func_8002E854, x, 0, k, z) & 0xFF);
        }
    } else if (c.n == 13 || c.n == 14) {
        StackFrame frame(rdram, ctx, 0x18);
        const std::uint32_t halves = frame.at(0x10);
        call_game(rdram, ctx, func_8009E3A4, halves);
        call_game(rdram, ctx, func_8009E3A4, halves + 2);
        const std::uint32_t x = c.node_operand(0), z = c.node_operand(1);
        if (c.n == 14) store_u16(rdram, halves + 2, static_cast<std::uint16_t>(c.word_operand(2)));
        if (x != 0 && z != 0)
            c.store(call_game(rdram, ctx, func_8002E908, x, load_u16(rdram, halves), z, load_u16(rdram, halves + 2)) &
                    0xFF);
    }
    c.finish();
}

// Operand x: the target stands on x's object.
void func_80066054_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    const std::uint32_t x = c.node_operand(0);
    const std::uint32_t ext = extension_of(rdram, ctx, target);
    if (ext != 0 && (load_u32(rdram, ext + ext_flags) & 0x10000) && load_u32(rdram, ext + 0xA4) != 0)
        c.store(call_game(rdram, ctx, func_800824F0, load_u32(rdram, ext + 0xA4)) == x ? 1 : 0);
    c.finish();
}

// 23 the array holds x's object; 24 the array is empty.
void func_800661E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    if (c.n == 23) {
        const std::uint32_t array = c.word_operand(0), x = c.node_operand(1);
        c.store(array != 0 && (call_game(rdram, ctx, func_8006138C, array, x) & 0xFF) ? 1 : 0);
    } else if (c.n == 24) {
        const std::uint32_t array = c.word_operand(0);
        c.store(array != 0 && load_u8(rdram, array) == 0 ? 1 : 0);
    }
    c.finish();
}

// 43 to 49: halfword masks, the state flag that reads once, runner behaviours, behaviour states and
// the engine's mode.
void func_800663EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    switch (c.n) {
    case 43: {
        const std::uint32_t a = c.word_operand(0), b = c.word_operand(1);
        c.store((a & b & 0xFFFF) != 0 ? 1 : 0);
        break;
    }
    case 44: {
        const std::uint32_t r = actor_word(rdram, c.actor, ActorData::state);
        if (r != 0 && (call_game(rdram, ctx, func_80032070, r) & 0xFF) != 0) {
            c.store(1);
            call_game(rdram, ctx, func_80032140, r, 0);
        }
        break;
    }
    case 45:
    case 46: {
        const std::uint32_t x = c.node_operand(0), v = c.word_operand(1);
        // An object without a script has no runner: the test fails.
        const std::uint32_t mind = mind_of(rdram, x);
        const std::uint32_t runner = mind != 0 ? load_u32(rdram, mind + (c.n == 45 ? 0x04 : 0x08)) : 0;
        c.store(runner != 0 && load_u32(rdram, runner + 0x08) == v ? 1 : 0);
        break;
    }
    case 47:
    case 48: {
        const std::uint32_t s = c.word_operand(0);
        c.store(call_game(rdram, ctx, c.n == 47 ? func_80039AA8 : func_80039A2C, c.actor, s) & 0xFF);
        break;
    }
    case 49: c.store(load_u32(rdram, engine_state) != 9 ? 1 : 0); break;
    default: break;
    }
    c.finish();
}

// a0 = node P, a1 = point A, a2 = node Q, a3 = point B: v0 = 1 when something blocks A to B.
void func_800665C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t p = arg(ctx, 0), a = arg(ctx, 1), q = arg(ctx, 2), b = arg(ctx, 3);
    const std::uint32_t pd = call_game(rdram, ctx, func_80036730, p);
    const std::uint32_t qd = call_game(rdram, ctx, func_80036730, q);
    if (pd == 0 || qd == 0) return set_result(ctx, 0);
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t d = frame.at(0x10);
    quarniled::geometry::store_vec3(rdram, d, load_vec3(rdram, b) - load_vec3(rdram, a));
    auto blocked = [&](std::uint32_t against) { return call_game(rdram, ctx, func_800A9BDC, a, d, against) != 0; };
    if (blocked(pd) || (qd != pd && blocked(qd))) return set_result(ctx, 1);
    const std::uint32_t list = load_u32(rdram, pd + 0x04);
    if (list != 0) {
        const std::uint32_t count = load_u32(rdram, list + 0x24), entries = load_u32(rdram, list + 0x20);
        for (std::uint32_t i = 0; i < count && entries != 0; ++i) {
            const std::uint32_t listed = load_u32(rdram, entries + 8 * i + 4);
            if (listed != qd && blocked(listed)) return set_result(ctx, 1);
        }
    }
    set_result(ctx, 0);
}

// 35, operand x: nothing blocks the line from the target to x's object.
void func_800666E4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    const std::uint32_t x = c.node_operand(0);
    if (c.n == 35 && target != 0 && x != 0) {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t a = frame.at(0x10), b = frame.at(0x1C);
        call_game(rdram, ctx, func_800470EC, target, a);
        call_game(rdram, ctx, func_800470EC, x, b);
        c.store(call_game(rdram, ctx, func_800665C8, target, a, x, b) == 0 ? 1 : 0);
    }
    c.finish();
}

// Bit 1 of the target's base record byte +0x25; 0 for a target without ActorData.
void func_800667D0_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t base = actor_word(rdram, c.target(), ActorData::base);
    if (base != 0) c.store(load_u8(rdram, base + ActorBaseRecord::flag_byte) & 0x02);
    c.finish();
}

// Operand x: its record's word +0x14 is the current level's.
void func_80066850_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t x = c.word_operand(0);
    const std::uint32_t record = x != 0 ? load_u32(rdram, x + ActorData::base) : 0;
    if (record != 0)
        c.store(load_u32(rdram, record + ActorBaseRecord::frame_stamp) == load_u32(rdram, game_frame_counter) ? 1 : 0);
    c.finish();
}

// 25 and 26, operand b (26: then a variable node): bit b of the behaviour state's flags; 26 also
// stores the state's vector into the variable when the bit is set.
void func_80066898_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    if (c.n != 25 && c.n != 26) return c.finish();
    const std::uint32_t b = c.word_operand(0) & 0xFF;
    std::uint32_t variable = 0;
    if (c.n == 26) {
        variable = load_u32(rdram, c.next) & 0xFF;
        c.next += node::size;
    }
    const std::uint32_t state = actor_word(rdram, c.actor, 0x00);
    if (b >= 8 || state == 0) return c.store(0), c.finish();
    const std::uint32_t vector = c.value(1);
    std::uint32_t bit = call_game(rdram, ctx, func_80030138, state, b, vector) & 0xFF;
    if (c.n == 26 && bit != 0 && !store_variable_vector(rdram, ctx, c.actor, variable, vector)) bit = 0;
    c.store(bit);
    c.finish();
}

// Operand x: the target is the table entry that x's base record names.
void func_800669AC_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = acting_actor(rdram, ctx, func_8004C900, 38, c.actor);
    const std::uint32_t x = c.word_operand(0);
    if (x != 0 && load_u32(rdram, x + ActorData::base) != 0)
        c.store(call_game(rdram, ctx, func_800405FC, c.object_node(x), target) & 0xFF);
    c.finish();
}

// 51 bit v - 1 of the base record's word +0x20; 54 the state sub-record's byte +0x1F masked by v.
void func_80066B60_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    const std::uint32_t v = c.word_operand(0);
    if (c.n == 51) {
        const std::uint32_t base = actor_word(rdram, target, ActorData::base);
        if (base != 0) c.store(load_u32(rdram, base + ActorBaseRecord::flag_word) & (1u << ((v - 1) & 31)));
    } else if (c.n == 54) {
        const std::uint32_t state = actor_word(rdram, target, 0x00);
        const std::uint32_t sub = state != 0 ? load_u32(rdram, state + 0x04) : 0;
        if (sub != 0) c.store(call_game(rdram, ctx, func_8002B434, sub) & v & 0xFF);
    }
    c.finish();
}

// Operands x, s: x's object lies inside (or on) the sphere of anchored point s.
void func_80066C54_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t node = c.node_operand(0), s = c.word_operand(1);
    if (s != 0 && node != 0) {
        Vec3 centre = load_vec3(rdram, s);
        if (load_u32(rdram, s + 0x10) != 0) {
            StackFrame frame(rdram, ctx, 0x20);
            call_game(rdram, ctx, func_80061F28, s, frame.at(0x10));
            centre = load_vec3(rdram, frame.at(0x10));
        }
        const Vec3 d = centre - node_position(rdram, node);
        const float r = load_f32(rdram, s + 0x0C);
        c.store(!(quarniled::geometry::dot(d, d) - r * r > 0.0f) ? 1 : 0);
    }
    c.finish();
}

// 53 the requested state switch is complete; 62 the state flag byte.
void func_8006700C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    if (c.n == 53 || c.n == 62) {
        c.store(call_game(rdram, ctx, c.n == 53 ? func_80039F40 : func_80039F6C, target) & 0xFF);
    } else {
        refuse_condition(rdram, ctx);
    }
    c.finish();
}

// Operand x: the target rides on x's object, or is one of its direct children.
void func_800670B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    const std::uint32_t node = c.node_operand(0);
    const std::uint32_t d = dynamics_of(rdram, ctx, target);
    if (d != 0 && (load_u32(rdram, d + DynamicsRecord::kind) & 0x4)) {
        c.store(node == load_u32(rdram, d + DynamicsRecord::support) ? 1 : 0);
    } else if (node != 0) {
        // The child list is walked a bounded number of steps, so a looped list cannot hang.
        std::uint32_t child = load_u32(rdram, node + SceneNode::first_child);
        for (int i = 0; child != 0 && i < 4096; ++i, child = load_u32(rdram, child + SceneNode::next_sibling))
            if (child == target) {
                c.store(1);
                break;
            }
    }
    c.finish();
}

// Operand x: its object hangs under the current scene root and is enabled.
void func_800672A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t x = c.word_operand(0);
    if (x != 0 && load_u32(rdram, x + ActorData::base) != 0)
        c.store(call_game(rdram, ctx, func_80027C50, c.object_node(x)) & 0xFF);
    c.finish();
}

// 65 the behaviour state's word +0x14 is v; 66 the script's model is v.
void func_8006730C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    if (c.n != 65 && c.n != 66) {
        refuse_condition(rdram, ctx);
        return c.finish();
    }
    const std::uint32_t v = c.word_operand(0);
    if (c.n == 65) {
        const std::uint32_t state = actor_word(rdram, target, 0x00);
        if (state != 0) c.store(load_u32(rdram, state + 0x14) == v ? 1 : 0);
    } else {
        const std::uint32_t mind = mind_of(rdram, target);
        if (mind != 0) c.store(load_u32(rdram, mind) == v ? 1 : 0);
    }
    c.finish();
}

// Input and dynamics flag conditions.

// a0 = input source record, a1 = mask: v0 = 1 when the source is usable, bound and holds every bit.
void func_80065630_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t source = arg(ctx, 0), mask = arg(ctx, 1) & 0xFFFF;
    if ((call_game(rdram, ctx, func_8009E0F0, source) & 0xFF) == 0) return set_result(ctx, 0);
    const std::uint32_t state = call_game(rdram, ctx, func_8009E13C, source);
    // An unbound (-1) or poisoned state word fails, as does a missing one.
    if (state == 0xFFFFFFFFu || state == 0 || state == poison) return set_result(ctx, 0);
    const std::uint32_t bits = call_game(rdram, ctx, func_8009E32C, state) & 0xFFFF;
    set_result(ctx, (bits & mask) == mask ? 1 : 0);
}

// a0 = actor, a1 = mask: the mask test of its extension's source +0x50.
void func_800656A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t mask = arg(ctx, 1);
    const std::uint32_t ext = extension_of(rdram, ctx, arg(ctx, 0));
    if (ext == 0) return set_result(ctx, 0);
    call_game(rdram, ctx, func_80065630, load_u32(rdram, ext + 0x50), mask);
}

// 27 to 30, operand action: active, just active, inactive, just inactive.
void func_80065AB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t action = c.word_operand(0);
    static constexpr GameFunction tests[] = {func_80082E20, func_80082E10, func_80082E3C, func_80082E2C};
    if (c.n >= 27 && c.n <= 30 && action != 0) c.store(call_game(rdram, ctx, tests[c.n - 27], action) & 0xFF);
    c.finish();
}

// 15 to 20: flag bits of the target's dynamics extension.
void func_80065F60_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t ext = extension_of(rdram, ctx, c.target());
    if (ext != 0 && c.n >= 15 && c.n <= 20) {
        const std::uint32_t f = load_u32(rdram, ext + ext_flags);
        static constexpr std::uint32_t bits[] = {0x01, 0x04, 0, 0x10, 0x10000, 0x40};
        c.store(c.n == 17 ? (f == 0 ? 1 : 0) : ((f & bits[c.n - 15]) != 0 ? 1 : 0));
    }
    c.finish();
}

// 22, operand mask: the mask test of the extension's source +0x4C while its bit 0x01 is set.
void func_80066118_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t ext = extension_of(rdram, ctx, c.target());
    if (ext == 0) return c.finish();
    const std::uint32_t mask = c.word_operand(0);
    if (c.n == 22 && (load_u32(rdram, ext + ext_flags) & 0x01))
        c.store(call_game(rdram, ctx, func_80065630, load_u32(rdram, ext + 0x4C), mask & 0xFFFF));
    c.finish();
}

// 39 to 42, operand mask: the mask test of one of the current actor's input sources.
void func_80066A4C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t mask = c.word_operand(0);
    const std::uint32_t ext = extension_of(rdram, ctx, c.actor);
    if (ext != 0) {
        const std::uint32_t f = load_u32(rdram, ext + ext_flags);
        std::uint32_t source = 0;
        bool test = false;
        switch (c.n) {
        case 39: test = f != 0, source = 0x28; break;
        case 40: test = (f & 0x04) != 0, source = 0x78; break;
        case 41: test = (f & 0x01) != 0, source = 0x50; break;
        case 42: test = (f & 0x10) != 0, source = 0xF0; break;
        default: break;
        }
        if (test) c.store(call_game(rdram, ctx, func_80065630, load_u32(rdram, ext + source), mask));
    }
    c.finish();
}

// 55 to 59: flag bits of the target's dynamics record; 55 and 56 read and clear; 58 also stores the
// record's vector into a variable named by its optional operands.
void func_80066E7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Condition c(rdram, ctx);
    const std::uint32_t target = c.target();
    const std::uint32_t r = dynamics_of(rdram, ctx, target);
    const std::uint32_t options = c.next;
    auto skip_options = [&] {
        if (c.n == 58) c.next = call_game(rdram, ctx, func_800451E4, options);
    };
    if (r == 0) return skip_options(), c.finish();
    const std::uint32_t kind = load_u32(rdram, r + DynamicsRecord::kind);
    switch (c.n) {
    case 57: c.store((load_u32(rdram, r + DynamicsRecord::flags) >> 11) & 1); break;
    case 59: c.store((kind >> 19) & 1); break;
    case 55:
    case 56:
        c.store((kind >> 16) & 1);
        store_u32(rdram, r + DynamicsRecord::kind, kind & ~(1u << 16));
        break;
    case 58: {
        if ((kind & (1u << 6)) == 0) {
            skip_options();
            break;
        }
        std::uint32_t owner = c.actor, variable_node = options;
        if (node_type(rdram, options) == 2) {
            StackFrame frame(rdram, ctx, 0x20);
            variable_node = call_game(rdram, ctx, func_80055650, c.actor, options + node::size, frame.at(0x18));
            owner = load_u32(rdram, frame.at(0x18));
        }
        c.next = variable_node + node::size;
        store_variable_vector(rdram, ctx, owner, load_u32(rdram, variable_node), r + 0x1FC);
        c.store(1);
        break;
    }
    default: break;
    }
    c.finish();
}
