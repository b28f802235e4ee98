// Graphics at level load and at every frame start: the edge walk of a collision object, timed
// for the largest object the game builds (about 1,280 points) and for a small one, so that its
// quadratic growth shows; and the frame start's pacing against a 60 Hz retrace, with the host
// CPU time it spends while it waits beside that of a thread blocked on a condition variable for
// the same span, and the spread of the frame starts.

#include "game_functions.h"
#include "kalvane/message_queue.h"
#include "kalvane/threads.h"
#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "../QuarniledFuncs/graphics/graphics.h"

namespace {

using game_bench::bump_allocate;
using game_bench::next_block;
using game_bench::SlotSwap;

constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t retrace_queue = 0x80110000u, retrace_ring = 0x80110040u;
constexpr std::uint32_t heap = 0x80400000u;

void nothing(std::uint8_t*, CpuContext*) {}

struct Fixture {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    SlotSwap allocator{0x8008AD94u, bump_allocate};

    Fixture() { quarn::set_gpr_u32(&ctx, reg::sp, stack_top); }
    std::uint32_t call(GameFunction f, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        return game_bench::call(rdram, ctx, f, a0, a1, a2, a3);
    }

    // A collision object: a grid of columns x rows points in two triangles a cell, one
    // triangle element and one lines element of the grid's first row.
    std::uint32_t grid(std::uint32_t columns, std::uint32_t rows) {
        next_block = heap;
        constexpr std::uint32_t out = 0x80100000u, slot = 0x80100004u;
        call(func_8008B984, out, columns * rows, 2);
        const std::uint32_t obj = quarn::load_u32(rdram, out);
        const std::uint32_t cells = (columns - 1) * (rows - 1);
        call(func_8008A300, obj, slot, 2 * cells, 0);
        const std::uint32_t tri = quarn::load_u32(rdram, quarn::load_u32(rdram, obj + 0x10));
        const std::uint32_t corners = quarn::load_u32(rdram, tri + 0x0C);
        std::uint32_t t = 0;
        for (std::uint32_t r = 0; r + 1 < rows; ++r) {
            for (std::uint32_t c = 0; c + 1 < columns; ++c) {
                const std::uint32_t p = r * columns + c;
                const std::uint32_t tris[2][3] = {{p, p + 1, p + columns}, {p + 1, p + columns + 1, p + columns}};
                for (const auto& corner : tris) {
                    for (std::uint32_t k = 0; k < 3; ++k) quarn::store_u32(rdram, corners + 12 * t + 4 * k, corner[k]);
                    ++t;
                }
            }
        }
        return obj;
    }
};

void BM_EdgeWalk(benchmark::State& state) {
    Fixture f;
    const auto columns = static_cast<std::uint32_t>(state.range(0)), rows = static_cast<std::uint32_t>(state.range(1));
    const std::uint32_t obj = f.grid(columns, rows);
    const std::uint32_t mark = next_block;
    for (auto _ : state) {
        next_block = mark;
        quarn::store_u32(f.rdram, obj + 0x18, 0);
        f.call(func_8008BAA4, obj);
        f.call(func_8008BCF4, obj);
        benchmark::DoNotOptimize(quarn::load_u32(f.rdram, obj + 0x3C));
    }
    state.counters["points"] = columns * rows;
    state.counters["edges"] = quarn::load_u32(f.rdram, obj + 0x3C);
}
BENCHMARK(BM_EdgeWalk)->Args({8, 8})->Args({32, 40})->Unit(benchmark::kMillisecond);

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Frame starts paced by a 60 Hz retrace that a host thread posts as external messages; the
// runtime's yield delivers them, and the retrace step of the scheduler counts each one.
void BM_FramePacing(benchmark::State& state) {
    const auto frames = static_cast<int>(state.range(0));
    constexpr std::uint32_t lists_free_queue = 0x800CE2A0, lists_free_ring = 0x800CE29C;
    double cpu_per_second = 0, blocked_cpu_per_second = 0, jitter_us = 0, mean_us = 0;
    for (auto _ : state) {
        Fixture f;
        SlotSwap backward_list(0x80093A98u, nothing);
        namespace g = quarniled::graphics;
        const g::OsServices saved = g::os();
        g::reset_frame_pacing();
        std::vector<std::chrono::steady_clock::time_point> starts;
        double cpu = 0, wall = 0;
        std::thread game([&] {
            kalvane::set_main_thread();
            kalvane::osCreateMesgQueue(f.rdram, retrace_queue, retrace_ring, 8);
            kalvane::osCreateMesgQueue(f.rdram, lists_free_queue, lists_free_ring, 1);
            g::os().yield = [](std::uint8_t* r) {
                kalvane::wait_for_external_message(r);
                while (kalvane::osRecvMesg(r, retrace_queue, 0, kalvane::mesg_noblock) == 0) {
                    quarn::store_u32(r, 0x800C8C3C, quarn::load_u32(r, 0x800C8C3C) + 1);
                }
            };
            const double cpu0 = thread_cpu_seconds();
            const auto wall0 = std::chrono::steady_clock::now();
            for (int i = 0; i < frames; ++i) {
                kalvane::osSendMesg(f.rdram, lists_free_queue, 0, kalvane::mesg_noblock);
                f.call(func_8008E944);
                starts.push_back(std::chrono::steady_clock::now());
            }
            cpu = thread_cpu_seconds() - cpu0;
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        });
        std::atomic<bool> done{false};
        std::thread retrace([&] {
            auto due = std::chrono::steady_clock::now();
            while (!done.load()) {
                due += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(due);
                kalvane::enqueue_external_message(retrace_queue, 666, false, kalvane::MessageSource::vi);
            }
        });
        game.join();
        done = true;
        retrace.join();
        g::os() = saved;

        // A thread blocked on a condition variable for the same span.
        double blocked = 0;
        std::thread sleeper([&] {
            std::mutex m;
            std::condition_variable cv;
            std::unique_lock lock(m);
            const double cpu0 = thread_cpu_seconds();
            cv.wait_for(lock, std::chrono::duration<double>(wall), [] { return false; });
            blocked = thread_cpu_seconds() - cpu0;
        });
        sleeper.join();

        std::vector<double> intervals;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            intervals.push_back(std::chrono::duration<double, std::micro>(starts[i] - starts[i - 1]).count());
        }
        double sum = 0;
        for (double v : intervals) sum += v;
        mean_us = sum / static_cast<double>(intervals.size());
        double squares = 0;
        for (double v : intervals) squares += (v - mean_us) * (v - mean_us);
        jitter_us = std::sqrt(squares / static_cast<double>(intervals.size()));
        cpu_per_second = cpu / wall;
        blocked_cpu_per_second = blocked / wall;
    }
    state.counters["wait_cpu_ms_per_s"] = cpu_per_second * 1000;
    state.counters["blocked_cpu_ms_per_s"] = blocked_cpu_per_second * 1000;
    state.counters["mean_interval_us"] = mean_us;
    state.counters["jitter_us"] = jitter_us;
}
BENCHMARK(BM_FramePacing)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
