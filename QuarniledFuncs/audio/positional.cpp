// Positional sound mixing: a sound source with a position, a velocity and the listeners that
// hear it becomes a pitch ratio (Doppler shift), a volume, a pan and an effect send. Distance
// gives the volume through an attenuation curve, the side axis the pan, the front axis how much
// goes to the effect bus (sounds behind the listener); several listeners are averaged. All of it
// is integer or 16.16 arithmetic through the game's fixed-point routines.

#include "audio.h"

#include <algorithm>
#include <cstdlib>

#include "quarniled/globals.h"

using namespace quarniled::audio;
using namespace quarniled::globals;

namespace {

constexpr std::uint32_t speed_factor = 0x800CA300u, near_distance = 0x800CA304u, far_distance = 0x800CA308u,
                        switch_distance = 0x800CA30Cu, switch_level = 0x800CA310u;
constexpr std::uint32_t no_listener_mix = 0x800CA1A0u;
constexpr std::uint32_t listener_head = 0x800E0D44u;
// SpatialListener.
constexpr std::uint32_t l_position = 0x00, l_velocity = 0x0C, l_front = 0x18, l_side = 0x24, l_inactive = 0x30,
                        l_next = 0x38;
// SpatialSource.
constexpr std::uint32_t s_pitch = 0x00, s_volume = 0x04, s_pan = 0x05, s_effect = 0x06, s_passed = 0x07,
                        s_position = 0x08, s_velocity = 0x14, s_flags = 0x20, s_links = 0x24, s_link = 0x28;
constexpr std::uint32_t not_positional = 0x01, source_volume = 0x04, own_pair = 0x10;
constexpr std::int32_t unit = 0x10000, full = 127;

std::int32_t s32(const std::uint8_t* rdram, std::uint32_t a) { return static_cast<std::int32_t>(word(rdram, a)); }
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t mul(std::uint8_t* rdram, CpuContext* ctx, std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_800B5960, u(a), u(b)));
}
std::int32_t quick_mul(std::uint8_t* rdram, CpuContext* ctx, std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_800B5A90, u(a), u(b)));
}
std::int32_t divide(std::uint8_t* rdram, CpuContext* ctx, std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_800B5AA8, u(a), u(b)));
}
// Wrapping 32-bit arithmetic, as the game's integer code does it.
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(u(a) - u(b)); }
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) { return static_cast<std::int32_t>(u(a) * u(b)); }
std::int32_t magnitude(std::int32_t v) { return v < 0 ? wrap_sub(0, v) : v; }

std::int32_t estimate_pair(std::int32_t a, std::int32_t b) {
    const std::int32_t x = magnitude(a), y = magnitude(b);
    return static_cast<std::int32_t>(u(std::max(x, y)) + u(std::min(x, y) >> 1));
}

// (a - b) of two 3-vectors into `out`, each component shifted right by `shift`.
void difference(std::uint8_t* rdram, std::uint32_t out, std::uint32_t a, std::uint32_t b, int shift = 0) {
    for (std::uint32_t i = 0; i < 3; ++i)
        set(rdram, out + 4 * i, u(wrap_sub(s32(rdram, a + 4 * i), s32(rdram, b + 4 * i)) >> shift));
}

std::int32_t estimate(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t v) {
    return static_cast<std::int32_t>(call_game(rdram, ctx, func_800B77B4, v));
}

// The pan (side axis) or behind amount (front axis) of a direction: 0..127.
std::int32_t side_of(std::uint8_t* rdram, CpuContext* ctx, std::uint32_t source, std::uint32_t listener,
                     std::uint32_t axis, bool mirrored) {
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t dir = frame.at(0x10);
    difference(rdram, dir, source, listener);
    const std::int32_t d = estimate(rdram, ctx, dir);
    const auto p = static_cast<std::int32_t>(call_game(rdram, ctx, func_800B7874, dir, axis));
    const std::int32_t q = d / 128;
    const std::int32_t centre = mirrored ? 63 : 64;
    if (q == 0) return centre;
    if (p <= wrap_sub(0, d)) return mirrored ? full : 0;
    if (p >= d) return mirrored ? 0 : full;
    const std::int32_t offset = (p / 256) * full / q;
    return std::clamp(mirrored ? centre - offset : centre + offset, 0, full);
}

bool hears(const std::uint8_t* rdram, std::uint32_t source, std::uint32_t listener) {
    if (word(rdram, listener + l_inactive) != 0) return false;
    const std::uint32_t n = word(rdram, source + s_links);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t link = source + s_link + 8 * i;
        if (word(rdram, link) == listener) return word(rdram, link + 4) != 0;
    }
    return false;
}

} // namespace

