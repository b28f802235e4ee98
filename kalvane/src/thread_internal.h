#pragma once
// Pieces of the game-thread machinery shared by the scheduler, the message queues and the
// thread cleaner.

#include "kalvane/threads.h"
#include "quarn/rdram.h"

// The lightweight semaphore needs the queue header's definitions first.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace kalvane {

// Cache-line aligned: the fields a hand-over touches (running, destroyed) share one line.
struct alignas(64) UltraThreadContext {
    // The game thread waits here whenever it does not hold control.
    moodycamel::LightweightSemaphore running{0};
    // Set, before `running` is released, when another thread destroyed this one: a mirror of
    // the record's context word no longer naming this context, read without a trip to the
    // record's cache line at every resume.
    std::atomic<bool> destroyed{false};
    // The game thread that handed control to this one (0 if none); written before `running` is
    // released. The thread that just blocked is the one most often woken next, so its record is
    // fetched early.
    std::uint32_t resumed_by = 0;
    std::thread host;
    // Signalled once by the new host thread when it has set itself up.
    moodycamel::LightweightSemaphore initialized{0};
};

namespace detail {

// The context word of an OSThread holds a native pointer, read and written only by this layer.
inline UltraThreadContext* load_context(std::uint8_t* rdram, std::uint32_t t) {
    UltraThreadContext* context;
    std::memcpy(&context, quarn::host_pointer(rdram, t + os_thread::context), sizeof context);
    return context;
}
inline void store_context(std::uint8_t* rdram, std::uint32_t t, UltraThreadContext* context) {
    std::memcpy(quarn::host_pointer(rdram, t + os_thread::context), &context, sizeof context);
}

// The context of the game thread this host thread runs (null on other host threads).
UltraThreadContext* own_context();

// A game thread that holds control but whose record no longer owns its context (it was
// destroyed from outside the scheduler while waiting for a host event) unwinds here.
void throw_if_terminated(std::uint8_t* rdram);

// run_next_thread_and_wait for a thread that put itself on a waiting list of `queue`: once it
// has control again it fetches the records it is about to read together (see wait_for_resumed).
void block_on_queue(std::uint8_t* rdram, std::uint32_t queue);

// Hands a finished game thread's context to the thread cleaner, which joins and frees it.
void hand_to_thread_cleaner(UltraThreadContext* context);
void count_game_thread_created();

} // namespace detail
} // namespace kalvane
