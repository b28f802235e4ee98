#pragma once
// The game's transform record, 88 bytes: the utilities' transform routines make, compose and
// apply it; every area reads the translation and rows of the ones its nodes and records hold.

#include <cstdint>

namespace quarniled {

struct TransformRecord {
    static constexpr std::uint32_t size = 88;

    // The kind (identity, translation, rigid, general).
    static constexpr std::uint32_t kind = 0x00;
    // The translation (three floats).
    static constexpr std::uint32_t translation = 0x04;
    // The rotation: three rows of three floats (+0x10, +0x1C, +0x28).
    static constexpr std::uint32_t rotation = 0x10;
    // The linear matrix: three rows of three floats (+0x34, +0x40, +0x4C).
    static constexpr std::uint32_t matrix = 0x34;
};

} // namespace quarniled
