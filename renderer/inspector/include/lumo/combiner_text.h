// The RDP colour combiner of a draw call as text: per cycle, (A - B) * C + D for colour and for
// alpha, each term named with its raw selector value in parentheses.
#pragma once

#include <cstdint>
#include <string>

namespace Lumo {

// The combine words as the draw call records them: `combineL` is the set-combine command's first
// word (its top byte the command code), `combineH` the second.
struct CombineWords {
    uint32_t combineL = 0;
    uint32_t combineH = 0;
};

enum ColorCombinerInput : uint32_t {
    C_COMBINED = 0,
    C_TEXEL0,
    C_TEXEL1,
    C_PRIMITIVE,
    C_SHADE,
    C_ENVIRONMENT,
    C_KEY_CENTER,
    C_KEY_SCALE,
    C_COMBINED_ALPHA,
    C_TEXEL0_ALPHA,
    C_TEXEL1_ALPHA,
    C_PRIMITIVE_ALPHA,
    C_SHADE_ALPHA,
    C_ENV_ALPHA,
    C_LOD_FRACTION,
    C_PRIM_LOD_FRAC,
    C_NOISE,
    C_K4,
    C_K5,
    C_ONE,
    C_ZERO,
};

// "C_UNKNOWN" for any number past C_ZERO.
const char* colorCombinerInputName(uint32_t input);
// Cycle 0 is the first; any other value the second.
std::string colorCombinerFormula(CombineWords combine, uint32_t cycle);
std::string alphaCombinerFormula(CombineWords combine, uint32_t cycle);

} // namespace Lumo
