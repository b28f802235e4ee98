#include "kalvane/message_queue.h"
#include "kalvane/timer.h"

#include "events_test_support.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kalvane;

using kalvane_testing::FakeClock;

TEST(Count, FormulaTruncatesToMicrosecondsFirst) {
    struct Case {
        std::uint64_t ns;
        std::uint64_t count;
    };
    const Case cases[] = {
        {0, 0},
        {999, 0},                        // below one microsecond
        {1'000, 46},                     // 46.875 truncated
        {1'999, 46},                     // the nanoseconds are dropped before scaling
        {8'000, 375},                    // 8 us is exactly 375 counts
        {1'000'000, 46'875},             // one millisecond
        {1'001'000, 46'921},             // 46921.875
        {1'000'000'000, 46'875'000},     // one second
        {91'625'968'999, 4'294'967'250}, // the last count below 2^32
        {91'625'969'000, 4'294'967'296}, // past osGetCount's 32 bits (about 91.6 s)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_from_elapsed(c.ns), c.count) << c.ns << " ns";
    }
    // Back from counts to host time: whole microseconds, then nanoseconds.
    EXPECT_EQ(elapsed_from_count(46'875), 1'000'000u);
    EXPECT_EQ(elapsed_from_count(46), 0u);
    EXPECT_EQ(elapsed_from_count(47), 1'000u);
}

TEST(Count, SetTimeMovesTheTimeButNotTheCount) {
    const std::uint64_t before = count_now();
    osSetTime(1'000'000);
    const std::uint64_t time = osGetTime();
    const std::uint64_t after = count_now();
    // v plus the time elapsed since the set.
    EXPECT_GE(time, 1'000'000u);
    EXPECT_LE(time, 1'000'000u + (after - before));
    osSetTime(count_now()); // offset back near 0 for other tests
}

TEST(SleepUntil, RoundsTheRemainderUpToWholeMilliseconds) {
    struct Case {
        std::int64_t ahead_ns;
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {
        {-5'000'000, {}}, {0, {}}, {1, {1}}, {1'000'000, {1}}, {1'000'001, {2}}, {16'666'667, {17}},
    };
    for (const Case& c : cases) {
        FakeClock clock(1'000'000'000);
        sleep_until(clock, clock.now_ns() + c.ahead_ns);
        EXPECT_EQ(clock.sleeps, c.sleeps) << c.ahead_ns;
    }
}

TEST(TimerSet, OrdersByFireTimeThenAddress) {
    TimerSet set;
    set.add(0x80100040, 500);
    set.add(0x80100020, 700);
    set.add(0x80100060, 500);
    set.add(0x80100000, 500);
    std::vector<TimerSet::Entry> order;
    while (!set.empty()) order.push_back(set.take_first());
    const std::vector<TimerSet::Entry> expected = {
        {500, 0x80100000}, {500, 0x80100040}, {500, 0x80100060}, {700, 0x80100020}};
    EXPECT_EQ(order, expected);
}

TEST(TimerSet, SettingAnActiveTimerAgainMovesIt) {
    // The active set holds its keys by value: rewriting an active timer's fire time must move
    // the one entry it has, not leave a stale one behind.
    TimerSet set;
    set.add(0x80100000, 900);
    set.add(0x80100010, 500);
    set.add(0x80100000, 100);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.take_first(), (TimerSet::Entry{100, 0x80100000}));
    EXPECT_EQ(set.take_first(), (TimerSet::Entry{500, 0x80100010}));
    EXPECT_TRUE(set.empty());

    set.add(0x80100000, 100);
    EXPECT_TRUE(set.remove(0x80100000));
    EXPECT_FALSE(set.remove(0x80100000));
    EXPECT_TRUE(set.empty());
}

// A Timer Thread of the test's own, whose expiries are recorded.
class TimerThreadTest : public harness::RdramTest {
protected:
    struct Expiry {
        std::uint32_t queue;
        std::uint32_t message;
        std::uint64_t count_at_post;
    };

    TimerThreadTest()
        : thread(rdram, queue, [this](std::uint32_t q, std::uint32_t m) {
              if (on_expiry) on_expiry(q, m);
              std::lock_guard lock(mutex);
              expiries.push_back({q, m, count_now()});
              changed.notify_all();
          }) {}
    ~TimerThreadTest() override { thread.stop(); }

    // Writes a record directly (as osSetTimer does) and posts its Add action.
    void arm(std::uint32_t timer, std::uint64_t fire_time, std::uint64_t interval, std::uint32_t q, std::uint32_t m) {
        write_timer_u64(rdram, timer + ostimer::fire_time, fire_time);
        write_timer_u64(rdram, timer + ostimer::interval, interval);
        quarn::store_u32(rdram, timer + ostimer::queue, q);
        quarn::store_u32(rdram, timer + ostimer::message, m);
        queue.enqueue(AddTimerAction{timer});
    }

    bool wait_for_expiries(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return expiries.size() >= n; });
    }

    std::vector<Expiry> snapshot() {
        std::lock_guard lock(mutex);
        return expiries;
    }

    static constexpr std::uint64_t ms = 46'875; // counts per millisecond

    TimerQueue queue;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Expiry> expiries;
    std::function<void(std::uint32_t, std::uint32_t)> on_expiry;
    TimerThread thread;
};

TEST_F(TimerThreadTest, EqualFireTimesExpireInAddressOrder) {
    // All armed before the thread starts, so the set holds all of them when it picks the first;
    // the fire times lie in the past, so none waits.
    const std::uint64_t fire = count_now();
    arm(0x80100060, fire, 0, 0x80200000, 3);
    arm(0x80100020, fire, 0, 0x80200000, 1);
    arm(0x80100040, fire, 0, 0x80200000, 2);
    arm(0x80100000, fire + 2 * ms, 0, 0x80200000, 4); // later, though lowest address
    thread.start();
    ASSERT_TRUE(wait_for_expiries(4));
    const auto got = snapshot();
    ASSERT_EQ(got.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(got[i].message, i + 1);
}

TEST_F(TimerThreadTest, OneShotTimerPostsOnceAtItsFireTime) {
    thread.start();
    const std::uint64_t armed = count_now();
    arm(0x80100000, armed + 3 * ms, 0, 0x80200010, 0x1234);
    ASSERT_TRUE(wait_for_expiries(1));
    const auto got = snapshot();
    EXPECT_EQ(got[0].queue, 0x80200010u);
    EXPECT_EQ(got[0].message, 0x1234u);
    // The wait is made in whole milliseconds, truncated: at most 1 ms early.
    EXPECT_GE(got[0].count_at_post + ms, armed + 3 * ms);
    // A later timer goes out after it; the one-shot is gone and does not come back.
    arm(0x80100020, count_now() + 5 * ms, 0, 0x80200010, 0x5678);
    ASSERT_TRUE(wait_for_expiries(2));
    EXPECT_EQ(snapshot()[1].message, 0x5678u);
}

TEST_F(TimerThreadTest, PeriodIsCountedFromTheExpiry) {
    // The first expiry is handled slowly; the next fire time must count from when the handling
    // ended, not from the old fire time.
    std::uint64_t first_handled = 0;
    std::uint64_t fire_seen_second = 0;
    int calls = 0;
    on_expiry = [&](std::uint32_t, std::uint32_t) {
        if (++calls == 1) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
            while (std::chrono::steady_clock::now() < until) {
            }
            first_handled = count_now();
        } else if (calls == 2) {
            fire_seen_second = read_timer_u64(rdram, 0x80100000 + ostimer::fire_time);
        }
    };
    thread.start();
    const std::uint64_t first_fire = count_now() + 4 * ms;
    arm(0x80100000, first_fire, 4 * ms, 0x80200000, 7);

    ASSERT_TRUE(wait_for_expiries(3));
    EXPECT_GE(fire_seen_second, first_handled + 4 * ms);
    EXPECT_GT(fire_seen_second, first_fire + 4 * ms);
    for (const auto& e : snapshot()) EXPECT_EQ(e.message, 7u);
}

TEST_F(TimerThreadTest, ZeroCountdownAndZeroIntervalFiresAtOnceAndOnce) {
    // What osSetTimer writes for a countdown of 0 and an interval of 0: fire time = now.
    thread.start();
    arm(0x80100000, count_now(), 0, 0x80200000, 9);
    ASSERT_TRUE(wait_for_expiries(1));
    // A fence: a second timer expires after the first would have come round again.
    arm(0x80100020, count_now() + 3 * ms, 0, 0x80200000, 10);
    ASSERT_TRUE(wait_for_expiries(2));
    const auto got = snapshot();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, 9u);
    EXPECT_EQ(got[1].message, 10u);
}

TEST_F(TimerThreadTest, ResettingAnActiveTimerMovesItsExpiry) {
    thread.start();
    arm(0x80100000, count_now() + 3'600'000 * ms, 0, 0x80200000, 1); // an hour ahead
    arm(0x80100000, count_now() + 2 * ms, 0, 0x80200000, 2);         // set again while active
    ASSERT_TRUE(wait_for_expiries(1));
    arm(0x80100020, count_now() + 3 * ms, 0, 0x80200000, 3);
    ASSERT_TRUE(wait_for_expiries(2));
    const auto got = snapshot();
    EXPECT_EQ(got[0].message, 2u);
    EXPECT_EQ(got[1].message, 3u);
}

TEST_F(TimerThreadTest, RemoveTakesATimerOut) {
    thread.start();
    arm(0x80100000, count_now() + 20 * ms, 0, 0x80200000, 1);
    queue.enqueue(RemoveTimerAction{0x80100000});
    arm(0x80100020, count_now() + 30 * ms, 0, 0x80200000, 2);
    ASSERT_TRUE(wait_for_expiries(1));
    EXPECT_EQ(snapshot()[0].message, 2u);
}

TEST_F(TimerThreadTest, SetTimerWritesTheRecordInNativeOrder) {
    struct Case {
        std::uint64_t countdown, interval, first_period;
    };
    const Case cases[] = {
        {5 * ms, 0, 5 * ms},                     // one-shot
        {5 * ms, 2 * ms, 5 * ms},                // periodic after a first countdown
        {0, 0x1'0000'0003ull, 0x1'0000'0003ull}, // countdown 0: the interval is the first period
    };
    for (const Case& c : cases) {
        const std::uint64_t before = count_now();
        ASSERT_EQ(osSetTimer(rdram, 0x80100000, c.countdown, c.interval, 0x80200000, 0x77), 0);
        const std::uint64_t after = count_now();
        const std::uint64_t fire = read_timer_u64(rdram, 0x80100000 + ostimer::fire_time);
        EXPECT_GE(fire, before + c.first_period);
        EXPECT_LE(fire, after + c.first_period);
        // Native 64-bit order: the low word at the lower address.
        EXPECT_EQ(quarn::load_u32(rdram, 0x80100000 + ostimer::interval), static_cast<std::uint32_t>(c.interval));
        EXPECT_EQ(quarn::load_u32(rdram, 0x80100000 + ostimer::interval + 4),
                  static_cast<std::uint32_t>(c.interval >> 32));
        EXPECT_EQ(quarn::load_u32(rdram, 0x80100000 + ostimer::queue), 0x80200000u);
        EXPECT_EQ(quarn::load_u32(rdram, 0x80100000 + ostimer::message), 0x77u);
    }
    // Nothing here runs the process's Timer Thread on this RDRAM block: drop the actions.
    TimerAction action;
    while (timer_queue().try_dequeue(action)) {
    }
}

// Through the process's Timer Thread to a message queue in RDRAM.
TEST(ProcessTimerThread, PostsExternalMessages) {
    std::uint8_t* rdram = kalvane_testing::process_rdram();
    constexpr std::uint64_t ms = 46'875;
    start_timer_thread(rdram);
    start_timer_thread(rdram); // a second start keeps the one thread
    constexpr std::uint32_t mq = 0x80200000, ring = 0x80200100;
    osCreateMesgQueue(rdram, mq, ring, 4);
    ASSERT_EQ(osSetTimer(rdram, 0x80100000, 2 * ms, 0, mq, 0xABCD), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (quarn::load_u32(rdram, mq + os_mesg_queue::valid_count) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        dequeue_external_messages(rdram);
        std::this_thread::yield();
    }
    ASSERT_EQ(quarn::load_u32(rdram, mq + os_mesg_queue::valid_count), 1u);
    EXPECT_EQ(quarn::load_u32(rdram, ring), 0xABCDu);
}

} // namespace

namespace {

using namespace kalvane;

class TimerEntryPointTest : public harness::RdramTest {
protected:
    ~TimerEntryPointTest() override {
        osSetTime(count_now());
        TimerAction action;
        while (timer_queue().try_dequeue(action)) {
        }
    }
};

TEST_F(TimerEntryPointTest, TimeTravelsInRegisterPairsHighWordFirst) {
    // osSetTime's 64-bit argument is a0 (high) and a1 (low).
    call(osSetTime_quarn, {.a0 = 0x00000001, .a1 = 0xFFFFFF00});
    const auto r = call(osGetTime_quarn);
    const std::uint64_t time =
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.v0)) << 32) | static_cast<std::uint32_t>(r.v1);
    EXPECT_GE(time, 0x1FFFFFF00ull);
    EXPECT_LT(time, 0x1FFFFFF00ull + 46'875'000); // well within a second
    // Each half is a 32-bit register value, sign-extended.
    EXPECT_EQ(r.v0, 0x1u);
    EXPECT_EQ(r.v1 >> 32, (r.v1 & 0x80000000u) ? 0xFFFFFFFFu : 0u);
}

TEST_F(TimerEntryPointTest, CountIsZeroExtended) {
    const std::uint32_t before = osGetCount();
    const std::uint64_t v0 = call(osGetCount_quarn).v0;
    EXPECT_EQ(v0 >> 32, 0u);
    EXPECT_LT(static_cast<std::uint32_t>(v0) - before, 46'875'000u);
}

TEST_F(TimerEntryPointTest, SetTimerReadsCountdownFromA2A3AndTheRestFromTheStack) {
    constexpr std::uint32_t timer = 0x80100000;
    const std::uint64_t before = count_now();
    // a1 is skipped: the 64-bit countdown takes the aligned pair a2:a3.
    const auto r = call(
        osSetTimer_quarn,
        {.a0 = timer, .a1 = 0xDEADBEEF, .a2 = 0, .a3 = 46'875, .stack = {0x00000002, 0x00000010, 0x80200000, 0x99}});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(read_timer_u64(rdram, timer + ostimer::interval), 0x0000000200000010ull);
    const std::uint64_t fire = read_timer_u64(rdram, timer + ostimer::fire_time);
    EXPECT_GE(fire, before + 46'875);
    EXPECT_LE(fire, count_now() + 46'875);
    EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::queue), 0x80200000u);
    EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::message), 0x99u);
}

} // namespace
