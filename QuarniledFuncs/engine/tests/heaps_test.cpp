/*
 * Runs the engine's heap routines on emulated memory and checks the descriptors, block headers,
 * free links and report codes they leave in `rdram`. The heap fixture first builds a descriptor
 * table for its module; `create` then fills one descriptor and binds that heap to slot 0, which
 * later allocations, frees and reallocations go through. Two kinds of heap are covered: block
 * heaps with an address-ordered free list, and linear heaps that only move a mark upward and put a
 * guard word behind the last block. The closing tests reach the same heaps through the controller
 * set-up and a front end that picks one of two heaps.
 */
#include "engine_fixture.h"
#include "quarniled/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace quarniled::globals;

namespace {

using engine_test::EngineTest;

constexpr std::uint32_t module = 3;

class Heaps : public EngineTest {
protected:
    Heaps() { call(func_800A5450, {.a0 = module, .a1 = 4, .a2 = 100000}); }

    std::uint32_t table() const { return quarn::load_u32(rdram, heap_tables + 4 * module); }
    std::uint32_t descriptor(std::uint32_t index) const { return table() + 16 * index; }
    // A descriptor is four words: first byte, last byte (inclusive), first free block, and mark.
    // The base reads 0xFFFFFFFF after a failed creation or a release, so it is not a usable
    // address then.
    std::uint32_t base(std::uint32_t index = 0) const { return quarn::load_u32(rdram, descriptor(index)); }
    std::uint32_t end(std::uint32_t index = 0) const { return quarn::load_u32(rdram, descriptor(index) + 4); }
    std::uint32_t head(std::uint32_t index = 0) const { return quarn::load_u32(rdram, descriptor(index) + 8); }
    std::uint32_t mark(std::uint32_t index = 0) const { return quarn::load_u32(rdram, descriptor(index) + 12); }

    // The second call is what makes the new heap the target of `allocate`, `free` and
    // `reallocate`, which all pass slot 0. Creating a second heap therefore redirects them away
    // from the first.
    void create(std::uint32_t index, std::uint32_t size, std::uint32_t alignment, std::uint32_t flags) {
        call(func_800A3DB8,
             {.a0 = index, .a1 = module, .a2 = table(), .a3 = size, .stack = {100000, alignment, flags}});
        call(func_800A5304, {.a0 = module, .a1 = index, .a2 = 0});
    }
    std::uint32_t allocate(std::uint32_t size) { return call(func_800A4174, {.a0 = size, .a1 = 0}).v0_u32(); }
    void free(std::uint32_t pointer) { call(func_800A451C, {.a0 = pointer, .a1 = 0}); }
    std::uint32_t reallocate(std::uint32_t pointer, std::uint32_t size) {
        return call(func_800A46F0, {.a0 = pointer, .a1 = size, .a2 = 0}).v0_u32();
    }

    // Takes the block address, which is 8 below the pointer an allocation returns. The size is a
    // 64-bit count of 8-byte units that includes the header unit, and its high half must stay
    // zero.
    std::uint32_t units(std::uint32_t block) const {
        EXPECT_EQ(quarn::load_u32(rdram, block), 0u) << "high word of the size";
        return quarn::load_u32(rdram, block + 4);
    }
    // The free list as (address, units) pairs, checking each link's sign extension.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> free_list(std::uint32_t index = 0) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        // Links are 64-bit values at offset 8 of a free block, with the address in the low word.
        // The cap on entries ends the walk if a damaged list loops back on itself.
        for (std::uint32_t b = head(index); b != 0 && out.size() < 10000; b = quarn::load_u32(rdram, b + 12)) {
            const std::uint32_t high = quarn::load_u32(rdram, b + 8);
            const std::uint32_t low = quarn::load_u32(rdram, b + 12);
            EXPECT_EQ(high, low >= 0x80000000u ? 0xFFFFFFFFu : 0u);
            out.emplace_back(b, units(b));
        }
        return out;
    }
    using Blocks = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
};

