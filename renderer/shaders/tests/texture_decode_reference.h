// What textureDecode computes, written plainly on the CPU for the GPU tests to compare with.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "lumo/shader_library.h"

namespace lumo_test {

using Tmem = std::array<uint8_t, 4096>;

// RGBA8 texels, row after row, of the cb.Resolution texels the shader writes.
std::vector<uint8_t> decodeTextureReference(const Tmem& tmem, const Lumo::TextureDecodeCB& cb);

} // namespace lumo_test
