// State, display and effect actions: behaviour-state switches, showing, hiding and fading actors
// and their parts, node flag bits, scene-drawing globals and colours, the particle system and the
// point table of the effects code.

#include "query_calls.h"
#include "quarniled/globals.h"
#include "quarniled/actor_records.h"
#include "quarniled/scene_node.h"

#include <utility>

using quarniled::BehaviourStateRecord;
using quarniled::SceneNode;

using namespace quarniled::script;
using namespace quarniled::script::calls;
using namespace quarniled::script::queries;
using namespace quarniled::globals;
using quarn::load_u32;
using quarn::store_u32;

namespace {

constexpr std::uint32_t part_entry = 20;
constexpr std::uint32_t hidden = 0x08, part_active = 0x10000;
constexpr float level_top = std::bit_cast<float>(0x437F0000u), tenth = std::bit_cast<float>(0x3DCCCCCDu);

// After a switch: a failed one sets the action status to 2; a done one attaches the new state's
// collision shape to the actor's dynamics record when it changed.
void after_switch(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t state, std::uint32_t r) {
    if ((r & 0xFF) == 0) return call_game(rdram, ctx, func_800450BC, 2), void();
    const std::uint32_t holder = actor_word(rdram, actor, 0x08);
    const std::uint32_t record = holder != 0 ? call_game(rdram, ctx, func_80032F44, holder) : 0;
    if (record == 0) return;
    const std::uint32_t shape = call_game(rdram, ctx, func_8002B42C, state);
    if (shape != load_u32(rdram, record + 0x04)) call_game(rdram, ctx, func_800727C4, record, shape);
}

// A word-aligned record inside RDRAM whose word +0x2C the action may change.
bool usable_record(std::uint32_t r) { return r != 0 && (r & 3) == 0 && committed(r, 0x30); }

// The new flags of a flag-bit action, or none when the bit number or mode leaves them.
std::uint32_t changed_flags(std::uint32_t f, std::uint32_t mask, std::int32_t mode) {
    if (mode == 2) mode = (f & mask) == 0 ? 1 : 0;
    if (mode == 1) return f | mask;
    if (mode == 0) return f & ~mask;
    return f;
}

// The bit number and mode operands of a flag-bit action.
std::pair<std::int32_t, std::int32_t> bit_and_mode(LocalCall& c) {
    const auto bit = static_cast<std::int32_t>(c.word_operand(1));
    return {bit, static_cast<std::int32_t>(c.word_operand(2))};
}

// A fade level, clamped to 0..255.
float level_of(const std::uint8_t* rdram, std::uint32_t v) {
    const float u = as_float(rdram, v);
    return u < 0.0f ? 0.0f : (u > level_top ? level_top : u);
}

} // namespace

// '+' forces a switch of the target's state, '-' takes an option byte.
void func_8005FCBC_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t target = c.action_target();
    const std::uint32_t s = c.word_operand(0);
    const std::uint32_t option = c.n == '-' ? c.word_operand(1) & 0xFF : 0;
    const std::uint32_t r = call_game(rdram, ctx, func_80039480, target, s, c.n == '+' ? 1 : 0, option);
    after_switch(rdram, ctx, target, s, r);
    c.finish();
}

// The current actor's state switch with a random first step.
void func_8005FDD0_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t s = c.word_operand(0);
    const std::uint32_t r = call_game(rdram, ctx, func_800396A8, c.actor, s);
    after_switch(rdram, ctx, c.actor, s, r);
    c.finish();
}

