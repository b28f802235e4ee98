#pragma once
// The console's floating-point conversions, shared by all translated game code.
//
// A plain C++ cast of a float outside the range of the target integer is undefined behaviour, and
// x86 returns 0x80000000 for every such value. The console's FPU instead converts with the
// rounding the instruction names, and an out-of-range value saturates to the nearest
// representable integer; a NaN gives 0x7FFFFFFF, the FPU's default result for an invalid
// conversion. Every float-to-integer conversion in game code goes through these helpers.

#include <cmath>
#include <cstdint>
#include <limits>

namespace quarniled {

enum class FloatRounding {
    nearest_even, // cvt.w.s under the default rounding mode, and round.w.s
    toward_zero,  // trunc.w.s, and what C's (int) cast of a float compiles to
    toward_plus,  // ceil.w.s
    toward_minus, // floor.w.s
};

namespace fpu_detail {
inline double round_as(double v, FloatRounding rounding) {
    switch (rounding) {
    case FloatRounding::nearest_even: {
        // Ties to even, independent of the host's current rounding mode.
        double f = std::floor(v);
        double diff = v - f;
        if (diff > 0.5) return f + 1.0;
        if (diff < 0.5) return f;
        return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
    }
    case FloatRounding::toward_zero: return std::trunc(v);
    case FloatRounding::toward_plus: return std::ceil(v);
    case FloatRounding::toward_minus: return std::floor(v);
    }
    return v;
}
} // namespace fpu_detail

// Single or double to a signed 32-bit word.
inline std::int32_t to_s32(double value, FloatRounding rounding = FloatRounding::nearest_even) {
    // Truncation inside the range is the host's own conversion.
    if (rounding == FloatRounding::toward_zero && value > -2147483649.0 && value < 2147483648.0)
        return static_cast<std::int32_t>(value);
    if (std::isnan(value)) return std::numeric_limits<std::int32_t>::max();
    double r = fpu_detail::round_as(value, rounding);
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// The saturation the game writes out by hand around trunc.w.s: only a value strictly inside
// (-2^31, 2^31) is converted; beyond that the result is 0x7FFFFFFF above zero and -0x7FFFFFFF
// otherwise, a NaN included (it does not compare as above zero). -0x80000000 never comes out.
inline std::int32_t to_s32_symmetric(double value, FloatRounding rounding = FloatRounding::toward_zero) {
    if (value < 2147483648.0 && value > -2147483648.0) return to_s32(value, rounding);
    return value > 0.0 ? std::numeric_limits<std::int32_t>::max() : -std::numeric_limits<std::int32_t>::max();
}

// Single or double to a signed 64-bit doubleword (cvt.l / trunc.l and friends).
inline std::int64_t to_s64(double value, FloatRounding rounding = FloatRounding::nearest_even) {
    if (rounding == FloatRounding::toward_zero && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return static_cast<std::int64_t>(value);
    if (std::isnan(value)) return std::numeric_limits<std::int64_t>::max();
    double r = fpu_detail::round_as(value, rounding);
    // 2^63 is the first double past the range; every double below it converts exactly.
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

} // namespace quarniled
