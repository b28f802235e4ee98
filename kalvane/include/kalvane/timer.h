#pragma once
// Console time and timers. The console counts at 46.875 MHz; here the count is derived from the
// host's steady clock, measured from a start time taken before main runs. Game timers live on
// the Timer Thread, which keeps them ordered by expiry and posts their messages as external
// messages.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>

struct CpuContext;

namespace kalvane {

// ---- Clock ------------------------------------------------------------------------------------

// Source of steady time, injectable so retrace pacing can be tested without real waiting.
// Times are nanoseconds on one monotonic scale.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now_ns() = 0;
    virtual void sleep_milliseconds(std::uint32_t milliseconds) = 0;
};

// The host's steady clock (CLOCK_MONOTONIC) and a real sleep.
Clock& host_clock();

// The start time on the host clock, taken during static initialisation.
std::int64_t get_start_time();
// Nanoseconds since the start time.
std::uint64_t time_since_start();

// The earliest of the times asked for since the last take: many threads ask, one takes. Lock-free.
class EarliestTime {
public:
    void ask(std::uint64_t time);
    // The earliest time asked for, if any, which is then forgotten.
    bool take(std::uint64_t& time);
    // Forgets and reports the earliest time asked for only once `now` has reached it.
    bool take_reached(std::uint64_t now);

private:
    std::atomic<std::uint64_t> earliest_{0}; // the time plus one; 0 for none
};

// Sleeps while `target_ns` lies ahead: the remaining time rounded up to whole milliseconds.
void sleep_until(Clock& clock, std::int64_t target_ns);
void sleep_until(std::int64_t target_ns);
void sleep_milliseconds(std::uint32_t milliseconds);

// ---- Count --------------------------------------------------------------------------------------

inline constexpr std::uint64_t count_per_microsecond_num = 46875; // 46.875 counts per microsecond
inline constexpr std::uint64_t count_per_microsecond_den = 1000;

// Count for a time since the start: whole microseconds first, then 46.875 counts per
// microsecond, truncating (the order matters for the result).
constexpr std::uint64_t count_from_elapsed(std::uint64_t elapsed_ns) {
    return (elapsed_ns / 1000) * count_per_microsecond_num / count_per_microsecond_den;
}
// The host time (nanoseconds since the start) at which a count is reached: whole microseconds
// first, then nanoseconds.
constexpr std::uint64_t elapsed_from_count(std::uint64_t count) {
    return count * count_per_microsecond_den / count_per_microsecond_num * 1000;
}

// The count now, without the osSetTime offset.
std::uint64_t count_now();

// Console time operations. osGetCount: low 32 bits of the count; osGetTime: the count less the
// osSetTime offset. osSetTimer arms a timer (a countdown of 0 uses the interval as the first
// period) and returns 0.
std::uint32_t osGetCount();
std::uint64_t osGetTime();
void osSetTime(std::uint64_t value);
std::int32_t osSetTimer(std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown, std::uint64_t interval,
                        std::uint32_t queue, std::uint32_t message);

// ---- Timer records and the Timer Thread -------------------------------------------------------

// OSTimer fields the layer writes. The two 64-bit fields are native 64-bit values (low half at
// the lower address), not the console's high-word-first order.
namespace ostimer {
inline constexpr std::uint32_t interval = 0x08;
inline constexpr std::uint32_t fire_time = 0x10;
inline constexpr std::uint32_t queue = 0x18;
inline constexpr std::uint32_t message = 0x1C;
} // namespace ostimer

std::uint64_t read_timer_u64(const std::uint8_t* rdram, std::uint32_t address);
void write_timer_u64(std::uint8_t* rdram, std::uint32_t address, std::uint64_t value);

// A timer as it was armed. osSetTimer writes these values into the game's record and sends a
// copy to the Timer Thread inside the Add action; the Timer Thread works from its copy alone and
// never touches the record. So the game may set a timer again at any moment, even while it is
// expiring: once the Timer Thread takes the Add action, the later arm replaces the earlier one
// (a periodic timer included), and nothing of the earlier arm fires after it. The record keeps
// what osSetTimer wrote: a periodic timer's later fire times live on the Timer Thread only.
struct TimerArm {
    std::uint32_t timer = 0;     // game address of the record, the timer's identity
    std::uint64_t fire_time = 0; // absolute count
    std::uint64_t interval = 0;  // 0 = one-shot
    std::uint32_t queue = 0;     // game address of the message queue to post to
    std::uint32_t message = 0;
    bool operator==(const TimerArm&) const = default;
};

struct AddTimerAction {
    TimerArm arm;
};
struct RemoveTimerAction {
    std::uint32_t timer;
};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction>;
using TimerQueue = moodycamel::BlockingConcurrentQueue<TimerAction>;

// The process-wide timer queue that osSetTimer posts to.
TimerQueue& timer_queue();

// osSetTimer on a queue of the caller's: writes the record at `timer` and posts its Add action.
std::int32_t set_timer(TimerQueue& actions, std::uint8_t* rdram, std::uint32_t timer, std::uint64_t countdown,
                       std::uint64_t interval, std::uint32_t queue, std::uint32_t message);

// The active timers, ordered by fire time and then by address, at most one arm per timer: a
// timer that is set again while active is moved, not left under a stale key.
class TimerSet {
public:
    struct Entry {
        std::uint64_t fire_time;
        std::uint32_t timer;
        auto operator<=>(const Entry&) const = default;
    };

    // Adds the arm, replacing any the timer already has.
    void add(const TimerArm& arm);
    // Takes the timer out; false when it was not active.
    bool remove(std::uint32_t timer);
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }
    // Removes and returns the earliest arm (the set must not be empty).
    TimerArm take_first();

private:
    std::set<Entry> order_;
    std::map<std::uint32_t, TimerArm> arms_;
};

// Where the Timer Thread posts expiry messages: (queue, message). The process's Timer Thread
// posts external messages from the timer source.
using TimerPost = std::function<void(std::uint32_t queue, std::uint32_t message)>;

// One Timer Thread over a queue of actions. The process has one (start_timer_thread), detached
// and never stopped; tests run their own and stop them.
class TimerThread {
public:
    TimerThread(TimerQueue& queue, TimerPost post);
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    void start();
    // Lets the thread run for the rest of the process.
    void detach();
    // Ends the loop at its next pass and joins the thread.
    void stop();

    // The loop (the thread's body); returns only after stop().
    void run();

private:
    void apply(const TimerAction& action);
    void expire(TimerArm arm);

    TimerQueue& queue_;
    TimerPost post_;
    TimerSet active_;
    std::atomic<bool> stop_requested_{false};
    std::thread thread_;
};

// Starts the process's Timer Thread (detached). It never touches game memory: the timers'
// values travel in their Add actions.
void start_timer_thread(std::uint8_t* rdram);

// Entry points for translated code: the console routines' register contract.
void osGetCount_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osGetTime_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osSetTime_quarn(std::uint8_t* rdram, CpuContext* ctx);
void osSetTimer_quarn(std::uint8_t* rdram, CpuContext* ctx);

} // namespace kalvane
