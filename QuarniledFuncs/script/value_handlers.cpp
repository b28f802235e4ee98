// Node handlers reached through the handler table: constants of the value types, a vector of three
// operands, a variable read, a typed operation, statements that end a sequence or do nothing, the
// sub-script call that keeps its place across frames, and the handlers that call a function from
// one of the interpreter's function tables. Each takes (actor node, its own node, result value)
// and returns the node at which evaluation goes on.

#include "script_variables.h"

#include "quarn/overlays.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;
using namespace quarniled::script;
using quarn::load_f32;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u32;
using quarn::store_u8;

namespace {

enum ScriptErrorCode : std::uint32_t { typed_operation_failed = 10 };

std::uint32_t parameter(const std::uint8_t* rdram, std::uint32_t n) { return load_u32(rdram, n + node::parameter); }

void store_value(std::uint8_t* rdram, std::uint32_t v, std::uint32_t word, std::uint32_t type) {
    store_u32(rdram, v + value::word, word);
    store_u32(rdram, v + value::type, type);
}

// A constant handler: the parameter word with a fixed type code.
void constant(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t type) {
    const std::uint32_t n = arg(ctx, 1);
    store_value(rdram, arg(ctx, 2), parameter(rdram, n), type);
    set_result(ctx, n + node::size);
}

// Calls function `f` of a table through the runtime's lookup with (actor, node + 8, third).
std::uint32_t call_from_table(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t f, std::uint32_t actor,
                              std::uint32_t n, std::uint32_t third) {
    return call_game(rdram, ctx, get_function(f), actor, n + node::size, third);
}

void table_call(std::uint8_t* rdram, CpuContext* ctx, GameFunction reader) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t f = call_game(rdram, ctx, reader, parameter(rdram, n));
    set_result(ctx, call_from_table(rdram, ctx, f, actor, n, v));
}

} // namespace

// ---- constants ----

void func_80044BE8_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 6); }
void func_80044C78_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 8); }
void func_80044E04_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 9); }
void func_80044DA4_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 10); }
void func_80044C48_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 11); }
void func_80044DBC_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 22); }
void func_80044DD4_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 23); }
void func_80044C60_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 24); }
void func_80044C00_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 25); }
void func_80044E1C_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 28); }
void func_80044C30_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 29); }
void func_80044C18_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 30); }
void func_80044E4C_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 32); }
void func_80044E34_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 33); }
void func_80044EA4_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 34); }
void func_80044EBC_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 36); }
void func_80044ED4_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 37); }
void func_80044EEC_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 38); }
void func_80044B2C_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 39); }
void func_80044B44_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 40); }
void func_80044F04_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 42); }
void func_80044F1C_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 43); }
void func_80044F34_body(std::uint8_t* rdram, CpuContext* ctx) { constant(rdram, ctx, 44); }

// Type 26 keeps the parameter's low 16 bits.
void func_80044DEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 1);
    store_value(rdram, arg(ctx, 2), parameter(rdram, n) & 0xFFFF, 26);
    set_result(ctx, n + node::size);
}

// A vector constant: the parameter points to three words.
void func_80044D70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 1), v = arg(ctx, 2), source = parameter(rdram, n);
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, v + i, load_u32(rdram, source + i));
    store_u32(rdram, v + value::type, value::vector_type);
    set_result(ctx, n + node::size);
}

// ---- operands and operations ----

// A vector of the three operand nodes after this one, each a float or an integer made float.
void func_80044C90_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = arg(ctx, 1) + node::size;
    float c[3];
    for (float& component : c) {
        next = call_game(rdram, ctx, func_80045440, actor, next, v);
        const std::uint32_t word = load_u32(rdram, v + value::word);
        component = load_u32(rdram, v + value::type) == value::float_type
                        ? load_f32(rdram, v + value::word)
                        : static_cast<float>(static_cast<std::int32_t>(word));
    }
    for (std::uint32_t i = 0; i < 3; ++i) store_f32(rdram, v + 4 * i, c[i]);
    store_u32(rdram, v + value::type, value::vector_type);
    set_result(ctx, next);
}

