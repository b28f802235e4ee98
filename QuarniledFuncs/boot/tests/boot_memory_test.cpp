/*
 * Tests the boot's two memory allocators by running the game's own routines: a table of address
 * regions, whose blocks are taken and released by address, and a last-in-first-out heap with a
 * stack of marks. The fixture writes the boot data, func_80002B60 builds the region table and the
 * heap's bounds from it, and func_800025D8 then starts the heap, so heap tests need that order
 * before they allocate. The tests work through small wrappers and compare return values with the
 * words left in game memory.
 */
#include "boot_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

using namespace quarniled::globals;

namespace {

using boot_test::BootTest;

// Entries take 12 bytes, so the 480 bytes from here to region_count hold 40 of them.
constexpr std::uint32_t regions = 0x8001A120u;
constexpr std::uint32_t region_count = 0x8001A300u;
// Holds the address of the newest mark. Marks are words stacked downward from the heap's base, so
// two live blocks leave it at base - 8.
constexpr std::uint32_t mark_pointer = 0x80021EA0u;

// A table entry widened for comparison: in game memory kind and in_use are halfwords. The last
// address is inclusive, so an 8-byte block at a reads {a, a + 7}, and a default Region equals a
// cleared entry.
struct Region {
    std::uint32_t first, last, kind, in_use;
    bool operator==(const Region&) const = default;
};

class BootMemory : public BootTest {
protected:
    // Boot data of the cartridge image: entries 0-3, entry 2's first address and the frame size.
    void boot_data(std::uint32_t memory_size) {
        quarn::store_u32(rdram, 0x80000318u, memory_size);
        for (std::uint32_t i = 0; i < 4; ++i) {
            set_region(i, {0x80000400u + 0x1000 * i, 0x80000400u + 0x1000 * i + 0xFFF, 1, 1});
        }
        // Replaces entry 2's first address (regions + 24). The debug fill of free memory starts at
        // this address.
        quarn::store_u32(rdram, 0x8001A138u, 0x80300000u);
        quarn::store_u32(rdram, 0x8001A110u, 320);
        quarn::store_u32(rdram, 0x8001A114u, 240);
    }
    void set_region(std::uint32_t i, Region r) {
        quarn::store_u32(rdram, regions + 12 * i, r.first);
        quarn::store_u32(rdram, regions + 12 * i + 4, r.last);
        quarn::store_u16(rdram, regions + 12 * i + 8, static_cast<std::uint16_t>(r.kind));
        quarn::store_u16(rdram, regions + 12 * i + 10, static_cast<std::uint16_t>(r.in_use));
    }
    Region region(std::uint32_t i) const {
        return {quarn::load_u32(rdram, regions + 12 * i), quarn::load_u32(rdram, regions + 12 * i + 4),
                quarn::load_u16(rdram, regions + 12 * i + 8), quarn::load_u16(rdram, regions + 12 * i + 10)};
    }
    std::uint32_t count() const { return quarn::load_u32(rdram, region_count); }
    std::uint32_t take(std::uint32_t size) { return call(func_80002EDC, {.a0 = size}).v0_u32(); }
    bool release(std::uint32_t first) { return call(func_80002DA4, {.a0 = first}).v0_u32() == 1; }

