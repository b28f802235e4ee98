// Fills of the game's 16-bit frame buffers straight from the processor: both buffers at once, and
// the band under the title's blinking text. 0x0001 is black with the alpha bit set.

#include "game_functions.h"
#include "quarniled/calls.h"
#include "quarniled/globals.h"

#include "quarn/cpu_context.h"
#include "quarn/rdram.h"

#include <algorithm>
#include <cstdint>

using namespace quarniled;
using namespace quarniled::globals;

namespace {

constexpr std::uint16_t black = 0x0001;
constexpr std::uint32_t black_pair = 0x00010001u;

// Two buffers of 300 x 224 pixels fit in 4 MiB, two of 400 x 300 above it.
constexpr std::uint32_t small_fill_words = 67200, large_fill_words = 120000;
constexpr std::uint32_t band_rows = 18, cell_pixels = 12;

} // namespace

// Fills both frame buffers with black, sized for the memory present rather than for the current
// frame size, so that whatever size the video later takes starts black.
void func_80094D1C_body(std::uint8_t* rdram, CpuContext*) {
    const std::uint32_t base = quarn::load_u32(rdram, frame_base);
    const std::uint32_t words = quarn::load_u32(rdram, memory_size) <= 0x400000u ? small_fill_words : large_fill_words;
    for (std::uint32_t i = 0; i < words; ++i) quarn::store_u32(rdram, base + 4 * i, black_pair);
}

// a0 = first row, a1 = cells: blacks out 18 rows of a1 x 12 pixels centred on the frame width in
// the frame buffer being drawn. A band wider than the frame is cut at its edges rather than
// wrapping into the neighbouring rows.
void func_80090C20_body(std::uint8_t* rdram, CpuContext* ctx) {
    const std::int64_t row = static_cast<std::int32_t>(arg(ctx, 0));
    const std::int64_t band = static_cast<std::int64_t>(static_cast<std::int32_t>(arg(ctx, 1))) * cell_pixels;
    const std::int64_t width = static_cast<std::int32_t>(quarn::load_u32(rdram, frame_width));
    const std::uint32_t buffer = quarn::load_u32(rdram, frame_base) +
                                 2 * quarn::load_u16(rdram, build_index) * quarn::load_u32(rdram, frame_pixels);
    const std::int64_t left = std::max<std::int64_t>((width - band) / 2, 0);
    const std::int64_t right = std::min<std::int64_t>((width - band) / 2 + band, width);
    for (std::int64_t y = row; y < row + band_rows; ++y) {
        for (std::int64_t x = left; x < right; ++x) {
            quarn::store_u16(rdram, static_cast<std::uint32_t>(buffer + 2 * (y * width + x)), black);
        }
    }
}
