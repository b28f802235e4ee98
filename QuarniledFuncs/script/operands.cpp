// The operand routines the table-called functions share (an actor operand into its node, a
// percentage into a colour byte, a byte into an actor value byte, variable and property access
// through a reference, a vector component, the cached body skip, the runner switch), and the value
// constructors: table entries that take no operand and write a constant or a global.

#include "function_calls.h"

#include <algorithm>

#include "quarniled/globals.h"
#include "quarniled/scene_node.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u16;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using quarn::store_u16;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

// One operand evaluated into a 16-byte local; `*next` gets the node after it.
struct Operand {
    std::uint32_t word, type;
};
Operand local_operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t n, std::uint32_t* next,
                      std::uint8_t* byte = nullptr) {
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t v = frame.at(0x18);
    *next = evaluate(rdram, ctx, actor, n, v);
    if (byte != nullptr) *byte = is_float(rdram, v) ? static_cast<std::uint8_t>(as_int(rdram, v)) : as_byte(rdram, v);
    return {is_float(rdram, v) ? static_cast<std::uint32_t>(as_int(rdram, v)) : load_u32(rdram, v + value::word),
            load_u32(rdram, v + value::type)};
}

// The ActorData of a node when the node is an actor, else 0.
std::uint32_t actor_of(const std::uint8_t* rdram, std::uint32_t node) {
    return node != 0 && load_u32(rdram, node + SceneNode::kind) == quarniled::scene_node::actor_kind
               ? load_u32(rdram, node + SceneNode::linked_data)
               : 0;
}

// The first word of the ScriptRecord of a node's actor: its ScriptMind.
std::uint32_t mind_of(const std::uint8_t* rdram, std::uint32_t node) {
    return load_u32(rdram, load_u32(rdram, load_u32(rdram, node + SceneNode::linked_data) + ActorData::script));
}

std::uint32_t percent(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t n, std::uint32_t* next) {
    StackFrame frame(rdram, ctx, 0x20);
    *next = call_game(rdram, ctx, func_800545A4, actor, n, frame.at(0x18));
    return load_u32(rdram, frame.at(0x18));
}

void colour_byte(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t offset) {
    const std::uint32_t colour = arg(ctx, 2);
    std::uint32_t next = 0;
    const std::uint32_t p = percent(rdram, ctx, arg(ctx, 0), arg(ctx, 1), &next);
    store_u8(rdram, colour + offset, static_cast<std::uint8_t>(p));
    set_result(ctx, next);
}

void apply_byte(std::uint8_t* rdram, CpuContext* ctx, GameFunction apply) {
    const std::uint32_t data = arg(ctx, 2);
    std::uint32_t next = 0;
    std::uint8_t byte = 0;
    local_operand(rdram, ctx, arg(ctx, 0), arg(ctx, 1), &next, &byte);
    call_game(rdram, ctx, apply, data, byte);
    set_result(ctx, next);
}

void variable_access(std::uint8_t* rdram, CpuContext* ctx, GameFunction access) {
    const std::uint32_t variable = arg(ctx, 0) & 0xFF, mode = arg(ctx, 1) & 0xFF, node = arg(ctx, 2);
    set_result(ctx, call_game(rdram, ctx, access, variable, mode, mind_of(rdram, node), arg(ctx, 3)) & 0xFF);
}

void property_access(std::uint8_t* rdram, CpuContext* ctx, GameFunction access) {
    const std::uint32_t r = call_game(rdram, ctx, access, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)) & 0xFF;
    if (r == 0) call_game(rdram, ctx, func_80045920, property_access_failed, 0);
}

// (node, kind, variable, mode, property on the stack, value on the stack): a variable through
// kind 11, a property through kind 9.
void reference_access(std::uint8_t* rdram, CpuContext* ctx, GameFunction variable, GameFunction property) {
    const std::uint32_t sp = quarn::gpr_u32(ctx, reg::sp);
    const std::uint32_t node = arg(ctx, 0), kind = arg(ctx, 1), var = arg(ctx, 2), mode = arg(ctx, 3);
    const std::uint32_t prop = load_u32(rdram, sp + 0x10), v = load_u32(rdram, sp + 0x14);
    if (kind == type::actor)
        call_game(rdram, ctx, variable, var, mode, node, v);
    else if (kind == type::text)
        call_game(rdram, ctx, property, prop, node, v);
}

void store_component(std::uint8_t* rdram, std::uint32_t component, std::uint32_t vector, std::uint32_t bits) {
    if (component >= 1 && component <= 3) store_u32(rdram, vector + 4 * (component - 1), bits);
}

