// What the RDRAM write-back computes, written plainly on the CPU: the console's depth word and
// RGBA5551 encoders, the dither values and the byte order of RDRAM words.
#pragma once

#include <array>
#include <cstdint>

#include "lumo/shader_library.h"

namespace lumo_test {

uint32_t encodeDepthReference(float depth);
float decodeDepthReference(uint32_t word);
uint32_t rdramByteOrderReference(uint32_t value, uint32_t siz);
// The word fbWriteColor writes at pixel p (before the byte order) for colour c.
uint32_t encodeColorReference(const std::array<float, 4>& c, uint32_t px, uint32_t py, uint32_t index,
                              const Lumo::FbCommonCB& cb);

// What fbChangesDecode writes for an RDRAM word already in console order (fmt 0 to 4).
std::array<float, 4> decodeColorReference(uint32_t word, uint32_t fmt, uint32_t siz);
std::array<float, 4> decodeRGBA5551Reference(uint32_t word);
// What fbReinterpret writes at output pixel (x, y) for source colour c; `tlut` is the texture
// memory the palette is read from.
std::array<float, 4> reinterpretReference(const std::array<float, 4>& c, uint32_t x, uint32_t y,
                                          const Lumo::FbReinterpretCB& cb, const uint8_t* tlut);

} // namespace lumo_test
