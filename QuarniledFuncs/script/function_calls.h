#pragma once
// What every table-called script function shares: its number (the parameter word of the calling
// node, 8 bytes before the first operand), operand evaluation, the target actor, the number
// conventions for reading operands, and the result it writes.

#include "interpreter.h"

#include "../utilities/geometry.h"
#include "quarniled/fpu.h"

#include <bit>
#include <cstdint>

namespace quarniled::script::calls {

// Value type codes the functions write.
namespace type {
inline constexpr std::uint32_t record_byte = 3, integer = 6, clock = 7, real = 8, text = 9, list_key = 10, actor = 11,
                               vector = 21, identifiers = 26, colour = 39;
} // namespace type

inline constexpr float degrees_to_radians = 0.017453292f, radians_to_degrees = 57.29578f;

// Script errors of the functions.
inline constexpr std::uint32_t unserved_number = 39, property_access_failed = 34;

inline std::int32_t function_number(const std::uint8_t* rdram, std::uint32_t first_operand) {
    return static_cast<std::int32_t>(quarn::load_u32(rdram, first_operand - node::size));
}

// Evaluates the operand at `n` for `actor` into value `v`; returns the node after it.
inline std::uint32_t evaluate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t actor, std::uint32_t n,
                              std::uint32_t v) {
    return call_game(rdram, ctx, func_80045440, actor, n, v);
}

inline bool is_float(const std::uint8_t* rdram, std::uint32_t v) {
    return quarn::load_u32(rdram, v + value::type) == type::real;
}

// An operand read as a float: float bits for type 8, otherwise a signed integer made float.
inline float as_float(const std::uint8_t* rdram, std::uint32_t v) {
    const std::uint32_t w = quarn::load_u32(rdram, v + value::word);
    return is_float(rdram, v) ? std::bit_cast<float>(w) : static_cast<float>(static_cast<std::int32_t>(w));
}

// An operand read as an integer: a float truncated toward zero, otherwise the word unchanged.
inline std::int32_t as_int(const std::uint8_t* rdram, std::uint32_t v) {
    const std::uint32_t w = quarn::load_u32(rdram, v + value::word);
    return is_float(rdram, v) ? to_s32(std::bit_cast<float>(w), FloatRounding::toward_zero)
                              : static_cast<std::int32_t>(w);
}

inline std::uint8_t as_byte(const std::uint8_t* rdram, std::uint32_t v) {
    return static_cast<std::uint8_t>(quarn::load_u32(rdram, v + value::word));
}
inline std::uint16_t as_halfword(const std::uint8_t* rdram, std::uint32_t v) {
    return static_cast<std::uint16_t>(quarn::load_u32(rdram, v + value::word));
}

inline void store_result(std::uint8_t* rdram, std::uint32_t v, std::uint32_t word, std::uint32_t code) {
    quarn::store_u32(rdram, v + value::word, word);
    quarn::store_u32(rdram, v + value::type, code);
}
inline void store_int(std::uint8_t* rdram, std::uint32_t v, std::int32_t i) {
    store_result(rdram, v, static_cast<std::uint32_t>(i), type::integer);
}
inline void store_float(std::uint8_t* rdram, std::uint32_t v, float f) {
    store_result(rdram, v, std::bit_cast<std::uint32_t>(f), type::real);
}

// The actor a function marked as taking a target acts on: a pending override when the function's
// value-table entry consumes it, else the current actor.
inline std::uint32_t target_of(std::uint8_t* rdram, CpuContext* ctx, std::int32_t n, std::uint32_t actor) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t word = frame.at(0x18);
    quarn::store_u32(rdram, word, actor);
    const std::uint32_t consume = call_game(rdram, ctx, func_8004C930, static_cast<std::uint32_t>(n));
    call_game(rdram, ctx, func_80056320, consume & 0xFF, actor, word);
    return quarn::load_u32(rdram, word);
}

// The operands of a function, in order, each evaluated with the current actor: into the result
// value (the result then holds the last one), or into a local value that leaves the result as it
// was. `next` is the node after the last operand evaluated.
struct Operands {
    std::uint8_t* rdram;
    CpuContext* ctx;
    std::uint32_t actor, next, v;