// Arguments are read before any call: a constructor that calls out passes them in.
void construct(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t word, std::uint32_t code) {
    store_result(rdram, arg(ctx, 2), word, code);
    set_result(ctx, arg(ctx, 1));
}

} // namespace

// ---- operand routines ----

// a2 = the address of a word that gets the SceneNode of the actor operand (0 for none).
void func_80055650_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 2);
    std::uint32_t next = 0;
    const std::uint32_t data = local_operand(rdram, ctx, arg(ctx, 0), arg(ctx, 1), &next).word;
    const std::uint32_t base = data != 0 ? load_u32(rdram, data + ActorData::base) : 0;
    store_u32(rdram, out, base != 0 ? call_game(rdram, ctx, func_800372A0, base) : 0);
    set_result(ctx, next);
}

// a2 = the address of a word that gets the operand as an integer, limited to 0..100.
void func_800545A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t out = arg(ctx, 2);
    std::uint32_t next = 0;
    const auto p = static_cast<std::int32_t>(local_operand(rdram, ctx, arg(ctx, 0), arg(ctx, 1), &next).word);
    store_u32(rdram, out, static_cast<std::uint32_t>(std::clamp(p, 0, 100)));
    set_result(ctx, next);
}

void func_80054620_body(std::uint8_t* rdram, CpuContext* ctx) { colour_byte(rdram, ctx, 0); }
void func_80054650_body(std::uint8_t* rdram, CpuContext* ctx) { colour_byte(rdram, ctx, 1); }
void func_80054680_body(std::uint8_t* rdram, CpuContext* ctx) { colour_byte(rdram, ctx, 2); }
void func_800546B0_body(std::uint8_t* rdram, CpuContext* ctx) { colour_byte(rdram, ctx, 3); }

// A colour of three percentage operands; byte +0x03 cleared.
void func_800546E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = arg(ctx, 1);
    store_u8(rdram, v + 3, 0);
    for (std::uint32_t i = 0; i < 3; ++i)
        store_u8(rdram, v + i, static_cast<std::uint8_t>(percent(rdram, ctx, actor, next, &next)));
    store_u32(rdram, v + value::type, type::colour);
    set_result(ctx, next);
}

// A colour of four percentage operands.
void func_8005473C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), v = arg(ctx, 2);
    std::uint32_t next = call_game(rdram, ctx, func_800546E0, actor, arg(ctx, 1), v);
    store_u8(rdram, v + 3, static_cast<std::uint8_t>(percent(rdram, ctx, actor, next, &next)));
    set_result(ctx, next);
}

// A byte operand applied to the value bytes of ActorData a2.
void func_80056430_body(std::uint8_t* rdram, CpuContext* ctx) { apply_byte(rdram, ctx, func_800C4018); }
void func_80056498_body(std::uint8_t* rdram, CpuContext* ctx) { apply_byte(rdram, ctx, func_800C4024); }
void func_80056500_body(std::uint8_t* rdram, CpuContext* ctx) { apply_byte(rdram, ctx, func_800C4054); }
void func_80056568_body(std::uint8_t* rdram, CpuContext* ctx) { apply_byte(rdram, ctx, func_800C4090); }
void func_800565D0_body(std::uint8_t* rdram, CpuContext* ctx) { apply_byte(rdram, ctx, func_800C409C); }
void func_80056638_body(std::uint8_t* rdram, CpuContext* ctx) { apply_byte(rdram, ctx, func_800C40CC); }

// (variable, mode, node, value): a read or write of a variable of the node's ScriptMind.
void func_800556F8_body(std::uint8_t* rdram, CpuContext* ctx) { variable_access(rdram, ctx, func_800444F0); }
void func_80055724_body(std::uint8_t* rdram, CpuContext* ctx) { variable_access(rdram, ctx, func_800448C4); }

// (property, node, value): a typed property read or write; a failed one is script error 34.
void func_80055698_body(std::uint8_t* rdram, CpuContext* ctx) { property_access(rdram, ctx, func_80061294); }
void func_800556C8_body(std::uint8_t* rdram, CpuContext* ctx) { property_access(rdram, ctx, func_800611A0); }

void func_80055940_body(std::uint8_t* rdram, CpuContext* ctx) {
    reference_access(rdram, ctx, func_800556F8, func_80055698);
}
void func_80055998_body(std::uint8_t* rdram, CpuContext* ctx) {
    reference_access(rdram, ctx, func_80055724, func_800556C8);
}

// (component 1..3, vector, float bits in a2): one component of a vector.
void func_800559F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_component(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2));
}

