// One full-load audio task (audio_full_load.h). The microcode runs through the runtime's task
// runner (its DMEM load included); the scalar reference runs the same task in the same process.
// Allocations made while a task runs are counted: there must be none.

#include "quarniled/audio_microcode.h"

#include "audio_full_load.h"
#include "audio_reference.h"
#include "kalvane/rsp.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace {
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

// Kept out of line: inlined into a caller, GCC pairs the malloc and free it sees with new and
// delete and warns.
[[gnu::noinline]] void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace audio_full_load;

constexpr std::uint32_t task = 0x80300000u, data = 0x80301000u, list = 0x80310000u;
constexpr Layout layout{data, 0x80320000u, 0x80330000u, 0x80380000u};
constexpr std::uint32_t output = 0x803F0000u;

struct FullLoad {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();

    FullLoad() {
        plant_inputs(rdram, layout);
        for (std::uint32_t w = 0; w < 16; ++w) quarn::store_u32(rdram, task + 4 * w, 0);
        quarn::store_u32(rdram, task + 0x00, kalvane::task_type_audio);
        quarn::store_u32(rdram, task + 0x18, data);
        quarn::store_u32(rdram, task + 0x30, list);

        kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
        plant(build_list(layout, true, output));
        run_microcode(); // every voice's state now holds a ramp in progress
        plant(build_list(layout, false, output));
    }
    void plant(const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i)
            quarn::store_u32(rdram, list + 4 * static_cast<std::uint32_t>(i), words[i]);
        quarn::store_u32(rdram, task + 0x34, static_cast<std::uint32_t>(4 * words.size()));
    }
    bool run_microcode() { return kalvane::rsp::run_task(rdram, quarn::host_pointer(rdram, task)); }
};

FullLoad& full_load() {
    static FullLoad f;
    return f;
}

void BM_AudioTaskFullLoad(benchmark::State& state) {
    FullLoad& f = full_load();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
        const bool ok = f.run_microcode();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        if (!ok) state.SkipWithError("the task failed");
        benchmark::DoNotOptimize(f.rdram);
    }
    state.counters["allocations_per_task"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0) state.SkipWithError("the task allocated");
}
BENCHMARK(BM_AudioTaskFullLoad)->Unit(benchmark::kMicrosecond);

void BM_AudioTaskFullLoadScalarReference(benchmark::State& state) {
    FullLoad& f = full_load();
    static audio_reference::Machine machine; // 4 KiB of DMEM, kept off the stack
    machine.rdram = f.rdram;
    for (auto _ : state) {
        audio_reference::load_task(machine, task);
        if (audio_reference::run(machine) != 1) state.SkipWithError("the reference failed");
        benchmark::DoNotOptimize(f.rdram);
    }
}
BENCHMARK(BM_AudioTaskFullLoadScalarReference)->Unit(benchmark::kMicrosecond);

} // namespace
