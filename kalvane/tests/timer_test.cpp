#include "kalvane/message_queue.h"
#include "kalvane/timer.h"

#include "events_test_support.h"
#include "harness/rdram_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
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
    // One value behind the count and one far ahead of it (the offset wraps).
    for (const std::uint64_t value : {std::uint64_t{1'000'000}, std::uint64_t{1} << 40}) {
        const std::uint64_t before = count_now();
        osSetTime(value);
        const std::uint32_t count = osGetCount();
        const std::uint64_t time = osGetTime();
        const std::uint64_t after = count_now();
        // The time is v plus the time elapsed since the set...
        EXPECT_GE(time, value) << value;
        EXPECT_LE(time, value + (after - before)) << value;
        // ...and the count still runs from the start, untouched by the offset.
        EXPECT_LE(static_cast<std::uint32_t>(count - static_cast<std::uint32_t>(before)), after - before) << value;
    }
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

TimerArm arm_at(std::uint32_t timer, std::uint64_t fire_time, std::uint32_t message = 0) {
    return {.timer = timer, .fire_time = fire_time, .interval = 0, .queue = 0x80200000, .message = message};
}

TEST(TimerSet, OrdersByFireTimeThenAddress) {
    TimerSet set;
    set.add(arm_at(0x80100040, 500));
    set.add(arm_at(0x80100020, 700));
    set.add(arm_at(0x80100060, 500));
    set.add(arm_at(0x80100000, 500));
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    while (!set.empty()) {
        const TimerArm arm = set.take_first();
        order.emplace_back(arm.fire_time, arm.timer);
    }
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = {
        {500, 0x80100000}, {500, 0x80100040}, {500, 0x80100060}, {700, 0x80100020}};
    EXPECT_EQ(order, expected);
}

TEST(TimerSet, SettingAnActiveTimerAgainReplacesItsArm) {
    // One arm per timer: setting an active timer again must move the one entry it has, with the
    // new arm's values, not leave a stale one behind.
    TimerSet set;
    set.add(arm_at(0x80100000, 900, 1));
    set.add(arm_at(0x80100010, 500, 2));
    set.add(arm_at(0x80100000, 100, 3));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.take_first(), arm_at(0x80100000, 100, 3));
    EXPECT_EQ(set.take_first(), arm_at(0x80100010, 500, 2));
    EXPECT_TRUE(set.empty());

    set.add(arm_at(0x80100000, 100));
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
        : thread(queue, [this](std::uint32_t q, std::uint32_t m) {
              if (on_expiry) on_expiry(q, m);
              std::lock_guard lock(mutex);
              expiries.push_back({q, m, count_now()});
              changed.notify_all();
          }) {}
    ~TimerThreadTest() override { thread.stop(); }

    // Posts an Add action at an absolute fire time.
    void arm(std::uint32_t timer, std::uint64_t fire_time, std::uint64_t interval, std::uint32_t q, std::uint32_t m) {
        queue.enqueue(
            AddTimerAction{{.timer = timer, .fire_time = fire_time, .interval = interval, .queue = q, .message = m}});
    }

    bool wait_for_expiries(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return expiries.size() >= n; });
    }

    // Waits until `message` has been posted; returns its index among the expiries.
    std::optional<std::size_t> wait_for_message(std::uint32_t message,
                                                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        std::optional<std::size_t> found;
        changed.wait_for(lock, limit, [&] {
            for (std::size_t i = expiries.size(); i-- > 0;)
                if (expiries[i].message == message) found = i;
            return found.has_value();
        });
        return found;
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
    int calls = 0;
    on_expiry = [&](std::uint32_t, std::uint32_t) {
        if (++calls == 1) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
            while (std::chrono::steady_clock::now() < until) {
            }
            first_handled = count_now();
        }
    };
    thread.start();
    const std::uint64_t first_fire = count_now() + 4 * ms;
    arm(0x80100000, first_fire, 4 * ms, 0x80200000, 7);

    ASSERT_TRUE(wait_for_expiries(3));
    const auto got = snapshot();
    // At most a millisecond early (whole-millisecond waits); counted from the old fire time the
    // second expiry would follow the first at once.
    EXPECT_GE(got[1].count_at_post + ms, first_handled + 4 * ms);
    EXPECT_GE(got[2].count_at_post + ms, got[1].count_at_post + 4 * ms);
    for (const auto& e : got) EXPECT_EQ(e.message, 7u);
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

