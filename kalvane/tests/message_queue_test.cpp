/*
 * Checks message queues at two levels. The ring tests lay out a queue record by hand, run one or a
 * few non-blocking calls on a short-lived game-side host thread, and compare game memory
 * afterwards. The scheduler tests run real game threads at chosen priorities and compare the order
 * of their trace entries, which shows who was woken and when control changed hands. Messages from
 * host threads take a third path: they are posted to an external queue and reach a ring when a
 * game thread delivers them.
 */
#include "game_threads_fixture.h"

#include "kalvane/message_queue.h"
#include "kalvane/os_threads_quarn.h"
#include "kalvane/threads.h"
#include "quarn/cpu_context.h"
#include "harness/rdram_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kalvane_test {
namespace {

using ::testing::ElementsAre;
namespace mq = kalvane::os_mesg_queue;

// Ring operations on a host thread that runs game code but no game thread (as the Game Start
// Thread does): nothing blocks, and no other thread is involved.
class Rings : public harness::RdramTest {
protected:
    // The three regions lie 0x100 bytes apart, so the largest ring used here, 5 words or 20 bytes,
    // cannot reach the destination word.
    static constexpr std::uint32_t queue = 0x80200000u;
    static constexpr std::uint32_t ring = 0x80200100u;
    static constexpr std::uint32_t destination = 0x80200200u;

    // Marks a fresh host thread as game-side, so that the test's own thread keeps its role. The
    // join before the return lets the body capture locals by reference and lets the caller read
    // game memory straight afterwards.
    template <typename Body>
    void on_game_side(Body body) {
        std::thread worker([&] {
            kalvane::set_main_thread();
            body();
        });
        worker.join();
    }

