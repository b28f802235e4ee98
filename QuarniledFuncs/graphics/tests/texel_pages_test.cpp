// The texel page cache through its register contract: pages read from a synthetic packed area
// (the block reader is faked and counts every read), slots in the runtime's heap, the frame
// stamp deciding which page gives up its slot, and the stops for bad requests.

#include "game_functions.h"
#include "harness/fakes.h"
#include "harness/rdram_fixture.h"
#include "quarn/heap.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace quarniled::globals;

namespace {

// The directory has 8 bytes per table, an offset word and a size word, so the entry of table 18
// starts at 12 + 144 = 156. The pages begin at 0x2000, well clear of it.
constexpr std::uint32_t directory_location = 12, pages_location = 0x2000;
constexpr std::uint32_t page_stride = 16; // bytes of packed data per page
constexpr std::uint32_t console_end = 0x80800000u;
// The pool tests load exactly this many pages to fill the pool, so it has to match the first chunk
// the cache makes.
constexpr std::uint32_t chunk = 255; // slots the pool starts with

class TexelPages : public harness::RdramTest {
protected:
    // Words per table: 18, 19, 20.
    static constexpr std::uint32_t table_words[3] = {3, 2, 600};

    TexelPages() : TexelPages(0x81000000u) {}
    explicit TexelPages(std::uint32_t heap_start) {
        // Comes before any request because the slots are taken from this heap. The default start,
        // 0x81000000, lies above console_end, which the first test relies on.
        quarn::init_heap(rdram, heap_start);
        std::uint32_t first = 0;
        for (std::uint32_t t = 0; t < 3; ++t) {
            put_u32(directory_location + 8 * (18 + t), 0x100 * t); // the table's offset, not read
            put_u32(directory_location + 8 * (18 + t) + 4, 4 * table_words[t]);
            quarn::store_u16(rdram, first_records + 2 * t, static_cast<std::uint16_t>(first));
            first += table_words[t];
        }
        for (std::uint32_t i = 0; i < first; ++i) {
            quarn::store_u32(rdram, page_records + 8 * i, location_of(i));
            // Sets the halfwords at +4 and +6 to 0xFFFF. The one at +4 is the slot, and 0xFFFF
            // there means that the page has none.
            quarn::store_u32(rdram, page_records + 8 * i + 4, 0xFFFFFFFFu);
            for (std::uint32_t k = 0; k < page_stride; ++k) packed_at(location_of(i) + k) = byte_of(i, k);
        }
        set_frame(1);
    }

    static std::uint32_t location_of(std::uint32_t record) { return pages_location + page_stride * record; }
    // The bytes depend on record and position, so a page read from the wrong place is noticed:
    // record 0 starts 1, 2, 3 and record 1 starts 8, 9, 10. Values wrap at 256, so records 256
    // apart look alike.
    static std::uint8_t byte_of(std::uint32_t record, std::uint32_t k) {
        return static_cast<std::uint8_t>(record * 7 + k + 1);
    }
    // Adds up the tables before page_class, in the order used by the constructor: page 0 of class
    // 20 is record 3 + 2 = 5. page_class must be 18 to 20.
    static std::uint32_t record_of(std::uint32_t page_class, std::uint32_t page) {
        std::uint32_t first = 0;
        for (std::uint32_t t = 18; t < page_class; ++t) first += table_words[t - 18];
        return first + page;
    }
    // Grows the area with zeros on demand, so a read past its end gives 0. Growing can move the
    // storage, so the reference must be used before the next call.
    std::uint8_t& packed_at(std::uint32_t offset) {
        if (packed.size() <= offset) packed.resize(offset + 1, 0);
        return packed[offset];
    }
    void put_u32(std::uint32_t offset, std::uint32_t value) {
        // Most significant byte first, the console's byte order for words.
        for (int k = 0; k < 4; ++k) packed_at(offset + k) = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    }
    void set_frame(std::uint32_t frame) { quarn::store_u32(rdram, frame_stamp, frame); }
    std::uint16_t slot_halfword(std::uint32_t record) { return quarn::load_u16(rdram, page_records + 8 * record + 4); }