// max(|a|, |b|) + min(|a|, |b|) / 2.
void func_800B7780_body(std::uint8_t*, CpuContext* ctx) {
    set_result(ctx, u(estimate_pair(static_cast<std::int32_t>(arg(ctx, 0)), static_cast<std::int32_t>(arg(ctx, 1)))));
}
// The distance estimate of the 3-vector at a0.
void func_800B77B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t v = arg(ctx, 0);
    const auto t = static_cast<std::int32_t>(call_game(rdram, ctx, func_800B7780, word(rdram, v), word(rdram, v + 4)));
    set_result(ctx, call_game(rdram, ctx, func_800B7780, u(t), word(rdram, v + 8)));
}
// The 16.16 dot products of two 3-vectors: exact and quick.
void func_800B780C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    std::int32_t sum = 0;
    for (std::uint32_t i = 0; i < 3; ++i)
        sum = static_cast<std::int32_t>(u(sum) + u(mul(rdram, ctx, s32(rdram, a + 4 * i), s32(rdram, b + 4 * i))));
    set_result(ctx, u(sum));
}
void func_800B7874_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t a = arg(ctx, 0), b = arg(ctx, 1);
    std::int32_t sum = 0;
    for (std::uint32_t i = 0; i < 3; ++i)
        sum =
            static_cast<std::int32_t>(u(sum) + u(quick_mul(rdram, ctx, s32(rdram, a + 4 * i), s32(rdram, b + 4 * i))));
    set_result(ctx, u(sum));
}

// The default attenuation of a distance: 0..127.
void func_800B6C6C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto d = static_cast<std::int32_t>(arg(ctx, 0));
    const std::int32_t near = s32(rdram, near_distance), far = s32(rdram, far_distance);
    std::int32_t level = 0;
    if (d < near) {
        level = full;
    } else if (d <= s32(rdram, switch_distance)) {
        if (d <= far) level = mul(rdram, ctx, full, divide(rdram, ctx, wrap_sub(far, d), wrap_sub(far, near)));
    } else if (d <= far) {
        level = quarn::load_u8(rdram, switch_level);
    }
    set_result(ctx, u(level));
}

// The attenuation by a near/far pair (a1, 0 for the default curve): a straight fall from 127 at
// the near distance to 0 at eight times it, held beyond the far distance.
void func_800B6CFC_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto d = static_cast<std::int32_t>(arg(ctx, 0));
    const std::uint32_t pair = arg(ctx, 1);
    if (pair == 0) return set_result(ctx, call_game(rdram, ctx, func_800B6C6C, u(d)));
    const std::int32_t near = s32(rdram, pair);
    if (s32(rdram, pair + 4) < near) set(rdram, pair + 4, 0x7FFFFFFFu);
    const std::int32_t far = s32(rdram, pair + 4);
    if (d < near) return set_result(ctx, u(full));
    const std::int32_t e = wrap_mul(8, near), span = wrap_mul(7, near);
    const std::int32_t at = d > far ? far : d;
    if (e < at) return set_result(ctx, 0);
    set_result(ctx, span == 0 ? 0 : u(wrap_mul(full, wrap_sub(e, at)) / span));
}

// Pan: a0 = source position, a1 = listener position, a3 = side axis.
void func_800B6ED4_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, u(side_of(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 3), false)));
}
// Behind amount: a0 = source position, a1 = listener position, a2 = front axis.
void func_800B6FEC_body(std::uint8_t* rdram, CpuContext* ctx) {
    set_result(ctx, u(side_of(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), true)));
}

// Doppler ratio: a0, a1 = source position and velocity, a2, a3 = listener position and velocity.
void func_800B6DB4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t sp = arg(ctx, 0), sv = arg(ctx, 1), lp = arg(ctx, 2), lv = arg(ctx, 3);
    const std::int32_t factor = s32(rdram, speed_factor);
    if (factor == 0) return set_result(ctx, u(unit));
    StackFrame frame(rdram, ctx, 0x20);
    const std::uint32_t r = frame.at(0x10);
    for (std::uint32_t i = 0; i < 3; ++i)
        set(rdram, r + 4 * i, u(wrap_sub(s32(rdram, sp + 4 * i), s32(rdram, lp + 4 * i)) >> 8));
    const std::int32_t d = estimate(rdram, ctx, r);
    if (d == 0 || d > 0x400000) return set_result(ctx, u(unit));
    const std::int32_t s = mul(rdram, ctx, d, factor);
    const auto toward_source = static_cast<std::int32_t>(call_game(rdram, ctx, func_800B780C, sv, r));
    const auto toward_listener = static_cast<std::int32_t>(call_game(rdram, ctx, func_800B780C, lv, r));
    set_result(ctx, u(divide(rdram, ctx, wrap_sub(s, toward_source), wrap_sub(s, toward_listener))));
}

