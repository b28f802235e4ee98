// The hand-over between game threads: a message ping-pongs between two game threads through
// two message queues, against two plain host threads ping-ponging through two semaphores (the
// floor). One iteration is one round trip, that is two hand-overs. The allocation counter
// shows that the game-thread path allocates nothing, through operator new or malloc.

#include "kalvane/message_queue.h"
#include "kalvane/threads.h"
#include "quarn/rdram.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <semaphore>
#include <thread>
#include <vector>

// Allocations are counted where every one of them ends up: malloc and its siblings, which the
// program's own definitions below take over from the C library for every library in the process
// (operator new, the queue library's allocations and all). Sanitizer builds keep their own
// allocator, and count nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUARN_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUARN_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QUARN_COUNT_ALLOCATIONS
#define QUARN_COUNT_ALLOCATIONS 1
#endif

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

#if QUARN_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace {

constexpr std::int64_t batch = 1000;

// Both pairs run on the same two CPUs, so the comparison does not depend on where the host
// happened to place the threads (the cost of a hand-over differs between pairs of cores).
int g_cpus[2] = {-1, -1};
void pin_to(int which) {
    if (g_cpus[which] < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(g_cpus[which], &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}
void choose_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 3) return;
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (CPU_ISSET(cpu, &set) && cpu != 0) g_cpus[found++] = cpu;
    }
}

constexpr std::uint32_t thread_a = 0x80100000u, thread_b = 0x80100100u, thread_idle = 0x80100200u;
constexpr std::uint32_t control = 0x80200000u, ping = 0x80200040u, pong = 0x80200080u;
constexpr std::uint32_t entry_a = 0x80001000u, entry_b = 0x80001004u, entry_idle = 0x80001008u;
constexpr std::uint32_t batch_word = 0x80300000u;

// The two game threads, an idle thread, and a host semaphore through which thread A reports
// that it finished a batch. Built once and left running for the program's lifetime.
struct GameThreadPingPong {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(quarn::console_rdram_size);
    std::uint8_t* rdram = memory.data();
    std::binary_semaphore batch_done{0};

    static GameThreadPingPong& get() {
        static GameThreadPingPong* instance = new GameThreadPingPong;
        return *instance;
    }

    GameThreadPingPong() {
        choose_cpus();
        kalvane::set_thread_entry_runner(&run);
        kalvane::osCreateMesgQueue(rdram, control, 0x80200100u, 1);
        kalvane::osCreateMesgQueue(rdram, ping, 0x80200200u, 1);
        kalvane::osCreateMesgQueue(rdram, pong, 0x80200300u, 1);
        kalvane::osCreateThread(rdram, thread_a, 1, entry_a, 0, 0x80700000u, 20);
        kalvane::osCreateThread(rdram, thread_b, 2, entry_b, 0, 0x80600000u, 20);
        kalvane::osCreateThread(rdram, thread_idle, 3, entry_idle, 0, 0x80500000u, 1);
        kalvane::osStartThread(rdram, thread_idle);
    }

    static void run(std::uint8_t* rdram, std::uint32_t entry, std::uint64_t, std::uint64_t) {
        GameThreadPingPong& p = get();
        switch (entry) {
        case entry_idle:
            kalvane::osStartThread(rdram, thread_a);
            kalvane::osStartThread(rdram, thread_b);
            kalvane::idle_forever(rdram);
        case entry_a:
            pin_to(0);
            for (;;) {
                kalvane::osRecvMesg(rdram, control, batch_word, kalvane::mesg_block);
                const std::uint32_t n = quarn::load_u32(rdram, batch_word);
                for (std::uint32_t i = 0; i < n; ++i) {
                    kalvane::osSendMesg(rdram, ping, i, kalvane::mesg_block);
                    kalvane::osRecvMesg(rdram, pong, 0, kalvane::mesg_block);
                }
                p.batch_done.release();
            }
        case entry_b:
            pin_to(1);
            for (;;) {
                kalvane::osRecvMesg(rdram, ping, 0, kalvane::mesg_block);
                kalvane::osSendMesg(rdram, pong, 0, kalvane::mesg_block);
            }
        }
    }

    void run_batch() {
        kalvane::enqueue_external_message(control, static_cast<std::uint32_t>(batch), false,
                                          kalvane::MessageSource::timer);
        batch_done.acquire();
    }
};

void BM_GameThreadRoundTrip(benchmark::State& state) {
    GameThreadPingPong& p = GameThreadPingPong::get();
    p.run_batch(); // warm-up: first use of the queues' per-thread parts
    if (QUARN_COUNT_ALLOCATIONS) {
        const std::uint64_t before = g_allocations.load();
        void* volatile probe = std::malloc(16);
        std::free(probe);
        if (g_allocations.load() == before) {
            state.SkipWithError("the allocation counter does not see malloc");
            return;
        }
    }
    std::uint64_t allocations = 0;
    while (state.KeepRunningBatch(batch)) {
        const std::uint64_t before = g_allocations.load();
        p.run_batch();
        allocations += g_allocations.load() - before;
    }
    if (QUARN_COUNT_ALLOCATIONS) {
        state.counters["allocs_per_round_trip"] =
            benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    }
}
BENCHMARK(BM_GameThreadRoundTrip)->UseRealTime();

// Two host threads through two semaphores of type Semaphore: the same structure without the
// game's queues and run queue.
template <typename Semaphore>
struct HostPingPong {
    Semaphore to_b{0}, to_a{0};
    std::binary_semaphore start{0}, done{0};
    std::atomic<bool> stop{false};
    std::thread a, b;

    HostPingPong() {
        choose_cpus();
        a = std::thread([this] {
            pin_to(0);
            for (;;) {
                start.acquire();
                if (stop) return;
                for (std::int64_t i = 0; i < batch; ++i) {
                    release(to_b);
                    acquire(to_a);
                }
                done.release();
            }
        });
        b = std::thread([this] {
            pin_to(1);
            for (;;) {
                acquire(to_b);
                if (stop) return;
                release(to_a);
            }
        });
    }
    ~HostPingPong() {
        stop = true;
        start.release();
        release(to_b);
        a.join();
        b.join();
    }
    void run_batch() {
        start.release();
        done.acquire();
    }
    static void release(moodycamel::LightweightSemaphore& s) { s.signal(); }
    static void acquire(moodycamel::LightweightSemaphore& s) { s.wait(); }
    static void release(std::counting_semaphore<>& s) { s.release(); }
    static void acquire(std::counting_semaphore<>& s) { s.acquire(); }
};

template <typename Semaphore>
void BM_HostSemaphoreRoundTrip(benchmark::State& state) {
    HostPingPong<Semaphore> p;
    p.run_batch();
    while (state.KeepRunningBatch(batch)) p.run_batch();
}
// The floor: the lightweight semaphore is the one the game threads hand over with.
BENCHMARK(BM_HostSemaphoreRoundTrip<moodycamel::LightweightSemaphore>)->UseRealTime();
BENCHMARK(BM_HostSemaphoreRoundTrip<std::counting_semaphore<>>)->UseRealTime();

} // namespace
