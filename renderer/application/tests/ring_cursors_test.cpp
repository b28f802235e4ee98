// The ring cursors both renderer queues use: how many slots the writer can hand over, a full ring's
// writer waiting (without burning the CPU) until the consumer releases a slot or the ring stops,
// and the consumer's take.
#include "lumo/ring_cursors.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;
using Lumo::RingCursors;

TEST(RingCursors, TheReleasedCursorsStartSetsHowManySlotsAreHandedOver) {
    struct Case {
        uint32_t size, released, handedOver;
    };
    for (const Case c : {Case{4, 0, 3}, Case{4, 3, 2}, Case{4, 2, 1}, Case{2, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", released at " << c.released);
        RingCursors ring(c.size, c.released);
        for (uint32_t k = 0; k < c.handedOver; k++) {
            ASSERT_TRUE(ring.tryAdvance());
            EXPECT_EQ(ring.writeValue(), k + 1);
            EXPECT_EQ(ring.previous(), k);
        }
        EXPECT_FALSE(ring.tryAdvance());
        EXPECT_EQ(ring.writeValue(), c.handedOver);
        ring.release();
        EXPECT_TRUE(ring.tryAdvance());
        EXPECT_FALSE(ring.tryAdvance());
    }
}

// The CPU time the calling thread has used.
std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(RingCursors, AFullRingsWriterSleepsUntilTheConsumerReleasesASlot) {
    RingCursors ring(4, 3);
    ASSERT_TRUE(ring.tryAdvance());
    ASSERT_TRUE(ring.tryAdvance());
    std::atomic<bool> stopped{false};
    std::atomic<bool> waiting{false};
    auto writer = std::async(std::launch::async, [&] {
        const auto before = threadCpuTime();
        waiting = true;
        const bool advanced = ring.advance(stopped);
        return std::make_pair(advanced, threadCpuTime() - before);
    });
    while (!waiting) std::this_thread::yield();
    // The writer is stuck for as long as nothing is released: a window in which a spinning writer
    // would use the CPU throughout.
    EXPECT_EQ(writer.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(ring.writeValue(), 2u);
    ring.release();
    ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    const auto [advanced, cpu] = writer.get();
    EXPECT_TRUE(advanced);
    EXPECT_EQ(ring.writeValue(), 3u);
    EXPECT_LT(cpu, 50ms) << "the writer used the CPU while it waited";
}

TEST(RingCursors, StoppingWakesAFullRingsWriterWithoutHandingItsSlotOver) {
    RingCursors ring(4, 0);
    for (int k = 0; k < 3; k++) ASSERT_TRUE(ring.tryAdvance());
    std::atomic<bool> stopped{false};
    std::atomic<bool> waiting{false};
    auto writer = std::async(std::launch::async, [&] {
        waiting = true;
        return ring.advance(stopped);
    });
    while (!waiting) std::this_thread::yield();
    EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout); // the ring is full
    stopped = true;
    ring.wake();
    ASSERT_EQ(writer.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(writer.get());
    EXPECT_EQ(ring.writeValue(), 3u);
}

TEST(RingCursors, TheConsumerTakesInOrderSeesWhatFollowsAndStops) {
    RingCursors ring(4, 0);
    std::atomic<bool> running{true};
    auto consumer = std::async(std::launch::async, [&] {
        RingCursors::Taken taken;
        const bool took = ring.take(running, taken);
        return std::make_pair(took, taken);
    });
    ASSERT_TRUE(ring.tryAdvance()); // wakes the waiting consumer
    ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
    const auto [took, first] = consumer.get();
    ASSERT_TRUE(took);
    EXPECT_EQ(first.index, 0u);
    EXPECT_FALSE(first.another);
    EXPECT_FALSE(ring.pending());

    ASSERT_TRUE(ring.tryAdvance());
    ASSERT_TRUE(ring.tryAdvance());
    EXPECT_TRUE(ring.pending());
    RingCursors::Taken taken;
    ASSERT_TRUE(ring.take(running, taken));
    EXPECT_EQ(taken.index, 1u);
    EXPECT_TRUE(taken.another); // slot 2 is queued behind it
    ASSERT_TRUE(ring.take(running, taken));
    EXPECT_EQ(taken.index, 2u);
    EXPECT_FALSE(taken.another);
    // The last slot handed over is taken again.
    ring.repeatLast();
    ASSERT_TRUE(ring.take(running, taken));
    EXPECT_EQ(taken.index, 2u);
    std::atomic<bool> waiting{false};
    auto stopping = std::async(std::launch::async, [&] {
        waiting = true;
        return ring.take(running, taken);
    });
    while (!waiting) std::this_thread::yield();
    EXPECT_EQ(stopping.wait_for(100ms), std::future_status::timeout); // nothing to take
    running = false;
    ring.wake();
    ASSERT_EQ(stopping.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(stopping.get());
}

} // namespace