// 7 to 13: show, hide and fade the target or one of its parts.
void func_8005FE80_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    std::uint32_t x = c.action_target();
    const std::uint32_t v = c.operand(0);
    auto part = [&](std::uint32_t& list) {
        const std::uint32_t state = actor_word(rdram, x, 0x00);
        list = state != 0 ? load_u32(rdram, state + BehaviourStateRecord::channel_table) : 0;
        return list != 0 ? load_u32(rdram, list + part_entry * (load_u32(rdram, v) & 0xFFFF)) : 0;
    };
    auto show = [&](std::uint32_t flag, std::uint32_t p) {
        const std::uint32_t target = p != 0 ? p : x;
        std::uint32_t f = load_u32(rdram, target + SceneNode::draw_flags);
        if (flag != 0) {
            f &= ~hidden;
        } else {
            f |= hidden;
            if (p != 0) store_u32(rdram, p + SceneNode::flags, load_u32(rdram, p + SceneNode::flags) & ~part_active);
        }
        if (p != 0) return store_u32(rdram, p + SceneNode::draw_flags, f);
        const std::uint32_t state = actor_word(rdram, x, 0x00);
        if (state != 0) store_u32(rdram, state + BehaviourStateRecord::draw_flags, f);
        store_u32(rdram, x + SceneNode::draw_flags, f);
    };
    auto fade = [&](std::uint32_t value, std::uint32_t node) {
        const float u = level_of(rdram, value);
        quarn::store_f32(rdram, node + SceneNode::opacity, u);
        // The children take the level from the node's opacity word.
        if (c.n == 8) call_game(rdram, ctx, func_80038974, node);
    };
    if (x == 0) return c.finish();
    switch (c.n) {
    case 7: show(load_u32(rdram, v), 0); break;
    case 8: fade(v, x); break;
    case 10:
    case 11: {
        std::uint32_t list = 0;
        const std::uint32_t p = part(list);
        const std::uint32_t w = c.word_operand(1);
        if (list != 0 && p != 0) show(w, p);
        break;
    }
    case 12:
    case 13: {
        std::uint32_t list = 0;
        const std::uint32_t p = part(list);
        const std::uint32_t w = c.operand(1);
        if (list == 0 || p == 0) break;
        store_u32(rdram, p + SceneNode::flags, load_u32(rdram, p + SceneNode::flags) | part_active);
        fade(w, p);
        break;
    }
    default: break;
    }
    c.finish();
}

// 85 to 89, operands object and value: graphics record flags and the byte 0x800C8DB2.
void func_800600A4_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t first = c.next;
    const std::uint32_t object = c.word_operand(0);
    // A script-given object is read only when it is a word inside RDRAM.
    const bool readable = object != 0 && (object & 3) == 0 && committed(object, 4);
    const std::uint32_t record = readable ? call_game(rdram, ctx, func_8009E10C, object) : 0;
    if (record == 0) return set_result(ctx, call_game(rdram, ctx, func_8004519C, first));
    if (c.n < 85 || c.n > 89) return c.finish();
    const std::uint32_t value = c.operand(1);
    if (c.n == 88) call_game(rdram, ctx, func_80091CAC, record);
    if (c.n == 89) call_game(rdram, ctx, func_80091CC4, record, static_cast<std::uint32_t>(as_int(rdram, value)));
    c.finish();
}

// 78, operand object: its handle resolved (and not kept).
void func_800601D4_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    if (c.n != 78) return c.finish();
    call_game(rdram, ctx, func_800470A0, c.operand(0));
    c.finish();
}

// Operands a, b (and c for 30): the scene-drawing words.
void func_80060220_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t a = c.word_operand(0), b = c.word_operand(1);
    const std::uint32_t third = c.n == 30 ? c.word_operand(2) : 0;
    call_game(rdram, ctx, func_800985A0, a, b, third);
    c.finish();
}

// Operand vector: a tenth of it into the scene-drawing vector.
void func_800602C0_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t v = c.operand(0);
    for (std::uint32_t i = 0; i < 12; i += 4) quarn::store_f32(rdram, v + i, quarn::load_f32(rdram, v + i) * tenth);
    call_game(rdram, ctx, func_800985BC, v);
    c.finish();
}

// 31 and 32, operands r, g, b: the two scene colours.
void func_80060328_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t r = c.word_operand(0), g = c.word_operand(1), b = c.word_operand(2);
    if (c.n == 31 || c.n == 32) {
        quarn::set_fpr_f32(ctx, 12, std::bit_cast<float>(r));
        quarn::set_fpr_f32(ctx, 14, std::bit_cast<float>(g));
        set_arg(ctx, 2, b);
        (c.n == 31 ? func_80099470 : func_800994D4)(rdram, ctx);
    }
    c.finish();
}

