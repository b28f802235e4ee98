/*
 * Walks a range of game memory and turns each word pattern it knows into a `Command`, stepping 8,
 * 16 or 24 bytes according to the kind found. Tests build the expected commands with the small
 * helpers and compare them with the decoded ones through the defaulted equality. That equality
 * covers every field, so a field that a kind does not use has to keep its zero default on both
 * sides. The stream operator gives a failed comparison readable text.
 */
#pragma once
// Reads back the display-list commands the hooks write, so tests compare their meaning rather
// than their bytes.

#include "quarn/rdram.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace t2_test {

// The order is tied to the `names` table in `operator<<`, which is indexed by the enumerator's
// value: a new kind needs its name at the same position.
enum class Op { enable, push, pop, scissor, alignment, wide_texrect, view_matrix, end_list, noop, other };

struct Command {
    Op op = Op::other;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // scissor and wide rectangle
    std::uint32_t origin = 0;                    // alignment
    std::int32_t offset0 = 0, offset1 = 0;       // alignment: quarter-pixel x in the high half
    std::uint32_t tile = 0;                      // wide rectangle
    std::int32_t s = 0, t = 0, dsdx = 0, dtdy = 0;
    std::uint32_t address = 0; // view matrix
    // Raw words, filled in for a command that matches no pattern, so that two different unknown
    // commands compare unequal.
    std::uint32_t w0 = 0, w1 = 0;
    bool operator==(const Command&) const = default;
};

// The cast to 16 bits restores the sign: for 0xFFFC0010 `high16` gives -4 and `low16` gives 16.
inline std::int32_t high16(std::uint32_t w) { return static_cast<std::int16_t>(w >> 16); }
inline std::int32_t low16(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }

// Decodes commands from `begin` up to `end` (game addresses).
inline std::vector<Command> decode(const std::uint8_t* rdram, std::uint32_t begin, std::uint32_t end) {
    std::vector<Command> out;
    // Only a command's first address is compared with `end`, so `end` should fall on a command
    // boundary; a longer command begun just before it is still read whole.
    for (std::uint32_t at = begin; at < end;) {
        const std::uint32_t w0 = quarn::load_u32(rdram, at), w1 = quarn::load_u32(rdram, at + 4);
        Command c;
        std::uint32_t size = 8;
        if (w0 == 0x004C4D64u && w1 == 0x10000064u) {
            c.op = Op::enable;
        } else if (w0 == 0x64000017u) {
            c.op = Op::push;
        } else if (w0 == 0x64000018u) {
            c.op = Op::pop;
        } else if (w0 == 0x64000005u && w1 == 0x02002000u) {
            // With another second word this command falls through to `Op::other` and advances only
            // 8 bytes, so its payload is then decoded as a command of its own.
            const std::uint32_t a = quarn::load_u32(rdram, at + 8), b = quarn::load_u32(rdram, at + 12);
            c = {.op = Op::scissor, .x0 = high16(a), .y0 = low16(a), .x1 = high16(b), .y1 = low16(b)};
            size = 16;
        } else if (w0 == 0x64000006u) {
            c = {.op = Op::alignment,
                 .origin = w1 & 0xFFF,
                 .offset0 = high16(quarn::load_u32(rdram, at + 8)),
                 .offset1 = high16(quarn::load_u32(rdram, at + 12))};
            // The origin is stored twice, in bits 0-11 and 12-23, and both must agree: 0x005005
            // passes with origin 5, 0x006005 does not.
            if (((w1 >> 12) & 0xFFF) != c.origin) c.op = Op::other;
            size = 16;
        } else if (w0 == 0x64000002u && (w1 & 0xFFFFFFF8u) == 0x04004000u) {
            // The mask leaves the low three bits free for the tile, so 0x04004003 is a wide
            // rectangle with tile 3.
            const std::uint32_t a = quarn::load_u32(rdram, at + 8), b = quarn::load_u32(rdram, at + 12);
            const std::uint32_t st = quarn::load_u32(rdram, at + 16), d = quarn::load_u32(rdram, at + 20);
            c = {.op = Op::wide_texrect,
                 .x0 = high16(a),
                 .y0 = low16(a),
                 .x1 = high16(b),
                 .y1 = low16(b),
                 .tile = w1 & 7,
                 .s = high16(st),
                 .t = low16(st),
                 .dsdx = high16(d),
                 .dtdy = low16(d)};
            size = 24;
        } else if (w0 == 0x6400002Eu) {
            c = {.op = Op::view_matrix, .address = w1};
        } else if (w0 >> 24 == 0xB8) {
            // Only the top byte is compared, and the walk does not stop here: whatever lies
            // between this command and `end` is decoded too.
            c.op = Op::end_list;
        } else if (w0 == 0 && w1 == 0) {
            // Zeroed memory inside the range shows up as one of these per 8 bytes.
            c.op = Op::noop;
        } else {
            c = {.op = Op::other, .w0 = w0, .w1 = w1};
        }
        out.push_back(c);
        at += size;
    }
    return out;
}

inline Command scissor(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return {.op = Op::scissor, .x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1};
}
inline Command alignment(std::uint32_t origin, std::int32_t offset) {
    // One offset fills both corners, so a decoded command whose two offsets differ never equals
    // this.
    return {.op = Op::alignment, .origin = origin, .offset0 = offset, .offset1 = offset};
}
// Suits kinds without operands; `op(Op::view_matrix)`, for instance, would match only address 0.
inline Command op(Op o) { return {.op = o}; }

inline std::ostream& operator<<(std::ostream& os, const Command& c) {
    static const char* names[] = {"enable",       "push",        "pop",      "scissor", "alignment",
                                  "wide_texrect", "view_matrix", "end_list", "noop",    "other"};
    os << names[static_cast<int>(c.op)];
    switch (c.op) {
    case Op::scissor: return os << "(" << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1 << ")";
    case Op::alignment: return os << "(" << c.origin << "," << c.offset0 << "," << c.offset1 << ")";
    case Op::wide_texrect:
        return os << "(tile " << c.tile << ", " << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1 << ", st " << c.s
                  << "," << c.t << ", d " << c.dsdx << "," << c.dtdy << ")";
    // `std::hex` sticks to the stream, so `std::dec` has to follow or later coordinates would
    // print in hexadecimal.
    case Op::view_matrix: return os << "(0x" << std::hex << c.address << std::dec << ")";
    case Op::other: return os << "(0x" << std::hex << c.w0 << ",0x" << c.w1 << std::dec << ")";
    default: return os;
    }
}

} // namespace t2_test
