/*
 * Checks the Vulkan memory allocator in two layers. The plain tests feed hand-made heaps, sizes
 * and ranges to the type choice, the block-size rule and the block bookkeeping, so their expected
 * numbers can be worked out on paper. The fixture tests create an allocator on the suite's device
 * with small blocks, then make real buffers through one helper and compare handles, offsets,
 * mapped pointers and statistics. Each fixture test must destroy what it creates, because teardown
 * expects an allocation count of zero before it destroys the allocator.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "vulkan_memory.h"
#include "vulkan_test_support.h"

namespace {

using namespace ostrel;
using namespace ostrel::vkmem;

constexpr VkMemoryPropertyFlags LOCAL = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags VISIBLE = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags COHERENT = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags CACHED = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// Builds a memory table without a device. A type's place in the list becomes its index, which is
// the number the tests expect back from chooseMemoryType. All types sit on a single 8 GiB heap, so
// heap size cannot influence the choice. The list must not exceed Vulkan's fixed memoryTypes
// array.
VkPhysicalDeviceMemoryProperties memoryTypes(std::initializer_list<VkMemoryPropertyFlags> types) {
    VkPhysicalDeviceMemoryProperties p{};
    p.memoryHeapCount = 1;
    p.memoryHeaps[0].size = 8ull << 30;
    for (VkMemoryPropertyFlags flags : types) {
        p.memoryTypes[p.memoryTypeCount].propertyFlags = flags;
        p.memoryTypes[p.memoryTypeCount].heapIndex = 0;
        p.memoryTypeCount++;
    }
    return p;
}

TEST(MemoryTypeChoice, UsageAndPropertyFlagsPickTheType) {
    // A discrete GPU: 0 device-local, 1 upload (visible|coherent), 2 readback (visible|coherent|cached),
    // 3 resizable BAR (local|visible|coherent).
    const auto discrete =
        memoryTypes({LOCAL, VISIBLE | COHERENT, VISIBLE | COHERENT | CACHED, LOCAL | VISIBLE | COHERENT});
    // Unified memory: everything in one type, as on lavapipe.
    const auto unified = memoryTypes({LOCAL | VISIBLE | COHERENT | CACHED});
    // Only unmappable memory.
    const auto deviceOnly = memoryTypes({LOCAL});
    struct Case {
        const char* what;
        const VkPhysicalDeviceMemoryProperties* properties;
        // Bit i set means type i is allowed, as in VkMemoryRequirements::memoryTypeBits.
        uint32_t typeBits;
        AllocationCreateInfo info;
        // An index into the table, or -1 when no type qualifies.
        int32_t expected;
    };
    auto info = [](uint32_t flags, MemoryUsage usage, VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
        AllocationCreateInfo i;
        i.flags = flags;
        i.usage = usage;
        i.requiredFlags = required;
        i.preferredFlags = preferred;
        return i;
    };
    const uint32_t seq = ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    const uint32_t rnd = ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
    // The last upload case on the discrete table shows the ranking. `~0u & ~2u` removes type 1,
    // leaving type 2 (cached) and type 3 (device-local) as mappable candidates. The expected 3
    // means a sequential writer would rather take device-local memory than cached memory, while
    // with type 1 allowed it avoids both.
    const Case cases[] = {
        {"default heap: device local", &discrete, ~0u, info(0, MEMORY_USAGE_AUTO, 0, LOCAL), 0},
        {"upload: mappable, uncached, not the BAR", &discrete, ~0u, info(seq, MEMORY_USAGE_AUTO, 0, 0), 1},
        {"readback: cached", &discrete, ~0u, info(rnd, MEMORY_USAGE_AUTO, 0, 0), 2},
        {"GPU upload: local and visible required", &discrete, ~0u, info(seq, MEMORY_USAGE_AUTO, LOCAL | VISIBLE, 0), 3},
        {"type bits exclude the upload type", &discrete, ~0u & ~2u, info(seq, MEMORY_USAGE_AUTO, 0, 0), 3},
        {"unknown usage still honours host access", &discrete, ~0u, info(seq, MEMORY_USAGE_UNKNOWN, 0, 0), 1},
        {"unknown usage, preferred local", &discrete, ~0u, info(0, MEMORY_USAGE_UNKNOWN, 0, LOCAL), 0},
        {"unified memory serves uploads", &unified, ~0u, info(seq, MEMORY_USAGE_AUTO, 0, 0), 0},
        {"unified memory serves GPU upload", &unified, ~0u, info(seq, MEMORY_USAGE_AUTO, LOCAL | VISIBLE, 0), 0},
        {"no mappable memory for an upload", &deviceOnly, ~0u, info(seq, MEMORY_USAGE_AUTO, 0, 0), -1},
        {"no allowed type", &discrete, 0u, info(0, MEMORY_USAGE_AUTO, 0, 0), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseMemoryType(*c.properties, c.typeBits, c.info), c.expected) << c.what;
    }
}

// Both types are device-local and allowed, and the protected one comes first, so a plain first
// match would return 0. The expected 1 proves the protected bit counts against a type when the
// request does not name it.
TEST(MemoryTypeChoice, ProtectedMemoryIsNeverTakenUnasked) {
    const auto types = memoryTypes({LOCAL | VK_MEMORY_PROPERTY_PROTECTED_BIT, LOCAL});
    AllocationCreateInfo info;
    info.usage = MEMORY_USAGE_AUTO;
    EXPECT_EQ(chooseMemoryType(types, ~0u, info), 1);
}

// An eighth of 512 MiB is 64 MiB, of 1 GiB is 128 MiB and of 2 GiB is 256 MiB. The second argument
// is a preferred size: zero leaves the rule in charge, while a nonzero value replaces it, so the
// last case gives 1 MiB instead of 256 MiB.
TEST(BlockSizes, SmallHeapsGetAnEighth) {
    EXPECT_EQ(blockSizeForHeap(512ull << 20, 0), 64ull << 20);
    EXPECT_EQ(blockSizeForHeap(1ull << 30, 0), 128ull << 20);
    EXPECT_EQ(blockSizeForHeap(2ull << 30, 0), 256ull << 20);
    EXPECT_EQ(blockSizeForHeap(2ull << 30, 1ull << 20), 1ull << 20);
}

TEST(BlockMetadata, GeneralAlgorithmReusesAndMergesFreeRanges) {
    BlockMetadata block(1024, false);
    VkDeviceSize a, b, c, d;
    // Each start is rounded up to its alignment: a takes [0, 100), b moves from 100 to 128 and
    // takes [128, 228), and c moves from 228 to 256 and takes [256, 356).
    ASSERT_TRUE(block.allocate(100, 64, &a));
    ASSERT_TRUE(block.allocate(100, 64, &b));
    ASSERT_TRUE(block.allocate(100, 256, &c));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 128u);
    EXPECT_EQ(c, 256u);
    // Three times 100: the two 28-byte alignment gaps are not counted as used.
    EXPECT_EQ(block.getUsedBytes(), 300u);
    // With b gone the hole is [100, 256), gaps included. A 64-byte request aligned to 64 starts at
    // 128 inside it, ahead of the larger free tail at 356.
    block.free(b);
    ASSERT_TRUE(block.allocate(64, 64, &d));
    EXPECT_EQ(d, 128u) << "first fit reuses the hole";
    block.free(d);
    block.free(a);
    // The hole [0, 256) is whole again after merging.
    ASSERT_TRUE(block.allocate(256, 1, &d));
    EXPECT_EQ(d, 0u);
    // The live ranges are [0, 256) and [256, 356), so the tail holds 1024 - 356 = 668 bytes.
    // Asking for 669 must fail, although a request for exactly 668 would fit.
    EXPECT_FALSE(block.allocate(1024 - 356 + 1, 1, &a)) << "no range that large is left";
    block.free(d);
    block.free(c);
    EXPECT_TRUE(block.isEmpty());
    ASSERT_TRUE(block.allocate(1024, 1, &a)) << "everything merged back into one range";
    EXPECT_FALSE(block.allocate(1, 1, &b));
}

// The true flag selects linear placement, where a new range goes behind the last live one. Freed
// space in front is not reused until the block empties, but freeing the last range moves the end
// back.
TEST(BlockMetadata, LinearAlgorithmPlacesOnlyAfterTheLast) {
    BlockMetadata block(1024, true);
    VkDeviceSize a, b, c;
    ASSERT_TRUE(block.allocate(256, 1, &a));
    ASSERT_TRUE(block.allocate(256, 1, &b));
    EXPECT_EQ(b, 256u);
    block.free(a);
    ASSERT_TRUE(block.allocate(256, 1, &c));
    EXPECT_EQ(c, 512u) << "the freed front is not reused while later allocations live";
    block.free(c);
    // With c freed the end drops back to 512, where b stops, so 512 bytes fit exactly. The block
    // then refuses even one byte, though [0, 256) is free.
    ASSERT_TRUE(block.allocate(512, 1, &c));
    EXPECT_EQ(c, 512u) << "freeing the last allocation gives its space back";
    EXPECT_FALSE(block.allocate(1, 1, &a));
    // Freeing b before c leaves the end at 1024 until c goes too. After that the block is empty
    // and the whole range is usable again from offset 0.
    block.free(b);
    block.free(c);
    EXPECT_TRUE(block.isEmpty());
    ASSERT_TRUE(block.allocate(1024, 1, &a));
    EXPECT_EQ(a, 0u);
}

// The allocator on the real device, with small blocks so block behaviour shows.
class MemoryAllocatorTest : public vktest::VulkanDeviceSuite {
protected:
    void SetUp() override {
        VulkanDeviceSuite::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on to use a device that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        AllocatorCreateInfo info;
        info.physicalDevice = device()->physicalDevice;
        info.device = device()->vk;
        info.instance = vulkanInterface()->instance;
        // Blocks of 1 MiB put the limit for sharing a block at 512 KiB, which a test can cross
        // with a modest buffer.
        info.preferredLargeHeapBlockSize = 1 << 20;
        ASSERT_EQ(createAllocator(&info, &allocator), VK_SUCCESS);
    }
    void TearDown() override {
        // The allocator stays null if SetUp stopped early. It was created on the suite's device,
        // so it is destroyed before the base class tears down.
        if (allocator != nullptr) {
            EXPECT_EQ(getStatistics(allocator).allocationCount, 0u);
            destroyAllocator(allocator);
        }
        VulkanDeviceSuite::TearDown();
    }

    // Returns the result instead of asserting, so tests can also check failures. A caller that
    // does not need the allocation details passes no info, and a local scratch object receives
    // them.
    VkResult makeBuffer(VkDeviceSize size, const AllocationCreateInfo& alloc, VkBuffer* buffer, Allocation* allocation,
                        AllocationInfo* info = nullptr) {
        VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        bufferInfo.size = size;
        bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        AllocationInfo scratch;
        return createBuffer(allocator, &bufferInfo, &alloc, buffer, allocation, info ? info : &scratch);
    }

    Allocator allocator = nullptr;
};

TEST_F(MemoryAllocatorTest, SmallBuffersShareABlockAndLargeOnesGetTheirOwn) {
    AllocationCreateInfo alloc;
    alloc.usage = MEMORY_USAGE_AUTO;
    VkBuffer a, b, big, committed;
    Allocation aa, ba, biga, committeda;
    AllocationInfo ai, bi;
    ASSERT_EQ(makeBuffer(1000, alloc, &a, &aa, &ai), VK_SUCCESS);
    ASSERT_EQ(makeBuffer(1000, alloc, &b, &ba, &bi), VK_SUCCESS);
    // The same VkDeviceMemory at different offsets means both buffers were cut from one block.
    EXPECT_EQ(ai.deviceMemory, bi.deviceMemory);
    EXPECT_NE(ai.offset, bi.offset);
    EXPECT_FALSE(isDedicated(aa));
    ASSERT_EQ(makeBuffer(600 * 1024, alloc, &big, &biga), VK_SUCCESS);
    EXPECT_TRUE(isDedicated(biga)) << "more than half a block";
    // At 256 bytes this buffer would fit easily in the shared block, so the flag alone must cause
    // the separate memory.
    AllocationCreateInfo dedicated = alloc;
    dedicated.flags = ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
    ASSERT_EQ(makeBuffer(256, dedicated, &committed, &committeda), VK_SUCCESS);
    EXPECT_TRUE(isDedicated(committeda));
    // Four live allocations: two in the one shared block and two with memory of their own.
    // Dedicated memory is not counted as a block.
    Statistics stats = getStatistics(allocator);
    EXPECT_EQ(stats.blockCount, 1u);
    EXPECT_EQ(stats.dedicatedAllocationCount, 2u);
    EXPECT_EQ(stats.allocationCount, 4u);
    destroyBuffer(allocator, a, aa);
    destroyBuffer(allocator, b, ba);
    destroyBuffer(allocator, big, biga);
    destroyBuffer(allocator, committed, committeda);
    stats = getStatistics(allocator);
    EXPECT_EQ(stats.dedicatedAllocationCount, 0u);
    EXPECT_EQ(stats.blockCount, 1u) << "one empty block is kept for reuse";
}

TEST_F(MemoryAllocatorTest, MapsNestAndShareTheBlockMapping) {
    AllocationCreateInfo alloc;
    alloc.usage = MEMORY_USAGE_AUTO;
    alloc.flags = ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    VkBuffer a, b;
    Allocation aa, ba;
    AllocationInfo ai, bi;
    ASSERT_EQ(makeBuffer(256, alloc, &a, &aa, &ai), VK_SUCCESS);
    ASSERT_EQ(makeBuffer(256, alloc, &b, &ba, &bi), VK_SUCCESS);
    void* pa = nullptr;
    void* pa2 = nullptr;
    void* pb = nullptr;
    ASSERT_EQ(mapMemory(allocator, aa, &pa), VK_SUCCESS);
    ASSERT_EQ(mapMemory(allocator, aa, &pa2), VK_SUCCESS);
    ASSERT_EQ(mapMemory(allocator, ba, &pb), VK_SUCCESS);
    // Vulkan does not allow a VkDeviceMemory to be mapped twice at once, so buffers in one block
    // have to share a mapping. Repeated maps of an allocation return the same pointer, and
    // pointers into the block differ by exactly the allocations' offsets.
    EXPECT_EQ(pa, pa2);
    EXPECT_EQ(static_cast<uint8_t*>(pb) - static_cast<uint8_t*>(pa),
              static_cast<ptrdiff_t>(bi.offset) - static_cast<ptrdiff_t>(ai.offset));
    std::memset(pa, 0x11, 256);
    std::memset(pb, 0x22, 256);
    // Two maps of aa meet three unmaps while ba is still mapped. The surplus call must not use up
    // the map that ba holds on the shared block.
    unmapMemory(allocator, aa);
    unmapMemory(allocator, aa);
    unmapMemory(allocator, aa); // one too many is ignored
    void* again = nullptr;
    ASSERT_EQ(mapMemory(allocator, aa, &again), VK_SUCCESS);
    // The last byte of the first buffer still holds its own pattern, so the 0x22 fill of the
    // second did not reach into it.
    EXPECT_EQ(static_cast<uint8_t*>(again)[255], 0x11);
    unmapMemory(allocator, aa);
    unmapMemory(allocator, ba);
    destroyBuffer(allocator, a, aa);
    destroyBuffer(allocator, b, ba);
}

TEST_F(MemoryAllocatorTest, PersistentMappingStaysForTheAllocationsLife) {
    AllocationCreateInfo alloc;
    alloc.usage = MEMORY_USAGE_AUTO;
    alloc.flags = ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT | ALLOCATION_CREATE_MAPPED_BIT;
    VkBuffer a;
    Allocation aa;
    AllocationInfo ai;
    ASSERT_EQ(makeBuffer(128, alloc, &a, &aa, &ai), VK_SUCCESS);
    // MAPPED_BIT alone gives a usable pointer at creation, with no mapMemory call.
    ASSERT_NE(ai.pMappedData, nullptr);
    static_cast<uint8_t*>(ai.pMappedData)[7] = 0x5A;
    void* p = nullptr;
    ASSERT_EQ(mapMemory(allocator, aa, &p), VK_SUCCESS);
    EXPECT_EQ(p, ai.pMappedData);
    unmapMemory(allocator, aa);
    unmapMemory(allocator, aa); // cannot take the persistent mapping away
    // Reads through the pointer from creation, which would be invalid if the surplus unmap had
    // ended the mapping.
    EXPECT_EQ(static_cast<uint8_t*>(ai.pMappedData)[7], 0x5A);
    destroyBuffer(allocator, a, aa);
}

TEST_F(MemoryAllocatorTest, PoolsKeepTheirOwnBlocksAndLimits) {
    AllocationCreateInfo find;
    find.flags = ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
    // 99 is above any index Vulkan can return, as a device has at most 32 memory types.
    uint32_t memoryType = 99;
    ASSERT_EQ(findMemoryTypeIndex(allocator, UINT32_MAX, &find, &memoryType), VK_SUCCESS);
    PoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = memoryType;
    // A 64 KiB block holds two 30 KiB buffers and leaves 4 KiB, so the two permitted blocks are
    // full after four buffers.
    poolInfo.blockSize = 64 * 1024;
    poolInfo.minBlockCount = 1;
    poolInfo.maxBlockCount = 2;
    poolInfo.flags = POOL_CREATE_LINEAR_ALGORITHM_BIT;
    Pool pool = nullptr;
    ASSERT_EQ(createPool(allocator, &poolInfo, &pool), VK_SUCCESS);
    EXPECT_EQ(getPoolStatistics(allocator, pool).blockCount, 1u) << "minimum blocks exist up front";

    AllocationCreateInfo alloc;
    alloc.pool = pool;
    std::vector<std::pair<VkBuffer, Allocation>> made;
    for (int i = 0; i < 4; i++) {
        VkBuffer buffer;
        Allocation allocation;
        ASSERT_EQ(makeBuffer(30 * 1024, alloc, &buffer, &allocation), VK_SUCCESS) << i;
        // 30 KiB is below half of the pool's 64 KiB block, so these buffers are placed in blocks.
        EXPECT_FALSE(isDedicated(allocation));
        made.emplace_back(buffer, allocation);
    }
    EXPECT_EQ(getPoolStatistics(allocator, pool).blockCount, 2u);
    VkBuffer extra;
    Allocation extraAllocation;
    EXPECT_EQ(makeBuffer(30 * 1024, alloc, &extra, &extraAllocation), VK_ERROR_OUT_OF_DEVICE_MEMORY)
        << "the pool's block limit holds";
    // The handle was uninitialised before the call, so a failed creation must itself write null to
    // it.
    EXPECT_EQ(extra, VK_NULL_HANDLE);
    EXPECT_EQ(makeBuffer(128 * 1024, alloc, &extra, &extraAllocation), VK_ERROR_OUT_OF_DEVICE_MEMORY)
        << "larger than the pool's blocks";
    // No buffer was made outside the pool, so the allocator-wide count is just the pool's two
    // blocks. It falls to zero once the pool is destroyed.
    EXPECT_EQ(getStatistics(allocator).blockCount, 2u) << "pool blocks are not the default lists'";
    // The buffers go before the pool, because their memory lies in the pool's blocks.
    for (auto& [buffer, allocation] : made) {
        destroyBuffer(allocator, buffer, allocation);
    }
    destroyPool(allocator, pool);
    EXPECT_EQ(getStatistics(allocator).blockCount, 0u);
}

} // namespace
