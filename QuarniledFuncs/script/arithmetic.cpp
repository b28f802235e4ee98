// Table-called arithmetic: integer and float operations, the common math functions, vector
// arithmetic and geometry, and blends that make up for the frame time. Operands are evaluated in
// order, each from the node the previous one returned; each function returns the node after its
// last operand.

#include "function_calls.h"

#include "../utilities/geometry.h"

#include <cmath>

#include "quarniled/globals.h"

using namespace quarniled::script;
using namespace quarniled::script::calls;
using quarn::load_f32;
using quarn::load_u32;
using quarn::store_u32;
using quarniled::geometry::load_vec3;
using quarniled::geometry::store_vec3;
using quarniled::geometry::Vec3;
using namespace quarniled::globals;

namespace {

bool zero_bits(std::uint32_t w) { return (w & 0x7FFFFFFFu) == 0; }

void store_vector(std::uint8_t* rdram, std::uint32_t v, const Vec3& r, std::uint32_t code) {
    store_vec3(rdram, v, r);
    store_u32(rdram, v + value::type, code);
}

// t raised to the number of nominal frames the last frame took (1 to 5; 6 for any other count).
float per_frame(const std::uint8_t* rdram, float t) {
    const float frames =
        static_cast<float>(load_u32(rdram, frame_time_word)) / (load_f32(rdram, frame_period) * 1000.0f) + 0.5f;
    const std::int32_t n = quarniled::to_s32(frames, quarniled::FloatRounding::toward_zero);
    const int p = n >= 1 && n <= 5 ? n : 6;
    float r = t;
    for (int i = 1; i < p; ++i) r *= t;
    return r;
}

// x brought into [lo, hi) by whole ranges. A range that is not positive, an x that is not finite
// or one too large for a range to change it comes back unchanged instead of looping for ever.
float wrap(float x, float lo, float hi) {
    const float range = hi - lo;
    if (!(range > 0.0f) || !std::isfinite(x) || !std::isfinite(range)) return x;
    while (x >= hi) {
        const float y = x - range;
        if (y == x) return x;
        x = y;
    }
    while (x < lo) {
        const float y = x + range;
        if (y == x) return x;
        x = y;
    }
    return x;
}

} // namespace

// |x| as a float.
void func_8005321C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const float x = o.real();
    store_float(rdram, o.v, std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu));
    set_result(ctx, o.next);
}

// The math functions of one number x (and for some a second operand or a range).
void func_80053294_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const std::int32_t n = function_number(rdram, o.next);
    float x = o.real();
    switch (n) {
    case 18: x = std::sin(x * degrees_to_radians); break;
    case 19: x = std::cos(x * degrees_to_radians); break;
    case 20: x = x * x; break;
    case 21: x = std::sqrt(x); break;
    case 22: {
        const float y = o.real();
        call_game(rdram, ctx, func_800A591C, 0, std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y));
        x = quarn::fpr_f32(ctx, 0);
        break;
    }
    case 23: {
        const float y = o.real();
        if (y <= x) x = y;
        break;
    }
    case 24: {
        const float y = o.real();
        if (!(y < x)) x = y;
        break;
    }
    case 25: x = x * degrees_to_radians; break;
    case 26: x = x * radians_to_degrees; break;
    case 28: {
        const float lo = o.real();
        if (lo > x) {
            x = lo;
            o.skip();
            break;
        }
        const float hi = o.real();
        if (x > hi) x = hi;
        break;
    }
    case 29: x = x < 0.0f ? -1.0f : (x > 0.0f ? 1.0f : 0.0f); break;
    case 30: {
        const float lo = o.real();
        const float hi = o.real();
        x = wrap(x, lo, hi);
        break;
    }
    default: break;
    }
    store_float(rdram, o.v, x);
    set_result(ctx, o.next);
}

// Two-operand arithmetic: 0 add, 1 subtract, 2 multiply, 3 divide, 4 negate (0 - b).
void func_80055140_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const std::int32_t k = function_number(rdram, o.next);
    if (k == 4)
        store_int(rdram, o.v, 0);
    else
        o.evaluate_next();
    if ((k == 2 || k == 3) && zero_bits(load_u32(rdram, o.v + value::word)) &&
        (is_float(rdram, o.v) || load_u32(rdram, o.v + value::word) == 0)) {
        o.skip();
        return set_result(ctx, o.next);
    }
    StackFrame frame(rdram, ctx, 0x28);
    const std::uint32_t b = frame.at(0x18);
    o.next = evaluate(rdram, ctx, o.actor, o.next, b);
    constexpr Operation operations[] = {Operation::add, Operation::subtract, Operation::multiply, Operation::divide,
                                        Operation::subtract};
    if (k >= 0 && k <= 4)
        combine(rdram, ctx, o.v, b, operations[k]);
    else
        store_int(rdram, o.v, 0);
    set_result(ctx, o.next);
}

