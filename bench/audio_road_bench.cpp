// The game's audio road per retrace at full load: the per-retrace step (feed, pacing, build of
// every 160-sample frame through a command-list writer that emits the 48-voice list), then each
// ready frame submitted, run by the microcode through the runtime's task runner and retired,
// as the graphics scheduler does. Beside it, in the same run, the microcode alone on the same
// list, so the game side's share can be read off. The console SDK's audio library, the audio
// interface and the heap stand behind fakes in their game-function slots.
//
// Also the sound manager's per-frame update with 65 playing sounds that follow their owners and
// two listeners, over a fake voice layer: the update holds the audio lock for its whole walk, so
// its time is the time the sound-command thread may wait for the lock at each step.

#include "audio_full_load.h"

#include "game_functions.h"
#include "harness/fakes.h"
#include "kalvane/rsp.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/audio_microcode.h"
#include "quarniled/game_code.h"
#include "quarn/overlays.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace audio_full_load;

constexpr Layout layout{0x8001BBA0u, 0x80520000u, 0x80530000u, 0x80580000u};
constexpr std::uint32_t config = 0x80610000u, heap = 0x80700000u;
constexpr std::uint32_t stack = 0x807FFC00u;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
void v0(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }

struct Road;
struct SoundWorld;
Road* g_road = nullptr;
SoundWorld* g_world = nullptr;

struct Road {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    std::uint32_t heap_next = heap;
    std::vector<std::uint32_t> list_words = build_list(layout, false, 0);
    std::vector<std::unique_ptr<harness::ScopedSlot>> slots;
    std::uint32_t tasks = 0;
    bool failed = false;

    void fake(
        std::uint32_t address, GameFunction f = [](std::uint8_t*, CpuContext*) {}) {
        slots.push_back(std::make_unique<harness::ScopedSlot>(address, f));
    }

    Road() {
        g_road = this;
        plant_inputs(rdram, layout);
        kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
        // The audio allocator: zero-filled blocks, 16-byte aligned.
        fake(0x800BA26Cu, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t size = (a(c, 1) + 15) & ~15u;
            quarn::fill_rdram(r, g_road->heap_next, 0, size);
            v0(c, g_road->heap_next);
            g_road->heap_next += size;
        });
        fake(0x80004A6Cu, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t e = a(c, 0), after = a(c, 1), next = quarn::load_u32(r, after);
            quarn::store_u32(r, e, next);
            quarn::store_u32(r, e + 4, after);
            if (next != 0) quarn::store_u32(r, next + 4, e);
            quarn::store_u32(r, after, e);
        });
        fake(0x80004A8Cu, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t e = a(c, 0), n = quarn::load_u32(r, e), p = quarn::load_u32(r, e + 4);
            if (n != 0) quarn::store_u32(r, n + 4, p);
            if (p != 0) quarn::store_u32(r, p, n);
        });
        fake(0x80004A10u, [](std::uint8_t* r, CpuContext* c) {
            quarn::store_u32(r, 0x800DF1DCu, quarn::load_u32(r, a(c, 1) + 0x18));
        });
        // The command-list writer: the 48-voice list, saving to the frame's output address.
        fake(0x80006B5Cu, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t at = a(c, 0);
            g_road->list_words.back() = a(c, 2) & 0xFFFFFF;
            for (std::size_t i = 0; i < g_road->list_words.size(); ++i)
                quarn::store_u32(r, at + 4 * static_cast<std::uint32_t>(i), g_road->list_words[i]);
            quarn::store_u32(r, a(c, 1), static_cast<std::uint32_t>(g_road->list_words.size() / 2));
            v0(c, at + 4 * static_cast<std::uint32_t>(g_road->list_words.size()));
        });
        fake(0x80007840u, [](std::uint8_t*, CpuContext* c) { v0(c, 600); });
        fake(0x80007980u, [](std::uint8_t*, CpuContext* c) { v0(c, 0); });
        fake(0x800B2184u);
        fake(0x800B3E98u);
        fake(0x800AFB4Cu);
        fake(0x800040F0u, [](std::uint8_t*, CpuContext* c) { v0(c, 0xFFFFFFFFu); });
        fake(0x80007C2Cu, [](std::uint8_t* r, CpuContext* c) {
            g_road->failed |= !kalvane::rsp::run_task(r, quarn::host_pointer(r, a(c, 0)));
            ++g_road->tasks;
        });

        quarn::store_u32(rdram, 0x80000300u, 1);
        quarn::store_f64(rdram, 0x800CD400u, 60.0);
        quarn::store_u32(rdram, 0x8001A0B0u, 22050);
        quarn::store_u32(rdram, 0x800C9690u, 1);
        call(func_800AF440);
        set(0, config);
        call(func_800AE4FC);
        // Every voice's state starts with one list of fresh voices.
        list_words = build_list(layout, true, 0);
        retrace();
        list_words = build_list(layout, false, 0);
        for (int i = 0; i < 4; ++i) retrace();
    }
    ~Road() { kalvane::rsp::set_ucode_lookup(nullptr); }

    void set(int n, std::uint32_t v) { quarn::set_gpr_u32(&ctx, reg::a0 + n, v); }
    std::uint32_t call(GameFunction f) {
        quarn::set_gpr_u32(&ctx, reg::sp, stack);
        f(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }
    // One retrace as the graphics scheduler runs it.
    void retrace() {
        call(func_800AEEF8);
        while (call(func_800AE9A0) == 1) {
            call(func_800AEB04);
            call(func_800AE9DC);
            call(func_800AEA20);
        }
    }
};

