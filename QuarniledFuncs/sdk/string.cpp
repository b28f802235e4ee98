// Byte fill, byte copies, texts and number texts of the console's C library. They work on game
// bytes one at a time through the byte-order rule, so any alignment and any overlap behave as on
// the console.

#include "game_functions.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <cstdint>

// memset: a0 = address, a1 = byte value (low byte), a2 = count; v0 = a0. The address is not
// checked.
void func_80016220_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = quarn::gpr_u32(ctx, reg::a0);
    const auto value = static_cast<std::uint8_t>(quarn::gpr_u32(ctx, reg::a1));
    const std::uint32_t count = quarn::gpr_u32(ctx, reg::a2);
    for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, dest + i, value);
    quarn::set_gpr_u32(ctx, reg::v0, dest);
}

// Forward byte copy: a2 bytes from a1 to a0, lowest address first, so an overlapping destination
// above the source repeats the source's leading bytes; v0 = a0.
void func_8000C08C_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t src = quarn::gpr_u32(ctx, reg::a1);
    const std::uint32_t count = quarn::gpr_u32(ctx, reg::a2);
    for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, dest + i, quarn::load_u8(rdram, src + i));
    quarn::set_gpr_u32(ctx, reg::v0, dest);
}

// memmove: a0 = destination, a1 = source, a2 = count; copies from the highest byte down when the
// source lies below the destination, else from the lowest up, so overlaps keep the source's
// contents; v0 = a0.
void func_800161B4_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t dest = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t src = quarn::gpr_u32(ctx, reg::a1);
    const std::uint32_t count = quarn::gpr_u32(ctx, reg::a2);
    if (src < dest) {
        for (std::uint32_t i = count; i > 0; --i) {
            quarn::store_u8(rdram, dest + i - 1, quarn::load_u8(rdram, src + i - 1));
        }
    } else {
        for (std::uint32_t i = 0; i < count; ++i) quarn::store_u8(rdram, dest + i, quarn::load_u8(rdram, src + i));
    }
    quarn::set_gpr_u32(ctx, reg::v0, dest);
}