TEST_F(TimerThreadTest, SetTimerWritesTheRecordInNativeOrderAndSendsTheSameArm) {
    struct Case {
        std::uint64_t countdown, interval, first_period;
    };
    const Case cases[] = {
        {5 * ms, 0, 5 * ms},                     // one-shot
        {5 * ms, 2 * ms, 5 * ms},                // periodic after a first countdown
        {0, 0x1'0000'0003ull, 0x1'0000'0003ull}, // countdown 0: the interval is the first period
    };
    constexpr std::uint32_t timer = 0x80100000;
    for (const Case& c : cases) {
        harness::RdramSnapshot snapshot(rdram);
        const std::uint64_t before = count_now();
        ASSERT_EQ(set_timer(queue, rdram, timer, c.countdown, c.interval, 0x80200000, 0x77), 0);
        const std::uint64_t after = count_now();
        const std::uint64_t fire = read_timer_u64(rdram, timer + ostimer::fire_time);
        EXPECT_GE(fire, before + c.first_period);
        EXPECT_LE(fire, after + c.first_period);
        // Native 64-bit order: the low word at the lower address.
        EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::interval), static_cast<std::uint32_t>(c.interval));
        EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::interval + 4), static_cast<std::uint32_t>(c.interval >> 32));
        EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::queue), 0x80200000u);
        EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::message), 0x77u);
        EXPECT_TRUE(snapshot.diff_outside({{timer + ostimer::interval, 0x18}}).empty());
        // The Timer Thread gets the values in the action, exactly as the record has them.
        TimerAction action;
        ASSERT_TRUE(queue.try_dequeue(action));
        ASSERT_TRUE(std::holds_alternative<AddTimerAction>(action));
        EXPECT_EQ(
            std::get<AddTimerAction>(action).arm,
            (TimerArm{
                .timer = timer, .fire_time = fire, .interval = c.interval, .queue = 0x80200000, .message = 0x77}));
        EXPECT_FALSE(queue.try_dequeue(action));
    }
}

TEST_F(TimerThreadTest, SettingATimerAgainWhileItExpiresReplacesIt) {
    // A periodic timer of one count expires over and over, so the game's new arm lands while the
    // Timer Thread is in the middle of an expiry. Whatever the interleaving, the new arm holds:
    // its message comes once and not early, and the old period never comes back after it.
    constexpr std::uint32_t timer = 0x80100000, fence = 0x80100020, mq = 0x80200000;
    constexpr std::uint64_t countdown = 4 * ms;
    thread.start();
    for (std::uint32_t round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t old_message = 0x1000 + round, new_message = 0x2000 + round, fence_message = 0x3000 + round;
        set_timer(queue, rdram, timer, 1, 1, mq, old_message);
        ASSERT_TRUE(wait_for_expiries(snapshot().size() + 3));
        const std::uint64_t before = count_now();
        set_timer(queue, rdram, timer, countdown, 0, mq, new_message);
        const std::uint64_t after = count_now();
        const std::optional<std::size_t> rearmed = wait_for_message(new_message);
        ASSERT_TRUE(rearmed.has_value());
        // A later timer elsewhere: had the old period survived, it would come in between.
        set_timer(queue, rdram, fence, 2 * ms, 0, mq, fence_message);
        ASSERT_TRUE(wait_for_message(fence_message).has_value());

        const auto got = snapshot();
        EXPECT_GE(got[*rearmed].count_at_post + ms + 1, before + countdown);
        std::vector<std::uint32_t> since;
        for (std::size_t i = *rearmed; i < got.size(); ++i) since.push_back(got[i].message);
        EXPECT_EQ(since, (std::vector<std::uint32_t>{new_message, fence_message}));
        // Nothing but osSetTimer wrote the record: it holds the new arm.
        const std::uint64_t fire = read_timer_u64(rdram, timer + ostimer::fire_time);
        EXPECT_GE(fire, before + countdown);
        EXPECT_LE(fire, after + countdown);
        EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::message), new_message);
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
    // a1 is skipped: the 64-bit countdown takes the aligned pair a2:a3, high word first. (Over
    // a minute ahead: where another test started the process's Timer Thread, it never fires.)
    constexpr std::uint64_t countdown = 0x1'0000B71Bull;
    const auto r = call(
        osSetTimer_quarn,
        {.a0 = timer, .a1 = 0xDEADBEEF, .a2 = 0x1, .a3 = 0xB71B, .stack = {0x00000002, 0x00000010, 0x80200000, 0x99}});
    EXPECT_EQ(r.v0, 0u);
    EXPECT_EQ(read_timer_u64(rdram, timer + ostimer::interval), 0x0000000200000010ull);
    const std::uint64_t fire = read_timer_u64(rdram, timer + ostimer::fire_time);
    EXPECT_GE(fire, before + countdown);
    EXPECT_LE(fire, count_now() + countdown);
    EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::queue), 0x80200000u);
    EXPECT_EQ(quarn::load_u32(rdram, timer + ostimer::message), 0x99u);
}

} // namespace
