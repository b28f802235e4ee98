#include "kalvane/threads.h"

#include "kalvane/callbacks.h"
#include "platform/threads.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "thread_internal.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kalvane {

namespace {

thread_local std::uint32_t t_this_thread = 0;
thread_local bool t_is_game_thread = false;
thread_local UltraThreadContext* t_context = nullptr;
// The message queue a blocked thread waits on, read once when it is resumed.
thread_local std::uint32_t t_wake_hint = 0;

// Head of the run queue. Like the OSThread links, only the game thread that holds control
// touches it; the semaphore hand-over orders the accesses of consecutive holders.
std::uint32_t g_run_queue_head = 0;

std::atomic<ThreadEntryRunner> g_entry_runner{nullptr};
std::atomic<bool> g_duplicate_reported{false};

std::int32_t priority_of(std::uint8_t* rdram, std::uint32_t t) {
    return quarn::load_s32(rdram, t + os_thread::priority);
}
std::uint32_t next_of(std::uint8_t* rdram, std::uint32_t t) { return quarn::load_u32(rdram, t + os_thread::next); }
void set_next(std::uint8_t* rdram, std::uint32_t t, std::uint32_t next) {
    quarn::store_u32(rdram, t + os_thread::next, next);
}

std::uint32_t load_head(std::uint8_t* rdram, std::uint32_t list) {
    return list == run_queue_list ? g_run_queue_head : quarn::load_u32(rdram, list);
}
void store_head(std::uint8_t* rdram, std::uint32_t list, std::uint32_t head) {
    if (list == run_queue_list) {
        g_run_queue_head = head;
    } else {
        quarn::store_u32(rdram, list, head);
    }
}

std::uint32_t thread_or_caller(std::uint32_t t) { return t == 0 ? t_this_thread : t; }

void resume(std::uint8_t* rdram, std::uint32_t t) {
    UltraThreadContext* context = detail::load_context(rdram, t);
    context->resumed_by = t_this_thread;
    context->running.signal();
}

[[noreturn]] void no_threads_left() { throw std::runtime_error("No threads left to run!\n"); }

// Gives control to the run queue's first thread without waiting.
void release_next_thread(std::uint8_t* rdram) {
    if (g_run_queue_head == 0) no_threads_left();
    const std::uint32_t next = thread_queue_pop(rdram, run_queue_list);
    resume(rdram, next);
}

void game_thread_body(std::uint8_t* rdram, std::uint32_t t, std::uint32_t entry, std::uint32_t arg,
                      UltraThreadContext* context) {
    t_this_thread = t;
    t_is_game_thread = true;
    t_context = context;
    context->initialized.signal();

    try {
        wait_for_resumed(rdram, context);
        if (detail::load_context(rdram, t) == context) {
            ThreadEntryRunner runner = g_entry_runner.load(std::memory_order_acquire);
            if (runner == nullptr) {
                // No game code can run: say so and end the thread as if its entry returned.
                std::fprintf(stderr,
                             "kalvane: game thread %d (0x%08X) cannot run its entry 0x%08X: no thread entry runner "
                             "was registered\n",
                             quarn::load_s32(rdram, t + os_thread::id), t, entry);
                std::fflush(stderr);
            } else {
                runner(rdram, entry, quarn::sign_extend(quarn::load_u32(rdram, t + os_thread::stack)),
                       quarn::sign_extend(arg));
            }
        }
    } catch (const thread_terminated&) {
    }

    // The entry returned or the thread destroyed itself: control moves on. A thread destroyed
    // by another holds nothing to hand over.
    if (detail::load_context(rdram, t) == context) {
        detail::store_context(rdram, t, nullptr);
        release_next_thread(rdram);
    }
    detail::hand_to_thread_cleaner(context);
}

} // namespace

namespace detail {

UltraThreadContext* own_context() { return t_context; }

void throw_if_terminated(std::uint8_t*) {
    if (t_context != nullptr && t_context->destroyed.load(std::memory_order_relaxed)) throw thread_terminated();
}

} // namespace detail

void set_thread_entry_runner(ThreadEntryRunner runner) { g_entry_runner.store(runner, std::memory_order_release); }

std::uint32_t this_thread() { return t_this_thread; }
bool is_game_thread() { return t_is_game_thread; }
void set_main_thread() { t_is_game_thread = true; }

