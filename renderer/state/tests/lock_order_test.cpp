// The ranked mutexes of the inspector's frame: a lock taken while a later rank is held is
// reported, on every thread, and in-order or re-entered locks are not.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "lumo/lock_order.h"

namespace {

using namespace Lumo;

std::vector<std::pair<LockRank, LockRank>>* reports = nullptr; // only the test's own thread writes

void record(LockRank held, LockRank taken) { reports->emplace_back(held, taken); }

class LockOrder : public testing::Test {
protected:
    void SetUp() override {
        reports = &seen;
        lockOrderObserver = &record;
    }
    void TearDown() override {
        lockOrderObserver = nullptr;
        reports = nullptr;
    }
    std::vector<std::pair<LockRank, LockRank>> seen;
    InspectorSlotMutex slot;
    InspectorFrameMutex frame;
    ConfigurationMutex configuration;
};

TEST_F(LockOrder, InOrderAndReenteredLocksAreNotReported) {
    {
        std::lock_guard a(slot);
        std::lock_guard again(slot); // the slot's mutex is recursive
        std::lock_guard b(frame);
        std::lock_guard c(configuration);
    }
    {
        std::lock_guard a(slot);
        std::lock_guard c(configuration); // skipping a rank keeps the order
    }
    EXPECT_TRUE(seen.empty());
    for (uint32_t count : lockRanksHeld) EXPECT_EQ(count, 0u);
}

TEST_F(LockOrder, ALockBehindALaterRankIsReportedOncePerLaterRankHeld) {
    {
        std::lock_guard c(configuration);
        std::lock_guard b(frame);
        std::lock_guard a(slot);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<LockRank, LockRank>>{
                        {LockRank::Configuration, LockRank::InspectorFrame},
                        {LockRank::InspectorFrame, LockRank::InspectorSlot},
                        {LockRank::Configuration, LockRank::InspectorSlot},
                    }));
    // Released, the ranks no longer count; a try never waits and is not checked. (Mutexes of
    // their own: the same ones taken in both orders would be a real inversion to ThreadSanitizer.)
    seen.clear();
    {
        InspectorSlotMutex otherSlot;
        InspectorFrameMutex otherFrame;
        ConfigurationMutex otherConfiguration;
        std::lock_guard a(otherSlot);
        std::unique_lock c(otherConfiguration);
        ASSERT_TRUE(otherFrame.try_lock());
        otherFrame.unlock();
    }
    EXPECT_TRUE(seen.empty());
}

// The counts are the calling thread's: another thread holding a later rank does not make this
// thread's lock out of order.
TEST_F(LockOrder, RanksHeldAreCountedPerThread) {
    std::unique_lock c(configuration);
    std::thread other([this] {
        std::lock_guard a(slot);
        std::lock_guard b(frame);
    });
    other.join();
    EXPECT_TRUE(seen.empty());
}

} // namespace
