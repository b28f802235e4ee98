/*
 * Implements message queues whose rings live in rdram, together with a path into them for host
 * threads. Game threads change the rings directly; other threads put messages into one external
 * queue, and a game thread moves them into the rings when it sends, receives or waits. A full or
 * empty ring blocks the caller in a waiting list inside the queue record, and the opposite
 * operation wakes the first waiter. Waking only schedules a thread, so the public calls finish
 * with check_running_queue, which may hand over control.
 */
#include "kalvane/message_queue.h"

#include "kalvane/threads.h"
#include "quarn/rdram.h"
#include "thread_internal.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <vector>

namespace kalvane {

namespace {

using ExternalQueue = moodycamel::BlockingConcurrentQueue<QueuedMessage>;

// Never destroyed: host threads that are never joined (the Timer Thread) may post while the
// program exits.
ExternalQueue& external_queue() {
    static ExternalQueue* queue = new ExternalQueue(192);
    return *queue;
}

// One bit per MessageSource, set when a message from that source is to be tried again after
// meeting a full ring.
std::atomic<std::uint8_t> g_retry_flags{0};

std::uint32_t field(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t offset) {
    return quarn::load_u32(rdram, queue + offset);
}
void set_field(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t offset, std::uint32_t value) {
    quarn::store_u32(rdram, queue + offset, value);
}

bool ring_has_room(std::uint8_t* rdram, std::uint32_t queue) {
    return field(rdram, queue, os_mesg_queue::valid_count) < field(rdram, queue, os_mesg_queue::msg_count);
}

// Puts a message into a ring that has room and wakes the first waiting receiver.
void store_in_ring(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam) {
    // Callers check ring_has_room first, which also keeps count above zero for the modulo below.
    const std::uint32_t count = field(rdram, queue, os_mesg_queue::msg_count);
    const std::uint32_t valid = field(rdram, queue, os_mesg_queue::valid_count);
    const std::uint32_t ring = field(rdram, queue, os_mesg_queue::msg);
    std::uint32_t first = field(rdram, queue, os_mesg_queue::first);
    if (jam) {
        // Steps back one slot so that the message is received next. Adding count first avoids
        // unsigned wrap-around: with count 4 and first 0 the new first is 3.
        first = (first + count - 1) % count;
        set_field(rdram, queue, os_mesg_queue::first, first);
        quarn::store_u32(rdram, ring + 4 * first, message);
    } else {
        // The free slot lies just past the stored messages: with count 4, first 3 and valid 2, it
        // is slot 1.
        quarn::store_u32(rdram, ring + 4 * ((first + valid) % count), message);
    }
    set_field(rdram, queue, os_mesg_queue::valid_count, valid + 1);

    const std::uint32_t receivers = queue + os_mesg_queue::waiting_receivers;
    if (!thread_queue_empty(rdram, receivers)) schedule_running_thread(rdram, thread_queue_pop(rdram, receivers));
}

std::int32_t insert_on_game_thread(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam,
                                   std::int32_t flags) {
    // Messages already posted by host threads enter their rings before this one, and may fill the
    // ring it is meant for.
    dequeue_external_messages(rdram);
    const bool inserted = mesg_queue_insert(rdram, queue, message, jam, flags == mesg_block);
    check_running_queue(rdram);
    return inserted ? 0 : -1;
}

} // namespace

std::int32_t osSendMesg(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags) {
    if (!is_game_thread()) {
        // A host thread cannot block on a ring, so flags is ignored and 0 means queued, not
        // delivered. With retry false, the message is dropped if its ring is full at the drain.
        external_queue().enqueue(QueuedMessage{queue, message, false, false});
        return 0;
    }
    return insert_on_game_thread(rdram, queue, message, false, flags);
}

std::int32_t osJamMesg(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags) {
    if (!is_game_thread()) {
        external_queue().enqueue(QueuedMessage{queue, message, true, false});
        return 0;
    }
    return insert_on_game_thread(rdram, queue, message, true, flags);
}

std::int32_t osRecvMesg(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t destination, std::int32_t flags) {
    // Drained first so that even a non-blocking receive sees what host threads have posted.
    dequeue_external_messages(rdram);
    const bool received = mesg_queue_remove(rdram, queue, destination, flags == mesg_block);
    check_running_queue(rdram);
    return received ? 0 : -1;
}

void osCreateMesgQueue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t messages, std::int32_t count) {
    set_field(rdram, queue, os_mesg_queue::waiting_receivers, 0);
    set_field(rdram, queue, os_mesg_queue::waiting_senders, 0);
    set_field(rdram, queue, os_mesg_queue::valid_count, 0);
    set_field(rdram, queue, os_mesg_queue::first, 0);
    set_field(rdram, queue, os_mesg_queue::msg_count, static_cast<std::uint32_t>(count));
    set_field(rdram, queue, os_mesg_queue::msg, messages);
}