TEST_F(Heaps, BlockHeapCreation) {
    const std::uint32_t memory = next_region;
    create(0, 1000, 0, 2);
    EXPECT_EQ(region.calls().back().a0, 1000u);
    EXPECT_EQ(base(), memory);
    EXPECT_EQ(end(), base() + 1000 - 1);
    EXPECT_EQ(head(), base());
    EXPECT_EQ(mark(), base());
    // 1000 bytes / 8 = 125 units, all in one free block.
    EXPECT_EQ(free_list(), (Blocks{{base(), 125}}));
    // The fill: each unit above the header is the word 0 and then 0xAAAAAAAA.
    EXPECT_EQ(quarn::load_u32(rdram, base() + 16), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, base() + 20), 0xAAAAAAAAu);
    // 992 = 124 * 8 is the start of the last unit, so this shows the fill reaches the end of the
    // heap.
    EXPECT_EQ(quarn::load_u32(rdram, base() + 992 + 4), 0xAAAAAAAAu);
}

TEST_F(Heaps, SmallestBlocksAndWholeBlocks) {
    create(0, 64, 0, 0);
    // One byte rounds up to one data unit, plus the header: 2 units. The next block then starts at
    // base + 16 and its data at base + 24.
    const std::uint32_t a = allocate(1);
    EXPECT_EQ(a, base() + 8);
    EXPECT_EQ(units(base()), 2u);
    // 8 units - 2 = 6; a request of 33 bytes needs 6 units, leaving 0: the rest is taken whole.
    const std::uint32_t b = allocate(33);
    EXPECT_EQ(b, base() + 24);
    EXPECT_EQ(head(), 0u);
    // With the last unit handed out the mark sits on the inclusive end and the free list is empty,
    // so the next request returns 0 and reports 35.
    EXPECT_EQ(mark(), end());
    EXPECT_EQ(allocate(1), 0u);
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{35}));
    EXPECT_EQ(allocate(0), 0u);

    // A split that would leave one unit hands out the whole block: its header shows the larger size.
    create(1, 64, 0, 0);
    call(func_800A5304, {.a0 = module, .a1 = 1, .a2 = 0});
    // (48 + 7) / 8 + 1 = 7. The one unit left over could hold a header but no link to the next
    // free block, so it cannot go on the free list.
    const std::uint32_t c = allocate(48); // needs 7 of the 8 units
    EXPECT_EQ(units(c - 8), 8u);
}

TEST_F(Heaps, FreeingNeighboursInAnyOrderMerges) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (const auto& order : orders) {
        // A fresh heap for each order: 256 bytes are 32 units, four blocks use 12, and 20 remain
        // from base + 96.
        create(0, 256, 0, 0);
        std::uint32_t blocks[4];
        for (auto& b : blocks) b = allocate(16); // 3 units each
        for (int i : order) free(blocks[i]);
        // Block 3 is still allocated and keeps the merged 9 units apart from the tail. Freeing it
        // below must join both sides at once, giving 9 + 3 + 20 = 32.
        EXPECT_EQ(free_list(), (Blocks{{base(), 9}, {base() + 96, 20}}));
        free(blocks[3]);
        EXPECT_EQ(free_list(), (Blocks{{base(), 32}}));
    }
}

// Blocks are named by their index in `sizes`, so a case does not depend on where the heap lies.
// `units` is what the header must say, which can be one more than the request needs when the
// remainder is too small to split off.
struct ReallocCase {
    const char* name;
    std::vector<std::uint32_t> sizes; // blocks allocated one after another, in bytes
    std::vector<int> freed;           // then freed
    int block;                        // the block to reallocate
    std::uint32_t size;               // its new size in bytes
    int lands_at;                     // block index of the result; -1 past the last block
    std::uint32_t units;              // header of the result
};

