// Table-called functions that compute plain numbers: the clamped gauge, game-state queries, the
// conditional expression and integer conversion with random numbers. Each takes (actor node,
// first operand node, result value) and returns the node after the last operand it evaluated.

#include "function_calls.h"

#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_f64;
using quarn::load_s8;
using quarn::load_u32;
using quarn::load_u8;
using quarn::store_f32;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t counter_correction = 0x800CB480u;

// One operand into `v`, read as a float; `*next` gets the node after it.
float float_operand(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t n, std::uint32_t v,
                    std::uint32_t* next) {
    *next = evaluate(rdram, ctx, actor, n, v);
    return as_float(rdram, v);
}

} // namespace

// 63: the gauge; 64: its limit; 65: the gauge less one operand, kept between 0 and the limit.
void func_8004E0BC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1), v = arg(ctx, 2);
    switch (function_number(rdram, first)) {
    case 63: store_float(rdram, v, load_f32(rdram, gauge)); return set_result(ctx, first);
    case 64: store_float(rdram, v, load_f32(rdram, gauge_limit)); return set_result(ctx, first);
    case 65: {
        std::uint32_t next = 0;
        const float amount = float_operand(rdram, ctx, actor, first, v, &next);
        const float limit = load_f32(rdram, gauge_limit);
        float g = load_f32(rdram, gauge) - amount;
        if (g > limit)
            g = limit;
        else if (g < 0.0f)
            g = 0.0f;
        store_f32(rdram, gauge, g);
        store_float(rdram, v, g);
        return set_result(ctx, next);
    }
    default: return set_result(ctx, first);
    }
}

// The frame counter as a float; a word that reads negative is corrected by the game's double.
void func_80050070_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t counter = static_cast<std::int32_t>(load_u32(rdram, frame_time_word));
    double d = static_cast<double>(counter);
    if (counter < 0) d += load_f64(rdram, counter_correction);
    store_float(rdram, arg(ctx, 2), static_cast<float>(d));
    set_result(ctx, arg(ctx, 1));
}

void func_800524D8_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_int(rdram, arg(ctx, 2), load_u8(rdram, language));
    set_result(ctx, arg(ctx, 1));
}

// 147: the first level word's reading; 148: the second's, scaled by 1.27.
void func_800524F4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t first = arg(ctx, 1), v = arg(ctx, 2);
    switch (function_number(rdram, first)) {
    case 147:
        store_int(rdram, v,
                  static_cast<std::int32_t>(call_game(rdram, ctx, func_800AE360, load_u32(rdram, music_player))));
        break;
    case 148: {
        const auto level =
            static_cast<std::int32_t>(call_game(rdram, ctx, func_800AE360, load_u32(rdram, effects_player)));
        const float scaled = static_cast<float>(level) * std::bit_cast<float>(0x3FA28F5Cu);
        store_int(rdram, v, quarniled::to_s32(scaled, quarniled::FloatRounding::toward_zero));
        break;
    }
    default: unserved(rdram, ctx); break;
    }
    set_result(ctx, first);
}

// 1 on a console with at most 4 MiB, else 2.
void func_800525FC_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_int(rdram, arg(ctx, 2), load_u32(rdram, memory_size) <= 0x400000u ? 1 : 2);
    set_result(ctx, arg(ctx, 1));
}

void func_8005262C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int8_t count = load_s8(rdram, requested_size);
    store_int(rdram, arg(ctx, 2), count != 0 ? count - 1 : (load_u32(rdram, frame_width) != 300 ? 1 : 0));
    set_result(ctx, arg(ctx, 1));
}

void func_80052670_body(std::uint8_t* rdram, CpuContext* ctx) {
    store_int(rdram, arg(ctx, 2), 1);
    set_result(ctx, arg(ctx, 1));
}

// The conditional expression: 31-35 compare two numbers (<, >, ==, <=, >=), 36 tests a truth
// value; the branch taken is evaluated as a float, the other is skipped unevaluated.
void func_80052F84_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1), v = arg(ctx, 2);
    const std::int32_t n = function_number(rdram, first);
    std::uint32_t x = 0;
    bool condition = false;
    if (n == 36) {
        x = evaluate(rdram, ctx, actor, first, v);
        condition = as_byte(rdram, v) != 0;
    } else {
        std::uint32_t second = 0;
        const float a = float_operand(rdram, ctx, actor, first, v, &second);
        const float b = float_operand(rdram, ctx, actor, second, v, &x);
        switch (n) {
        case 31: condition = a < b; break;
        case 32: condition = a > b; break;
        case 33: condition = a == b; break;
        case 34: condition = a <= b; break;
        case 35: condition = a >= b; break;
        default: break;
        }
    }
    std::uint32_t next = 0;
    float result = 0.0f;
    if (condition) {
        const std::uint32_t y = evaluate(rdram, ctx, actor, x, v);
        result = as_float(rdram, v);
        next = call_game(rdram, ctx, func_800451E4, y);
    } else {
        const std::uint32_t y = call_game(rdram, ctx, func_800451E4, x);
        result = float_operand(rdram, ctx, actor, y, v, &next);
    }
    store_float(rdram, v, result);
    set_result(ctx, next);
}

// 16: a random integer of stream 0 between two operands inclusive; any other: one operand as an
// integer.
void func_80053134_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t actor = arg(ctx, 0), first = arg(ctx, 1), v = arg(ctx, 2);
    std::uint32_t next = evaluate(rdram, ctx, actor, first, v);
    const std::int32_t a = as_int(rdram, v);
    if (function_number(rdram, first) != 16) {
        store_int(rdram, v, a);
        return set_result(ctx, next);
    }
    next = evaluate(rdram, ctx, actor, next, v);
    const std::int32_t hi = as_int(rdram, v);
    const auto r = static_cast<std::int32_t>(
        call_game(rdram, ctx, func_800A589C, 0, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(hi)));
    store_int(rdram, v, r);
    set_result(ctx, next);
}
