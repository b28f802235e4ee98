/*
 * Checks address space that is reserved first and made usable in a separate commit step. The tests
 * cover access within the committed part, faults outside it or after write access is removed, and
 * the handover of a reservation by move.
 */
#include "platform/virtual_memory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

constexpr std::size_t k4GiB = 0x100000000ull;

TEST(VirtualMemory, ReservesFourGigabytesAndCommitsThePrefix) {
    platform::Reservation block(k4GiB);
    ASSERT_TRUE(block);
    ASSERT_TRUE(platform::commit_memory(block.data(), 0x20000000));
    // Committed pages start zeroed and are writable.
    EXPECT_EQ(block.data()[0x1FFFFFFF], 0);
    // The last byte of the 0x20000000 committed, so the commit must reach its full length.
    block.data()[0x1FFFFFFF] = 0x5A;
    EXPECT_EQ(block.data()[0x1FFFFFFF], 0x5A);
}

TEST(VirtualMemoryDeathTest, UncommittedPagesFault) {
    platform::Reservation block(k4GiB);
    ASSERT_TRUE(platform::commit_memory(block.data(), 0x10000));
    // Volatile keeps the compiler from dropping a store whose value is not read again.
    volatile std::uint8_t* p = block.data();
    EXPECT_DEATH(p[0x20000] = 1, "");
}

TEST(VirtualMemoryDeathTest, ProtectToReadOnlyFaultsOnWrite) {
    platform::Reservation block(0x10000);
    ASSERT_TRUE(platform::commit_memory(block.data(), 0x10000));
    block.data()[0] = 7;
    ASSERT_TRUE(platform::protect_memory(block.data(), 0x10000, platform::Protection::read));
    volatile std::uint8_t* p = block.data();
    EXPECT_EQ(p[0], 7);
    // The faulting write runs in a child process, so the test program itself survives it.
    EXPECT_DEATH(p[0] = 1, "");
}

TEST(VirtualMemory, MoveTransfersOwnership) {
    platform::Reservation a(0x10000);
    // Taken before the move, since the source is empty afterwards.
    std::uint8_t* base = a.data();
    platform::Reservation b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.data(), base);
    b.reset();
    EXPECT_FALSE(b);
}

} // namespace