bool mesg_queue_insert(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam, bool block) {
    // A null queue counts as sent, so callers need not test for it.
    if (queue == 0) return true;
    // Checked again after each wake-up, since another thread may have taken the free slot before
    // this one ran.
    while (!ring_has_room(rdram, queue)) {
        if (!block) return false;
        thread_queue_insert(rdram, queue + os_mesg_queue::waiting_senders, this_thread());
        detail::block_on_queue(rdram, queue);
    }
    store_in_ring(rdram, queue, message, jam);
    return true;
}

bool mesg_queue_remove(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t destination, bool block) {
    while (field(rdram, queue, os_mesg_queue::valid_count) == 0) {
        if (!block) return false;
        thread_queue_insert(rdram, queue + os_mesg_queue::waiting_receivers, this_thread());
        detail::block_on_queue(rdram, queue);
    }
    const std::uint32_t count = field(rdram, queue, os_mesg_queue::msg_count);
    const std::uint32_t first = field(rdram, queue, os_mesg_queue::first);
    // A zero destination discards the message but still removes it from the ring.
    if (destination != 0) {
        quarn::store_u32(rdram, destination,
                         quarn::load_u32(rdram, field(rdram, queue, os_mesg_queue::msg) + 4 * first));
    }
    // Wraps at the end of the ring: with count 4, first 3 becomes 0.
    set_field(rdram, queue, os_mesg_queue::first, (first + 1) % count);
    set_field(rdram, queue, os_mesg_queue::valid_count, field(rdram, queue, os_mesg_queue::valid_count) - 1);

    const std::uint32_t senders = queue + os_mesg_queue::waiting_senders;
    // One slot became free, so one sender is woken; it stores its message itself when it resumes
    // in mesg_queue_insert.
    if (!thread_queue_empty(rdram, senders)) schedule_running_thread(rdram, thread_queue_pop(rdram, senders));
    return true;
}

void dequeue_external_messages(std::uint8_t* rdram) {
    ExternalQueue& external = external_queue();
    // Messages that found their ring full but may be retried; kept per thread so a drain does
    // not allocate once the buffer has grown to the largest backlog seen.
    thread_local std::vector<QueuedMessage> set_aside;
    QueuedMessage m;
    while (external.try_dequeue(m)) {
        if (m.queue == 0) continue;
        if (ring_has_room(rdram, m.queue)) {
            store_in_ring(rdram, m.queue, m.message, m.jam);
        } else if (m.retry) {
            set_aside.push_back(m);
        }
    }
    if (!set_aside.empty()) {
        // Put back only after the drain has ended; inside the loop above they would be taken out
        // again at once and it might never finish.
        for (const QueuedMessage& later : set_aside) external.enqueue(later);
        set_aside.clear();
    }
}

void deliver_next_external_message(std::uint8_t* rdram) {
    ExternalQueue& external = external_queue();
    QueuedMessage m;
    external.wait_dequeue(m);
    // The thread may have been terminated while it waited, so this is checked before any ring is
    // touched. The message just taken is then not delivered.
    detail::throw_if_terminated(rdram);
    // A message with queue 0 has no ring to go to; its one effect is to wake the waiting thread.
    if (m.queue == 0) return;
    if (ring_has_room(rdram, m.queue)) {
        store_in_ring(rdram, m.queue, m.message, m.jam);
    } else if (m.retry) {
        external.enqueue(m);
    }
}

void wait_for_external_message(std::uint8_t* rdram) {
    deliver_next_external_message(rdram);
    check_running_queue(rdram);
}

void idle_forever(std::uint8_t* rdram) {
    for (;;) {
        deliver_next_external_message(rdram);
        // Only a ready thread of higher priority takes control from the idle loop.
        check_running_queue(rdram);
    }
}

void enqueue_external_message(std::uint32_t queue, std::uint32_t message, bool jam, MessageSource source) {
    // The retry choice is fixed when the message is posted; changing the flags later does not
    // affect messages already queued.
    const bool retry = (g_retry_flags.load(std::memory_order_relaxed) >> static_cast<int>(source)) & 1;
    external_queue().enqueue(QueuedMessage{queue, message, jam, retry});
}

void set_message_retry_flags(bool timer, bool sp, bool si, bool ai, bool vi, bool pi, bool dp) {
    // The order must match the numeric values of MessageSource, because enqueue_external_message
    // shifts by them. With just timer and vi set, bits 0 and 4 give 17.
    const bool flags[] = {timer, sp, si, ai, vi, pi, dp};
    std::uint8_t bits = 0;
    for (int i = 0; i < 7; ++i) bits |= static_cast<std::uint8_t>(flags[i] ? 1u << i : 0u);
    g_retry_flags.store(bits, std::memory_order_relaxed);
}

} // namespace kalvane