void osCreateThread(std::uint8_t* rdram, std::uint32_t t, std::int32_t id, std::uint32_t entry, std::uint32_t arg,
                    std::uint32_t sp, std::int32_t priority) {
    quarn::store_u32(rdram, t + os_thread::next, 0);
    quarn::store_u32(rdram, t + os_thread::queue, 0);
    quarn::store_u32(rdram, t + os_thread::priority, static_cast<std::uint32_t>(priority));
    quarn::store_u32(rdram, t + os_thread::id, static_cast<std::uint32_t>(id));
    quarn::store_u16(rdram, t + os_thread::state, 0);
    quarn::store_u32(rdram, t + os_thread::stack, sp - 16);

    auto context = std::make_unique<UltraThreadContext>();
    detail::store_context(rdram, t, context.get());
    try {
        context->host =
            platform::start_thread(get_game_thread_name(rdram, t), [rdram, t, entry, arg, c = context.get()] {
                game_thread_body(rdram, t, entry, arg, c);
            });
    } catch (...) {
        detail::store_context(rdram, t, nullptr); // never leave the record pointing at a freed context
        throw;
    }
    detail::count_game_thread_created();
    UltraThreadContext* started = context.release(); // owned by the thread cleaner from now on
    started->initialized.wait();
}

void osStartThread(std::uint8_t* rdram, std::uint32_t t) {
    if (t_this_thread != 0) {
        schedule_running_thread(rdram, t);
        check_running_queue(rdram);
        return;
    }
    // The boot code starts the game's first thread: it takes control at once.
    quarn::store_u16(rdram, t + os_thread::state, 1);
    detail::load_context(rdram, t)->running.signal();
}

void osDestroyThread(std::uint8_t* rdram, std::uint32_t t) {
    t = thread_or_caller(t);
    if (t == t_this_thread) throw thread_terminated();
    if (quarn::load_u16(rdram, t + os_thread::state) != 0) {
        const std::uint32_t list = quarn::load_u32(rdram, t + os_thread::queue);
        if (list != 0) thread_queue_remove(rdram, list, t);
    }
    if (UltraThreadContext* context = detail::load_context(rdram, t)) {
        detail::store_context(rdram, t, nullptr);
        context->destroyed.store(true, std::memory_order_relaxed); // published by the release below
        context->running.signal();                                 // it wakes, finds itself destroyed and unwinds
    }
}

void osSetThreadPri(std::uint8_t* rdram, std::uint32_t t, std::int32_t priority) {
    t = thread_or_caller(t);
    if (priority_of(rdram, t) == priority) return;
    quarn::store_u32(rdram, t + os_thread::priority, static_cast<std::uint32_t>(priority));
    if (t != t_this_thread && quarn::load_u16(rdram, t + os_thread::state) != 0) {
        const std::uint32_t list = quarn::load_u32(rdram, t + os_thread::queue);
        if (list != 0 && thread_queue_remove(rdram, list, t)) thread_queue_insert(rdram, list, t);
    }
    check_running_queue(rdram);
}

std::int32_t osGetThreadPri(std::uint8_t* rdram, std::uint32_t t) { return priority_of(rdram, thread_or_caller(t)); }

std::int32_t osGetThreadId(std::uint8_t* rdram, std::uint32_t t) {
    return quarn::load_s32(rdram, thread_or_caller(t) + os_thread::id);
}

void thread_queue_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t t) {
    const std::int32_t priority = priority_of(rdram, t);
    std::uint32_t previous = 0; // 0: the head word
    std::uint32_t insert_after = 0;
    bool found_place = false;
    for (std::uint32_t cur = load_head(rdram, list); cur != 0; previous = cur, cur = next_of(rdram, cur)) {
        if (cur == t) {
            if (!g_duplicate_reported.exchange(true)) {
                std::fprintf(stderr, "kalvane: thread %d was put in a queue it was in already\n",
                             quarn::load_s32(rdram, t + os_thread::id));
            }
            return;
        }
        if (!found_place && priority_of(rdram, cur) <= priority) {
            insert_after = previous;
            found_place = true;
        }
    }
    if (!found_place) insert_after = previous;
    if (insert_after == 0) {
        set_next(rdram, t, load_head(rdram, list));
        store_head(rdram, list, t);
    } else {
        set_next(rdram, t, next_of(rdram, insert_after));
        set_next(rdram, insert_after, t);
    }
    quarn::store_u32(rdram, t + os_thread::queue, list);
}