// Vector arithmetic: 16 A + B, 17 A - B, 18 A x s, 19 A / s, 20 -A.
void func_80055400_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const std::int32_t k = function_number(rdram, o.next);
    const Vec3 a = o.vector();
    Vec3 r{0.0f, 0.0f, 0.0f};
    if (k == 16 || k == 17) {
        const Vec3 b = o.vector();
        r = k == 16 ? a + b : a - b;
    } else if (k == 20) {
        r = -a;
    } else {
        const float s = o.real();
        if (k == 18)
            r = s * a;
        else if (k == 19 && !tiny_divisor(s))
            r = (1.0f / s) * a;
    }
    store_vector(rdram, o.v, r, type::vector);
    set_result(ctx, o.next);
}

// Vector geometry on A: 107 projection on B, 108 and 109 blends towards B, 110 scale, 111 length,
// 112 rotation about an axis.
void func_800538C8_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const std::int32_t k = function_number(rdram, o.next);
    const Vec3 a = o.vector();
    const std::uint32_t a_type = o.type();
    switch (k) {
    case 107: {
        Vec3 b = o.vector();
        if (zero_bits(std::bit_cast<std::uint32_t>(b.x)) && zero_bits(std::bit_cast<std::uint32_t>(b.y)) &&
            zero_bits(std::bit_cast<std::uint32_t>(b.z)))
            return store_vector(rdram, o.v, a, o.type()), set_result(ctx, o.next);
        const float length = std::sqrt(dot(b, b));
        if (length != 0.0f) b = (1.0f / length) * b;
        store_vector(rdram, o.v, dot(a, b) * b, o.type());
        break;
    }
    case 108:
    case 109: {
        float t = o.real();
        const Vec3 b = o.vector();
        if (k == 109 && t != 0.0f) t = per_frame(rdram, t);
        store_vector(rdram, o.v, b + t * (a - b), o.type());
        break;
    }
    case 110: {
        const float s = o.real();
        store_vector(rdram, o.v, s * a, type::vector);
        break;
    }
    case 111: store_float(rdram, o.v, std::sqrt(dot(a, a))); break;
    case 112: {
        const float angle = o.real();
        if (angle == 0.0f) {
            o.skip();
            store_vector(rdram, o.v, a, type::vector);
            break;
        }
        const Vec3 axis = o.vector();
        const float h = -angle * degrees_to_radians * 0.5f, s = std::sin(h);
        StackFrame frame(rdram, ctx, 0x50);
        const std::uint32_t m = frame.at(0x18);
        frame.set_stack_arg(4, std::bit_cast<std::uint32_t>(std::cos(h)));
        call_game(rdram, ctx, func_80087E44, m, std::bit_cast<std::uint32_t>(axis.x * s),
                  std::bit_cast<std::uint32_t>(axis.y * s), std::bit_cast<std::uint32_t>(axis.z * s));
        const Vec3 r0 = load_vec3(rdram, m), r1 = load_vec3(rdram, m + 12), r2 = load_vec3(rdram, m + 24);
        store_vector(rdram, o.v, a.x * r0 + a.y * r1 + a.z * r2, o.type());
        break;
    }
    default: store_vector(rdram, o.v, a, a_type); break;
    }
    set_result(ctx, o.next);
}

// (a - b) x t^frames + b.
void func_80053F34_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const float a = o.real(), t = o.real(), b = o.real();
    store_float(rdram, o.v, (a - b) * per_frame(rdram, t) + b);
    set_result(ctx, o.next);
}

// 13, 14, 15: the x, y or z of a vector operand; anything else is left as evaluated.
void func_8005589C_body(std::uint8_t* rdram, CpuContext* ctx) {
    Operands o = Operands::of(rdram, ctx);
    const std::int32_t k = function_number(rdram, o.next);
    o.evaluate_next();
    if (o.type() == type::vector && k >= 13 && k <= 15)
        store_float(rdram, o.v, load_f32(rdram, o.v + 4 * static_cast<std::uint32_t>(k - 13)));
    set_result(ctx, o.next);
}