TEST_F(Heaps, ReallocationCases) {
    const std::vector<std::uint32_t> even{16, 16, 16, 16, 16}; // 3 units each
    // For example, 56 bytes need 8 units. The block and its two free neighbours offer 3 + 3 + 3 =
    // 9, and the single spare unit cannot stand alone, so the header says 9. Growing to 40 bytes
    // needs exactly 6, so one neighbour is enough.
    const ReallocCase cases[] = {
        {"same size, free block below: moves into it", even, {1}, 2, 16, 1, 3},
        {"same size, small free block touching below: slides down", {8, 16, 16, 16, 16}, {0}, 1, 16, 0, 3},
        {"same size, nothing below", even, {}, 2, 16, 2, 3},
        {"shrink by one unit, no free neighbour", even, {}, 2, 8, 2, 3},
        {"shrink by one unit, free block below: moves, taken whole", even, {1}, 2, 8, 1, 3},
        {"shrink, free block above grows down", even, {3}, 2, 1, 2, 2},
        {"grow into next", even, {3}, 2, 40, 2, 6},
        {"grow into prev", even, {1}, 2, 40, 1, 6},
        {"grow into prev and next", even, {1, 3}, 2, 56, 1, 9},
        {"fallback allocation past the last block", even, {}, 1, 64, -1, 9},
    };
    // Data rounded up to whole units plus one header unit: 16 bytes give 3, 1 byte gives 2.
    auto units_of = [](std::uint32_t size) { return (size + 7) / 8 + 1; };
    for (const ReallocCase& c : cases) {
        create(0, 400, 0, 0); // 50 units
        std::vector<std::uint32_t> blocks;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            blocks.push_back(allocate(c.sizes[i]));
            // Each block gets its own byte value, so after a move the contents show which block
            // they came from.
            quarn::fill_rdram(rdram, blocks[i], static_cast<std::uint8_t>(0x10 + i), c.sizes[i]);
        }
        std::uint32_t used = 0;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) used += units_of(c.sizes[i]);
        for (int i : c.freed) {
            free(blocks[static_cast<std::size_t>(i)]);
            used -= units_of(c.sizes[static_cast<std::size_t>(i)]);
        }
        const auto index = static_cast<std::size_t>(c.block);
        const std::uint32_t r = reallocate(blocks[index], c.size);
        // `blocks` holds data pointers, already 8 past the header, hence the minus one. For a last
        // block of 16 bytes this is data + 16, the address of the next header; its data begins 8
        // further on.
        const std::uint32_t past_last = blocks.back() + 8 * (units_of(c.sizes.back()) - 1);
        EXPECT_EQ(r, c.lands_at >= 0 ? blocks[static_cast<std::size_t>(c.lands_at)] : past_last + 8) << c.name;
        EXPECT_EQ(units(r - 8), c.units) << c.name;
        // Only the bytes common to the old and new size have to survive.
        const std::uint32_t kept = std::min(c.sizes[index], c.size);
        for (std::uint32_t i = 0; i < kept; ++i) {
            ASSERT_EQ(quarn::load_u8(rdram, r + i), 0x10 + c.block) << c.name << " byte " << i;
        }
        // Whatever was free and whatever the block gave up is in the list, merged.
        used += c.units - units_of(c.sizes[index]);
        std::uint32_t free_units = 0;
        const auto list = free_list();
        for (std::size_t i = 0; i < list.size(); ++i) {
            free_units += list[i].second;
            if (i > 0) {
                // Strictly less, because equality would mean two touching free blocks that were
                // not merged. It also proves the list is in address order.
                EXPECT_LT(list[i - 1].first + 8 * list[i - 1].second, list[i].first) << c.name;
            }
        }
        EXPECT_EQ(free_units, 50 - used) << c.name;
    }
    create(0, 400, 0, 0);
    // Reallocating to size 0 frees the block and returns 0, so the heap is one free block of 50
    // units again.
    EXPECT_EQ(reallocate(allocate(16), 0), 0u);
    EXPECT_EQ(free_list(), (Blocks{{base(), 50}}));
}

