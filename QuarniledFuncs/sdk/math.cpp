// Math routines of the console's SDK (single-precision sine, cosine, arc tangent and square
// root, double-precision power) and its 64-bit division helper.

#include "game_functions.h"

#include "quarn/cpu_context.h"

#include <cmath>
#include <cstdint>

// sqrtf: f12 = x, f0 = the correctly rounded square root (NaN for a negative x), as the FPU's
// sqrt.s gives it.
void func_800035B0_body(std::uint8_t*, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, std::sqrt(quarn::fpr_f32(ctx, 12)));
}

// sinf: f12 = angle in radians, f0 = sine.
void func_80003A90_body(std::uint8_t*, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, std::sin(quarn::fpr_f32(ctx, 12)));
}

// cosf: f12 = angle in radians, f0 = cosine.
void func_800035C0_body(std::uint8_t*, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, std::cos(quarn::fpr_f32(ctx, 12)));
}

// atanf: f12 = x, f0 = the arc tangent of x in radians, in (-pi/2, pi/2). Single precision in
// and out, as the sine and cosine beside it: the game's callers hand it a float quotient in f12
// and read a float from f0.
void func_80015BB8_body(std::uint8_t*, CpuContext* ctx) {
    quarn::set_fpr_f32(ctx, 0, std::atan(quarn::fpr_f32(ctx, 12)));
}

// pow: f12 = x, f14 = y, f0 = x raised to y, all three doubles; the C library's cases (x^0 = 1,
// a negative x with a y that is not whole gives NaN).
void func_800162F0_body(std::uint8_t*, CpuContext* ctx) { ctx->fpr[0].d = std::pow(ctx->fpr[12].d, ctx->fpr[14].d); }

// Unsigned 64-bit division: dividend a0 (high) : a1 (low), divisor a2 (high) : a3 (low); quotient
// in v0 (high) : v1 (low). A zero divisor gives a quotient of all ones, as the console's divider
// leaves it, instead of faulting the host.
void func_800172D0_body(std::uint8_t*, CpuContext* ctx) {
    using quarn::gpr_u32;
    const std::uint64_t dividend = (std::uint64_t{gpr_u32(ctx, reg::a0)} << 32) | gpr_u32(ctx, reg::a1);
    const std::uint64_t divisor = (std::uint64_t{gpr_u32(ctx, reg::a2)} << 32) | gpr_u32(ctx, reg::a3);
    const std::uint64_t quotient = divisor == 0 ? ~std::uint64_t{0} : dividend / divisor;
    quarn::set_gpr_u32(ctx, reg::v0, static_cast<std::uint32_t>(quotient >> 32));
    quarn::set_gpr_u32(ctx, reg::v1, static_cast<std::uint32_t>(quotient));
}