    std::uint32_t request(std::uint32_t page_class, std::uint32_t page, std::uint32_t size = page_stride) {
        return call(func_8009A574, {.a0 = 0x80460100u, .a1 = page, .a2 = page_class, .a3 = size}).v0_u32();
    }
    // The directory read starts at the entry of table 18 and is counted under that location, so it
    // is left out here.
    std::uint32_t page_reads() const {
        std::uint32_t n = 0;
        for (const auto& [location, count] : reads)
            if (location != directory_location + 8 * 18) n += count;
        return n;
    }
    std::vector<std::uint8_t> bytes_at(std::uint32_t address, std::uint32_t size) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t k = 0; k < size; ++k) out.push_back(quarn::load_u8(rdram, address + k));
        return out;
    }
    std::vector<std::uint8_t> page_bytes(std::uint32_t record, std::uint32_t size) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t k = 0; k < size; ++k) out.push_back(packed_at(location_of(record) + k));
        return out;
    }

    std::vector<std::uint8_t> packed;
    std::map<std::uint32_t, std::uint32_t> reads; // location word -> reads
    // The packed-data reader: plain blocks of the synthetic packed area.
    harness::FakeFunction reader{0x80001758u, [this](std::uint8_t* r, CpuContext* c) {
                                     const auto destination = static_cast<std::uint32_t>(c->gpr[reg::a0]);
                                     const auto location = static_cast<std::uint32_t>(c->gpr[reg::a1]);
                                     const auto size = static_cast<std::uint32_t>(c->gpr[reg::a2]);
                                     // Counted by start location, so a page fetched in several
                                     // pieces would add further keys and still raise page_reads().
                                     ++reads[location];
                                     for (std::uint32_t k = 0; k < size; ++k)
                                         quarn::store_u8(r, destination + k, packed_at(location + k));
                                 }};
};

TEST_F(TexelPages, FirstRequestLoadsThePageAndLaterOnesReturnItWithoutReading) {
    // Taken after the fixture has written the tables, so the comparison below shows just what the
    // first request changed.
    const harness::RdramSnapshot before(rdram);
    const std::uint32_t record = record_of(19, 1);
    const std::uint32_t texels = request(19, 1);
    EXPECT_GE(texels, console_end) << "the slots lie outside the game's own memory";
    EXPECT_EQ(texels % 8, 0u);
    EXPECT_EQ(bytes_at(texels, page_stride), page_bytes(record, page_stride));
    EXPECT_EQ(reads[location_of(record)], 1u);
    EXPECT_NE(slot_halfword(record), 0xFFFF);
    EXPECT_EQ(quarn::load_u16(rdram, page_records + 8 * record + 6), 0xFFFF);
    // In the game's memory only the record's slot halfword changed.
    EXPECT_EQ(harness::describe(before.diff_outside({{page_records + 8 * record + 4, 2}})), "");

    EXPECT_EQ(request(19, 1), texels);
    set_frame(2);
    EXPECT_EQ(request(19, 1), texels);
    EXPECT_EQ(page_reads(), 1u);

    // Asked for more than was loaded: read again, into the same slot.
    packed_at(location_of(record) + page_stride) = 0x5A;
    // Pages are 16 bytes apart, so the 17th byte is where the next record's page starts. It held
    // 0x24 until it was set to 0x5A, so finding 0x5A in the slot shows that the longer request
    // read it.
    EXPECT_EQ(request(19, 1, page_stride + 1), texels);
    EXPECT_EQ(page_reads(), 2u);
    EXPECT_EQ(quarn::load_u8(rdram, texels + page_stride), 0x5A);
}

TEST_F(TexelPages, EachClassReadsItsOwnTablesRecords) {
    // Pages at the edges of the tables, records 0, 2, 3, 5 and 604: a wrong first record would
    // fetch a neighbouring table's page.
    const struct { std::uint32_t page_class, page; } cases[] = {{18, 0}, {18, 2}, {19, 0}, {20, 0}, {20, 599}};
    std::vector<std::uint32_t> addresses;
    for (const auto& c : cases) {
        SCOPED_TRACE("class " + std::to_string(c.page_class) + " page " + std::to_string(c.page));
        const std::uint32_t record = record_of(c.page_class, c.page);
        const std::uint32_t texels = request(c.page_class, c.page);
        EXPECT_EQ(reads[location_of(record)], 1u);
        EXPECT_EQ(bytes_at(texels, page_stride), page_bytes(record, page_stride));
        // All five are asked for in one frame, so each must have a slot of its own.
        for (std::uint32_t other : addresses) EXPECT_NE(other, texels);
        addresses.push_back(texels);
    }
    EXPECT_EQ(page_reads(), std::size(cases));
}