// Operand code: below 64 the drawing byte; 64 to 67 clear or set bit 0 or 1 of the other one.
void func_800603F0_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const auto code = static_cast<std::int8_t>(c.word_operand(0) & 0xFF);
    if (code < 64) {
        call_game(rdram, ctx, func_80098560, static_cast<std::uint8_t>(code));
    } else {
        auto b = static_cast<std::uint8_t>(call_game(rdram, ctx, func_80098584));
        switch (code) {
        case 64: b &= ~0x01; break;
        case 65: b |= 0x01; break;
        case 66: b &= ~0x02; break;
        case 67: b |= 0x02; break;
        default: break;
        }
        call_game(rdram, ctx, func_80098578, b);
    }
    c.finish();
}

// Operands record, bit, mode: one bit of the record's word +0x2C set, cleared or toggled.
void func_800604A8_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t record = c.word_operand(0);
    const auto [bit, mode] = bit_and_mode(c);
    if (bit >= 0 && bit < 32 && usable_record(record))
        store_u32(rdram, record + SceneNode::draw_flags,
                  changed_flags(load_u32(rdram, record + SceneNode::draw_flags), 1u << bit, mode));
    c.finish();
}

// Operands object, bit, mode: one bit of the object node's display flags.
void func_80060564_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    const std::uint32_t node = c.node_operand(0);
    const auto [bit, mode] = bit_and_mode(c);
    const std::uint32_t state = actor_word(rdram, node, 0x00);
    if (bit >= 0 && bit < 32 && node != 0 && state != 0) {
        const std::uint32_t f =
            changed_flags(load_u32(rdram, state + BehaviourStateRecord::draw_flags), 1u << bit, mode);
        store_u32(rdram, node + SceneNode::draw_flags, f);
        store_u32(rdram, state + BehaviourStateRecord::draw_flags, f);
    }
    c.finish();
}

// 325, operands command, vectors A and B, object, value: a particle-system command.
void func_80060838_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    if (c.n != 325) return c.finish();
    const std::uint32_t command = c.word_operand(0), a = c.operand(1), b = c.operand(2);
    const std::uint32_t object = c.word_operand(3);
    const bool readable = object != 0 && (object & 3) == 0 && committed(object, 4);
    const std::uint32_t record = readable ? load_u32(rdram, object) : 0;
    const float value = as_float(rdram, c.operand(3));
    StackFrame frame(rdram, ctx, 0x18);
    frame.set_stack_float_arg(4, value);
    call_game(rdram, ctx, func_800BFD88, command, a, b, record);
    c.finish();
}

// 326, operand flag: the byte 0x800C87D0.
void func_80060968_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    if (c.n == 326) quarn::store_u8(rdram, no_background, c.word_operand(0) != 0 ? 1 : 0);
    c.finish();
}

// 327 to 329: entries of the effects code's point table.
void func_800609BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    LocalCall c(rdram, ctx);
    switch (c.n) {
    case 327: {
        const std::uint32_t e = c.word_operand(0), p = c.operand(1);
        const std::uint32_t owner = call_game(rdram, ctx, func_800470A0, c.operand(2));
        const float u = as_float(rdram, c.operand(3));
        call_game(rdram, ctx, func_800C2588, e, p, owner, std::bit_cast<std::uint32_t>(u));
        break;
    }
    case 328: {
        const std::uint32_t e = c.word_operand(0), f = c.word_operand(1);
        const float u = as_float(rdram, c.operand(2));
        // A float after integer arguments travels as its bits in the next argument register.
        call_game(rdram, ctx, func_800C261C, e, f, std::bit_cast<std::uint32_t>(u));
        break;
    }
    case 329: {
        const std::uint32_t e = c.word_operand(0), k = c.word_operand(1), b = c.word_operand(2) & 0xFF;
        call_game(rdram, ctx, func_800C2810, e, k, b);
        break;
    }
    default: break;
    }
    c.finish();
}