// (component, value, float bits): a vector value holding only that component.
void func_80055A3C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 1);
    for (std::uint32_t i = 0; i < 12; i += 4) store_u32(rdram, v + i, 0);
    store_component(rdram, arg(ctx, 0), v, arg(ctx, 2));
    store_u32(rdram, v + value::type, type::vector);
}

// The end of node a0's body, cached in the skip count of node a1 after the first walk.
void func_80054D48_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const std::uint16_t count = load_u16(rdram, b + node::skip_count);
    if (count != 0) return set_result(ctx, b + node::size * count);
    const std::uint32_t end = call_game(rdram, ctx, func_80045150, a + node::size);
    store_u16(rdram, b + node::skip_count, static_cast<std::uint16_t>((end - b) / node::size));
    set_result(ctx, end);
}

// Switches runner a0 to behaviour part a1 unless it runs it already; a switch of the running list
// without `keep` (a2's low byte) restarts it.
void func_80057A70_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t r = arg(ctx, 0), part = arg(ctx, 1), keep = arg(ctx, 2) & 0xFF;
    if (load_u32(rdram, r + runner::behaviour) == part) return;
    if (call_game(rdram, ctx, func_800459D8, r, part) != 0 && keep == 0) {
        store_u32(rdram, loop_depth, 0);
        call_game(rdram, ctx, func_800450BC, flag_restart);
    }
}

// (node, orientation record, -, flag): the node's local transform rebuilt from its world one and,
// with the flag and a record, the target orientation of its dynamics record set.
void func_80058308_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t n = arg(ctx, 0), record = arg(ctx, 1), flag = arg(ctx, 3) & 0xFF;
    call_game(rdram, ctx, func_800AA748, n);
    if (flag == 0 || record == 0) return;
    const std::uint32_t data = load_u32(rdram, n + SceneNode::linked_data);
    const std::uint32_t holder = data != 0 ? load_u32(rdram, data + ActorData::dynamics) : 0;
    if (holder == 0) return;
    const std::uint32_t dynamics = call_game(rdram, ctx, func_80032F44, holder);
    if (dynamics != 0) call_game(rdram, ctx, func_80074A98, dynamics, record);
}

// Two packed colours added byte by byte, each limited to 100.
void func_8005477C_body(std::uint8_t*, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    std::uint32_t sum = 0;
    for (std::uint32_t shift = 0; shift < 32; shift += 8)
        sum |= std::min<std::uint32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 100) << shift;
    set_result(ctx, sum);
}

// ---- value constructors ----

void func_80053774_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 1)); }
void func_80057A68_body(std::uint8_t*, CpuContext* ctx) { set_result(ctx, arg(ctx, 1)); }
void func_800548EC_body(std::uint8_t* rdram, CpuContext* ctx) {
    construct(rdram, ctx, load_u32(rdram, frame_period), type::real);
}
void func_80054C30_body(std::uint8_t* rdram, CpuContext* ctx) { construct(rdram, ctx, 0, 24); }
void func_80054C44_body(std::uint8_t* rdram, CpuContext* ctx) {
    construct(rdram, ctx, actor_of(rdram, arg(ctx, 0)), type::actor);
}
void func_80054C6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 1), v = arg(ctx, 2);
    const std::uint32_t record = call_game(rdram, ctx, func_80029800);
    const std::uint32_t n = record != 0 ? call_game(rdram, ctx, func_800297F8, record) : 0;
    store_result(rdram, v, actor_of(rdram, n), type::actor);
    set_result(ctx, first);
}
void func_80054CE0_body(std::uint8_t* rdram, CpuContext* ctx) { construct(rdram, ctx, 0, type::actor); }
void func_80054CF4_body(std::uint8_t* rdram, CpuContext* ctx) { construct(rdram, ctx, 0, type::list_key); }
void func_80054D08_body(std::uint8_t* rdram, CpuContext* ctx) { construct(rdram, ctx, 0xFFFFFFFFu, 36); }
void func_80054D20_body(std::uint8_t* rdram, CpuContext* ctx) { construct(rdram, ctx, 0, 43); }
void func_80054D34_body(std::uint8_t* rdram, CpuContext* ctx) { construct(rdram, ctx, 0, 44); }

// 56: a colour of four percentage operands; 57: of three; others: integer 0 without operands.
void func_8005486C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1), v = arg(ctx, 2);
    switch (function_number(rdram, first)) {
    case 56: return set_result(ctx, call_game(rdram, ctx, func_8005473C, actor, first, v));
    case 57: return set_result(ctx, call_game(rdram, ctx, func_800546E0, actor, first, v));
    default: store_int(rdram, v, 0); return set_result(ctx, first);
    }
}
