#include "kalvane/timer.h"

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

void TimerSet::add(std::uint32_t timer, std::uint64_t fire_time) {
    remove(timer);
    order_.insert({fire_time, timer});
    fire_times_.emplace(timer, fire_time);
}

bool TimerSet::remove(std::uint32_t timer) {
    auto it = fire_times_.find(timer);
    if (it == fire_times_.end()) return false;
    order_.erase({it->second, timer});
    fire_times_.erase(it);
    return true;
}

TimerSet::Entry TimerSet::take_first() {
    Entry entry = *order_.begin();
    order_.erase(order_.begin());
    fire_times_.erase(entry.timer);
    return entry;
}

// ---- TimerThread ------------------------------------------------------------------------------

TimerThread::TimerThread(std::uint8_t* rdram, TimerQueue& queue, TimerPost post)
    : rdram_(rdram), queue_(queue), post_(std::move(post)) {}

TimerThread::~TimerThread() {
    if (thread_.joinable()) stop();
}

void TimerThread::start() {
    thread_ = std::thread([this] {
        set_native_thread_name("Timer Thread");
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
        active_.add(add->timer, read_timer_u64(rdram_, add->timer + ostimer::fire_time));
    } else {
        active_.remove(std::get<RemoveTimerAction>(action).timer);
    }
}

void TimerThread::expire(std::uint32_t timer) {
    post_(quarn::load_u32(rdram_, timer + ostimer::queue), quarn::load_u32(rdram_, timer + ostimer::message));
    const std::uint64_t interval = read_timer_u64(rdram_, timer + ostimer::interval);
    if (interval == 0) return;
    // The next period counts from the moment of expiry, not from the old fire time.
    const std::uint64_t next = count_now() + interval;
    write_timer_u64(rdram_, timer + ostimer::fire_time, next);
    active_.add(timer, next);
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
        const TimerSet::Entry next = active_.take_first();
        const std::int64_t remaining =
            static_cast<std::int64_t>(elapsed_from_count(next.fire_time) + static_cast<std::uint64_t>(g_start_time) -
                                      static_cast<std::uint64_t>(g_host_clock.now_ns()));
        if (remaining >= 1000) {
            // Whole milliseconds, truncated: a timer may expire up to a millisecond early.
            const std::int64_t wait_us = remaining / 1'000'000 * 1000;
            if (queue_.wait_dequeue_timed(action, wait_us)) {
                active_.add(next.timer, next.fire_time);
                apply(action);
                continue;
            }
        }
        expire(next.timer);
    }
}

void start_timer_thread(std::uint8_t* rdram) {
    // One per process: a second consumer of the timer queue would split the timers between two
    // active sets.
    static std::once_flag started;
    std::call_once(started, [rdram] {
        // Never deleted: the detached thread runs until the process ends.
        auto* thread = new TimerThread(rdram, timer_queue(), [](std::uint32_t queue, std::uint32_t message) {
            enqueue_external_message(queue, message, false, MessageSource::timer);
        });
        thread->start();
        thread->detach();
    });
}

std::uint32_t osGetCount() { return static_cast<std::uint32_t>(count_now()); }

std::uint64_t osGetTime() { return count_now() - g_time_offset; }

void osSetTime(std::uint64_t value) { g_time_offset = count_now() - value; }

std::int32_t osSetTimer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
                        std::uint32_t queue, std::uint32_t message) {
    const std::uint64_t now = count_now();
    write_timer_u64(rdram, timer + ostimer::fire_time, now + (countdown != 0 ? countdown : interval));
    write_timer_u64(rdram, timer + ostimer::interval, interval);
    quarn::store_u32(rdram, timer + ostimer::queue, queue);
    quarn::store_u32(rdram, timer + ostimer::message, message);
    timer_queue().enqueue(AddTimerAction{timer});
    return 0;
}

} // namespace kalvane