// Against a model that tiles the heap: after every step the free list is sorted, blocks do not
// overlap, allocated and free blocks cover the heap exactly, no two free blocks touch, and
// allocations land where first fit puts them.
TEST_F(Heaps, RandomizedAgainstAModel) {
    constexpr std::uint32_t heap_units = 512;
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 4; ++round) {
        create(0, heap_units * 8, 0, 0);
        struct Block {
            std::uint32_t units;
            std::uint8_t tag;
            std::uint32_t data_bytes;
        };
        std::map<std::uint32_t, Block> allocated; // by block address
        std::uint8_t next_tag = 1;

        // Derives the expected free list from the allocated blocks alone. The map is ordered by
        // address, so each gap between neighbours is one fully merged free block.
        auto free_intervals = [&] {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> gaps;
            std::uint32_t at = base();
            for (const auto& [b, blk] : allocated) {
                if (b > at) gaps.emplace_back(at, (b - at) / 8);
                at = b + 8 * blk.units;
            }
            // The end is inclusive: when the last block reaches it, `at` is end + 1 and no empty
            // gap is added.
            if (at <= end()) gaps.emplace_back(at, (end() + 1 - at) / 8);
            return gaps;
        };
        auto check = [&](const char* step) {
            const auto list = free_list();
            ASSERT_EQ(list, free_intervals()) << step << " round " << round;
            // A free block needs its header unit and the unit holding the link.
            for (const auto& [b, n] : list) ASSERT_GE(n, 2u) << step;
            for (const auto& [b, blk] : allocated) {
                ASSERT_EQ(units(b), blk.units) << step;
                for (std::uint32_t i = 0; i < blk.data_bytes; ++i) {
                    ASSERT_EQ(quarn::load_u8(rdram, b + 8 + i), blk.tag) << step << " block " << std::hex << b;
                }
            }
        };
        auto first_fit = [&](std::uint32_t need) -> std::uint32_t {
            for (auto [at, n] : free_intervals()) {
                if (n >= need) return at;
            }
            // Zero is never a block address here, so it can stand for "nothing fits".
            return 0;
        };

        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(random() % 3);
            // An empty model always allocates, since the other branch takes a remainder by the
            // number of blocks.
            if (op == 0 || allocated.empty()) {
                const std::uint32_t size = 1 + random() % 120;
                const std::uint32_t need = (size + 7) / 8 + 1;
                const std::uint32_t predicted = first_fit(need);
                // Cleared so that `codes()` shows what this step alone reported.
                reports.clear();
                const std::uint32_t p = allocate(size);
                if (predicted == 0) {
                    ASSERT_EQ(p, 0u);
                    ASSERT_EQ(codes(), (std::vector<std::uint32_t>{35}));
                    continue;
                }
                ASSERT_EQ(p, predicted + 8);
                const std::uint8_t tag = next_tag++;
                quarn::fill_rdram(rdram, p, tag, size);
                // The unit count comes from the header, because a block taken whole is one unit
                // larger than `need`. A wrong count would still show up as a mismatch between gaps
                // and free list.
                allocated[p - 8] = Block{units(p - 8), tag, size};
                check("allocate");
            } else {
                auto it = allocated.begin();
                std::advance(it, random() % allocated.size());
                const std::uint32_t p = it->first + 8;
                Block blk = it->second;
                if (op == 1) {
                    free(p);
                    allocated.erase(it);
                    check("free");
                } else {
                    const std::uint32_t size = 1 + random() % 160;
                    reports.clear();
                    const std::uint32_t r = reallocate(p, size);
                    // A failed reallocation must leave the old block allocated with its contents,
                    // so the model stays as it was and is checked unchanged.
                    if (r == 0) {
                        ASSERT_EQ(codes(), (std::vector<std::uint32_t>{35}));
                        check("failed reallocation");
                        continue;
                    }
                    // The old entry goes before the new one is stored. When the block stays in
                    // place both have the same key, and erasing afterwards would drop the new
                    // entry.
                    allocated.erase(it);
                    blk.data_bytes = std::min(blk.data_bytes, size);
                    blk.units = units(r - 8);
                    ASSERT_GE(blk.units, (size + 7) / 8 + 1);
                    allocated[r - 8] = blk;
                    const std::uint8_t tag = next_tag++;
                    quarn::fill_rdram(rdram, r, tag, size);
                    allocated[r - 8].tag = tag;
                    allocated[r - 8].data_bytes = size;
                    check("reallocate");
                }
            }
        }
    }
}

