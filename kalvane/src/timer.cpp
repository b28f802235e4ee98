#include "kalvane/timer.h"

#include "platform/threads.h"

#include "kalvane/message_queue.h"
#include "kalvane/threads.h"
#include "quarn/rdram.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace kalvane {

namespace {

class HostClock final : public Clock {
public:
    std::int64_t now_ns() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleep_milliseconds(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

HostClock g_host_clock;
// Taken during static initialisation, before main; every count of a run starts near 0.
const std::int64_t g_start_time = g_host_clock.now_ns();

// Set by osSetTime; only game threads use it, one at a time.
std::uint64_t g_time_offset = 0;

} // namespace

Clock& host_clock() { return g_host_clock; }

std::int64_t get_start_time() { return g_start_time; }

std::uint64_t time_since_start() { return static_cast<std::uint64_t>(g_host_clock.now_ns() - g_start_time); }

void EarliestTime::ask(std::uint64_t time) {
    const std::uint64_t mark = time == UINT64_MAX ? time : time + 1;
    std::uint64_t pending = earliest_.load();
    while ((pending == 0 || mark < pending) && !earliest_.compare_exchange_weak(pending, mark)) {
    }
}

bool EarliestTime::take(std::uint64_t& time) {
    const std::uint64_t mark = earliest_.exchange(0);
    if (mark == 0) return false;
    time = mark - 1;
    return true;
}

bool EarliestTime::take_reached(std::uint64_t now) {
    std::uint64_t pending = earliest_.load();
    // A time asked for meanwhile that lies ahead stays for a later take.
    while (pending != 0 && pending - 1 <= now) {
        if (earliest_.compare_exchange_weak(pending, 0)) return true;
    }
    return false;
}

void sleep_until(Clock& clock, std::int64_t target_ns) {
    const std::int64_t now = clock.now_ns();
    if (target_ns <= now) return;
    const std::uint64_t remaining = static_cast<std::uint64_t>(target_ns - now);
    clock.sleep_milliseconds(static_cast<std::uint32_t>((remaining + 999'999) / 1'000'000));
}

void sleep_until(std::int64_t target_ns) { sleep_until(g_host_clock, target_ns); }

void sleep_milliseconds(std::uint32_t milliseconds) { g_host_clock.sleep_milliseconds(milliseconds); }

std::uint64_t count_now() { return count_from_elapsed(time_since_start()); }

std::uint64_t read_timer_u64(const std::uint8_t* rdram, std::uint32_t address) {
    std::uint64_t value;
    std::memcpy(&value, rdram + quarn::rdram_offset(address), sizeof value);
    return value;
}

void write_timer_u64(std::uint8_t* rdram, std::uint32_t address, std::uint64_t value) {
    std::memcpy(rdram + quarn::rdram_offset(address), &value, sizeof value);
}

TimerQueue& timer_queue() {
    // Never destroyed: the detached Timer Thread may still wait on it while the process exits.
    static TimerQueue* queue = new TimerQueue(192);
    return *queue;
}

// ---- TimerSet ---------------------------------------------------------------------------------

void TimerSet::add(const TimerArm& arm) {
    remove(arm.timer);
    order_.insert({arm.fire_time, arm.timer});
    arms_.insert_or_assign(arm.timer, arm);
}

bool TimerSet::remove(std::uint32_t timer) {
    auto it = arms_.find(timer);
    if (it == arms_.end()) return false;
    order_.erase({it->second.fire_time, timer});
    arms_.erase(it);
    return true;
}

TimerArm TimerSet::take_first() {
    const Entry entry = *order_.begin();
    order_.erase(order_.begin());
    auto it = arms_.find(entry.timer);
    const TimerArm arm = it->second;
    arms_.erase(it);
    return arm;
}

// ---- TimerThread ------------------------------------------------------------------------------

TimerThread::TimerThread(TimerQueue& queue, TimerPost post) : queue_(queue), post_(std::move(post)) {}

TimerThread::~TimerThread() {
    if (thread_.joinable()) stop();
}

void TimerThread::start() {
    thread_ = platform::start_thread("Timer Thread", [this] {
        set_native_thread_priority(3);
        run();
    });
}

void TimerThread::detach() { thread_.detach(); }

void TimerThread::stop() {
    stop_requested_.store(true);
    // Wakes a thread blocked on an empty set; removing timer 0 changes nothing.
    queue_.enqueue(RemoveTimerAction{0});
    if (thread_.joinable()) thread_.join();
}

void TimerThread::apply(const TimerAction& action) {
    if (const auto* add = std::get_if<AddTimerAction>(&action)) {
        active_.add(add->arm);
    } else {
        active_.remove(std::get<RemoveTimerAction>(action).timer);
    }
}

void TimerThread::expire(TimerArm arm) {
    post_(arm.queue, arm.message);
    if (arm.interval == 0) return;
    // The next period counts from the moment of expiry, not from the old fire time. An arm the
    // game made meanwhile waits in the queue and replaces this one when it is applied.
    arm.fire_time = count_now() + arm.interval;
    active_.add(arm);
}

void TimerThread::run() {
    TimerAction action;
    for (;;) {
        while (queue_.try_dequeue(action)) {
            apply(action);
        }
        if (stop_requested_.load()) return;
        if (active_.empty()) {
            queue_.wait_dequeue(action);
            apply(action);
            continue;
        }
        const TimerArm next = active_.take_first();
        const std::int64_t remaining =
            static_cast<std::int64_t>(elapsed_from_count(next.fire_time) + static_cast<std::uint64_t>(g_start_time) -
                                      static_cast<std::uint64_t>(g_host_clock.now_ns()));
        if (remaining >= 1000) {
            // Whole milliseconds, truncated: a timer may expire up to a millisecond early.
            const std::int64_t wait_us = remaining / 1'000'000 * 1000;
            if (queue_.wait_dequeue_timed(action, wait_us)) {
                active_.add(next);
                apply(action);
                continue;
            }
        }
        expire(next);
    }
}

void start_timer_thread(std::uint8_t*) {
    // One per process: a second consumer of the timer queue would split the timers between two
    // active sets.
    static std::once_flag started;
    std::call_once(started, [] {
        // Never deleted: the detached thread runs until the process ends.
        auto* thread = new TimerThread(timer_queue(), [](std::uint32_t queue, std::uint32_t message) {
            enqueue_external_message(queue, message, false, MessageSource::timer);
        });
        thread->start();
        thread->detach();
    });
}

std::uint32_t osGetCount() { return static_cast<std::uint32_t>(count_now()); }

std::uint64_t osGetTime() { return count_now() - g_time_offset; }

void osSetTime(std::uint64_t value) { g_time_offset = count_now() - value; }

std::int32_t set_timer(TimerQueue& actions, std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown,
                       std::uint64_t interval, std::uint32_t queue, std::uint32_t message) {
    const TimerArm arm{.timer = timer,
                       .fire_time = count_now() + (countdown != 0 ? countdown : interval),
                       .interval = interval,
                       .queue = queue,
                       .message = message};
    // The record is the game's to read; the Timer Thread takes its values from the action.
    write_timer_u64(rdram, timer + ostimer::fire_time, arm.fire_time);
    write_timer_u64(rdram, timer + ostimer::interval, arm.interval);
    quarn::store_u32(rdram, timer + ostimer::queue, arm.queue);
    quarn::store_u32(rdram, timer + ostimer::message, arm.message);
    actions.enqueue(AddTimerAction{arm});
    return 0;
}

std::int32_t osSetTimer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
                        std::uint32_t queue, std::uint32_t message) {
    return set_timer(timer_queue(), rdram, timer, countdown, interval, queue, message);
}

} // namespace kalvane