Road& road() {
    static Road r;
    return r;
}

void BM_AudioRoadPerRetrace(benchmark::State& state) {
    Road& r = road();
    r.tasks = 0;
    for (auto _ : state) {
        r.retrace();
        benchmark::DoNotOptimize(r.rdram);
    }
    if (r.failed) state.SkipWithError("an audio task failed");
    state.counters["tasks_per_retrace"] =
        benchmark::Counter(static_cast<double>(r.tasks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AudioRoadPerRetrace)->Unit(benchmark::kMicrosecond);

// The microcode alone on the road's last submitted list, once per task the road runs.
void BM_AudioRoadMicrocodeOnly(benchmark::State& state) {
    Road& r = road();
    const std::uint8_t* task = quarn::host_pointer(r.rdram, 0x800CF920u);
    for (auto _ : state) {
        if (!kalvane::rsp::run_task(r.rdram, task)) state.SkipWithError("the task failed");
        benchmark::DoNotOptimize(r.rdram);
    }
}
BENCHMARK(BM_AudioRoadMicrocodeOnly)->Unit(benchmark::kMicrosecond);

// ---- the per-frame update ----

struct SoundWorld {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    std::uint32_t heap_next = heap;
    std::uint32_t next_handle = 0x1000;
    std::vector<std::unique_ptr<harness::ScopedSlot>> slots;

    void fake(
        std::uint32_t address, GameFunction f = [](std::uint8_t*, CpuContext*) {}) {
        slots.push_back(std::make_unique<harness::ScopedSlot>(address, f));
    }
    void set(int n, std::uint32_t v) { quarn::set_gpr_u32(&ctx, reg::a0 + n, v); }
    std::uint32_t call(GameFunction f) {
        quarn::set_gpr_u32(&ctx, reg::sp, stack);
        f(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }

    SoundWorld() {
        g_world = this;
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        ov::load_overlays(0x1DCC0, 0x80025C50u, 0xA1150);
        fake(0x800BA26Cu, [](std::uint8_t* r, CpuContext* c) {
            const std::uint32_t size = (a(c, 1) + 15) & ~15u;
            quarn::fill_rdram(r, g_world->heap_next, 0, size);
            v0(c, g_world->heap_next);
            g_world->heap_next += size;
        });
        fake(0x800BA484u);
        fake(0x800B5404u, [](std::uint8_t*, CpuContext* c) { v0(c, g_world->next_handle++); });
        fake(0x800B4E10u, [](std::uint8_t*, CpuContext* c) { v0(c, g_world->next_handle++); });
        fake(0x800B4FDCu, [](std::uint8_t*, CpuContext* c) { v0(c, 1); });
        fake(0x800B5048u, [](std::uint8_t*, CpuContext* c) { v0(c, 1); });
        fake(0x800B543Cu);
        fake(0x800B589Cu);
        fake(0x800B2610u, [](std::uint8_t*, CpuContext* c) { v0(c, a(c, 0) / 3); });
        fake(0x800B4080u, [](std::uint8_t* r, CpuContext* c) {
            for (std::uint32_t i = 0; i < a(c, 2); i += 4)
                quarn::store_u32(r, a(c, 0) + i, quarn::load_u32(r, a(c, 1) + i));
        });
        const std::uint32_t defaults[10] = {0x800AD464u, 0x800AD464u, 0x800AD464u, 0x800AD464u, 0x800AD464u,
                                            0x800AD464u, 0x800AD4A4u, 0x800AD474u, 0x800AD4B4u, 0x800AD4ACu};
        for (std::uint32_t i = 0; i < 10; ++i) quarn::store_u32(rdram, 0x800C9620u + 4 * i, defaults[i]);
        call(func_800AD570);
        call(func_800AD4CC);
        call(func_800AD59C);
        call(func_800ADD1C);
        call(func_800ADD1C);
        // A description that follows its owner, with a pan mapping, playing a cue.
        constexpr std::uint32_t d = 0x80680000u;
        const std::uint32_t words[8] = {0, 8, 0x80690000u, 0x2000, 0x400000, 0x800, 1, 1};
        for (std::uint32_t k = 0; k < 8; ++k) quarn::store_u32(rdram, d + 4 * k, words[k]);
        for (std::uint32_t i = 0; i < 65; ++i) {
            set(0, 0x100 + i / 5); // thirteen owners with five sounds each
            set(1, 0);
            set(2, d);
            set(3, 0);
            quarn::store_u32(rdram, stack + 0x10, 0);
            call(func_800AD8D0);
        }
    }
    ~SoundWorld() { quarn::overlays::clear_registrations(); }
};

void BM_SoundUpdate65Sounds2Listeners(benchmark::State& state) {
    static SoundWorld w;
    if (quarn::load_u32(w.rdram, 0x800CF8F8u) != 65) state.SkipWithError("not every sound started");
    for (auto _ : state) {
        w.call(func_800AD74C);
        benchmark::DoNotOptimize(w.rdram);
    }
}
BENCHMARK(BM_SoundUpdate65Sounds2Listeners)->Unit(benchmark::kMicrosecond);

} // namespace