namespace {

constexpr std::uint32_t token_position = 0x8001B9D0u; // where strtok continues

std::uint32_t string_length(const std::uint8_t* rdram, std::uint32_t text) {
    std::uint32_t n = 0;
    while (quarn::load_u8(rdram, text + n) != 0) ++n;
    return n;
}

bool contains(const std::uint8_t* rdram, std::uint32_t set, std::uint8_t c) {
    for (std::uint32_t p = set;; ++p) {
        const std::uint8_t d = quarn::load_u8(rdram, p);
        if (d == 0) return false;
        if (d == c) return true;
    }
}

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

bool is_space(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::int32_t decimal_value(const std::uint8_t* rdram, std::uint32_t text) {
    while (is_space(quarn::load_u8(rdram, text))) ++text;
    bool negative = false;
    const std::uint8_t sign = quarn::load_u8(rdram, text);
    if (sign == '-' || sign == '+') {
        negative = sign == '-';
        ++text;
    }
    // Wrapping arithmetic: the console's routine has no overflow check.
    std::uint32_t value = 0;
    for (std::uint8_t c = quarn::load_u8(rdram, text); c >= '0' && c <= '9'; c = quarn::load_u8(rdram, ++text)) {
        value = value * 10 + (c - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

} // namespace

// strlen: a0 = text; v0 = its length without the terminator.
void func_8000C068_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_u32(ctx, reg::v0, string_length(rdram, quarn::gpr_u32(ctx, reg::a0)));
}

// strchr: a0 = text, a1 = byte (low 8 bits); v0 = address of its first occurrence, 0 when the
// terminator comes first. Asking for the terminator itself finds it.
void func_8000C030_body(std::uint8_t* rdram, CpuContext* ctx) {
    const auto wanted = static_cast<std::uint8_t>(quarn::gpr_u32(ctx, reg::a1));
    for (std::uint32_t p = quarn::gpr_u32(ctx, reg::a0);; ++p) {
        const std::uint8_t c = quarn::load_u8(rdram, p);
        if (c == wanted) return quarn::set_gpr_u32(ctx, reg::v0, p);
        if (c == 0) return quarn::set_gpr_u32(ctx, reg::v0, 0);
    }
}

// Case-blind comparison: a0, a1 = texts; v0 = the difference of the first unequal pair after
// upper-casing both, 0 when the texts are equal.
void func_80016CA0_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t a = quarn::gpr_u32(ctx, reg::a0);
    std::uint32_t b = quarn::gpr_u32(ctx, reg::a1);
    for (;; ++a, ++b) {
        const std::uint8_t ca = upper(quarn::load_u8(rdram, a));
        const std::uint8_t cb = upper(quarn::load_u8(rdram, b));
        if (ca != cb || ca == 0) return quarn::set_gpr_s32(ctx, reg::v0, ca - cb);
    }
}

// strtok: a0 = text, or 0 to continue after the previous token; a1 = delimiter set. v0 = the next
// token (its ending delimiter overwritten with 0), or 0 when none is left.
void func_80016D30_body(std::uint8_t* rdram, CpuContext* ctx) {
    std::uint32_t p = quarn::gpr_u32(ctx, reg::a0);
    const std::uint32_t delimiters = quarn::gpr_u32(ctx, reg::a1);
    if (p == 0) p = quarn::load_u32(rdram, token_position);
    if (p == 0) return quarn::set_gpr_u32(ctx, reg::v0, 0);
    while (quarn::load_u8(rdram, p) != 0 && contains(rdram, delimiters, quarn::load_u8(rdram, p))) ++p;
    if (quarn::load_u8(rdram, p) == 0) {
        quarn::store_u32(rdram, token_position, 0);
        return quarn::set_gpr_u32(ctx, reg::v0, 0);
    }
    const std::uint32_t token = p;
    while (quarn::load_u8(rdram, p) != 0 && !contains(rdram, delimiters, quarn::load_u8(rdram, p))) ++p;
    if (quarn::load_u8(rdram, p) != 0) {
        quarn::store_u8(rdram, p, 0);
        quarn::store_u32(rdram, token_position, p + 1);
    } else {
        quarn::store_u32(rdram, token_position, 0);
    }
    quarn::set_gpr_u32(ctx, reg::v0, token);
}

// atoi: a0 = text; white space, one optional sign, then decimal digits up to the first other byte.
void func_80015E5C_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, decimal_value(rdram, quarn::gpr_u32(ctx, reg::a0)));
}

// The same conversion under its second name.
void func_80015E40_body(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::set_gpr_s32(ctx, reg::v0, decimal_value(rdram, quarn::gpr_u32(ctx, reg::a0)));
}

// toupper: a0 = character; v0 = the character with a lower-case letter 'a' to 'z' turned into its
// upper-case one (minus 32), every other value unchanged.
void func_80016DE0_body(std::uint8_t*, CpuContext* ctx) {
    const std::uint32_t c = quarn::gpr_u32(ctx, reg::a0);
    quarn::set_gpr_u32(ctx, reg::v0, c <= 0xFF ? upper(static_cast<std::uint8_t>(c)) : c);
}

// Integer to text: a0 = value, a1 = buffer, a2 = base; writes the digits (0-9, then lower-case
// letters) and a terminator, v0 = a1. Base 10 reads the value as signed and starts a negative one
// with '-'; other bases print the word unsigned, as the C libraries' itoa does. The game prints
// only in base 10. A base outside 2 to 36 gives an empty text instead of a division by zero or a
// loop without end.
void func_80015F00_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::uint32_t value = quarn::gpr_u32(ctx, reg::a0), buffer = quarn::gpr_u32(ctx, reg::a1);
    const std::uint32_t base = quarn::gpr_u32(ctx, reg::a2);
    quarn::set_gpr_u32(ctx, reg::v0, buffer);
    if (base < 2 || base > 36) return quarn::store_u8(rdram, buffer, 0);
    const bool negative = base == 10 && static_cast<std::int32_t>(value) < 0;
    std::uint32_t rest = negative ? 0u - value : value;
    char digits[33]; // 32 binary digits at most
    std::uint32_t n = 0;
    do {
        const std::uint32_t d = rest % base;
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        rest /= base;
    } while (rest != 0);
    std::uint32_t at = buffer;
    if (negative) quarn::store_u8(rdram, at++, '-');
    while (n > 0) quarn::store_u8(rdram, at++, static_cast<std::uint8_t>(digits[--n]));
    quarn::store_u8(rdram, at, 0);
}
