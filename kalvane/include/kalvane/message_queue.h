#pragma once
// The console's message queues (OSMesgQueue records in the game's memory) with its blocking
// rules, and the external message queue through which host threads reach them.
//
// Game threads change rings and waiting lists directly, and only while holding control
// (threads.h). Every other host thread posts an external message instead; game threads drain
// those into the game's queues at every send, jam and receive and wherever translated code
// waits or idles.

#include <cstdint>

namespace kalvane {

// OSMesgQueue fields (guest byte offsets, all words).
namespace os_mesg_queue {
inline constexpr std::uint32_t waiting_receivers = 0x00; // thread list of threads blocked in receive
inline constexpr std::uint32_t waiting_senders = 0x04;   // thread list of threads blocked in send or jam
inline constexpr std::uint32_t valid_count = 0x08;       // messages in the ring
inline constexpr std::uint32_t first = 0x0C;             // index of the oldest message
inline constexpr std::uint32_t msg_count = 0x10;         // ring capacity
inline constexpr std::uint32_t msg = 0x14;               // game address of the ring (msg_count words)
} // namespace os_mesg_queue

// Flags of send, jam and receive.
inline constexpr std::int32_t mesg_noblock = 0;
inline constexpr std::int32_t mesg_block = 1;

// Sources of external messages; the numbers are the bits of the retry flags.
enum class MessageSource : int {
    timer = 0,
    sp = 1, // task done
    si = 2, // controller
    ai = 3,
    vi = 4,
    pi = 5,
    dp = 6,
};

// One external message. queue 0 names no queue: the message only wakes a waiter.
struct QueuedMessage {
    std::uint32_t queue;
    std::uint32_t message;
    bool jam;   // insert at the front of the ring
    bool retry; // ring full at delivery: true = deliver later, false = drop
};

// Console operations. Results: 0 done, -1 not done (would block without mesg_block).
// On a host thread that runs no game code, send and jam post an external message (never
// retried) and return 0.
std::int32_t osSendMesg(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags);
std::int32_t osJamMesg(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, std::int32_t flags);
// destination: game address of a word that receives the message; 0 discards it.
std::int32_t osRecvMesg(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t destination, std::int32_t flags);
// Writes an empty queue record over `count` words at `messages`.
void osCreateMesgQueue(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t messages, std::int32_t count);

// Host side: posts a message from any thread; retry follows the source's retry flag.
void enqueue_external_message(std::uint32_t queue, std::uint32_t message, bool jam, MessageSource source);
// The retry flag of each source (bit numbers of MessageSource); set once by the runtime start.
void set_message_retry_flags(bool timer, bool sp, bool si, bool ai, bool vi, bool pi, bool dp);

// Where translated code busy-waits on memory that another thread or an interrupt changes:
// blocks for one external message, delivers it, then runs the preemption point.
void wait_for_external_message(std::uint8_t* rdram);
// Where a game function ends in an endless loop: delivers external messages forever and gives
// control to any ready thread of higher priority.
[[noreturn]] void idle_forever(std::uint8_t* rdram);

// Steps of the operations above, on the game thread that holds control.
bool mesg_queue_insert(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t message, bool jam, bool block);
bool mesg_queue_remove(std::uint8_t* rdram, std::uint32_t queue, std::uint32_t destination, bool block);
void dequeue_external_messages(std::uint8_t* rdram);     // drains everything pending, never blocks
void deliver_next_external_message(std::uint8_t* rdram); // blocks for one message

} // namespace kalvane
