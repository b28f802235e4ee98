// Table-called statements that steer a script: blocks run or skipped, the conditional with its
// else marker, relative jumps, the target-actor override, actor release, and variable and member
// access through an actor operand.

#include "function_calls.h"
#include "quarniled/globals.h"
#include "quarniled/scene_node.h"

using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t skip_bytes = 0x800C8760u; // numbers 6 and 7 skip while their byte is set
constexpr std::uint8_t prefix_type = 2, property_type = 9, variable_type = 11;
constexpr std::uint32_t else_marker = 9, read_mode = 0;
constexpr std::uint32_t stop_and_break = 0x03;

std::uint32_t parameter(const std::uint8_t* rdram, std::uint32_t n) { return load_u32(rdram, n + node::parameter); }

void go_on(std::uint8_t* rdram, std::uint32_t v) { store_result(rdram, v, 0, value::statement); }

// The SceneNode of the actor operand at `n`; `*next` gets the node after it.
std::uint32_t actor_node(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t n,
                         std::uint32_t* next) {
    StackFrame frame(rdram, ctx, 0x20);
    *next = call_game(rdram, ctx, func_80055650, actor, n, frame.at(0x18));
    return load_u32(rdram, frame.at(0x18));
}

// An optional actor prefix: a type-2 node followed by an actor operand names the target.
std::uint32_t prefixed_target(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t* n) {
    if (node_type(rdram, *n) != prefix_type) return actor;
    return actor_node(rdram, ctx, actor, *n + node::size, n);
}

bool is_actor_node(const std::uint8_t* rdram, std::uint32_t n) {
    return n != 0 && load_u32(rdram, n + SceneNode::kind) == quarniled::scene_node::actor_kind;
}

void skip_while_set(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t byte) {
    const std::uint32_t first = arg(ctx, 1), v = arg(ctx, 2), calling = first - node::size;
    std::uint32_t next = first;
    if (load_u8(rdram, byte) != 0) next = call_game(rdram, ctx, func_80054D48, calling, calling);
    store_result(rdram, v, 0, value::statement);
    set_result(ctx, next);
}

} // namespace

// Runs the statement sequence that starts at the first operand.
void func_80054D98_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, call_game(rdram, ctx, func_80045528, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)));
}

// Skips the calling node's body.
void func_80054DB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t calling = arg(ctx, 1) - node::size;
    set_result(ctx, call_game(rdram, ctx, func_80054D48, calling, calling));
}

void func_80054DD4_body(std::uint8_t* rdram, CpuContext* ctx) { skip_while_set(rdram, ctx, skip_bytes); }
void func_80054E2C_body(std::uint8_t* rdram, CpuContext* ctx) { skip_while_set(rdram, ctx, skip_bytes + 1); }

// The conditional statement: mode 0 tests the condition, 1 its negation, 2 to 5 skip it as false
// while the game's mask byte has one of the low 1 to 4 bits set. A false condition skips the body
// and an else marker at the statement's depth right after it.
void func_80054E84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), q = arg(ctx, 1), v = arg(ctx, 2), o = q - node::size;
    const std::uint32_t mode = parameter(rdram, o);
    std::uint32_t x = q;
    if (mode == 0) {
        x = evaluate(rdram, ctx, actor, q, v);
    } else if (mode == 1) {
        x = evaluate(rdram, ctx, actor, q, v);
        store_u32(rdram, v + value::word, load_u32(rdram, v + value::word) == 0 ? 1 : 0);
    } else if (mode <= 5) {
        const std::uint32_t mask = (1u << (mode - 1)) - 1;
        if ((mask & load_u8(rdram, script_phase)) != 0) {
            store_u32(rdram, v + value::word, 0);
            x = call_game(rdram, ctx, func_80054D48, o, q);
        } else {
            x = evaluate(rdram, ctx, actor, q, v);
        }
    }
    std::uint32_t next = 0;
    if (load_u32(rdram, v + value::word) != 0) {
        next = x + node::size;
    } else {
        if (node_type(rdram, x) != node::end_type) x = call_game(rdram, ctx, func_80054D48, x, o);
        const bool marker = node_depth(rdram, x) == node_depth(rdram, o) && node_type(rdram, x) == 0 &&
                            parameter(rdram, x) == else_marker;
        next = marker ? x + node::size : x;
    }
    go_on(rdram, v);
    set_result(ctx, next);
}

// A relative jump by a signed node count, kept inside the running entry and short of the end node.
void func_80054FC4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t x = evaluate(rdram, ctx, actor, first, v);
    const std::int32_t f = as_int(rdram, v);
    std::uint32_t next = x;
    if (f < 0) {
        const std::uint32_t runner = load_u32(rdram, current_runner);
        const std::uint32_t entries = load_u32(rdram, load_u32(rdram, runner + runner::behaviour) + behaviour::entries);
        const std::uint32_t entry_start = load_u32(rdram, entries + 4 * load_u8(rdram, current_level));
        const std::uint32_t target = x + node::size * static_cast<std::uint32_t>(f);
        // The count is bounded by the distance back to the entry: no wrap below address 0.
        if (static_cast<std::uint64_t>(-static_cast<std::int64_t>(f)) * node::size <= x && target >= entry_start)
            next = target;
    } else if (f > 0) {
        std::uint32_t n = x;
        std::int32_t i = 0;
        for (; i < f; ++i, n += node::size)
            if (node_type(rdram, n) == node::end_type) break;
        if (i == f) next = x + node::size * static_cast<std::uint32_t>(f);
    }
    go_on(rdram, v);
    set_result(ctx, next);
}