TEST_F(Heaps, LinearHeap) {
    create(0, 1024, 4, 13);
    // 1024 bytes plus a header of one 4-byte alignment step.
    EXPECT_EQ(region.calls().back().a0, 1028u);
    EXPECT_EQ(end(), base() + 1027);
    EXPECT_EQ(head(), 0xFFFFFFFFu);
    EXPECT_EQ(quarn::load_u8(rdram, base()), 4u);
    EXPECT_EQ(quarn::load_u8(rdram, base() + 1), 4u);
    EXPECT_EQ(quarn::load_u8(rdram, base() + 2), 13u);
    EXPECT_EQ(call(func_800A3D5C, {.a0 = base() + 4}).v0_u32(), 1u);

    // Five bytes round up to 8, so the mark moves to base + 11 and the next guard word lies at
    // base + 12.
    EXPECT_EQ(allocate(5), base() + 4);
    EXPECT_EQ(call(func_800A3D5C, {.a0 = base() + 12}).v0_u32(), 1u);
    const std::uint32_t rest = allocate(1016);
    EXPECT_EQ(rest, base() + 12);
    // 12 + 1016 = 1028, exactly the region size. The mark names the last byte in use, not the
    // first free one.
    EXPECT_EQ(mark(), end());
    // Full: no guard word past the end, and nothing more fits.
    EXPECT_EQ(quarn::load_u8(rdram, end() + 1), 0u);
    EXPECT_EQ(allocate(1), 0u);
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{35}));

    // Free and reallocation are not for linear heaps.
    EXPECT_TRUE(stops_with(28, [&] { free(rest); }));
    EXPECT_TRUE(stops_with(28, [&] { reallocate(rest, 4); }));

    call(func_800A404C, {.a0 = 0, .a1 = module, .a2 = table()});
    // The reset drops every allocation at once: the mark returns to the last header byte, and a
    // guard is written again right behind it.
    EXPECT_EQ(mark(), base() + 3);
    EXPECT_EQ(quarn::load_u8(rdram, base() + 4), 0xE1);
}

TEST_F(Heaps, GuardWordCorruptionStops) {
    create(0, 64, 8, 13);
    const std::uint32_t a = allocate(8);
    EXPECT_EQ(a, base() + 8);
    // The guard follows the 8-byte block at a + 8. Changing one of its bytes goes unnoticed until
    // the next allocation, which checks the guard before moving on and stops with 27.
    quarn::store_u8(rdram, a + 8 + 2, 0);
    EXPECT_TRUE(stops_with(27, [&] { allocate(8); }));
}

TEST_F(Heaps, CreationFailures) {
    // No region is available: this is reported with 31 and execution continues, whereas the region
    // below, which is not a multiple of the alignment 8, stops with 2.
    region_answer = 0;
    create(0, 64, 0, 0);
    EXPECT_EQ(codes(), (std::vector<std::uint32_t>{31}));
    EXPECT_EQ(base(), 0xFFFFFFFFu);
    region_answer = 0x80300004u;
    EXPECT_TRUE(stops_with(2, [&] { create(1, 64, 8, 1); }));
}

