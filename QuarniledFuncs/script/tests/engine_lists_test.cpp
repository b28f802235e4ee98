// The engine's global list sweep and its array headers, on records laid out in RDRAM.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quarniled::globals;

namespace {

// Hand-built records in RDRAM are passed to guest functions, and the words left behind are
// checked. For the sweep, build links entries around a header, the heap selector byte is stored,
// the guest function runs, and walk reads the surviving chain back. The array tests get their
// memory from a bump allocator that stands in for the guest one, and they read results from v0 as
// well as from the records. Snapshots taken just before a call show that an empty list or a null
// header causes no writes.
constexpr std::uint32_t header = 0x800E5FD4u;
constexpr std::uint32_t entries = 0x80400000u;

class EngineLists : public harness::RdramTest {
protected:
    std::uint32_t w(std::uint32_t a) const { return quarn::load_u32(rdram, a); }
    // A global list of entries 0x40 apart, each from the heap its byte names.
    void build(const std::vector<std::uint8_t>& heaps) {
        for (std::uint32_t i = 0; i < heaps.size(); ++i) {
            const std::uint32_t e = entries + 0x40 * i;
            quarn::store_u32(rdram, e, i + 1 < heaps.size() ? e + 0x40 : 0);
            // Zero ends the chain in both directions: the first entry has no previous and the last
            // has no next.
            quarn::store_u32(rdram, e + 4, i == 0 ? 0 : e - 0x40);
            quarn::store_u32(rdram, e + 8, header);
            quarn::store_u8(rdram, e + 0x2C, heaps[i]);
        }
        quarn::store_u32(rdram, header, heaps.empty() ? 0 : entries);
        // The empty case needs its own branch, since size() - 1 would wrap around for an empty
        // vector.
        quarn::store_u32(rdram, header + 4, heaps.empty() ? 0 : entries + 0x40 * (heaps.size() - 1));
        quarn::store_u32(rdram, header + 8, static_cast<std::uint32_t>(heaps.size()));
    }
    // Follows the next words only, so previous links, the tail and the count need separate checks.
    // An entry at 0x80400080 comes back as index 2.
    std::vector<std::uint32_t> walk() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t e = w(header); e != 0; e = w(e)) out.push_back((e - entries) / 0x40);
        return out;
    }
};

TEST_F(EngineLists, SweepRemovesTheCurrentHeapsEntries) {
    build({1, 0, 0, 1});
    quarn::store_u8(rdram, engine_heap_selector, 1);
    call(func_80041F70);
    // Entries 0 and 3 belong to heap 1 and sit at the two ends, so both header pointers have to
    // move and the count falls from 4 to 2.
    EXPECT_EQ(walk(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(w(header), entries + 0x40);
    EXPECT_EQ(w(header + 4), entries + 0x80);
    EXPECT_EQ(w(header + 8), 2u);
    EXPECT_EQ(w(entries + 0x40 + 4), 0u); // the new first has no previous
    for (const std::uint32_t removed : {entries, entries + 0xC0}) {
        EXPECT_EQ(w(removed), 0u);
        EXPECT_EQ(w(removed + 4), 0u);
        EXPECT_EQ(w(removed + 8), 0u);
    }

    build({});
    harness::RdramSnapshot before(rdram);
    call(func_80041F70);
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(EngineLists, ArrayHeadersAndEntries) {
    harness::FakeFunction allocate(0x8002F578u, [](std::uint8_t* r, CpuContext* c) {
        static std::uint32_t next = 0x80500000u;
        const std::uint32_t size = quarn::gpr_u32(c, reg::a0);
        // The fill runs 16 bytes past the requested size, so an initialiser that writes one entry
        // too many destroys the 0x77 pattern checked below.
        quarn::fill_rdram(r, next, 0x77, size + 16);
        quarn::set_gpr_u32(c, reg::v0, next);
        next += (size + 15) & ~15u;
    });
    const std::uint32_t array = call(func_80042060).v0_u32();
    EXPECT_EQ(w(array), 0u);
    EXPECT_EQ(w(array + 4), 0u);
    // The count is taken from the low 16 bits: 0x10003 gives 3 entries of 16 bytes, hence the
    // 48-byte request.
    call(func_8004210C, {.a0 = array, .a1 = 0x10003});
    EXPECT_EQ(call(func_800420F8, {.a0 = array}).v0, 3u);
    EXPECT_EQ(call(func_800420F8, {.a0 = 0}).v0, 0u);
    EXPECT_EQ(allocate.calls().back().a0, 48u);
    const std::uint32_t first = w(array);
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(quarn::load_u16(rdram, first + 16 * i + 0x0C), 0xFFFF);
    EXPECT_EQ(quarn::load_u16(rdram, first + 16 * 3 + 0x0C), 0x7777); // past the entries

    quarn::store_u16(rdram, array + 6, 2);
    EXPECT_EQ(call(func_80042174, {.a0 = array}).v0, 1u);
    quarn::store_u16(rdram, array + 6, 0xFFFD);
    EXPECT_EQ(call(func_80042174, {.a0 = array}).v0, 0u);

    // Entry copies; a null header copies nothing.
    const std::uint32_t other = call(func_80042060).v0_u32();
    call(func_8004210C, {.a0 = other, .a1 = 2});
    for (std::uint32_t k = 0; k < 4; ++k) quarn::store_u32(rdram, w(other) + 16 + 4 * k, 0x100 + k);
    // a2 is the destination index and a3 the source index. Entry 1 of the second array is copied
    // to entry 2 of the first, at first + 32, and v0 is the source entry's address.
    EXPECT_EQ(call(func_800420A0, {.a0 = array, .a1 = other, .a2 = 2, .a3 = 1}).v0_u32(), w(other) + 16);
    for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(w(first + 32 + 4 * k), 0x100 + k);
    harness::RdramSnapshot before(rdram);
    EXPECT_EQ(call(func_800420A0, {.a0 = array, .a1 = 0, .a2 = 0, .a3 = 0}).v0, 1u);
    EXPECT_EQ(call(func_800420A0, {.a0 = 0, .a1 = other, .a2 = 0, .a3 = 0}).v0, 1u);
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(EngineLists, RecordWithATableOfArrays) {
    constexpr std::uint32_t record = 0x80600000u;
    call(func_80042090, {.a0 = record, .a1 = 0x80610000u});
    EXPECT_EQ(w(record + 0x20), 1u);
    // Table elements are 8 bytes apart, so index 3 gives 0x80610000 + 0x18.
    EXPECT_EQ(call(func_80042050, {.a0 = record, .a1 = 3}).v0_u32(), 0x80610018u);
    call(func_80042038, {.a0 = record, .a1 = 0xAB});
    call(func_80042048, {.a0 = record, .a1 = 0xCD});
    EXPECT_EQ(call(func_80042030, {.a0 = record}).v0, 0xABu);
    EXPECT_EQ(call(func_80042040, {.a0 = record}).v0, 0xCDu);
}

} // namespace
