// The thread cleaner: joins the host threads of game threads that ended and frees their
// contexts, off the game threads' own path.

#include "kalvane/threads.h"
#include "platform/threads.h"
#include "thread_internal.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kalvane {

namespace {

struct Cleaner {
    moodycamel::BlockingConcurrentQueue<UltraThreadContext*> queue{192};
    std::mutex lifecycle; // start and join
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> live{0};
};

// Never destroyed: game threads that end while the program exits still hand their context in.
Cleaner& cleaner() {
    static Cleaner* c = new Cleaner;
    return *c;
}

void clean(Cleaner& c, UltraThreadContext* context) {
    context->host.join();
    delete context;
    c.live.fetch_sub(1, std::memory_order_acq_rel);
}

void thread_cleaner_func() {
    Cleaner& c = cleaner();
    UltraThreadContext* context = nullptr;
    while (!c.stop.load(std::memory_order_acquire)) {
        if (c.queue.wait_dequeue_timed(context, std::chrono::milliseconds(10))) clean(c, context);
    }
    // What was handed in before the stop belongs to threads that have ended or are ending.
    while (c.queue.try_dequeue(context)) clean(c, context);
}

} // namespace

namespace detail {

void hand_to_thread_cleaner(UltraThreadContext* context) { cleaner().queue.enqueue(context); }

void count_game_thread_created() { cleaner().live.fetch_add(1, std::memory_order_acq_rel); }

} // namespace detail

void init_thread_cleanup() {
    Cleaner& c = cleaner();
    std::lock_guard lock(c.lifecycle);
    if (c.thread.joinable()) return;
    c.stop.store(false, std::memory_order_release);
    c.thread = platform::start_thread("Thread Cleaner", thread_cleaner_func);
}

void join_thread_cleaner() {
    Cleaner& c = cleaner();
    std::lock_guard lock(c.lifecycle);
    if (!c.thread.joinable()) return;
    c.stop.store(true, std::memory_order_release);
    c.thread.join();
}

std::size_t game_thread_count() { return cleaner().live.load(std::memory_order_acquire); }

} // namespace kalvane