TEST_F(Heaps, SlotsAndOwners) {
    create(2, 64, 0, 0);
    EXPECT_TRUE(stops_with(24, [&] { call(func_800A5304, {.a0 = module, .a1 = 255, .a2 = 1}); }));
    const std::uint32_t slots = quarn::load_u32(rdram, 0x800EA330u);
    // Slot entries are 8 bytes with the descriptor address in the second word. The refused heap
    // index 255 leaves slot 1 empty, while slot 0 still points at heap 2.
    EXPECT_EQ(quarn::load_u32(rdram, slots + 12), 0u);
    EXPECT_EQ(quarn::load_u32(rdram, slots + 4), descriptor(2));

    EXPECT_EQ(call(func_800A5238, {.a0 = 77, .a1 = 0}).v0_u32(), 1u);
    // Asking again with the same caller value gives the same slot and does not use up another
    // entry.
    EXPECT_EQ(call(func_800A5238, {.a0 = 77, .a1 = 0}).v0_u32(), 1u);
    // Two slots: a second caller would take an entry past the table.
    const auto error = harness::expect_fatal([&] { call(func_800A5238, {.a0 = 78, .a1 = 0}); });
    EXPECT_NE(error.message.find("allocation slots"), std::string::npos);
    harness::expect_fatal([&] { call(func_800A4174, {.a0 = 8, .a1 = 2}); });
    harness::expect_fatal([&] { call(func_800A5450, {.a0 = 15, .a1 = 1}); });
}

TEST_F(Heaps, FindsTheHeapOfAnAddress) {
    quarn::store_u8(rdram, 0x800C89A1u, 5); // modules registered with the reporter
    const std::uint32_t memory = next_region;
    create(1, 64, 0, 0);
    const std::uint32_t out = 0x80200000u;
    quarn::store_u32(rdram, out + 4, 0x1234);
    // An address outside the heaps yields 0xFFFF, and the second output keeps its old value.
    call(func_800A5110, {.a0 = 0x80100000u, .a1 = out, .a2 = out + 4});
    EXPECT_EQ(quarn::load_u16(rdram, out), 0xFFFFu);
    EXPECT_EQ(quarn::load_u32(rdram, out + 4), 0x1234u);
    // The last byte still belongs to the heap. The identifier is module * 256 + index, here 769,
    // and the call further down turns it back into the base.
    call(func_800A5110, {.a0 = end(1), .a1 = out, .a2 = out + 4});
    EXPECT_EQ(quarn::load_u16(rdram, out), module * 256 + 1);
    EXPECT_EQ(quarn::load_u32(rdram, out + 4), base(1));
    EXPECT_EQ(call(func_800A5210, {.a0 = module * 256 + 1}).v0_u32(), base(1));

    call(func_800A413C, {.a0 = 1, .a1 = module, .a2 = table()});
    EXPECT_EQ(released, (std::vector<std::uint32_t>{memory}));
    EXPECT_EQ(base(1), 0xFFFFFFFFu);
}

// The controller manager's module memory, from its own set-up through the real heap routines.
TEST_F(EngineTest, TheControllerModulesHeapIsOneKilobyteBumpHeap) {
    constexpr std::uint32_t controllers = 5;
    quarn::store_u8(rdram, controller_module, controllers);
    call(func_8009E404);
    const std::uint32_t d = quarn::load_u32(rdram, heap_tables + 4 * controllers);
    const std::uint32_t memory = quarn::load_u32(rdram, d);
    // 1024 bytes rounded to the alignment of 4, and one unit of it for the header.
    EXPECT_EQ(static_cast<std::uint32_t>(region.calls().back().a0), 1028u);
    EXPECT_EQ(quarn::load_u32(rdram, d + 4), memory + 1028 - 1);
    EXPECT_EQ(quarn::load_u32(rdram, d + 8), 0xFFFFFFFFu) << "a bump heap has no free list";
    EXPECT_EQ(quarn::load_u32(rdram, d + 12), memory + 3);
    EXPECT_EQ(quarn::load_u16(rdram, 0x800C9454u), 1u);
}

