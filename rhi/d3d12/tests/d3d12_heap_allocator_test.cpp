/*
 * Drives the descriptor heap allocator through its two free-block indexes, one ordered by offset
 * and one keyed by size, without creating a device. Tests hand out runs of slots, give them back,
 * and compare the resulting free blocks and freeSize with worked-out layouts. Two helpers carry
 * the structural checks: one lists the free blocks, the other verifies that the indexes and the
 * free count agree. Larger tests run random sequences, on one thread and on four, and expect the
 * heap to end as one whole block.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "d3d12_backend.h"

namespace {

using ostrel::D3D12DescriptorHeapAllocator;
using ostrel::noDescriptorRun;
using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

// Flattens the offset index into pairs of offset and count, in the index's own ascending order, so
// that a whole layout can be compared in one line.
Blocks freeBlocks(const D3D12DescriptorHeapAllocator& allocator) {
    Blocks blocks;
    for (const auto& [offset, block] : allocator.offsetFreeBlocks) blocks.emplace_back(offset, block.count);
    return blocks;
}

// Both indexes hold each block once and point at each other; blocks do not touch or overlap;
// freeSize is their sum.
void expectConsistent(const D3D12DescriptorHeapAllocator& allocator) {
    // Equal sizes, together with the link checks in the loop, make the two indexes match one to
    // one. A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_EQ(allocator.offsetFreeBlocks.size(), allocator.sizeFreeBlocks.size());
    uint64_t sum = 0;
    uint64_t previousEnd = 0;
    bool first = true;
    for (auto it = allocator.offsetFreeBlocks.begin(); it != allocator.offsetFreeBlocks.end(); ++it) {
        EXPECT_EQ(it->second.sizeEntry->first, it->second.count);
        // The size entry must lead back to this very block, not merely to another of the same
        // count.
        EXPECT_EQ(it->second.sizeEntry->second, it);
        if (!first) {
            // Strictly greater: a block that starts exactly where the last one ended means a merge
            // was missed.
            EXPECT_GT(it->first, previousEnd) << "blocks touch or overlap";
        }
        // Widened before adding, so an offset and count near the 32-bit limit cannot wrap and pass
        // the bound check.
        previousEnd = uint64_t(it->first) + it->second.count;
        EXPECT_LE(previousEnd, allocator.heapSize);
        sum += it->second.count;
        first = false;
    }
    EXPECT_EQ(sum, allocator.freeSize);
}

TEST(D3D12DescriptorHeapAllocator, WholeHeapThenNothingThenWholeAgain) {
    D3D12DescriptorHeapAllocator allocator(64);
    EXPECT_EQ(allocator.allocate(64), 0u);
    EXPECT_EQ(allocator.allocate(1), noDescriptorRun);
    EXPECT_TRUE(allocator.free(0, 64));
    EXPECT_EQ(allocator.allocate(64), 0u);
    expectConsistent(allocator);
}

TEST(D3D12DescriptorHeapAllocator, ZeroSlotsRecordTheSameBlockAgain) {
    D3D12DescriptorHeapAllocator allocator(16);
    // A request for nothing succeeds with the offset of the free block it found, and the block
    // goes back with all 16 slots.
    EXPECT_EQ(allocator.allocate(0), 0u);
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{0, 16}}));
    expectConsistent(allocator);
}

TEST(D3D12DescriptorHeapAllocator, FreeMergesWithBothNeighbours) {
    D3D12DescriptorHeapAllocator allocator(16);
    ASSERT_EQ(allocator.allocate(4), 0u);
    ASSERT_EQ(allocator.allocate(4), 4u);
    ASSERT_EQ(allocator.allocate(4), 8u);
    ASSERT_EQ(allocator.allocate(4), 12u);
    allocator.free(0, 4);
    allocator.free(8, 4);
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{0, 4}, {8, 4}}));
    // The run 4-7 touches 0-3 on its left and 8-11 on its right, so three pieces become one block
    // of 12. Slots 12-15 are still held.
    allocator.free(4, 4);
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{0, 12}}));
    EXPECT_EQ(allocator.freeSize, 12u);
    expectConsistent(allocator);
}

TEST(D3D12DescriptorHeapAllocator, BestFitPrefersTheBlockRecordedFirstAmongEquals) {
    D3D12DescriptorHeapAllocator allocator(64);
    // Runs 0-7 | 8 | 9-16 | 17 | 18-33 | 34 | 35-63, then free blocks of 8 (first), 8, 16.
    for (uint32_t count : {8u, 1u, 8u, 1u, 16u, 1u, 29u}) ASSERT_NE(allocator.allocate(count), noDescriptorRun);
    allocator.free(0, 8);
    allocator.free(9, 8);
    allocator.free(18, 16);
    EXPECT_EQ(allocator.allocate(8), 0u);
    // Nine slots do not fit either block of 8, so they come from the 16 at 18, leaving 18 + 9 = 27
    // with 16 - 9 = 7 slots.
    EXPECT_EQ(allocator.allocate(9), 18u);
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{9, 8}, {27, 7}}));
    expectConsistent(allocator);
}

TEST(D3D12DescriptorHeapAllocator, RequestsThatDoNotFitReturnMinusOne) {
    D3D12DescriptorHeapAllocator allocator(32);
    for (uint32_t i = 0; i < 8; i++) ASSERT_EQ(allocator.allocate(4), i * 4);
    for (uint32_t i = 0; i < 8; i += 2) allocator.free(i * 4, 4); // four blocks of 4: 16 free
    EXPECT_EQ(allocator.allocate(17), noDescriptorRun);           // more than freeSize
    EXPECT_EQ(allocator.allocate(5), noDescriptorRun);            // fits freeSize, no block
    EXPECT_EQ(allocator.freeSize, 16u);
    EXPECT_EQ(allocator.largestFreeRun(), 4u);
    expectConsistent(allocator);
}

TEST(D3D12DescriptorHeapAllocator, FreesThatOverlapFreeSlotsOrLeaveTheHeapAreRefused) {
    D3D12DescriptorHeapAllocator allocator(32);
    ASSERT_EQ(allocator.allocate(16), 0u);
    // In order: a run from held into free slots, a run already free, one that ends at 34, one that
    // starts at the heap's end, and one whose end wraps to 0x10 in 32 bits.
    const struct { uint32_t offset, count; } refused[] = {{12, 8}, {16, 4}, {30, 4}, {32, 1}, {0xFFFFFFF0u, 0x20}};
    for (const auto& run : refused) {
        SCOPED_TRACE(run.offset);
        EXPECT_FALSE(allocator.free(run.offset, run.count));
        // A refused free must change nothing, so the layout is checked again after each attempt.
        EXPECT_EQ(freeBlocks(allocator), (Blocks{{16, 16}}));
        EXPECT_EQ(allocator.freeSize, 16u);
    }
    EXPECT_TRUE(allocator.free(0, 16));
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{0, 32}}));
}

TEST(D3D12DescriptorHeapAllocator, FreeSizeStaysTheSumOfTheBlocksUnderRandomUse) {
    D3D12DescriptorHeapAllocator allocator(4096);
    // A fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(37);
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    uint64_t held = 0;
    for (int step = 0; step < 5000; step++) {
        // About two steps in three allocate, so the heap tends to fill up and failed requests are
        // exercised as well.
        if (runs.empty() || random() % 3 != 0) {
            const uint32_t count = 1 + random() % 64;
            const uint32_t offset = allocator.allocate(count);
            if (offset != noDescriptorRun) {
                runs.emplace_back(offset, count);
                held += count;
            }
        } else {
            const size_t pick = random() % runs.size();
            ASSERT_TRUE(allocator.free(runs[pick].first, runs[pick].second));
            held -= runs[pick].second;
            // Order does not matter here, so the last run fills the gap instead of shifting the
            // rest.
            runs[pick] = runs.back();
            runs.pop_back();
        }
        ASSERT_EQ(allocator.freeSize + held, 4096u);
    }
    expectConsistent(allocator);
    for (const auto& run : runs) ASSERT_TRUE(allocator.free(run.first, run.second));
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{0, 4096}}));
}

TEST(D3D12DescriptorHeapAllocator, FourThreadsNeverShareASlot) {
    constexpr uint32_t heapSize = 8192;
    D3D12DescriptorHeapAllocator allocator(heapSize);
    // One flag per slot, 0 while nobody holds it.
    std::vector<std::atomic<uint8_t>> owners(heapSize);
    std::atomic<bool> clash{false};
    auto work = [&](uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for (int step = 0; step < 3000; step++) {
            if (runs.empty() || random() % 2 == 0) {
                const uint32_t count = 1 + random() % 32;
                const uint32_t offset = allocator.allocate(count);
                // With four threads competing, a full heap is a normal result and just uses up the
                // step.
                if (offset == noDescriptorRun) continue;
                for (uint32_t i = 0; i < count; i++) {
                    // exchange returns the old flag, so a 1 here means another live run already
                    // covers this slot.
                    if (owners[offset + i].exchange(1) != 0) clash = true;
                }
                runs.emplace_back(offset, count);
            } else {
                const auto run = runs.back();
                runs.pop_back();
                // The flags must be cleared before the free: once the slots are back, another
                // thread may get them and would take a leftover 1 for a clash.
                for (uint32_t i = 0; i < run.second; i++) owners[run.first + i].store(0);
                allocator.free(run.first, run.second);
            }
        }
        for (const auto& run : runs) {
            for (uint32_t i = 0; i < run.second; i++) owners[run.first + i].store(0);
            allocator.free(run.first, run.second);
        }
    };
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; t++) threads.emplace_back(work, 100 + t);
    // The checks below read the allocator's fields directly, so all threads must have finished
    // first.
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(clash.load());
    EXPECT_EQ(freeBlocks(allocator), (Blocks{{0, heapSize}}));
    expectConsistent(allocator);
}

TEST(D3D12DescriptorHeapAllocator, HandlesAreSlotTimesIncrementInSixtyFourBits) {
    D3D12DescriptorHeapAllocator allocator(16);
    allocator.cpuDescriptorHandle.ptr = 0x1000;
    allocator.gpuDescriptorHandle.ptr = 0x100000000ull;
    allocator.descriptorHandleIncrement = 32;
    EXPECT_EQ(allocator.getCPUHandleAt(3).ptr, 0x1000u + 96);
    // The byte offset needs 37 bits; a 32-bit product would wrap to 0xFFFFFFE0.
    EXPECT_EQ(allocator.getGPUHandleAt(0xFFFFFFFFu).ptr, 0x100000000ull + 0xFFFFFFFFull * 32);
}

} // namespace