    // The arguments of a table-called function: actor, first operand, result.
    static Operands of(std::uint8_t* rdram, CpuContext* ctx) {
        return {rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)};
    }

    // Into the result: as it is, its first word, as a float, an integer, a vector, or its text.
    void evaluate_next() { next = evaluate(rdram, ctx, actor, next, v); }
    float real() { return evaluate_next(), as_float(rdram, v); }
    geometry::Vec3 vector() { return evaluate_next(), geometry::load_vec3(rdram, v); }
    std::uint32_t type() const { return quarn::load_u32(rdram, v + value::type); }
    // Passes over the next operand unevaluated.
    void skip() { next = call_game(rdram, ctx, func_800451E4, next); }
    std::uint32_t word() {
        next = evaluate(rdram, ctx, actor, next, v);
        return quarn::load_u32(rdram, v + value::word);
    }
    std::int32_t integer() {
        next = evaluate(rdram, ctx, actor, next, v);
        return as_int(rdram, v);
    }
    std::uint32_t text() {
        next = evaluate(rdram, ctx, actor, next, v);
        return call_game(rdram, ctx, func_800470A0, v);
    }

    // Into a local value.
    struct Local {
        std::uint32_t word, type;
    };
    Local local() {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t l = frame.at(0x18);
        next = evaluate(rdram, ctx, actor, next, l);
        return {quarn::load_u32(rdram, l + value::word), quarn::load_u32(rdram, l + value::type)};
    }
    std::uint32_t local_word() { return local().word; }
    float local_real() {
        const Local l = local();
        return l.type == type::real ? std::bit_cast<float>(l.word)
                                    : static_cast<float>(static_cast<std::int32_t>(l.word));
    }
    std::int32_t local_integer() {
        const Local l = local();
        return l.type == type::real ? to_s32(std::bit_cast<float>(l.word), FloatRounding::toward_zero)
                                    : static_cast<std::int32_t>(l.word);
    }
    // An actor operand: its SceneNode, 0 for none.
    std::uint32_t actor_node() {
        StackFrame frame(rdram, ctx, 0x20);
        const std::uint32_t out = frame.at(0x18);
        quarn::store_u32(rdram, out, 0);
        next = call_game(rdram, ctx, func_80055650, actor, next, out);
        return quarn::load_u32(rdram, out);
    }
    // A colour operand as four floats 0..1 at `out`.
    void colour(std::uint32_t out) {
        StackFrame frame(rdram, ctx, 0x28);
        const std::uint32_t l = frame.at(0x18);
        next = evaluate(rdram, ctx, actor, next, l);
        call_game(rdram, ctx, func_80047814, l, out);
    }
};

// A number the function does not serve: script error 39, which stops the game.
inline void unserved(std::uint8_t* rdram, CpuContext* ctx) { call_game(rdram, ctx, func_80045920, unserved_number, 0); }

// The console's integer division: a zero divisor gives 0 (what the game's code leaves in lo after
// its guarded divide), and INT_MIN / -1 gives INT_MIN with remainder 0 instead of a host trap.
inline std::int32_t divide(std::int32_t a, std::int32_t b) {
    if (b == 0) return 0;
    if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
    return a / b;
}
inline std::int32_t remainder(std::int32_t a, std::int32_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// A float divisor this small counts as zero.
inline bool tiny_divisor(float d) { return (std::bit_cast<std::uint32_t>(d) & 0x7FFFFFFFu) <= 0x00800005u; }

enum class Operation { add, subtract, multiply, divide };

// Combines value b into value a: an integer of the two becomes a float when the other is one
// (func_80047754), then a float (type 8) or integer (type 6) result; a zero or tiny divisor gives
// integer 0.
inline void combine(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t a, std::uint32_t b, Operation op) {
    const bool real = call_game(rdram, ctx, func_80047754, a, b) != 0;
    const std::uint32_t aw = quarn::load_u32(rdram, a + value::word), bw = quarn::load_u32(rdram, b + value::word);
    const float af = std::bit_cast<float>(aw), bf = std::bit_cast<float>(bw);
    switch (op) {
    case Operation::add: return real ? store_float(rdram, a, af + bf) : store_result(rdram, a, aw + bw, type::integer);
    case Operation::subtract:
        return real ? store_float(rdram, a, af - bf) : store_result(rdram, a, aw - bw, type::integer);
    case Operation::multiply:
        return real ? store_float(rdram, a, af * bf) : store_result(rdram, a, aw * bw, type::integer);
    case Operation::divide:
        if (real ? tiny_divisor(bf) : bw == 0) return store_int(rdram, a, 0);
        if (real) return store_float(rdram, a, af / bf);
        return store_int(rdram, a, divide(static_cast<std::int32_t>(aw), static_cast<std::int32_t>(bw)));
    }
}

// One call of a table-called function: its three arguments and its number; operand() evaluates
// the next operand into the value.
struct Call {
    std::uint8_t* rdram;
    CpuContext* ctx;
    std::uint32_t actor, next, v;
    std::int32_t n;
    void operand() { next = evaluate(rdram, ctx, actor, next, v); }
};
inline Call begin_call(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t next = arg(ctx, 1);
    return {rdram, ctx, arg(ctx, 0), next, arg(ctx, 2), function_number(rdram, next)};
}
// A number the function does not serve: script error 39, then the node reached so far.
inline void refuse(const Call& c) {
    unserved(c.rdram, c.ctx);
    set_result(c.ctx, c.next);
}

} // namespace quarniled::script::calls