// Heap 0 is a block heap and heap 1 a linear heap with a 4-byte header; the front end's
// allocations go to one or the other.
class FrontEnd : public EngineTest {
protected:
    static constexpr std::uint32_t engine_module = 4;
    FrontEnd() {
        quarn::store_u8(rdram, 0x800C6F00u, engine_module);
        call(func_800A5450, {.a0 = engine_module, .a1 = 2});
        const std::uint32_t table = quarn::load_u32(rdram, heap_tables + 4 * engine_module);
        call(func_800A3DB8, {.a0 = 0, .a2 = table, .a3 = 256, .stack = {0, 0, 0}});
        call(func_800A3DB8, {.a0 = 1, .a2 = table, .a3 = 256, .stack = {0, 4, 13}});
    }
};

TEST_F(FrontEnd, ZeroedBlocksAndItsCodes) {
    // Non-zero memory makes the zeros read below proof of clearing. The fill comes before the
    // creation, which writes its block header and links into the region.
    quarn::fill_rdram(rdram, region_start, 0x55, 0x1000);
    call(func_800A3DB8,
         {.a0 = 0, .a2 = quarn::load_u32(rdram, heap_tables + 4 * engine_module), .a3 = 256, .stack = {0, 0, 0}});
    const std::uint32_t a = call(func_8002F578, {.a0 = 20}).v0_u32();
    for (std::uint32_t i = 0; i < 20; ++i) ASSERT_EQ(quarn::load_u8(rdram, a + i), 0);
    call(func_8002F6A4, {.a0 = a});

    EXPECT_TRUE(stops_with(6, [&] { call(func_8002F578, {.a0 = 0}); }));
    EXPECT_TRUE(stops_with(7, [&] { call(func_8002F578, {.a0 = 4096}); }));
    quarn::store_u8(rdram, 0x800E10C4u, 2);
    // This byte selects the current heap, and the table holds only heaps 0 and 1.
    EXPECT_TRUE(stops_with(5, [&] { call(func_8002F578, {.a0 = 8}); }));
    EXPECT_EQ(clear_report.call_count(), 3u);

    reports.clear();
    harness::RdramSnapshot before(rdram, {{region_start, 0x1000}});
    // Freeing a null pointer is reported but does not stop, and the snapshot shows that the heap
    // memory is untouched.
    call(func_8002F6A4, {.a0 = 0});
    EXPECT_EQ(reports, (std::vector<engine_test::Report>{{48, engine_module, 0, 70}}));
    EXPECT_EQ(clear_report.call_count(), 4u);
    EXPECT_TRUE(before.diff().empty());
}

TEST_F(FrontEnd, LevelReleaseGoesBackToHeapZero) {
    std::vector<std::unique_ptr<harness::FakeFunction>> others;
    for (std::uint32_t address :
         {0x8008ACD8u, 0x80043560u, 0x80043594u, 0x8008803Cu, 0x800892B4u, 0x8008AC54u, 0x800435C8u}) {
        // The fakes must be in place before the release runs, and the vector keeps them alive
        // until the call counts are read.
        others.push_back(std::make_unique<harness::FakeFunction>(address));
    }
    call(func_8002F560);
    const std::uint32_t level = call(func_8002F578, {.a0 = 8}).v0_u32();
    call(func_8002F728);
    EXPECT_EQ(quarn::load_u8(rdram, 0x800E10C4u), 0u);
    ASSERT_EQ(released.size(), 1u);
    // The block was the first in linear heap 1, directly behind its 4-byte header, so level - 4 is
    // the start of that heap's region.
    EXPECT_EQ(released[0], level - 4);
    EXPECT_EQ(others[0]->call_count(), 2u);
    EXPECT_EQ(others[0]->calls()[1].a0, 3u);
    for (const auto& f : others) EXPECT_GE(f->call_count(), 1u);
}

} // namespace
