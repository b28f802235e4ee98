// The audio code's 16.16 fixed-point arithmetic and the low-word-first 64-bit pairs of the game's
// timers. Every path of the multiply is kept as the game computes it, precision drops included:
// the layered and random cues' numbers come out of them.

#include "audio.h"

#include <cstdlib>

using namespace quarniled::audio;

namespace {

std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t magnitude(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

std::int32_t multiply(std::int32_t x, std::int32_t y) {
    const std::uint32_t mx = magnitude(x), my = magnitude(y);
    if ((mx | my) < 2048 && mx >= 256 && my >= 256)
        return s32(static_cast<std::uint32_t>(x >> 8) * static_cast<std::uint32_t>(y >> 8));
    if (mx < 127) return static_cast<std::int32_t>((std::int64_t{x} * (y >> 8)) >> 8);
    if (my < 127) return static_cast<std::int32_t>((std::int64_t{x >> 8} * y) >> 8);
    const std::uint32_t xh = mx >> 16, xl = mx & 0xFFFF, yh = my >> 16, yl = my & 0xFFFF;
    const std::uint32_t p = (xh * yh) * 65536u + ((xl * yl) >> 16) + xl * yh + xh * yl;
    return (x < 0) != (y < 0) ? s32(0u - p) : s32(p);
}

} // namespace

// Multiply: a0 × a1 / 65536 by the game's four paths.
void func_800B5960_body(std::uint8_t*, CpuContext* ctx) {
    set_result(ctx, static_cast<std::uint32_t>(multiply(s32(arg(ctx, 0)), s32(arg(ctx, 1)))));
}

// Quick multiply: (a0 >> 8) × (a1 >> 8).
void func_800B5A90_body(std::uint8_t*, CpuContext* ctx) {
    set_result(ctx,
               static_cast<std::uint32_t>(s32(arg(ctx, 0)) >> 8) * static_cast<std::uint32_t>(s32(arg(ctx, 1)) >> 8));
}

// Divide: a0 / a1 as 16.16, in single precision, truncated toward zero.
void func_800B5AA8_body(std::uint8_t*, CpuContext* ctx) {
    const float q = static_cast<float>(s32(arg(ctx, 0))) / static_cast<float>(s32(arg(ctx, 1)));
    set_result(ctx, static_cast<std::uint32_t>(static_cast<std::int32_t>(q * 65536.0f)));
}

// Split: a0 = 16.16 value; the integer part × 256 to the word at a1, the fraction to the word at
// a2 (both when not 0); v0 = the fraction as stored, or shifted 8 further left without a2.
void func_800B5AE4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int32_t x = s32(arg(ctx, 0));
    const std::uint32_t whole_at = arg(ctx, 1), fraction_at = arg(ctx, 2);
    if (whole_at != 0) quarn::store_u32(rdram, whole_at, static_cast<std::uint32_t>(x >> 8) & ~0xFFu);
    std::uint32_t t = static_cast<std::uint32_t>(x) << 16;
    if (fraction_at != 0) {
        t = static_cast<std::uint32_t>(s32(t) >> 8);
        quarn::store_u32(rdram, fraction_at, t);
    }
    set_result(ctx, t);
}

// Word pairs (low word first): a0 += a1.
void func_800AAD20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const std::uint32_t low_a = quarn::load_u32(rdram, a), low = low_a + quarn::load_u32(rdram, b);
    const std::uint32_t carry = low < low_a ? 1 : 0;
    quarn::store_u32(rdram, a, low);
    quarn::store_u32(rdram, a + 4, quarn::load_u32(rdram, a + 4) + carry + quarn::load_u32(rdram, b + 4));
}

// a0 -= a1 for a0 >= a1; equal high words leave a high word of 0.
void func_800AAD5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    const std::uint32_t low_a = quarn::load_u32(rdram, a), low_b = quarn::load_u32(rdram, b);
    const std::uint32_t high_a = quarn::load_u32(rdram, a + 4), high_b = quarn::load_u32(rdram, b + 4);
    quarn::store_u32(rdram, a, low_a - low_b);
    if (high_a == high_b) {
        quarn::store_u32(rdram, a + 4, 0);
        return;
    }
    quarn::store_u32(rdram, a + 4, high_a - (low_a < low_b ? 1 : 0) - high_b);
}
