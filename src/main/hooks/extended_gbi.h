#pragma once
// The renderer's extended display-list commands that the port's hooks write into the game's
// display lists: 8-byte commands of two words, stored as the game stores its own commands.

#include "quarn/rdram.h"

#include <cstdint>

namespace t2::gbi {

inline constexpr std::uint32_t enable_word0 = 0x004C4D64u;
inline constexpr std::uint32_t enable_word1 = 0x10000064u; // extended commands follow with opcode 0x64
inline constexpr std::uint32_t push_word0 = 0x64000017u;
inline constexpr std::uint32_t pop_word0 = 0x64000018u;
inline constexpr std::uint32_t scissor_word0 = 0x64000005u;
inline constexpr std::uint32_t scissor_word1 = 0x02002000u;
inline constexpr std::uint32_t alignment_word0 = 0x64000006u;
inline constexpr std::uint32_t wide_texrect_word0 = 0x64000002u;
inline constexpr std::uint32_t wide_texrect_word1 = 0x04004000u;
inline constexpr std::uint32_t view_matrix_word0 = 0x6400002Eu;
inline constexpr std::uint32_t end_list_word0 = 0xB8000000u;

// Alignment origins: the screen edge the following rectangles are placed against.
inline constexpr std::uint32_t origin_left = 0;
inline constexpr std::uint32_t origin_right = 1024;
inline constexpr std::uint32_t origin_none = 2048;

// Two signed 16-bit quarter-pixel coordinates in one word, x in the high half.
inline constexpr std::uint32_t pack_xy(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint32_t>(x) & 0xFFFFu) << 16 | (static_cast<std::uint32_t>(y) & 0xFFFFu);
}

// Writes display-list commands from a game address onward.
class Writer {
public:
    Writer(std::uint8_t* rdram, std::uint32_t at) : rdram_(rdram), at_(at) {}

    Writer& words(std::uint32_t w0, std::uint32_t w1) {
        quarn::store_u32(rdram_, at_, w0);
        quarn::store_u32(rdram_, at_ + 4, w1);
        at_ += 8;
        return *this;
    }
    Writer& enable() { return words(enable_word0, enable_word1); }
    Writer& push() { return words(push_word0, 0); }
    Writer& pop() { return words(pop_word0, 0); }
    Writer& scissor(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        return words(scissor_word0, scissor_word1).words(pack_xy(x0, y0), pack_xy(x1, y1));
    }
    Writer& alignment(std::uint32_t origin, std::uint32_t offset0, std::uint32_t offset1) {
        return words(alignment_word0, origin | origin << 12).words(offset0, offset1);
    }

    std::uint32_t position() const { return at_; }

private:
    std::uint8_t* rdram_;
    std::uint32_t at_;
};

} // namespace t2::gbi