// Sets the target-actor override to an actor operand, then evaluates the next operand.
void func_80056354_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = 0;
    const std::uint32_t target = actor_node(rdram, ctx, actor, arg(ctx, 1), &next);
    call_game(rdram, ctx, func_800562FC, actor, target);
    set_result(ctx, evaluate(rdram, ctx, actor, next, v));
}

// Evaluates an operand, then an actor operand; the result is that actor (0 for none).
void func_800563B0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = evaluate(rdram, ctx, actor, arg(ctx, 1), v);
    const std::uint32_t target = actor_node(rdram, ctx, actor, next, &next);
    store_result(rdram, v, is_actor_node(rdram, target) ? load_u32(rdram, target + SceneNode::linked_data) : 0,
                 type::actor);
    set_result(ctx, next);
}

// 83: releases an actor operand; 84: releases the actor a variable holds and clears the variable.
// Releasing the current actor stops and breaks the sequence.
void func_80056918_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1);
    const std::int32_t n = function_number(rdram, first);
    const bool current_is_actor = is_actor_node(rdram, actor);
    const std::uint32_t current_data = current_is_actor ? load_u32(rdram, actor + SceneNode::linked_data) : 0;
    if (n == 83) {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t local = frame.at(0x18);
        const std::uint32_t next = evaluate(rdram, ctx, actor, first, local);
        const std::uint32_t released = load_u32(rdram, local + value::word);
        call_game(rdram, ctx, func_8002A718, released);
        if (current_is_actor ? current_data == released : released == 0)
            call_game(rdram, ctx, func_800450BC, stop_and_break);
        return set_result(ctx, next);
    }
    if (n != 84) return set_result(ctx, first);
    std::uint32_t var_node = first;
    const std::uint32_t target = prefixed_target(rdram, ctx, actor, &var_node);
    const std::uint32_t variable = parameter(rdram, var_node) & 0xFF;
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t local = frame.at(0x18);
    if ((call_game(rdram, ctx, func_800556F8, variable, read_mode, target, local) & 0xFF) == 1) {
        const std::uint32_t released = load_u32(rdram, local + value::word);
        call_game(rdram, ctx, func_8002A718, released);
        if (current_is_actor && current_data == released) call_game(rdram, ctx, func_800450BC, stop_and_break);
        store_u32(rdram, local + value::word, 0);
        call_game(rdram, ctx, func_80055724, variable, read_mode, target, local);
    }
    set_result(ctx, var_node + node::size);
}

// Assigns the value operand to a variable of the current or a prefixed actor; the value's low
// byte is the accessor mode.
void func_80055750_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t var_node = arg(ctx, 1);
    const std::uint32_t target = prefixed_target(rdram, ctx, actor, &var_node);
    const std::uint32_t variable = parameter(rdram, var_node) & 0xFF;
    const std::uint32_t next = evaluate(rdram, ctx, actor, var_node + node::size, v);
    call_game(rdram, ctx, func_800556F8, variable, load_u32(rdram, v + value::word) & 0xFF, target, v);
    set_result(ctx, next);
}

// Reads a member of a named actor: a property (type-9 node), a variable (type 11) or, after a
// type-2 node with parameter 25, whatever that node evaluates to for the current actor.
void func_800557D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t m = 0;
    const std::uint32_t target = actor_node(rdram, ctx, actor, arg(ctx, 1), &m);
    const std::uint8_t t = node_type(rdram, m);
    if (t == prefix_type && parameter(rdram, m) == 25) return set_result(ctx, evaluate(rdram, ctx, actor, m, v));
    if (t == property_type) {
        call_game(rdram, ctx, func_80055698, parameter(rdram, m), target, v);
        return set_result(ctx, m + node::size);
    }
    if (t == variable_type) {
        call_game(rdram, ctx, func_800556F8, parameter(rdram, m) & 0xFF, read_mode, target, v);
        return set_result(ctx, m + node::size);
    }
    set_result(ctx, m);
}

