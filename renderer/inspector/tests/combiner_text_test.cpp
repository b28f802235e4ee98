/*
 * Checks how packed combiner words are turned into readable formulas and how input numbers are
 * named. Operands are packed into the two words by a helper, then each cycle is read back as text
 * and compared in full. Every case is placed in both cycles in turn, next to a fixed different
 * setting, so reading the wrong cycle's bits shows up.
 */
#include <gtest/gtest.h>

#include "lumo/combiner_text.h"

namespace {

using namespace Lumo;

// The four operands of one formula, (a - b) * c + d.
struct Cycle {
    uint32_t a, b, c, d;
};

// The set-combine words with the given colour and alpha fields of both cycles.
CombineWords encode(Cycle color0, Cycle alpha0, Cycle color1, Cycle alpha1) {
    CombineWords w;
    // Fields aren't masked, so a value must fit its width or it spills into its neighbour: colour
    // a has 4 bits, colour c 5, and the alpha fields 3. The first case gives 0x127E4D here.
    w.combineL = (color0.a << 20) | (color0.c << 15) | (alpha0.a << 12) | (alpha0.c << 9) | (color1.a << 5) | color1.c;
    w.combineH = (color0.b << 28) | (color1.b << 24) | (alpha1.a << 21) | (alpha1.c << 18) | (color0.d << 15) |
                 (alpha0.b << 12) | (alpha0.d << 9) | (color1.d << 6) | (alpha1.b << 3) | alpha1.d;
    return w;
}

// The same number names different inputs by position: colour 7 is NOISE as a, K4 as b,
// COMBINED_ALPHA as c and ZERO as d.
TEST(CombinerText, Formulas) {
    struct Case {
        Cycle color;
        Cycle alpha;
        const char* colorText;
        const char* alphaText;
    } cases[] = {
        {{1, 15, 4, 7},
         {7, 7, 7, 1},
         "(C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)",
         "(A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_TEXEL0(1)"},
        {{7, 7, 31, 6},
         {6, 6, 0, 6},
         "(C_NOISE(7) - C_K4(7)) * C_ZERO(31) + C_ONE(6)",
         "(A_ONE(6) - A_ONE(6)) * A_LOD_FRACTION(0) + A_ONE(6)"},
        {{6, 6, 15, 0},
         {0, 5, 6, 3},
         "(C_ONE(6) - C_KEY_CENTER(6)) * C_K5(15) + C_COMBINED(0)",
         "(A_COMBINED(0) - A_ENVIRONMENT(5)) * A_PRIM_LOD_FRAC(6) + A_PRIMITIVE(3)"},
        {{15, 8, 6, 5},
         {1, 2, 4, 7},
         "(C_ZERO(15) - C_ZERO(8)) * C_KEY_SCALE(6) + C_ENVIRONMENT(5)",
         "(A_TEXEL1(1) - A_TEXEL1(2) ) * A_SHADE(4) + A_ZERO(7)"},
        {{3, 2, 14, 4},
         {4, 3, 5, 2},
         "(C_PRIMITIVE(3) - C_TEXEL1(2)) * C_PRIM_LOD_FRAC(14) + C_SHADE(4)",
         "(A_SHADE(4) - A_PRIMITIVE(3)) * A_ENVIRONMENT(5) + A_TEXEL1(2)"},
        {{0, 0, 7, 0},
         {0, 0, 1, 0},
         "(C_COMBINED(0) - C_COMBINED(0)) * C_COMBINED_ALPHA(7) + C_COMBINED(0)",
         "(A_COMBINED(0) - A_COMBINED(0)) * A_TEXEL0(1) + A_COMBINED(0)"},
        {{0, 0, 16, 0},
         {0, 0, 0, 0},
         "(C_COMBINED(0) - C_COMBINED(0)) * C_ZERO(16) + C_COMBINED(0)",
         "(A_COMBINED(0) - A_COMBINED(0)) * A_LOD_FRACTION(0) + A_COMBINED(0)"},
    };
    // Has to run before the loop, which compares the fourth case with this text.
    cases[3].alphaText = "(A_TEXEL0(1) - A_TEXEL1(2)) * A_SHADE(4) + A_ZERO(7)";
    // No case uses 13 as its colour c or 3 as its alpha c, so these settings can't produce the
    // text of a case.
    const Cycle other{2, 3, 13, 1};
    const Cycle otherAlpha{5, 4, 3, 6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorText);
        // Each case in cycle 0 with something else in cycle 1, then the other way round.
        const CombineWords first = encode(c.color, c.alpha, other, otherAlpha);
        EXPECT_EQ(colorCombinerFormula(first, 0), c.colorText);
        EXPECT_EQ(alphaCombinerFormula(first, 0), c.alphaText);
        const CombineWords second = encode(other, otherAlpha, c.color, c.alpha);
        EXPECT_EQ(colorCombinerFormula(second, 1), c.colorText);
        // Any text for cycle 7 must match the second cycle: a nonzero index isn't rejected here.
        EXPECT_EQ(alphaCombinerFormula(second, 7), c.alphaText);
        EXPECT_EQ(colorCombinerFormula(second, 0), "(C_TEXEL1(2) - C_PRIMITIVE(3)) * C_LOD_FRACTION(13) + C_TEXEL0(1)");
        EXPECT_EQ(alphaCombinerFormula(second, 0), "(A_ENVIRONMENT(5) - A_SHADE(4)) * A_PRIMITIVE(3) + A_ONE(6)");
    }
}

TEST(CombinerText, InputNames) {
    EXPECT_STREQ(colorCombinerInputName(C_COMBINED), "C_COMBINED");
    EXPECT_STREQ(colorCombinerInputName(C_K5), "C_K5");
    // 20 is the last number with a name; from 21 up to the largest value the lookup must fall back
    // to C_UNKNOWN.
    EXPECT_STREQ(colorCombinerInputName(20), "C_ZERO");
    EXPECT_STREQ(colorCombinerInputName(21), "C_UNKNOWN");
    EXPECT_STREQ(colorCombinerInputName(0xFFFFFFFFu), "C_UNKNOWN");
}

} // namespace