    void start_heap() {
        boot_data(0x800000);
        call(func_80002B60);
        call(func_800025D8);
    }
    std::uint32_t allocate(std::uint32_t size, std::uint32_t alignment) {
        return call(func_80002414, {.a0 = size, .a1 = alignment}).v0_u32();
    }
    void free(std::uint32_t block) { call(func_80002578, {.a0 = block}); }
};

TEST_F(BootMemory, TableByMemorySize) {
    struct Case {
        std::uint32_t memory_size;
        Region top, frames;
    } cases[] = {
        {0x800000, {0x807BF680u, 0x807FFFFFu, 3, 1}, {0x80101500u, 0x801767FFu, 2, 1}},
        {0x400000, {0x803D9300u, 0x803FFFFFu, 3, 1}, {0x80101500u, 0x80142EFFu, 2, 1}},
    };
    for (const Case& c : cases) {
        boot_data(c.memory_size);
        // Junk past the built entries shows that the build clears the unused part of the table.
        set_region(20, {1, 2, 3, 4});
        call(func_80002B60);
        EXPECT_EQ(count(), 7u);
        EXPECT_EQ(region(0), (Region{0x80000400u, 0x800013FFu, 1, 1})); // boot data untouched
        EXPECT_EQ(region(4), (Region{0x801013C0u, 0x801014DFu, 5, 1}));
        EXPECT_EQ(region(5), c.top);
        EXPECT_EQ(region(6), c.frames);
        EXPECT_EQ(region(20), (Region{}));
        EXPECT_EQ(quarn::load_u32(rdram, 0x80021930u), c.top.first);
        EXPECT_EQ(quarn::load_u32(rdram, 0x80021E90u), c.top.first + 0x6000);
        EXPECT_EQ(quarn::load_u32(rdram, 0x8001F5D4u), 0x80101500u);
        // The debug fill: frame buffers and free memory, each up to (not including) its last byte.
        EXPECT_EQ(quarn::load_u8(rdram, c.frames.first), 0xCC);
        EXPECT_EQ(quarn::load_u8(rdram, c.frames.last - 1), 0xCC);
        EXPECT_EQ(quarn::load_u8(rdram, 0x80300000u), 0xCC);
        EXPECT_EQ(quarn::load_u8(rdram, 0x802FFFFFu), 0x00);
        EXPECT_EQ(quarn::load_u8(rdram, c.top.last - 1), 0xCC);
        // Clears up to the end of the 8 MB, so that 0xCC found here in the next case comes from
        // that case's own fill.
        quarn::fill_rdram(rdram, 0x80300000u, 0, 0x500000);
    }
}

TEST_F(BootMemory, RegionBlocksFollowTheLastEntry) {
    boot_data(0x800000);
    call(func_80002B60);
    const std::uint32_t a = take(5);
    // The block starts 8 bytes past the aligned end of the last entry: 0x80176800 + 8 =
    // 0x80176808. Its size of 5 is rounded up to 8.
    EXPECT_EQ(a, ((0x801767FFu + 1) & ~7u) + 8);
    EXPECT_EQ(region(7), (Region{a, a + 7, 6, 1}));
    const std::uint32_t b = take(16);
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(count(), 9u);

    // While the redirect byte is 1, every size gets entry 3's block.
    quarn::store_u8(rdram, 0x8001A304u, 1);
    EXPECT_EQ(take(100), 0x80003400u);
    EXPECT_EQ(take(100000), 0x80003400u);
    EXPECT_EQ(count(), 9u);
}

TEST_F(BootMemory, RegionExhaustionStops) {
    boot_data(0x800000);
    call(func_80002B60);
    // The first block would start at 0x80176808, and room + 1 bytes from there would end right
    // below the top region. That already stops, so the largest block that fits is the next lower
    // multiple of 8.
    const std::uint32_t room = 0x807BF680u - 0x80176800u - 9;
    EXPECT_TRUE(stops([&] { take(room + 1); }));
    EXPECT_EQ(take(room & ~7u), 0x80176808u);
    // Fills the table to its 40 entries with low addresses. The last ends at 0x8000027F, far below
    // the top region, so the stop comes from the full table and not from lack of memory.
    for (std::uint32_t i = 0; i < 40; ++i) set_region(i, {0x80000000u + 16 * i, 0x80000000u + 16 * i + 15, 6, 1});
    quarn::store_u32(rdram, region_count, 40);
    EXPECT_TRUE(stops([&] { take(8); }));
}

TEST_F(BootMemory, ReleaseMergesAndDropsTheTrailingFreeEntry) {
    boot_data(0x800000);
    call(func_80002B60);
    // These become entries 7 to 10, behind the seven that the build leaves.
    const std::uint32_t a = take(8), b = take(8), c = take(8), d = take(8);
    EXPECT_FALSE(release(a + 1));

    // An inner release with neighbours in use only marks the entry free.
    EXPECT_TRUE(release(b));
    EXPECT_EQ(count(), 11u);
    EXPECT_EQ(region(8), (Region{b, b + 7, 6, 0}));

    // c's free predecessor absorbs it; the entries after move down.
    EXPECT_TRUE(release(c));
    EXPECT_EQ(count(), 10u);
    EXPECT_EQ(region(8), (Region{b, c + 7, 6, 0}));
    EXPECT_EQ(region(9), (Region{d, d + 7, 6, 1}));
    EXPECT_EQ(region(10), (Region{}));

    // The last entry goes, and the free one before it too: the next block follows a again.
    EXPECT_TRUE(release(d));
    EXPECT_EQ(count(), 8u);
    EXPECT_EQ(region(8), (Region{}));
    EXPECT_EQ(take(8), b);
}

TEST_F(BootMemory, ReleaseAbsorbsAFreeNextEntry) {
    boot_data(0x800000);
    call(func_80002B60);
    const std::uint32_t a = take(8), b = take(8), c = take(8);
    // A release of c would drop it as the last entry, so its free state is written by hand.
    set_region(9, {c, c + 7, 6, 0}); // c free but still in the table
    static_cast<void>(a);
    EXPECT_TRUE(release(b));
    // The merge takes the count from 10 to 9 and leaves the free entry 8 as the last one; it is
    // not dropped here.
    EXPECT_EQ(count(), 9u);
    EXPECT_EQ(region(8), (Region{b, c + 7, 6, 0}));
    EXPECT_EQ(region(9), (Region{}));
}

TEST_F(BootMemory, HeapIsLastInFirstOut) {
    start_heap();
    const std::uint32_t base = 0x807BF680u + 0x800;
    EXPECT_EQ(quarn::load_u32(rdram, heap_top), base);
    const std::uint32_t a = allocate(1, 8);
    const std::uint32_t b = allocate(1, 8);
    EXPECT_EQ(a, base);
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(quarn::load_u32(rdram, mark_pointer), base - 8);
    // Nested allocations and frees bring the top back to where it started.
    const std::uint32_t c = allocate(100, 16);
    // The top stands at base + 9 after b, so alignment to 16 puts c at base + 16.
    EXPECT_EQ(c % 16, 0u);
    free(c);
    free(b);
    free(a);
    EXPECT_EQ(quarn::load_u32(rdram, heap_top), base);
    EXPECT_EQ(quarn::load_u32(rdram, mark_pointer), base);
    EXPECT_EQ(quarn::load_u32(rdram, 0x80021E48u), base - 12); // lowest mark reached
    EXPECT_EQ(quarn::load_u32(rdram, 0x80021E9Cu), c + 100);   // highest top reached
    EXPECT_EQ(call(func_80002400, {.a0 = 0x801, .a1 = 0x10}).v0_u32(), 0x810u);
}

TEST_F(BootMemory, FreeAcceptsOnlyTheAlignmentSlackOfTheLastBlock) {
    start_heap();
    allocate(4, 4);
    const std::uint32_t block = allocate(32, 1);
    // An address up to 15 bytes past the block's start is accepted, and the top returns to the
    // start itself, not to the address passed in. 16 bytes past it, or one byte before it, stops.
    free(block + 15);
    EXPECT_EQ(quarn::load_u32(rdram, heap_top), block);
    const std::uint32_t again = allocate(32, 1);
    EXPECT_TRUE(stops([&] { free(again + 16); }));
    EXPECT_TRUE(stops([&] { free(again - 1); }));
}

TEST_F(BootMemory, HeapLimitsStop) {
    start_heap();
    // The heap may grow past its stored limit by one 16-bit frame of the size in the boot data. A
    // block that ends exactly at this address fits; one byte more stops.
    const std::uint32_t limit = 0x807BF680u + 0x6000 + 2 * 320 * 240;
    const std::uint32_t top = quarn::load_u32(rdram, heap_top);
    const std::uint32_t fits = allocate(limit - top, 1);
    free(fits);
    EXPECT_TRUE(stops([&] { allocate(limit - top + 1, 1); }));

    // The mark stack has 0x800 bytes (512 marks) below the base.
    start_heap();
    // Blocks of size 0 use up marks without moving the top, so the 513th call stops for want of a
    // mark, not of heap space.
    for (int i = 0; i < 512; ++i) allocate(0, 1);
    EXPECT_TRUE(stops([&] { allocate(0, 1); }));
}

} // namespace
