#pragma once
// A whole transform record (kind, translation, rotation rows, matrix rows: 22 words) between
// RDRAM and lanes, in the pieces every whole-record writer and reader here uses: the words from
// the record's start in fours, (kind t0 t1 t2) (R00 R01 R02 R10) (R11 R12 R20 R21)
// (R22 M00 M01 M02) (M10 M11 M12 M20), then the pair (M21 M22). A record written in these pieces
// and read in them right after is taken from the pending stores piece by piece, which a read
// straddling two writes could not be. The caller checks that the record is contiguous first.

#include "quarniled/float_lanes.h"

#include <cstdint>

namespace quarniled::record_lanes {

using lanes::F4;
using lanes::pick;
using lanes::Rows3;

inline constexpr std::uint32_t record_words = 22;

inline bool whole(std::uint32_t record) { return contiguous_words(record, record_words); }

struct Pieces {
    F4 p[6];
};

[[gnu::always_inline]] inline Pieces load(const std::uint8_t* rdram, std::uint32_t record) {
    const std::uint8_t* h = rdram + quarn::rdram_offset(record);
    return {{lanes::host_load4(h), lanes::host_load4(h + 16), lanes::host_load4(h + 32), lanes::host_load4(h + 48),
             lanes::host_load4(h + 64), lanes::host_load2(h + 80)}};
}

// Word w of the record (1 to 21) in every lane.
template <int w>
[[gnu::always_inline]] inline F4 splat_word(const Pieces& r) {
    return lanes::splat<w % 4>(r.p[w / 4]);
}

[[gnu::always_inline]] inline F4 translation(const Pieces& r) { return pick<1, 2, 3, 3>(r.p[0], r.p[0]); }
[[gnu::always_inline]] inline Rows3 rotation(const Pieces& r) {
    return {{r.p[1], pick<0, 2, 1, 1>(pick<3, 3, 0, 0>(r.p[1], r.p[2]), r.p[2]), pick<2, 3, 0, 0>(r.p[2], r.p[3])}};
}
[[gnu::always_inline]] inline Rows3 matrix(const Pieces& r) {
    return {{pick<1, 2, 3, 3>(r.p[3], r.p[3]), r.p[4], pick<0, 2, 1, 1>(pick<3, 3, 0, 0>(r.p[4], r.p[5]), r.p[5])}};
}

// Writes all 22 words: `kind`, translation t (lanes 0-2), rotation rows r and matrix rows m.
[[gnu::always_inline]] inline void store(std::uint8_t* rdram, std::uint32_t record, std::uint32_t kind, F4 t,
                                         const Rows3& r, const Rows3& m) {
    std::uint8_t* h = rdram + quarn::rdram_offset(record);
    const F4 k = pick<0, 0, 0, 0>(lanes::word_lane(kind), t); // kind kind t0 t0
    lanes::host_store4(h, pick<0, 2, 1, 2>(k, t));            // kind t0 t1 t2
    lanes::host_store4(h + 16, pick<0, 1, 0, 2>(r.row[0], pick<2, 2, 0, 0>(r.row[0], r.row[1])));
    lanes::host_store4(h + 32, pick<1, 2, 0, 1>(r.row[1], r.row[2]));
    lanes::host_store4(h + 48, pick<0, 2, 1, 2>(pick<2, 2, 0, 0>(r.row[2], m.row[0]), m.row[0]));
    lanes::host_store4(h + 64, pick<0, 1, 0, 2>(m.row[1], pick<2, 2, 0, 0>(m.row[1], m.row[2])));
    lanes::host_store2(h + 80, pick<1, 2, 1, 2>(m.row[2], m.row[2]));
}

} // namespace quarniled::record_lanes