// Reads variable (parameter's low byte), index 0, of the actor's ScriptMind into the value.
void func_80044BA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t mind =
        load_u32(rdram, load_u32(rdram, load_u32(rdram, actor + SceneNode::linked_data) + ActorData::script));
    call_game(rdram, ctx, func_800444F0, parameter(rdram, n) & 0xFF, 0, mind, v);
    set_result(ctx, n + node::size);
}

// A typed operation; a failed one is script error 10.
void func_80044B5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    if ((call_game(rdram, ctx, func_80061294, parameter(rdram, n), actor, v) & 0xFF) == 0) {
        call_game(rdram, ctx, func_80045920, typed_operation_failed, 0);
    }
    set_result(ctx, n + node::size);
}

// ---- statements ----

// Ends the sequence and stays on this node.
void func_80044E64_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_statement(rdram, arg(ctx, 2), flag_next);
    set_result(ctx, arg(ctx, 1));
}
void func_80044E7C_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_statement(rdram, arg(ctx, 2), 0);
    set_result(ctx, arg(ctx, 1) + node::size);
}
void func_80044E90_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_statement(rdram, arg(ctx, 2), 0);
    set_result(ctx, arg(ctx, 1) + node::size);
}
void func_80044F4C_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 1) + node::size); }

// ---- table callers ----

void func_80044F54_body(std::uint8_t* rdram, CpuContext* ctx) { table_call(rdram, ctx, func_8004C960); }
void func_80045014_body(std::uint8_t* rdram, CpuContext* ctx) { table_call(rdram, ctx, func_8004C944); }
void func_80045068_body(std::uint8_t* rdram, CpuContext* ctx) { table_call(rdram, ctx, func_8004C980); }

// A condition call: the function answers through a local word; the value is 1 when it is set.
void func_80044FA8_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    quarniled::geometry::StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t answer = frame.at(0x18);
    store_u32(rdram, answer, 0);
    const std::uint32_t f = call_game(rdram, ctx, func_8004C914, parameter(rdram, n));
    const std::uint32_t next = call_from_table(rdram, ctx, f, actor, n, answer);
    store_value(rdram, v, load_u32(rdram, answer) != 0 ? 1 : 0, value::integer);
    set_result(ctx, next);
}

// ---- the sub-script call ----

// Runs the sub-script of the call record at the node's parameter (+0x00: the word holding its first
// node, +0x04: the word holding where it goes on). A pass that ends or restarts the sub-script
// rewinds it; a stop or break keeps the caller on this node, and a latent statement inside re-keys
// the runner's work block to this call so that the next pass resumes the sub-script there.
void func_80044960_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), n = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t record = parameter(rdram, n);
    const std::uint32_t first_word = load_u32(rdram, record), current_word = load_u32(rdram, record + 4);
    const std::uint32_t r = load_u32(rdram, current_runner), level = load_u8(rdram, current_level);
    const std::uint32_t outer = load_u32(rdram, call_node);
    store_u32(rdram, call_node, n);
    store_u8(rdram, call_depth, static_cast<std::uint8_t>(load_u8(rdram, call_depth) + 1));

    const auto active_at_level = [&] { return call_game(rdram, ctx, func_80060F20, r, level) == 0; };
    const bool resuming = active_at_level() && call_game(rdram, ctx, func_80061104, r) == n;
    if (!resuming) store_u32(rdram, current_word, load_u32(rdram, first_word));

    call_game(rdram, ctx, func_80045528, actor, load_u32(rdram, current_word), v);
    store_u8(rdram, call_depth, static_cast<std::uint8_t>(load_u8(rdram, call_depth) - 1));
    const std::uint32_t flags = load_u32(rdram, v + value::word);

    if (flags & (flag_next | flag_restart)) {
        store_u32(rdram, current_word, load_u32(rdram, first_word));
        store_u32(rdram, call_node, outer);
        if (flags & flag_next) store_statement(rdram, v, 0);
        return set_result(ctx, n + node::size);
    }
    if (active_at_level()) {
        const std::uint32_t resume = call_game(rdram, ctx, func_80061104, r);
        if (node_type(rdram, resume) != 39) {
            store_u32(rdram, current_word, resume);
            call_game(rdram, ctx, func_8006101C, r);
            call_game(rdram, ctx, func_80060FF0, r, level, load_u32(rdram, call_node));
        }
        store_u32(rdram, call_node, outer);
    }
    set_result(ctx, n);
}
