// Global setting actions: the two global script bytes kept across scripts (set, and stored back
// into script variables, both held at 0 while the attract sequence runs), one further global byte,
// the music and effects volumes, a parameter of a table record, the letterbox bands, a screen
// element drawn in mode 3, and the stop speed of the object step.

#include "actions.h"

#include <algorithm>

#include "quarniled/globals.h"
#include "quarniled/actor_records.h"

using quarniled::ActorData;

using namespace quarniled::script;
using namespace quarniled::script::actions;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_u32;
using quarn::store_u8;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t byte_g = 0x800E6A1Eu;
constexpr std::uint32_t letterbox_on = 0x800C8DABu;
constexpr std::uint32_t letterbox_height = 0x800ECC20u, visible_height = 0x800F5C38u;

bool attract_running(const std::uint8_t* rdram) { return load_u8(rdram, attract_flag) != 0; }

// Stores a global byte into a script variable of the current actor as an integer; during the
// attract sequence the byte is cleared and the variable gets 0. An actor without a script keeps
// the byte's value and has no variable written.
void store_global(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t current, std::uint32_t variable_node,
                  std::uint32_t global) {
    const std::uint32_t variable = load_u32(rdram, variable_node + node::parameter) & 0xFF;
    std::uint32_t value = load_u8(rdram, global);
    if (attract_running(rdram)) {
        store_u8(rdram, global, 0);
        value = 0;
    }
    const std::uint32_t data = data_of(rdram, current);
    const std::uint32_t script = data == 0 ? 0 : load_u32(rdram, data + ActorData::script);
    const std::uint32_t mind = script == 0 ? 0 : load_u32(rdram, script);
    if (mind == 0) return;
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t v = frame.at(0x18);
    calls::store_int(rdram, v, static_cast<std::int32_t>(value));
    call_game(rdram, ctx, func_800448C4, variable, 0, mind, v);
}

} // namespace

// 210 sets bytes A and B (not during the attract sequence), 211 stores them into two variables,
// 212 sets byte G.
void func_8005A5E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    switch (calls::function_number(rdram, a1)) {
    case 210: {
        const Operand a = operand(rdram, ctx, current, a1);
        if (!attract_running(rdram)) store_u8(rdram, option_10, static_cast<std::uint8_t>(a.w[0]));
        const Operand b = operand(rdram, ctx, current, a.next);
        if (!attract_running(rdram)) store_u8(rdram, option_10_mark, static_cast<std::uint8_t>(b.w[0]));
        return set_result(ctx, b.next);
    }
    case 211:
        store_global(rdram, ctx, current, a1, option_10);
        store_global(rdram, ctx, current, a1 + node::size, option_10_mark);
        return set_result(ctx, a1 + 2 * node::size);
    case 212: {
        const Operand c = operand(rdram, ctx, current, a1);
        store_u8(rdram, byte_g, static_cast<std::uint8_t>(c.w[0]));
        return set_result(ctx, c.next);
    }
    default: return set_result(ctx, a1);
    }
}

// 90 music volume, 91 effects volume, 92 the parameter of a table record.
void func_8005A780_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const Operand first = operand(rdram, ctx, current, a1);
    std::uint32_t next = first.next;
    if (number == 90) {
        call_game(rdram, ctx, func_8003E160, first.w[0]);
    } else if (number == 91) {
        call_game(rdram, ctx, func_8003E1A0, first.w[0]);
    } else if (number == 92) {
        const Operand v = operand(rdram, ctx, current, first.next);
        next = v.next;
        call_game(rdram, ctx, func_80085270, first.w[0], v.w[0]);
    }
    set_result(ctx, next);
}

// 189 evaluates three operands, 190 the letterbox, 191 a screen element in mode 3.
void func_8005A844_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    const std::int32_t number = calls::function_number(rdram, a1);
    const int count = number == 189 || number == 191 ? 3 : number == 190 ? 5 : 1;
    std::uint32_t words[5] = {};
    std::uint32_t next = a1;
    for (int k = 0; k < count; ++k) {
        const Operand o = operand(rdram, ctx, current, next);
        words[k] = o.w[0];
        next = o.next;
    }
    if (number == 190) {
        const std::uint32_t a = words[1], b = words[2], c = words[3], d = words[4];
        if (a == 0 && b == 0 && c == 100 && d == 100) {
            store_u8(rdram, letterbox_on, 0);
            store_u8(rdram, exact_mode, 0);
        } else {
            store_u32(rdram, letterbox_height, a);
            store_u32(rdram, visible_height, c);
            store_u8(rdram, letterbox_on, 1);
            store_u8(rdram, exact_mode, 1);
        }
    } else if (number == 191) {
        StackFrame frame(rdram, ctx, 0x30);
        for (int n = 4; n < 8; ++n) frame.set_stack_arg(n, 0);
        frame.set_stack_arg(8, words[1]);
        frame.set_stack_arg(9, words[2]);
        call_game(rdram, ctx, func_80040EA0, words[0], 3, 0, 0);
    }
    set_result(ctx, next);
}

// The stop speed of the object step, stored as the operand's word.
void func_8005BE00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t current = arg(ctx, 0), a1 = arg(ctx, 1);
    acting_actor(rdram, ctx, calls::function_number(rdram, a1), current);
    const Operand s = operand(rdram, ctx, current, a1);
    store_u32(rdram, stop_speed, s.w[0]);
    set_result(ctx, s.next);
}

// The letterbox bands: a0 = the screen overlays' drawing context (a screen record, height at
// +0x14). While the bands are on, the script's two words are the visible area's top and bottom
// edges in percent of the screen height (action 190 stores them; 0 and 100 mean no band, which
// is how the action switches the bands off), so the bands are opaque black full-width
// rectangles from the top to the first word and from the second word to the bottom, each drawn
// as the game's flat screen rectangle when it is not empty. Nothing is drawn when the lists have
// no room.
void func_80094D88_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t context = arg(ctx, 0);
    if (load_u8(rdram, letterbox_on) == 0) return;
    const auto percent = [&](std::uint32_t word) {
        return std::clamp(static_cast<std::int32_t>(load_u32(rdram, word)), 0, 100);
    };
    const std::int32_t top = percent(letterbox_height), bottom = std::max(percent(visible_height), top);
    const std::int32_t bands[2][2] = {{0, top}, {bottom, 100}};
    constexpr float black = 255.0f; // the colour word 0x000000FF: black, opaque
    StackFrame frame(rdram, ctx, 0x30);
    const std::uint32_t first = frame.at(0x18), second = frame.at(0x20);
    for (const auto& band : bands) {
        if (band[0] >= band[1]) continue;
        if (call_game(rdram, ctx, func_8008EEA4, load_u32(rdram, main_pointer), load_u32(rdram, secondary_pointer),
                      load_u32(rdram, matrix_pointer), load_u32(rdram, vertex_pointer)) == 0)
            return;
        quarn::store_f32(rdram, first, 0.0f);
        quarn::store_f32(rdram, first + 4, static_cast<float>(band[0]));
        quarn::store_f32(rdram, second, 100.0f);
        quarn::store_f32(rdram, second + 4, static_cast<float>(band[1]));
        call_game(rdram, ctx, func_80094834, first, second, std::bit_cast<std::uint32_t>(black), context);
    }
}
