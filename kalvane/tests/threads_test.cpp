/*
 * Checks the scheduler, thread life cycle, thread lists and host thread names. Most tests build a
 * few game threads, start a root from the host and compare the trace: since one game thread at a
 * time holds control, the order of entries is exact. Control moves at preemption points, when a
 * thread blocks and when it ends. The list tests need no running threads, as they link bare
 * records in game memory. Tests that end the program, or depend on a once-per-run warning, do so
 * in a child process.
 */
#include "game_threads_fixture.h"

#include "kalvane/callbacks.h"
#include "kalvane/os_threads_quarn.h"
#include "kalvane/threads.h"
#include "platform/threads.h"
#include "quarn/cpu_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

namespace kalvane_test {
namespace {

using ::testing::ElementsAre;

using Scheduling = GameThreadTest;

// A thread that records its name each time it runs, then returns.
std::function<void()> records(std::vector<std::string>* trace, std::string name) {
    return [trace, name] { trace->push_back(name); };
}

// The new threads equal the root's priority, so starting them just queues them, b ahead of a. When
// the root returns, the queue is b, a, idle, and they run in that order.
TEST_F(Scheduling, EqualPriorityLaterQueuedRunsFirstAndNeverPreempts) {
    std::uint32_t a = 0, b = 0, idle = 0;
    a = create(10, 1, records(&trace_, "a"));
    b = create(10, 2, records(&trace_, "b"));
    idle = create_finishing_idle(1, 3);
    const std::uint32_t root = create_root(10, 4, [&, this] {
        kalvane::osStartThread(rdram, idle);
        kalvane::osStartThread(rdram, a);
        trace("root after a");
        kalvane::osStartThread(rdram, b);
        trace("root after b");
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("root after a", "root after b", "b", "a", "idle"));
}

// High, at 20, runs to its end inside osStartThread, before the root's next entry. Low, at 5,
// waits until the root returns, and still comes before the idle thread at 1, which was queued
// first.
TEST_F(Scheduling, StartingAHigherPriorityThreadSwitchesAtOnceALowerOneOnlyQueues) {
    const std::uint32_t high = create(20, 1, records(&trace_, "high"));
    const std::uint32_t low = create(5, 2, records(&trace_, "low"));
    const std::uint32_t idle = create_finishing_idle(1, 3);
    const std::uint32_t root = create_root(10, 4, [&, this] {
        kalvane::osStartThread(rdram, idle);
        trace("root before high");
        kalvane::osStartThread(rdram, high);
        trace("root after high");
        kalvane::osStartThread(rdram, low);
        trace("root after low");
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("root before high", "high", "root after high", "root after low", "low", "idle"));
}

TEST_F(Scheduling, SettingThePresentPriorityRunsNoPreemptionPoint) {
    const std::uint32_t high = create(20, 1, records(&trace_, "high"));
    const std::uint32_t root = create_root(10, 2, [&, this] {
        // Ready but not yet given control: only a preemption point switches to it.
        kalvane::schedule_running_thread(rdram, high);
        // Thread 0 means the caller, whose priority is already 10. The call returns without a
        // preemption point, although a thread with priority 20 is ready.
        kalvane::osSetThreadPri(rdram, 0, 10);
        trace("root after same priority");
        // Even a raise to 11 reaches the preemption point, and 11 is still below 20, so high runs
        // before this call returns.
        kalvane::osSetThreadPri(rdram, 0, 11);
        trace("root after new priority");
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("root after same priority", "high", "root after new priority"));
}

// Changing the priority has to relink a queued thread, not just rewrite its number. Thread a moves
// from behind b to ahead of it, which shows once the root has returned.
TEST_F(Scheduling, SetPriorityMovesAQueuedThreadWithinItsList) {
    const std::uint32_t a = create(5, 1, records(&trace_, "a"));
    const std::uint32_t b = create(6, 2, records(&trace_, "b"));
    const std::uint32_t idle = create_finishing_idle(1, 3);
    const std::uint32_t root = create_root(10, 4, [&, this] {
        kalvane::osStartThread(rdram, idle);
        kalvane::osStartThread(rdram, a);
        kalvane::osStartThread(rdram, b);     // run queue: b, a, idle
        kalvane::osSetThreadPri(rdram, a, 7); // run queue: a, b, idle; still below root
        trace("root priority " + std::to_string(kalvane::osGetThreadPri(rdram, 0)) + " a " +
              std::to_string(kalvane::osGetThreadPri(rdram, a)));
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("root priority 10 a 7", "a", "b", "idle"));
}

// The thread was created with priority 50, above the root, yet destroying it must neither run its
// body nor take control from the root.
TEST_F(Scheduling, DestroyingANeverStartedThreadRunsNoGameCodeAndHandsNothingOn) {
    const std::uint32_t never = create(50, 1, records(&trace_, "never"));
    const std::uint32_t root = create_root(10, 2, [&, this] {
        // Counted before the destroy, so the thread itself is included and the loop below waits
        // for one fewer.
        const std::size_t before = kalvane::game_thread_count();
        kalvane::osDestroyThread(rdram, never);
        trace("root kept control");
        // The destroyed thread's host thread ends and is joined by the cleaner.
        while (kalvane::game_thread_count() != before - 1) std::this_thread::yield();
        trace("joined");
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("root kept control", "joined"));
}

// The same without a running scheduler. The tear-down then calls osDestroyThread on this record a
// second time, when its context is already 0.
TEST_F(Scheduling, DestroyingANeverStartedThreadFromTheHost) {
    const std::uint32_t never = create(50, 1, records(&trace_, "never"));
    kalvane::osDestroyThread(rdram, never);
    EXPECT_TRUE(wait_until([] { return kalvane::game_thread_count() == 1; })); // the reaper is left
    EXPECT_TRUE(trace_.empty());
    EXPECT_EQ(quarn::load_u64(rdram, never + kalvane::os_thread::context), 0u);
    EXPECT_EQ(quarn::load_u16(rdram, never + kalvane::os_thread::state), 0);
}

// The worker outranks the root, so it runs and returns inside osStartThread. Its context word must
// be cleared before the root resumes; the join by the cleaner comes some time later, so the root
// waits for the count to drop.
TEST_F(Scheduling, EntryReturnHandsControlOnAndTheCleanerJoinsTheThread) {
    std::uint32_t worker = 0;
    worker = create(20, 1, [&, this] {
        trace("worker");
        // Returning hands control to the run queue's first thread: the root.
    });
    const std::uint32_t root = create_root(10, 2, [&, this] {
        const std::size_t before = kalvane::game_thread_count();
        kalvane::osStartThread(rdram, worker);
        trace("root resumed");
        trace(quarn::load_u64(rdram, worker + kalvane::os_thread::context) == 0 ? "context cleared" : "context kept");
        while (kalvane::game_thread_count() != before - 1) std::this_thread::yield();
        trace("worker joined");
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("worker", "root resumed", "context cleared", "worker joined"));
}

// The orphan outranks the root, so it takes control, prints its message and ends within
// osStartThread, while no runner is set. The reaper is not affected, because create_root started
// it before this body and it has entered its own function.
TEST_F(Scheduling, WithoutAnEntryRunnerAThreadSaysSoAndEndsAsIfItsEntryReturned) {
    const std::uint32_t orphan = create(20, 7, records(&trace_, "orphan"));
    const std::uint32_t root = create_root(10, 2, [&, this] {
        kalvane::set_thread_entry_runner(nullptr);
        kalvane::osStartThread(rdram, orphan);
        use_fixture_entry_runner();
        trace("root resumed");
        trace(quarn::load_u64(rdram, orphan + kalvane::os_thread::context) == 0 ? "context cleared" : "context kept");
        finish();
        kalvane::idle_forever(rdram);
    });
    ::testing::internal::CaptureStderr();
    start_from_host(root);
    // Kept in a variable so that the capture is ended first. An assertion that left the test here
    // would leave stderr captured.
    const bool finished = wait_finished();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished);
    EXPECT_THAT(trace_, ElementsAre("root resumed", "context cleared"));
    // The second thread created (the reaper is the first): its record and entry address.
    ASSERT_EQ(orphan, thread_base + 0x100);
    EXPECT_EQ(err, "kalvane: game thread 7 (0x80100100) cannot run its entry 0x80001004: no thread entry runner was "
                   "registered\n");
}

// With thread 0 the worker destroys itself. The call must not return, so "worker after destroy"
// has to be missing from the trace, and control passes to the root as on a normal return.
TEST_F(Scheduling, DestroyingItselfUnwindsAndHandsControlOn) {
    std::uint32_t worker = 0;
    worker = create(20, 1, [&, this] {
        trace("worker");
        kalvane::osDestroyThread(rdram, 0);
        trace("worker after destroy");
    });
    const std::uint32_t root = create_root(10, 2, [&, this] {
        kalvane::osStartThread(rdram, worker);
        trace("root resumed");
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("worker", "root resumed"));
}

// The receiver blocks and leaves its record in the queue's waiting list. If the destroy left it
// there, the later send would try to wake a dead thread. With the list empty, the message stays in
// the ring and the count is 1.
TEST_F(Scheduling, DestroyingAThreadBlockedOnAQueueTakesItOffTheWaitingList) {
    const std::uint32_t queue = make_queue(2);
    std::uint32_t receiver = 0;
    receiver = create(20, 1, [&, this] {
        trace("receiver waits");
        kalvane::osRecvMesg(rdram, queue, 0, kalvane::mesg_block);
        trace("receiver woke");
    });
    const std::uint32_t root = create_root(10, 2, [&, this] {
        kalvane::osStartThread(rdram, receiver);
        kalvane::osDestroyThread(rdram, receiver);
        trace(kalvane::thread_queue_empty(rdram, queue + kalvane::os_mesg_queue::waiting_receivers)
                  ? "waiting list empty"
                  : "still waiting");
        kalvane::osSendMesg(rdram, queue, 7, kalvane::mesg_noblock);
        trace("messages " + std::to_string(quarn::load_u32(rdram, queue + kalvane::os_mesg_queue::valid_count)));
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("receiver waits", "waiting list empty", "messages 1"));
}

// Calls the register-level entry points from inside a game thread, since a thread argument of 0
// stands for the caller and needs one.
TEST_F(Scheduling, EntryPointsReadTheCallerForThreadZeroAndTheStackArguments) {
    const std::uint32_t root = create_root(10, 42, [&, this] {
        CpuContext c;
        quarn::reset_context(c);
        quarn::set_gpr_u32(&c, reg::a0, 0);
        kalvane::osGetThreadId_quarn(rdram, &c);
        trace("id " + std::to_string(static_cast<std::int64_t>(c.gpr[reg::v0])));
        kalvane::osGetThreadPri_quarn(rdram, &c);
        trace("priority " + std::to_string(static_cast<std::int64_t>(c.gpr[reg::v0])));

        // osCreateThread(thread, id, entry, arg, stack, priority): the last two on the stack.
        const std::uint32_t worker = thread_base + 0x100u * 40;
        quarn::set_gpr_u32(&c, reg::a0, worker);
        // Negative values check sign handling: -3 arrives in a register and -2 as a stack word,
        // and both must read back as negative numbers.
        quarn::set_gpr_s32(&c, reg::a1, -3);
        quarn::set_gpr_u32(&c, reg::a2, entry_base + 4 * 40); // never runs
        quarn::set_gpr_u32(&c, reg::a3, 0x1234);
        quarn::set_gpr_u32(&c, reg::sp, 0x80600000u);
        // Under the MIPS calling convention used here, the fifth and sixth arguments lie 0x10 and
        // 0x14 bytes above the stack pointer. The first of them, 0x80500000, shows up in the
        // record as 0x804FFFF0, 16 bytes lower.
        quarn::store_u32(rdram, 0x80600010u, 0x80500000u);
        quarn::store_u32(rdram, 0x80600014u, static_cast<std::uint32_t>(-2));
        kalvane::osCreateThread_quarn(rdram, &c);
        trace("created id " + std::to_string(kalvane::osGetThreadId(rdram, worker)) + " priority " +
              std::to_string(kalvane::osGetThreadPri(rdram, worker)));
        char stack[32];
        std::snprintf(stack, sizeof stack, "stack %08X state %u",
                      quarn::load_u32(rdram, worker + kalvane::os_thread::stack),
                      quarn::load_u16(rdram, worker + kalvane::os_thread::state));
        trace(stack);
        // This record was not made through create(), so the reaper does not know it. Without this
        // call its thread would still be counted at tear-down.
        kalvane::osDestroyThread(rdram, worker);
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    EXPECT_THAT(trace_, ElementsAre("id 42", "priority 10", "created id -3 priority -2", "stack 804FFFF0 state 0"));
}

// Two names are compared: the one the host system holds, which is cut, and the one the platform
// layer registers, which is whole. Both are read on the game thread itself, because both lookups
// work on the calling thread.
TEST_F(Scheduling, GameThreadsAreNamedThroughTheCallbackWithTheWholeNameKept) {
    kalvane::ThreadCallbacks names;
    names.get_game_thread_name = [](std::uint8_t* rdram, std::uint32_t t) {
        return "[Game] " + std::to_string(kalvane::osGetThreadId(rdram, t)) + " (priority " +
               std::to_string(kalvane::osGetThreadPri(rdram, t)) + ")";
    };
    kalvane::set_callbacks({}, {}, {}, {}, {}, {}, {}, names);
    std::string host_name;
    std::string registered_name;
    const std::uint32_t root = create_root(10, 7, [&, this] {
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        host_name = buffer;
        registered_name = platform::current_thread_name();
        finish();
        kalvane::idle_forever(rdram);
    });
    start_from_host(root);
    ASSERT_TRUE(wait_finished());
    // The callbacks are process-wide, so a naming callback left in place would also name the
    // threads of later tests.
    kalvane::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(registered_name, "[Game] 7 (priority 10)");
    EXPECT_EQ(host_name, "[Game] 7 (prior"); // the host keeps 15 bytes
}

// With no naming callback set, the name is built from the id in the record; the reaper was created
// with id 999.
TEST_F(Scheduling, DefaultGameThreadName) {
    EXPECT_EQ(kalvane::get_game_thread_name(rdram, reaper_), "Game Thread 999");
}

using SchedulingDeathTest = GameThreadTest;

// The root returns while the reaper is blocked on its queue, so the run queue is empty and nobody
// can take control. The threadsafe style runs the test again in a new process instead of forking
// one that already has threads, so the child builds its own fixture.
TEST_F(SchedulingDeathTest, EndingWithNothingLeftToRunEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const std::uint32_t root = create_root(10, 1, [] {});
            start_from_host(root);
            std::binary_semaphore never{0};
            (void)never.try_acquire_for(bounded_wait);
        },
        "No threads left to run!");
}

// Lists without threads running: the list functions only read and link records.
class ThreadLists : public harness::RdramTest {
protected:
    static constexpr std::uint32_t list = 0x80200000u; // a message queue's waiting-receiver word
    // Writes just the priority and the id. The link words keep whatever an earlier use of the same
    // index left in them.
    std::uint32_t record(std::int32_t index, std::int32_t priority) {
        const std::uint32_t t = 0x80100000u + 0x100u * static_cast<std::uint32_t>(index);
        quarn::store_u32(rdram, t + kalvane::os_thread::priority, static_cast<std::uint32_t>(priority));
        quarn::store_u32(rdram, t + kalvane::os_thread::id, static_cast<std::uint32_t>(index));
        return t;
    }
    // Follows the next words from the head until it meets 0, so the result shows both the order
    // and that the list is properly ended.
    std::vector<std::int32_t> ids() {
        std::vector<std::int32_t> out;
        for (std::uint32_t t = kalvane::thread_queue_peek(rdram, list); t != 0;
             t = quarn::load_u32(rdram, t + kalvane::os_thread::next)) {
            out.push_back(kalvane::osGetThreadId(rdram, t));
        }
        return out;
    }
};

// For {5, 1, 5, 3}, thread 3 goes ahead of thread 1 with the same priority, and thread 4 lands
// between 1 and 2, which gives 3, 1, 4, 2. The last case needs a signed comparison: read as
// unsigned, -1 would be the highest priority, and a comparison by subtraction would overflow.
TEST_F(ThreadLists, InsertOrdersByPriorityAheadOfEqualOnes) {
    struct Case {
        std::vector<std::int32_t> priorities; // inserted in this order, ids 1, 2, ...
        std::vector<std::int32_t> expected_ids;
    };
    const Case cases[] = {
        {{5, 5, 5}, {3, 2, 1}},
        {{1, 2, 3}, {3, 2, 1}},
        {{3, 2, 1}, {1, 2, 3}},
        {{5, 1, 5, 3}, {3, 1, 4, 2}},
        {{-1, 0x7FFFFFFF, -0x7FFFFFFF}, {2, 1, 3}},
    };
    for (const Case& c : cases) {
        // Resets the head alone. The records still hold next and queue words from the case before,
        // so the insert must not take those as proof that a thread is in the list.
        quarn::store_u32(rdram, list, 0);
        for (std::size_t i = 0; i < c.priorities.size(); ++i) {
            kalvane::thread_queue_insert(rdram, list, record(static_cast<std::int32_t>(i + 1), c.priorities[i]));
        }
        EXPECT_EQ(ids(), c.expected_ids) << "priorities " << ::testing::PrintToString(c.priorities);
        // Calling record() again rewrites the same values and is used for the address. A queued
        // thread's queue word names the list it is in.
        EXPECT_EQ(quarn::load_u32(rdram, record(1, c.priorities[0]) + kalvane::os_thread::queue), list);
    }
}

using ThreadListsDeathTest = ThreadLists;

TEST_F(ThreadListsDeathTest, QueuingAThreadTwiceLeavesTheListAndWarnsOnlyOnce) {
    const std::uint32_t a = record(1, 3), b = record(2, 2), c = record(3, 1);
    for (std::uint32_t t : {a, b, c}) kalvane::thread_queue_insert(rdram, list, t);
    // The warning is printed once per program run, so the duplicates go in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child inserts b, c and b again. The one expected line names thread 2, so neither the
    // duplicate of c nor the second one of b may print. The exit code carries the list check,
    // since the parent cannot see the child's memory. _Exit need not flush streams, hence the
    // fflush before it.
    EXPECT_EXIT(
        {
            kalvane::thread_queue_insert(rdram, list, b);
            kalvane::thread_queue_insert(rdram, list, c);
            kalvane::thread_queue_insert(rdram, list, b);
            std::fflush(stderr);
            std::_Exit(ids() == std::vector<std::int32_t>{1, 2, 3} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq("kalvane: thread 2 was put in a queue it was in already\n"));
}

TEST_F(ThreadLists, PopAndRemove) {
    const std::uint32_t a = record(1, 3), b = record(2, 2), c = record(3, 1);
    for (std::uint32_t t : {a, b, c}) kalvane::thread_queue_insert(rdram, list, t);

    // Neither a list address of 0 nor a thread that was never queued counts as an error; the
    // remove just returns false.
    EXPECT_FALSE(kalvane::thread_queue_remove(rdram, 0, b));
    EXPECT_FALSE(kalvane::thread_queue_remove(rdram, list, record(4, 0)));
    // Takes b from the middle, so a must be linked to c. The cleared next word keeps b from
    // pointing into a list it has left.
    EXPECT_TRUE(kalvane::thread_queue_remove(rdram, list, b));
    EXPECT_EQ(quarn::load_u32(rdram, b + kalvane::os_thread::next), 0u);
    EXPECT_THAT(ids(), ElementsAre(1, 3));

    EXPECT_EQ(kalvane::thread_queue_pop(rdram, list), a);
    // Popping clears the queue word, so the record no longer claims to be in the list.
    EXPECT_EQ(quarn::load_u32(rdram, a + kalvane::os_thread::queue), 0u);
    EXPECT_TRUE(kalvane::thread_queue_remove(rdram, list, c));
    EXPECT_TRUE(kalvane::thread_queue_empty(rdram, list));
}

// The level applies to the calling thread, so a worker takes the changes and the test's own thread
// keeps its priority. Level 5 is the first value out of range.
TEST(NativeThreads, PriorityLevelsZeroToFourOnly) {
    std::thread worker([] {
        for (int level = 0; level <= 4; ++level) EXPECT_NO_THROW(kalvane::set_native_thread_priority(level));
        try {
            kalvane::set_native_thread_priority(5);
            ADD_FAILURE() << "level 5 was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid thread priority!");
        }
    });
    worker.join();
}

// The name is 17 bytes long: 7 for "Thread " and two for each of five characters. The host keeps
// 15, which is the first four characters, while the registry returns the full name.
TEST(NativeThreads, RegistryKeepsWholeNamesCutsAtCharacterBoundariesAndForgetsEndedThreads) {
    pid_t tid = 0;
    std::string host_name;
    std::thread worker([&] {
        tid = platform::current_thread_id();
        // "Thread " then four two-byte characters: byte 15 falls inside the fifth.
        kalvane::set_native_thread_name("Thread \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        host_name = buffer;
        EXPECT_EQ(platform::thread_name(tid), "Thread \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    });
    // The entry goes away when its thread ends, so the lookup by thread id yields an empty name
    // after this join.
    worker.join();
    EXPECT_EQ(host_name, "Thread \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    EXPECT_EQ(platform::thread_name(tid), "");
}

} // namespace
} // namespace kalvane_test