    // Creates the queue, then overwrites its first index and count to get a state that would
    // otherwise take several sends and receives. Messages go in from first and wrap: with count 4,
    // first 3 and {10, 11}, 10 lands in slot 3 and 11 in slot 0. The count must not be 0, and
    // there must be no more messages than slots.
    void set_ring(std::uint32_t count, std::uint32_t first, std::vector<std::uint32_t> messages) {
        kalvane::osCreateMesgQueue(rdram, queue, ring, static_cast<std::int32_t>(count));
        quarn::store_u32(rdram, queue + mq::first, first);
        quarn::store_u32(rdram, queue + mq::valid_count, static_cast<std::uint32_t>(messages.size()));
        for (std::size_t i = 0; i < messages.size(); ++i) {
            quarn::store_u32(rdram, ring + 4 * ((first + i) % count), messages[i]);
        }
    }
    // The messages in ring order, oldest first.
    std::vector<std::uint32_t> messages() {
        // Reads the ring straight from memory instead of receiving, so looking at it does not
        // consume anything.
        const std::uint32_t count = quarn::load_u32(rdram, queue + mq::msg_count);
        const std::uint32_t first = quarn::load_u32(rdram, queue + mq::first);
        std::vector<std::uint32_t> out;
        for (std::uint32_t i = 0; i < quarn::load_u32(rdram, queue + mq::valid_count); ++i) {
            out.push_back(quarn::load_u32(rdram, ring + 4 * ((first + i) % count)));
        }
        return out;
    }
};

enum class Op { send, jam, receive, receive_discarding };

// One operation with the ring state before and after it. A failing operation has result -1 and the
// same first index and messages on both sides.
struct RingCase {
    const char* name;
    std::uint32_t count, first;
    std::vector<std::uint32_t> before;
    Op op;
    std::int32_t result;
    std::uint32_t first_after;
    std::vector<std::uint32_t> after;
    std::uint32_t received; // at the destination (receive only)
};

TEST_F(Rings, OperationsOnTheRing) {
    // A send stores at (first + valid) % count: with first 3, two messages and count 4, that is
    // slot 1. A jam moves first back by one and stores there. Computing that step as unsigned 0 -
    // 1 gives 4294967295, which is 3 modulo 4 as wanted, but 0 modulo 3 and modulo 5, where slots
    // 2 and 4 are expected.
    const RingCase cases[] = {
        {"jam at first 0 stores at the last index", 4, 0, {10}, Op::jam, 0, 3, {99, 10}, 0},
        {"jam into an empty ring", 4, 2, {}, Op::jam, 0, 1, {99}, 0},
        {"send wraps behind first", 4, 3, {10, 11}, Op::send, 0, 3, {10, 11, 99}, 0},
        {"send to a full ring fails", 2, 1, {10, 11}, Op::send, -1, 1, {10, 11}, 0},
        {"jam to a full ring fails", 2, 1, {10, 11}, Op::jam, -1, 1, {10, 11}, 0},
        {"receive takes the oldest", 4, 3, {10, 11}, Op::receive, 0, 0, {11}, 10},
        {"receive from an empty ring fails", 4, 1, {}, Op::receive, -1, 1, {}, 0},
        {"receive with destination 0 only consumes", 4, 3, {10, 11}, Op::receive_discarding, 0, 0, {11}, 0},
        // A ring of 3 or 5: index arithmetic that only holds for powers of two shows here.
        {"jam at first 0 stores at the last index of 3", 3, 0, {10}, Op::jam, 0, 2, {99, 10}, 0},
        {"jam at first 0 stores at the last index of 5", 5, 0, {10, 11}, Op::jam, 0, 4, {99, 10, 11}, 0},
        {"jam steps back from the middle of 5", 5, 3, {10}, Op::jam, 0, 2, {99, 10}, 0},
        {"send wraps behind first in 3", 3, 2, {10, 11}, Op::send, 0, 2, {10, 11, 99}, 0},
        {"receive wraps first in 5", 5, 4, {10, 11}, Op::receive, 0, 0, {11}, 10},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_ring(c.count, c.first, c.before);
        // Cleared for each case, so a receive that fails or discards leaves 0 here and not the
        // word an earlier case received.
        quarn::store_u32(rdram, destination, 0);
        // Taken after the set-up, so the differences below come from the operation alone.
        harness::RdramSnapshot snapshot(rdram);
        std::int32_t result = 0;
        on_game_side([&] {
            switch (c.op) {
            case Op::send: result = kalvane::osSendMesg(rdram, queue, 99, kalvane::mesg_noblock); break;
            case Op::jam: result = kalvane::osJamMesg(rdram, queue, 99, kalvane::mesg_noblock); break;
            case Op::receive: result = kalvane::osRecvMesg(rdram, queue, destination, kalvane::mesg_noblock); break;
            case Op::receive_discarding: result = kalvane::osRecvMesg(rdram, queue, 0, kalvane::mesg_noblock); break;
            }
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(quarn::load_u32(rdram, queue + mq::first), c.first_after);
        EXPECT_EQ(messages(), c.after);
        EXPECT_EQ(quarn::load_u32(rdram, destination), c.received);
        // Nothing outside the queue record, its ring and the destination changes.
        EXPECT_EQ(snapshot.diff_outside({{queue, 0x18}, {ring, 4 * c.count}, {destination, 4}}).size(), 0u);
        // Discarding moves first from 3 to 0 and lowers the count from 2 to 1. Those two
        // neighbouring words are all that may change: the ring slot keeps its old 10.
        if (c.op == Op::receive_discarding) {
            EXPECT_EQ(snapshot.diff_outside({{queue + mq::valid_count, 8}}).size(), 0u);
        }
    }
}

// Even the blocking send has to come back at once with 0, since no other thread could ever wake
// it. The snapshot covers all of game memory, so a write near address zero would show.
TEST_F(Rings, QueueAddressZeroAcceptsSendAndJamAndChangesNothing) {
    harness::RdramSnapshot snapshot(rdram);
    on_game_side([&] {
        EXPECT_EQ(kalvane::osSendMesg(rdram, 0, 5, kalvane::mesg_block), 0);
        EXPECT_EQ(kalvane::osJamMesg(rdram, 0, 5, kalvane::mesg_noblock), 0);
    });
    EXPECT_TRUE(snapshot.diff().empty()) << harness::describe(snapshot.diff());
}

// Starting from first 2, the sends fill slots 2 and 3. The jam then steps first back to 1 and
// stores 3 there, so the receives read slots 1, 2 and 3.
TEST_F(Rings, JamGoesAheadOfSentMessages) {
    set_ring(4, 2, {});
    std::vector<std::uint32_t> received;
    on_game_side([&] {
        kalvane::osSendMesg(rdram, queue, 1, kalvane::mesg_noblock);
        kalvane::osSendMesg(rdram, queue, 2, kalvane::mesg_noblock);
        kalvane::osJamMesg(rdram, queue, 3, kalvane::mesg_noblock);
        // The loop ends when the ring is empty, because a non-blocking receive then returns -1. A
        // blocking one would wait here for good.
        while (kalvane::osRecvMesg(rdram, queue, destination, kalvane::mesg_noblock) == 0) {
            received.push_back(quarn::load_u32(rdram, destination));
        }
    });
    EXPECT_THAT(received, ElementsAre(3, 1, 2));
}

// Calls the register-level entry points with arguments in a0 to a2 and reads the result from v0.
// The queue holds one message, so one send fills it and the next calls show the failure value.
TEST_F(Rings, EntryPointsMoveArgumentsAndResults) {
    on_game_side([&] {
        EXPECT_EQ(call(kalvane::osCreateMesgQueue_quarn, {.a0 = queue, .a1 = ring, .a2 = 1}).v0, 0u);
        EXPECT_EQ(quarn::load_u32(rdram, queue + mq::msg_count), 1u);
        EXPECT_EQ(quarn::load_u32(rdram, queue + mq::msg), ring);
        EXPECT_EQ(call(kalvane::osSendMesg_quarn, {.a0 = queue, .a1 = 7, .a2 = 0}).v0, 0u);
        EXPECT_EQ(call(kalvane::osSendMesg_quarn, {.a0 = queue, .a1 = 8, .a2 = 0}).v0, ~0ull); // -1, sign-extended
        EXPECT_EQ(call(kalvane::osJamMesg_quarn, {.a0 = queue, .a1 = 8, .a2 = 0}).v0, ~0ull);
        EXPECT_EQ(call(kalvane::osRecvMesg_quarn, {.a0 = queue, .a1 = destination, .a2 = 0}).v0, 0u);
        // Getting 7, and then a failed receive, proves that neither refused 8 was stored.
        EXPECT_EQ(quarn::load_u32(rdram, destination), 7u);
        EXPECT_EQ(call(kalvane::osRecvMesg_quarn, {.a0 = queue, .a1 = destination, .a2 = 0}).v0, ~0ull);
    });
}

using Queues = GameThreadTest;

// Both receivers outrank the root, so each runs as soon as it is started and blocks on the empty
// queue. The second goes ahead of the first in the waiting list, so message 1 wakes it, and it
// preempts the root inside the send. That is why both may share word_base: each reads its word
// before the next message is sent.
TEST_F(Queues, EqualPriorityWaitersWakeLaterBlockedFirst) {
    const std::uint32_t queue = make_queue(2);
    // Builds a thread body. The name is copied into it, because the parameter is gone by the time
    // the thread runs.
    auto receiver = [&, this](std::string name) {
        return [&, this, name] {
            trace(name + " waits");
            kalvane::osRecvMesg(rdram, queue, word_base, kalvane::mesg_block);
            trace(name + " got " + std::to_string(quarn::load_u32(rdram, word_base)));
        };
    };
    const std::uint32_t first = create(20, 1, receiver("first"));
    const std::uint32_t second = create(20, 2, receiver("second"));
    const std::uint32_t root = create_root(10, 3, [&, this] {
        kalvane::osStartThread(rdram, first);
        kalvane::osStartThread(rdram, second);
        kalvane::osSendMesg(rdram, queue, 1, kalvane::mesg_block);
        kalvane::osSendMesg(rdram, queue, 2, kalvane::mesg_block);
        trace("root done");
        // From here on the test function may return, so the body must not touch locals it captured
        // by reference. Idling uses just the fixture's memory pointer.
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("first waits", "second waits", "second got 1", "first got 2", "root done"));
}

// The sender fills the single slot with 1 and blocks on 2. The root's first receive takes 1, which
// makes room and readies the sender; the sender outranks the root, so it stores 2 and ends before
// that receive returns. The root still reads 1, since the sender never writes word_base.
TEST_F(Queues, BlockingSendWaitsForRoomAndAWokenThreadWaitsForThePreemptionPoint) {
    const std::uint32_t queue = make_queue(1);
    const std::uint32_t sender = create(20, 1, [&, this] {
        kalvane::osSendMesg(rdram, queue, 1, kalvane::mesg_block);
        trace("sender waits");
        kalvane::osSendMesg(rdram, queue, 2, kalvane::mesg_block);
        trace("sender sent 2");
    });
    const std::uint32_t root = create_root(10, 2, [&, this] {
        kalvane::osStartThread(rdram, sender);
        // The sender is woken inside the receive and takes control at its preemption point.
        kalvane::osRecvMesg(rdram, queue, word_base, kalvane::mesg_block);
        trace("root got " + std::to_string(quarn::load_u32(rdram, word_base)));
        kalvane::osRecvMesg(rdram, queue, word_base, kalvane::mesg_block);
        trace("root got " + std::to_string(quarn::load_u32(rdram, word_base)));
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("sender waits", "sender sent 2", "root got 1", "root got 2"));
}

// Four messages go to a ring with one slot. Message 1 takes the slot, 2 is kept because its source
// has the retry flag, and 3 and 4 are dropped.
TEST_F(Queues, RetryKeepsAMessageForAFullRingUntilThereIsRoomWithoutItIsLost) {
    kalvane::set_message_retry_flags(true, false, false, false, false, false, false); // timer only
    const std::uint32_t full = make_queue(1);
    const std::uint32_t ordered = make_queue(4);
    const std::uint32_t root = create_root(10, 1, [&, this] {
        // Three receives for two expected messages: the last must find the ring empty, which shows
        // that 3 and 4 did not arrive late.
        for (int i = 0; i < 3; ++i) {
            const std::int32_t r = kalvane::osRecvMesg(rdram, full, word_base, kalvane::mesg_noblock);
            trace(r == 0 ? std::to_string(quarn::load_u32(rdram, word_base)) : "empty");
        }
        while (kalvane::osRecvMesg(rdram, ordered, word_base, kalvane::mesg_noblock) == 0) {
            trace("ordered " + std::to_string(quarn::load_u32(rdram, word_base)));
        }
        finish();
        kalvane::idle_forever(rdram);
    });
    // Posted before any game thread runs: they wait in the external queue.
    kalvane::osSendMesg(rdram, full, 1, kalvane::mesg_block); // a host thread: posted, never retried
    kalvane::enqueue_external_message(full, 2, false, kalvane::MessageSource::timer); // retried
    kalvane::enqueue_external_message(full, 3, false, kalvane::MessageSource::vi);    // dropped
    // From a host thread the result says that the message was posted, not that it reached the
    // ring.
    EXPECT_EQ(kalvane::osSendMesg(rdram, full, 4, kalvane::mesg_block), 0);           // dropped, yet 0
    kalvane::enqueue_external_message(ordered, 5, false, kalvane::MessageSource::si);
    // The third argument makes this a jam, so 6 is received before 5 although it was posted later.
    kalvane::enqueue_external_message(ordered, 6, true, kalvane::MessageSource::si);
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("1", "2", "empty", "ordered 6", "ordered 5"));
}

// A message for queue 0 has no ring to land in; its whole effect is to end the wait. The semaphore
// is released just before the root waits, so the post may come slightly earlier than the wait, and
// the trace has to be the same in both cases.
TEST_F(Queues, AnExternalMessageForQueueZeroWakesAWaiter) {
    std::binary_semaphore waiting{0};
    const std::uint32_t root = create_root(10, 1, [&, this] {
        trace("waiting");
        waiting.release();
        kalvane::wait_for_external_message(rdram);
        trace("woke");
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(waiting.try_acquire_for(bounded_wait));
    kalvane::enqueue_external_message(0, 0, false, kalvane::MessageSource::vi);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("waiting", "woke"));
}

// The root starts both threads and returns. The receiver, at priority 20, has already run and
// blocked by then, so control falls to the idle thread at priority 1. Its loop delivers each
// posted message and yields to the receiver, which blocks again afterwards.
TEST_F(Queues, IdleLoopDeliversExternalMessagesAndGivesControlToHigherThreads) {
    const std::uint32_t queue = make_queue(4);
    std::binary_semaphore idling{0};
    // The receiver outlives the test body (it waits again after the last message until the
    // fixture stops it), so it holds its queue by value.
    const std::uint32_t receiver = create(20, 1, [queue, this] {
        for (;;) {
            kalvane::osRecvMesg(rdram, queue, word_base, kalvane::mesg_block);
            trace("got " + std::to_string(quarn::load_u32(rdram, word_base)));
            if (quarn::load_u32(rdram, word_base) == 2) finish();
        }
    });
    const std::uint32_t idle = create(1, 2, [&, this] {
        trace("idle");
        idling.release();
        kalvane::idle_forever(rdram);
    });
    const std::uint32_t root = create_root(10, 3, [&, this] {
        kalvane::osStartThread(rdram, idle);
        kalvane::osStartThread(rdram, receiver);
    });
    start_from_host(root);
    // Waiting for the idle thread fixes the trace order: messages posted earlier could be received
    // before "idle" is recorded.
    ASSERT_TRUE(idling.try_acquire_for(bounded_wait));
    kalvane::enqueue_external_message(queue, 1, false, kalvane::MessageSource::vi);
    kalvane::enqueue_external_message(queue, 2, false, kalvane::MessageSource::vi);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("idle", "got 1", "got 2"));
}

} // namespace
} // namespace kalvane_test