namespace {

// Where an assignment writes: an optional component, the actor, and a property or a variable.
struct Reference {
    std::uint32_t component = 0, target = 0, kind = 0, variable = 0, index = 0, property = 0;
};

// (target, kind, variable, index, property on the stack, value on the stack).
void access(std::uint8_t* rdram, CpuContext* ctx, GameFunction f, const Reference& r, std::uint32_t v) {
    StackFrame frame(rdram, ctx, 0x20);
    frame.set_stack_arg(4, r.property);
    frame.set_stack_arg(5, v);
    call_game(rdram, ctx, f, r.target, r.kind, r.variable, r.index);
}

Reference parse_reference(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t* n) {
    Reference r;
    const std::uint32_t p = parameter(rdram, *n);
    if (node_type(rdram, *n) == prefix_type && p >= 13 && p <= 15) {
        r.component = p - 12;
        *n += node::size;
    }
    r.target = actor;
    if (node_type(rdram, *n) == prefix_type && parameter(rdram, *n) == 12)
        r.target = actor_node(rdram, ctx, actor, *n + node::size, n);
    const std::uint8_t t = node_type(rdram, *n);
    const std::uint32_t q = parameter(rdram, *n);
    *n += node::size;
    if (t == property_type) {
        r.kind = property_type;
        r.property = q;
    } else if (t == variable_type) {
        r.kind = variable_type;
        r.variable = q & 0xFF;
    } else if (t == prefix_type) {
        r.kind = variable_type;
        r.variable = q & 0xFF;
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t local = frame.at(0x18);
        *n = evaluate(rdram, ctx, actor, *n, local);
        r.index = is_float(rdram, local) ? static_cast<std::uint8_t>(as_int(rdram, local)) : as_byte(rdram, local);
    }
    return r;
}

// Combines a vector or scalar operand into the old value by assignment number k; the zero vector
// for a combination the game does not serve.
void combine_assignment(std::uint8_t* rdram, CpuContext* ctx, std::int32_t k, std::uint32_t old,
                        std::uint32_t operand) {
    const bool old_vector = load_u32(rdram, old + value::type) == type::vector;
    const bool operand_vector = load_u32(rdram, operand + value::type) == type::vector;
    if (!old_vector && !operand_vector) {
        constexpr Operation operations[] = {Operation::add,    Operation::subtract, Operation::multiply,
                                            Operation::divide, Operation::add,      Operation::subtract};
        if (k >= 5 && k <= 10) return combine(rdram, ctx, old, operand, operations[k - 5]);
    }
    float a[3], r[3] = {0.0f, 0.0f, 0.0f};
    for (std::uint32_t i = 0; i < 3; ++i) a[i] = quarn::load_f32(rdram, old + 4 * i);
    if (old_vector && operand_vector) {
        for (std::uint32_t i = 0; i < 3; ++i) {
            const float b = quarn::load_f32(rdram, operand + 4 * i);
            switch (k) {
            case 5:
            case 9: r[i] = a[i] + b; break;
            case 6:
            case 10: r[i] = a[i] - b; break;
            case 7: r[i] = a[i] * b; break;
            case 8: r[i] = a[i] / b; break;
            default: break;
            }
        }
    } else if (old_vector) {
        const float s = as_float(rdram, operand);
        if (k == 7 || k == 8)
            for (std::uint32_t i = 0; i < 3; ++i) r[i] = k == 7 ? a[i] * s : a[i] / s;
        else if (k >= 21 && k <= 23) {
            for (std::uint32_t i = 0; i < 3; ++i) r[i] = a[i];
            r[k - 21] = s;
        }
    }
    for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, old + 4 * i, r[i]);
    store_u32(rdram, old + value::type, type::vector);
}

} // namespace

// The assignment statement: 11 assigns, 27 fills consecutive indexes, 5 to 10 combine into the old
// value (9 and 10 add or subtract 1), 21 to 23 set a component of a vector.
void func_80055A7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1), v = arg(ctx, 2);
    const std::int32_t k = function_number(rdram, first);
    const std::uint32_t count = call_game(rdram, ctx, func_80045A34, first) & 0xFF;
    std::uint32_t n = first;
    Reference r = parse_reference(rdram, ctx, actor, &n);
    StackFrame frame(rdram, ctx, 0x40);
    const std::uint32_t old = frame.at(0x18), operand = frame.at(0x28);
    if (k == 27) {
        for (std::uint32_t i = 1; i < count; ++i) {
            n = evaluate(rdram, ctx, actor, n, operand);
            call_game(rdram, ctx, func_80055724, r.variable, (r.index + i - 1) & 0xFF, r.target, operand);
        }
    } else if (k == 11) {
        n = evaluate(rdram, ctx, actor, n, operand);
        if (r.component != 0) {
            access(rdram, ctx, func_80055940, r, old);
            call_game(rdram, ctx, func_800559F0, r.component, old,
                      std::bit_cast<std::uint32_t>(as_float(rdram, operand)));
            access(rdram, ctx, func_80055998, r, old);
        } else {
            access(rdram, ctx, func_80055998, r, operand);
        }
    } else {
        access(rdram, ctx, func_80055940, r, old);
        if (k == 9 || k == 10)
            store_int(rdram, operand, 1);
        else
            n = evaluate(rdram, ctx, actor, n, operand);
        if (r.component != 0)
            call_game(rdram, ctx, func_80055A3C, r.component, operand,
                      std::bit_cast<std::uint32_t>(k == 9 || k == 10 ? 1.0f : as_float(rdram, operand)));
        combine_assignment(rdram, ctx, k, old, operand);
        access(rdram, ctx, func_80055998, r, old);
    }
    go_on(rdram, v);
    set_result(ctx, n);
}
