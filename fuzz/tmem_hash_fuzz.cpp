// The TMEM hasher with whatever tile a display list or a downloaded pack leaves it: it reads only
// the 4096 bytes of TMEM (the sanitizers see any stray read), the staged hash equals one-shot XXH3
// of the whole input, and the input never grows past what a tile can name.
//
// Input: fmt, siz (u8), line, tmem (u16), palette (u8), width, height (u16), tlut, version (u32),
// then the TMEM image (zero past the input's end). Heights are folded below 64 so that one input
// stays fast.

#include "lumo/tmem_hasher.h"

#include "fuzz_support.h"

#include <vector>

#include <xxhash.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    Lumo::TileDescriptor tile;
    tile.fmt = input.take<std::uint8_t>();
    tile.siz = input.take<std::uint8_t>();
    tile.line = input.take<std::uint16_t>();
    tile.tmem = input.take<std::uint16_t>();
    tile.palette = input.take<std::uint8_t>();
    const auto width = input.take<std::uint16_t>();
    const auto height = static_cast<std::uint16_t>(input.take<std::uint16_t>() % 64);
    const auto tlut = input.take<std::uint32_t>();
    const auto version = input.take<std::uint32_t>();
    Lumo::TMEMImage tmem{};
    const std::string bytes = input.take_bytes(tmem.size());
    std::memcpy(tmem.data(), bytes.data(), bytes.size());

    const std::uint64_t hash = Lumo::TMEMHasher::hash(tmem, tile, width, height, tlut, version);
    std::vector<std::uint8_t> whole;
    Lumo::TMEMHasher::hashInput(tmem, tile, width, height, tlut, version, whole);
    if (hash != XXH3_64bits(whole.data(), whole.size())) {
        fuzz::fail("the staged hash differs from XXH3 of the whole input");
    }
    // Each row (two per row for 32-bit texels) takes at most one region twice over, plus the
    // palette and the 12 parameter bytes.
    const std::size_t rows = height == 0 ? 1 : height;
    if (whole.size() > rows * 2 * 2 * Lumo::TMEMBytes + Lumo::TMEMHalfBytes + 12) {
        fuzz::fail("the hash input is longer than any tile can name");
    }
    return 0;
}
