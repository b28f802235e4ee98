// The audio lock on real game threads over the OS layer's message queues, with bounded waits.

#include "game_functions.h"
#include "game_threads_fixture.h"
#include "harness/fakes.h"
#include "kalvane/message_queue.h"
#include "quarn/rdram.h"

#include <gtest/gtest.h>

namespace {

// The game word through which the lock block is found: it equals lock_block once func_800B2650 has
// succeeded and 0 when the allocation failed.
constexpr std::uint32_t lock_word = 0x800CA190u;
constexpr std::uint32_t lock_block = 0x80500000u;
constexpr std::uint32_t token_queue = lock_block + 0x24, held_queue = lock_block + 0x44;

// Runs the game's own lock routines on game threads; just the allocator and the error reporter are
// replaced. The accessors read the block straight from game memory, so a trace shows the state the
// routines left there.
class AudioLock : public kalvane_test::GameThreadTest {
protected:
    // The audio allocator hands out one zeroed 100-byte block (or nothing).
    harness::FakeFunction allocator{0x800BA26Cu, [this](std::uint8_t* r, CpuContext* c) {
                                        quarn::set_gpr_u32(c, reg::v0, allocation_fails ? 0 : lock_block);
                                        if (!allocation_fails) quarn::fill_rdram(r, lock_block, 0, 100);
                                    }};
    harness::FakeFunction reporter{0x800B9F90u};
    // Read when the allocator is called, not when the fixture is built, so a test can set it in
    // its body before the threads start.
    bool allocation_fails = false;

    // Signed, so that the free lock's 0xFFFFFFFF reads as -1; an owned lock holds the owner's
    // thread id, such as 5 or 6 here.
    std::int32_t owner() const { return static_cast<std::int32_t>(quarn::load_u32(rdram, lock_block)); }
    std::uint32_t depth() const { return quarn::load_u32(rdram, lock_block + 4); }
    // Messages waiting in a queue (its valid count).
    std::uint32_t waiting(std::uint32_t queue) const { return quarn::load_u32(rdram, queue + 8); }

    // Each call gets its own zeroed context on the calling thread's stack, so a thread blocked
    // inside f shares no registers with the thread that runs meanwhile.
    static void on(std::uint8_t* rdram, GameFunction f) {
        CpuContext c{};
        f(rdram, &c);
    }
};

TEST_F(AudioLock, TheCreatorOwnsItAndReentersWithoutQueueWork) {
    const std::uint32_t root = create_root(10, 5, [this] {
        on(rdram, func_800B2650);
        trace("created " + std::to_string(owner()) + "/" + std::to_string(depth()) + " token " +
              std::to_string(waiting(token_queue)) + " held " + std::to_string(waiting(held_queue)));
        on(rdram, func_800B2688);
        trace("nested " + std::to_string(depth()) + " token " + std::to_string(waiting(token_queue)));
        on(rdram, func_800B26B0);
        trace("back to " + std::to_string(depth()));
        on(rdram, func_800B26B0);
        trace("free " + std::to_string(owner()) + "/" + std::to_string(depth()) + " token " +
              std::to_string(waiting(token_queue)) + " held " + std::to_string(waiting(held_queue)));
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(quarn::load_u32(rdram, lock_word), lock_block);
    EXPECT_EQ(trace_, (std::vector<std::string>{"created 5/1 token 0 held 1", "nested 2 token 0", "back to 1",
                                                "free -1/0 token 1 held 0"}));
    EXPECT_EQ(reporter.call_count(), 0u);
}

TEST_F(AudioLock, ASecondThreadWaitsUntilTheOwnersLastRelease) {
    const std::uint32_t contender = create(20, 6, [this] {
        trace("contender takes");
        on(rdram, func_800B2688);
        trace("contender owns " + std::to_string(owner()) + "/" + std::to_string(depth()));
        on(rdram, func_800B26B0);
        finish();
        kalvane::idle_forever(rdram);
    });
    const std::uint32_t root = create_root(10, 5, [this, contender] {
        on(rdram, func_800B2650);
        // Takes the depth to 2, so that a single release must not yet let the contender in.
        on(rdram, func_800B2688);
        // The higher-priority contender runs at once and blocks on the token.
        kalvane::osStartThread(rdram, contender);
        trace("owner releases once");
        on(rdram, func_800B26B0);
        // Traced before the call, because the last release hands control to the waiting contender
        // before it returns.
        trace("owner releases last");
        on(rdram, func_800B26B0);
        // Absent from the expected trace: the contender, at priority 20 against 10, finishes and
        // then idles, so the owner does not get this far.
        trace("owner done");
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(trace_, (std::vector<std::string>{"contender takes", "owner releases once", "owner releases last",
                                                "contender owns 6/1"}));
}

TEST_F(AudioLock, WithoutMemoryThereIsNoLockAndTakesDoNothing) {
    allocation_fails = true;
    const std::uint32_t root = create_root(10, 5, [this] {
        // A stale non-zero value, so that the final check for 0 proves the failed creation cleared
        // the word.
        quarn::store_u32(rdram, lock_word, 0x1234);
        on(rdram, func_800B2650);
        on(rdram, func_800B2688);
        on(rdram, func_800B26B0);
        trace("done");
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(quarn::load_u32(rdram, lock_word), 0u);
    // One report for three calls: the failed creation reports, while the take and the release
    // without a lock stay silent.
    ASSERT_EQ(reporter.call_count(), 1u);
    EXPECT_EQ(reporter.calls()[0].a0, 8u);
    EXPECT_EQ(static_cast<std::uint32_t>(reporter.calls()[0].a1), 0x800CD550u);
}

} // namespace
