#include <gtest/gtest.h>

#include "d3d12_memory_allocator.h"

namespace {

using D3D12MA::BlockPlacement;

TEST(D3D12MemoryPlacement, RangesStartAtTheirAlignmentAndFillGapsFirstFit) {
    BlockPlacement block(1 << 20);
    EXPECT_EQ(block.allocate(100, 256), 0u);
    EXPECT_EQ(block.allocate(4096, 65536), 65536u); // the gap 100..65535 stays free
    EXPECT_EQ(block.allocate(1000, 256), 256u);     // first fit goes back into the gap
    EXPECT_EQ(block.freeSize(), (1u << 20) - 100 - 4096 - 1000);
}

TEST(D3D12MemoryPlacement, FreeMergesNeighboursAndRefusesWhatIsNotAllocated) {
    BlockPlacement block(4096);
    ASSERT_EQ(block.allocate(1024, 1), 0u);
    ASSERT_EQ(block.allocate(1024, 1), 1024u);
    ASSERT_EQ(block.allocate(1024, 1), 2048u);
    EXPECT_FALSE(block.free(3000, 100)); // free already
    EXPECT_FALSE(block.free(4000, 200)); // past the block
    EXPECT_TRUE(block.free(0, 1024));
    EXPECT_TRUE(block.free(2048, 1024));
    EXPECT_FALSE(block.free(512, 1024)); // half free
    EXPECT_EQ(block.freeRangeCount(), 2u);
    EXPECT_TRUE(block.free(1024, 1024));
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(block.freeRangeCount(), 1u);
    EXPECT_EQ(block.largestFreeRange(), 4096u);
}

TEST(D3D12MemoryPlacement, NoSpaceWhenNoAlignedRangeFits) {
    BlockPlacement block(4096);
    EXPECT_EQ(block.allocate(8192, 1), BlockPlacement::noSpace);
    EXPECT_EQ(block.allocate(0, 1), BlockPlacement::noSpace);
    ASSERT_EQ(block.allocate(10, 1), 0u);
    // 4086 bytes free from 10, but none of them starts at a multiple of 4096.
    EXPECT_EQ(block.allocate(100, 4096), BlockPlacement::noSpace);
    EXPECT_EQ(block.allocate(4086, 4), BlockPlacement::noSpace); // from 12 only 4084 remain
    EXPECT_EQ(block.allocate(4084, 4), 12u);
}

} // namespace