// Sound speed factor from a 16.16 world scale (0: no Doppler shift).
void func_800B6E98_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t scale = arg(ctx, 0);
    set(rdram, speed_factor, scale == 0 ? 0 : u(divide(rdram, ctx, 300 * unit, static_cast<std::int32_t>(scale))));
}

// The near and switch distances into the two words at a0.
void func_800B6C50_body(std::uint8_t* rdram, CpuContext* ctx) {
    set(rdram, arg(ctx, 0), word(rdram, near_distance));
    set(rdram, arg(ctx, 0) + 4, word(rdram, switch_distance));
}

// Mixing: a0 = SpatialSource, a1 = VoiceMix to fill.
void func_800B78E0_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t src = arg(ctx, 0), m = arg(ctx, 1);
    const std::uint32_t flags = word(rdram, src + s_flags);
    const auto set8 = [&](std::uint32_t at, std::int32_t v) {
        quarn::store_u8(rdram, m + at, static_cast<std::uint8_t>(v));
    };
    if ((flags & not_positional) != 0) {
        set8(4, (flags & source_volume) != 0 ? quarn::load_u8(rdram, src + s_volume) : full);
        set(rdram, m, word(rdram, src + s_pitch));
        set8(5, quarn::load_u8(rdram, src + s_pan));
        set8(6, quarn::load_u8(rdram, src + s_effect));
        set8(7, quarn::load_u8(rdram, src + s_passed));
        return;
    }
    if (word(rdram, listeners_live) == 0 || word(rdram, listener_head) == 0) {
        set(rdram, m, word(rdram, no_listener_mix));
        set(rdram, m + 4, word(rdram, no_listener_mix + 4));
        set(rdram, m, word(rdram, src + s_pitch));
    } else {
        std::int32_t k = 0, g = 0, behind = 0, pan = 64, ratio = unit;
        std::int32_t wet = 0, right = 0, left = 0;
        const std::uint32_t position = src + s_position;
        const std::uint32_t pair = (flags & own_pair) != 0 ? src + s_link + 8 * word(rdram, src + s_links) : 0;
        for (std::uint32_t l = word(rdram, listener_head); l != 0; l = word(rdram, l + l_next)) {
            ++k;
            if (!hears(rdram, src, l)) continue;
            StackFrame frame(rdram, ctx, 0x20);
            const std::uint32_t dir = frame.at(0x10);
            difference(rdram, dir, position, l + l_position);
            const std::int32_t d = estimate(rdram, ctx, dir);
            g = static_cast<std::int32_t>(pair != 0 ? call_game(rdram, ctx, func_800B6CFC, u(d), pair)
                                                    : call_game(rdram, ctx, func_800B6C6C, u(d)));
            pan = static_cast<std::int32_t>(
                call_game(rdram, ctx, func_800B6ED4, position, l + l_position, l + l_front, l + l_side));
            behind =
                static_cast<std::int32_t>(call_game(rdram, ctx, func_800B6FEC, position, l + l_position, l + l_front));
            ratio = static_cast<std::int32_t>(
                call_game(rdram, ctx, func_800B6DB4, position, src + s_velocity, l + l_position, l + l_velocity));
            wet += (behind * g) >> 7;
            right += (((pan * g) >> 7) * (full - behind)) >> 7;
            left += ((((full - pan) * g) >> 7) * (full - behind)) >> 7;
        }
        if (k == 1) {
            set8(4, g);
            set8(5, pan);
            set8(6, behind);
            set(rdram, m, u(ratio));
        } else {
            wet /= k;
            right /= k;
            left /= k;
            set8(4, left + right + wet);
            set8(5, right == 0 ? 0 : right * full / (left + right));
            set8(6, left + right == 0 ? full : wet * full / (left + right));
            set(rdram, m, u(unit));
        }
    }
    set(rdram, m, u(mul(rdram, ctx, s32(rdram, m), s32(rdram, src + s_pitch))));
    if ((flags & source_volume) != 0)
        set8(4, (quarn::load_u8(rdram, m + 4) * quarn::load_u8(rdram, src + s_volume)) >> 7);
    set8(7, quarn::load_u8(rdram, src + s_passed));
}
