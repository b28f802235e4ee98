#pragma once
// Game threads on the host. Every game thread (an OSThread record in the game's memory) gets a
// host thread of its own, but only one of them holds control at a time: the console's
// scheduler, one CPU with strict priorities, is rebuilt from a priority-ordered run queue
// linked through the game's OSThread records and a semaphore per thread for the hand-over.
//
// The run queue, the OSThread links and the waiting lists of message queues are changed only
// by the host thread of the game thread that holds control, without locks. Host threads that
// run no game thread never touch them; they post external messages (message_queue.h).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace kalvane {

// OSThread fields (guest byte offsets) as this layer uses them.
namespace os_thread {
inline constexpr std::uint32_t next = 0x00;     // u32: next thread on the list that holds it
inline constexpr std::uint32_t priority = 0x04; // s32
inline constexpr std::uint32_t queue = 0x08;    // u32: list the thread sits on (run_queue_list, a list word, 0)
inline constexpr std::uint32_t state = 0x10;    // u16: 0 until the first start, then 1
inline constexpr std::uint32_t id = 0x14;       // s32
inline constexpr std::uint32_t context = 0x20;  // 8 bytes: host pointer to the UltraThreadContext
inline constexpr std::uint32_t stack = 0x28;    // u32: initial stack pointer
} // namespace os_thread

// The list address that names the run queue (its head word lives in host memory).
inline constexpr std::uint32_t run_queue_list = 0xFFFFFFFFu;

// Host side of one game thread; owned by the thread cleaner once its body ends.
struct UltraThreadContext;

// Thrown to unwind a game thread whose OSThread no longer owns its host thread's context
// (it was destroyed). Caught by the game-thread body and around the game's entry point on the
// Game Start Thread.
class thread_terminated : public std::exception {};

// Runs a game thread's entry (the translated function at `entry`) on a fresh CPU context and
// returns when it returns; must let thread_terminated pass through. The runtime registers its
// thread runner here at start-up (the OS layer cannot call into the runtime directly). A game
// thread given control while none is registered says so on standard error and ends as if its
// entry had returned.
using ThreadEntryRunner = void (*)(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t stack_pointer,
                                   std::uint64_t argument);
void set_thread_entry_runner(ThreadEntryRunner runner);

// Console operations. `t` is the game address of an OSThread; 0 means the calling thread where
// noted.
void osCreateThread(std::uint8_t* rdram, std::uint32_t t, std::int32_t id, std::uint32_t entry, std::uint32_t arg,
                    std::uint32_t sp, std::int32_t priority);
void osStartThread(std::uint8_t* rdram, std::uint32_t t);
void osDestroyThread(std::uint8_t* rdram, std::uint32_t t);                       // 0 = caller
void osSetThreadPri(std::uint8_t* rdram, std::uint32_t t, std::int32_t priority); // 0 = caller
std::int32_t osGetThreadPri(std::uint8_t* rdram, std::uint32_t t);                // 0 = caller
std::int32_t osGetThreadId(std::uint8_t* rdram, std::uint32_t t);                 // 0 = caller

// Thread lists: a head word plus the OSThread next links, ordered by descending priority.
// `list` is run_queue_list or the game address of a message queue's list word. Called only on
// the host thread of the game thread that holds control.
void thread_queue_insert(std::uint8_t* rdram, std::uint32_t list, std::uint32_t t);
std::uint32_t thread_queue_pop(std::uint8_t* rdram, std::uint32_t list); // the list must not be empty
bool thread_queue_remove(std::uint8_t* rdram, std::uint32_t list, std::uint32_t t);
bool thread_queue_empty(std::uint8_t* rdram, std::uint32_t list);
std::uint32_t thread_queue_peek(std::uint8_t* rdram, std::uint32_t list);

// Scheduling primitives, on the host thread of the game thread that holds control.
void schedule_running_thread(std::uint8_t* rdram, std::uint32_t t); // run queue, state 1
void check_running_queue(std::uint8_t* rdram);                      // preemption point
void run_next_thread_and_wait(std::uint8_t* rdram);                 // block: caller is already on a waiting list
void swap_to_thread(std::uint8_t* rdram, std::uint32_t t);
void wait_for_resumed(std::uint8_t* rdram, UltraThreadContext* context);

// Thread-local state. this_thread: the OSThread this host thread runs (0 on host threads that
// run none). is_game_thread: true on host threads that run game code, including the Game
// Start Thread once set_main_thread was called on it.
std::uint32_t this_thread();
bool is_game_thread();
// Marks the calling host thread (the Game Start Thread) as running game code.
void set_main_thread();

// Host-thread utilities of every OS-layer thread.
void set_native_thread_name(const std::string& name);
// Levels 0 to 4 (higher is more urgent); anything else throws std::runtime_error
// "Invalid thread priority!". Best effort on this host.
void set_native_thread_priority(int level);
// The port's thread-name callback for the record, else "Game Thread <id>".
std::string get_game_thread_name(std::uint8_t* rdram, std::uint32_t t);

// The thread cleaner joins the host threads of game threads that ended and frees their
// contexts. init_thread_cleanup starts it; join_thread_cleaner stops it (after joining what it
// has already been handed) and joins it.
void init_thread_cleanup();
void join_thread_cleaner();

// Game threads whose host thread exists and has not yet been joined by the cleaner.
std::size_t game_thread_count();

} // namespace kalvane