std::uint32_t thread_queue_pop(std::uint8_t* rdram, std::uint32_t list) {
    const std::uint32_t head = load_head(rdram, list);
    store_head(rdram, list, next_of(rdram, head));
    quarn::store_u32(rdram, head + os_thread::queue, 0);
    return head;
}

bool thread_queue_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t t) {
    if (list == 0) return false;
    std::uint32_t previous = 0;
    for (std::uint32_t cur = load_head(rdram, list); cur != 0; previous = cur, cur = next_of(rdram, cur)) {
        if (cur != t) continue;
        if (previous == 0) {
            store_head(rdram, list, next_of(rdram, t));
        } else {
            set_next(rdram, previous, next_of(rdram, t));
        }
        set_next(rdram, t, 0);
        return true;
    }
    return false;
}

bool thread_queue_empty(std::uint8_t* rdram, std::uint32_t list) { return load_head(rdram, list) == 0; }

std::uint32_t thread_queue_peek(std::uint8_t* rdram, std::uint32_t list) { return load_head(rdram, list); }

void schedule_running_thread(std::uint8_t* rdram, std::uint32_t t) {
    thread_queue_insert(rdram, run_queue_list, t);
    quarn::store_u16(rdram, t + os_thread::state, 1);
}

void check_running_queue(std::uint8_t* rdram) {
    const std::uint32_t current = t_this_thread;
    const std::uint32_t head = g_run_queue_head;
    if (head == 0 || current == 0) return;
    if (priority_of(rdram, current) >= priority_of(rdram, head)) return; // equal priority never preempts
    thread_queue_pop(rdram, run_queue_list);
    schedule_running_thread(rdram, current);
    swap_to_thread(rdram, head);
}

void run_next_thread_and_wait(std::uint8_t* rdram) {
    release_next_thread(rdram);
    wait_for_resumed(rdram, t_context);
}

namespace detail {
void block_on_queue(std::uint8_t* rdram, std::uint32_t queue) {
    release_next_thread(rdram);
    t_wake_hint = queue;
    wait_for_resumed(rdram, t_context);
}
} // namespace detail

void swap_to_thread(std::uint8_t* rdram, std::uint32_t t) {
    resume(rdram, t);
    wait_for_resumed(rdram, t_context);
}

void wait_for_resumed(std::uint8_t* rdram, UltraThreadContext* context) {
    context->running.wait();
    // The thread that handed control over has just written the run queue head, this thread's
    // record and usually the queue this thread waited on, and it last wrote its own record
    // (resumed_by, which arrives with the semaphore's line): all of them are read next. Asking for the lines together
    // lets their transfers from the other core overlap instead of following one another.
    __builtin_prefetch(&g_run_queue_head, 1);
    if (t_this_thread != 0) __builtin_prefetch(quarn::host_pointer(rdram, t_this_thread), 1);
    if (t_wake_hint != 0) {
        __builtin_prefetch(quarn::host_pointer(rdram, t_wake_hint), 1);
        t_wake_hint = 0;
    }
    if (context->resumed_by != 0) __builtin_prefetch(quarn::host_pointer(rdram, context->resumed_by), 1);
    // Only osDestroyThread takes a context from a record whose thread is parked, and it sets
    // `destroyed` when it does.
    if (context->destroyed.load(std::memory_order_relaxed)) throw thread_terminated();
}

void set_native_thread_name(const std::string& name) { platform::set_current_thread_name(name); }

void set_native_thread_priority(int level) {
    if (level < 0 || level > 4) throw std::runtime_error("Invalid thread priority!");
    // Level 1 is the host's normal priority; the others are a modest step either way.
    static constexpr int nice_of_level[] = {5, 0, -2, -5, -10};
    platform::set_current_thread_nice(nice_of_level[level]);
}

std::string get_game_thread_name(std::uint8_t* rdram, std::uint32_t t) {
    if (auto callback = thread_callbacks().get_game_thread_name) return callback(rdram, t);
    return "Game Thread " + std::to_string(quarn::load_s32(rdram, t + os_thread::id));
}

} // namespace kalvane