TEST_F(TexelPages, AFullPoolGivesUpThePageStampedLongestAgo) {
    // One chunk of 255 slots, each page loaded in a frame of its own.
    std::vector<std::uint32_t> texels;
    for (std::uint32_t page = 0; page < chunk; ++page) {
        // The stamps run from 10 for page 0 to 264 for page 254, so there is no tie for the
        // oldest.
        set_frame(10 + page);
        texels.push_back(request(20, page));
    }
    // Page 0 is drawn again, so page 1 is now the oldest.
    set_frame(400);
    // A hit has to renew the stamp without a read. Otherwise page 0 would still be the oldest and
    // lose its slot in the next step.
    EXPECT_EQ(request(20, 0), texels[0]);
    EXPECT_EQ(page_reads(), chunk);

    set_frame(401);
    // Page 255 is the first to find no free slot. Page 1, stamped 11, gives up its own, and its
    // record goes back to 0xFFFF so that a later request loads it again.
    EXPECT_EQ(request(20, chunk), texels[1]);
    EXPECT_EQ(bytes_at(texels[1], page_stride), page_bytes(record_of(20, chunk), page_stride));
    EXPECT_EQ(slot_halfword(record_of(20, 1)), 0xFFFF);
    EXPECT_EQ(page_reads(), chunk + 1);
    EXPECT_EQ(request(20, 0), texels[0]);
    EXPECT_EQ(page_reads(), chunk + 1) << "page 0 stayed resident";

    // Page 1 comes back in the slot of the next oldest, page 2.
    EXPECT_EQ(request(20, 1), texels[2]);
    EXPECT_EQ(bytes_at(texels[2], page_stride), page_bytes(record_of(20, 1), page_stride));
    // 255 first loads, then page 255 and the return of page 1, make 257 reads.
    EXPECT_EQ(page_reads(), chunk + 2);
}

TEST_F(TexelPages, PagesOfTheCurrentFrameAreNeverGivenUp) {
    set_frame(5);
    std::vector<std::uint32_t> texels;
    // This makes 256 pages in one frame, one more than the first chunk holds. All carry stamp 5,
    // so the pool has to grow instead of reusing a slot.
    for (std::uint32_t page = 0; page <= chunk; ++page) texels.push_back(request(20, page));
    for (std::uint32_t page = 0; page < chunk; ++page) EXPECT_NE(texels[page], texels[chunk]);
    for (std::uint32_t page = 0; page <= chunk; ++page) {
        EXPECT_EQ(request(20, page), texels[page]);
        EXPECT_EQ(bytes_at(texels[page], page_stride), page_bytes(record_of(20, page), page_stride));
    }
    EXPECT_EQ(page_reads(), chunk + 1);
}

TEST_F(TexelPages, ARecordLeftFromAnEarlierPoolIsLoadedAgain) {
    // Slot 0 looks like a real slot, but this pool never gave it to the page. The halfword alone
    // must not count as resident, or the request would return texels that were not loaded.
    quarn::store_u16(rdram, page_records + 8 * record_of(18, 1) + 4, 0);
    const std::uint32_t texels = request(18, 1);
    EXPECT_EQ(reads[location_of(record_of(18, 1))], 1u);
    EXPECT_EQ(bytes_at(texels, page_stride), page_bytes(record_of(18, 1), page_stride));
}

TEST_F(TexelPages, BadRequestsStopTheGame) {
    const struct {
        std::uint32_t page_class, page, size;
        const char* message;
    } cases[] = {
        {17, 0, 16, "page class 17 is not 18, 19 or 20"},
        {21, 0, 16, "page class 21 is not 18, 19 or 20"},
        {18, 0, 0, "page 0 of ROM table 18 is asked for 0 bytes; a page holds 1 to 4096"},
        {20, 3, 4097, "page 3 of ROM table 20 is asked for 4097 bytes; a page holds 1 to 4096"},
        {19, 2, 16, "page 2 of ROM table 19 is past the table's 2 pages"},
        {18, 0xFFFF, 16, "page 65535 of ROM table 18 is past the table's 3 pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const harness::FatalError e = harness::expect_fatal([&] { request(c.page_class, c.page, c.size); });
        EXPECT_EQ(e.message, std::string("The game data cannot be used (texel page cache): ") + c.message + ".\n");
    }
    // Each request has to stop before its page is read. A directory read does not count here, and
    // the table sizes come from it.
    EXPECT_EQ(page_reads(), 0u);
}

// A heap with room for the pool's first chunk only.
class SmallHeapTexelPages : public TexelPages {
protected:
    // Up to 0xA0000000 this leaves 0x118000 = 1146880 bytes. At 4096 bytes, the largest page, 255
    // slots take 1044480, and the remaining 102400 cannot hold a second chunk of that size.
    SmallHeapTexelPages() : TexelPages(0xA0000000u - 0x118000u) {}
};

TEST_F(SmallHeapTexelPages, AFrameThatNeedsMoreSlotsThanCanBeMadeStops) {
    set_frame(7);
    // All 255 pages get stamp 7, the current frame, so none of them may give up its slot to page
    // 255.
    for (std::uint32_t page = 0; page < chunk; ++page) request(20, page);
    const harness::FatalError e = harness::expect_fatal([&] { request(20, chunk); });
    EXPECT_EQ(e.message, "Game limit exceeded (texel page cache): all 255 page slots hold pages drawn in this frame "
                         "and no more can be made.\n");
    // In a later frame the oldest page gives up its slot instead.
    set_frame(8);
    // The stop leaves the pool usable. All its pages share stamp 7, and of these it is page 0 that
    // loses its slot.
    request(20, chunk);
    EXPECT_EQ(slot_halfword(record_of(20, 0)), 0xFFFF);
}

} // namespace
