/*
 * Turns the two combiner words of a draw call into text of the form "(A - B) * C + D", one formula
 * per cycle for colour and one for alpha. The formula functions cut four selector fields out of
 * the words, turn each into an input name and pass names and raw values to a shared formatter.
 * Colour selectors first go through a common input numbering, because one value means different
 * inputs in different terms; alpha selectors are looked up by name directly. Nothing is kept
 * between calls.
 */
#include "lumo/combiner_text.h"

#include <array>

namespace Lumo {

namespace {

// The width must stay below 32, since the shift is undefined from there on; callers pass 3 to 5.
// For example, bits(0x00A00000, 20, 4) is 10.
constexpr uint32_t bits(uint32_t word, uint32_t low, uint32_t width) { return (word >> low) & ((1u << width) - 1); }

// The colour input a selector value names for each term; 0 to 5 name inputs 0 to 5 everywhere.
uint32_t colorInput(uint32_t term, uint32_t value) {
    if (value <= 5) return value;
    switch (term) {
    case 0: // A
        if (value == 6) return C_ONE;
        if (value == 7) return C_NOISE;
        return C_ZERO;
    case 1: // B
        if (value == 6) return C_KEY_CENTER;
        if (value == 7) return C_K4;
        return C_ZERO;
    case 2: { // C
        static constexpr std::array<uint32_t, 10> high = {
            C_KEY_SCALE,   C_COMBINED_ALPHA, C_TEXEL0_ALPHA, C_TEXEL1_ALPHA,  C_PRIMITIVE_ALPHA,
            C_SHADE_ALPHA, C_ENV_ALPHA,      C_LOD_FRACTION, C_PRIM_LOD_FRAC, C_K5};
        // The table starts at value 6, so 6 gives C_KEY_SCALE and 15 gives C_K5; 16 to 31, the
        // rest of the five-bit field, read as zero.
        return value <= 15 ? high[value - 6] : C_ZERO;
    }
    default: // D
        return value == 6 ? C_ONE : C_ZERO;
    }
}

// The third term has its own table because it differs at 0 and 6: A_LOD_FRACTION and
// A_PRIM_LOD_FRAC where the other terms have A_COMBINED and A_ONE.
const char* alphaInputName(uint32_t term, uint32_t value) {
    static constexpr const char* abd[8] = {"A_COMBINED", "A_TEXEL0",      "A_TEXEL1", "A_PRIMITIVE",
                                           "A_SHADE",    "A_ENVIRONMENT", "A_ONE",    "A_ZERO"};
    static constexpr const char* c[8] = {"A_LOD_FRACTION", "A_TEXEL0",      "A_TEXEL1",        "A_PRIMITIVE",
                                         "A_SHADE",        "A_ENVIRONMENT", "A_PRIM_LOD_FRAC", "A_ZERO"};
    return term == 2 ? c[value & 7] : abd[value & 7];
}

// The raw selector stays beside each name, for example "(A_TEXEL0(1) - A_ZERO(7)) * A_SHADE(4) +
// A_ZERO(7)".
std::string formula(const std::array<const char*, 4>& names, const std::array<uint32_t, 4>& values) {
    const auto term = [&](int i) { return std::string(names[i]) + "(" + std::to_string(values[i]) + ")"; };
    return '(' + term(0) + " - " + term(1) + ") * " + term(2) + " + " + term(3);
}

} // namespace

// The input is used as an index, so the order of the names must follow the values of the C_
// constants; a number past the table gives C_UNKNOWN.
const char* colorCombinerInputName(uint32_t input) {
    static constexpr const char* names[] = {
        "C_COMBINED",    "C_TEXEL0",    "C_TEXEL1",         "C_PRIMITIVE",     "C_SHADE",        "C_ENVIRONMENT",
        "C_KEY_CENTER",  "C_KEY_SCALE", "C_COMBINED_ALPHA", "C_TEXEL0_ALPHA",  "C_TEXEL1_ALPHA", "C_PRIMITIVE_ALPHA",
        "C_SHADE_ALPHA", "C_ENV_ALPHA", "C_LOD_FRACTION",   "C_PRIM_LOD_FRAC", "C_NOISE",        "C_K4",
        "C_K5",          "C_ONE",       "C_ZERO",
    };
    return input < std::size(names) ? names[input] : "C_UNKNOWN";
}

std::string colorCombinerFormula(CombineWords combine, uint32_t cycle) {
    const uint32_t l = combine.combineL, h = combine.combineH;
    // In the order A, B, C, D, with widths of 4, 4, 5 and 3 bits. A cycle other than 0 reads the
    // second set.
    const std::array<uint32_t, 4> values =
        cycle == 0 ? std::array<uint32_t, 4>{bits(l, 20, 4), bits(h, 28, 4), bits(l, 15, 5), bits(h, 15, 3)}
                   : std::array<uint32_t, 4>{bits(l, 5, 4), bits(h, 24, 4), bits(l, 0, 5), bits(h, 6, 3)};
    std::array<const char*, 4> names{};
    for (uint32_t t = 0; t < 4; t++) names[t] = colorCombinerInputName(colorInput(t, values[t]));
    return formula(names, values);
}

std::string alphaCombinerFormula(CombineWords combine, uint32_t cycle) {
    const uint32_t l = combine.combineL, h = combine.combineH;
    const std::array<uint32_t, 4> values =
        cycle == 0 ? std::array<uint32_t, 4>{bits(l, 12, 3), bits(h, 12, 3), bits(l, 9, 3), bits(h, 9, 3)}
                   : std::array<uint32_t, 4>{bits(h, 21, 3), bits(h, 3, 3), bits(h, 18, 3), bits(h, 0, 3)};
    std::array<const char*, 4> names{};
    for (uint32_t t = 0; t < 4; t++) names[t] = alphaInputName(t, values[t]);
    return formula(names, values);
}

} // namespace Lumo
