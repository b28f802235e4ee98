// One full-load audio task: 48 voices, each loaded, ADPCM-decoded, resampled and envelope-mixed
// into the main and effect buses, then the effect return mixed in, a pole filter, the interleave
// and the save of one 160-sample frame. The microcode runs through the runtime's task runner (its
// DMEM load included); the scalar reference runs the same task in the same process. Allocations
// made while a task runs are counted: there must be none.

#include "quarniled/audio_microcode.h"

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

constexpr int voices = 48;
constexpr std::uint32_t task = 0x80300000u, data = 0x80301000u, list = 0x80310000u;
constexpr std::uint32_t books = 0x80320000u, sounds = 0x80330000u, states = 0x80380000u, output = 0x803F0000u;
constexpr std::uint32_t frame_bytes = 320; // 160 samples

enum Op : std::uint32_t {
    adpcm = 1,
    clear = 2,
    envelope = 3,
    load = 4,
    resample = 5,
    save = 6,
    segment = 7,
    set_buffers = 8,
    set_volume = 9,
    mix = 12,
    load_book = 11,
    interleave = 13,
    pole = 14,
};
constexpr std::uint16_t handlers[16] = {0x118, 0x470, 0x1DC, 0xB38, 0x214, 0x87C, 0x254, 0x2D0,
                                        0x2EC, 0x328, 0x40C, 0x294, 0xE24, 0x38C, 0x70C, 0x44C};

struct Writer {
    std::vector<std::uint32_t> words;
    void cmd(Op op, std::uint32_t flags, std::uint32_t low, std::uint32_t w1) {
        words.push_back(op << 24 | flags << 16 | (low & 0xFFFF));
        words.push_back(w1);
    }
    void buffers(std::uint32_t in, std::uint32_t out, std::uint32_t count) {
        cmd(set_buffers, 0, in, out << 16 | count);
    }
};

// Sample-area offsets, as the writers lay them out.
constexpr std::uint32_t main_left = 0x440, main_right = 0x580, wet_left = 0x6C0, wet_right = 0x800;
constexpr std::uint32_t frames_in = 0x280, decoded = 0x000, resampled = 0x2E0;

std::vector<std::uint32_t> build_list(bool first) {
    Writer w;
    w.cmd(segment, 0, 0, 0);
    for (std::uint32_t b : {main_left, main_right, wet_left, wet_right}) w.cmd(clear, 0, b, frame_bytes);
    for (int v = 0; v < voices; ++v) {
        const std::uint32_t state = (states & 0xFFFFFF) + 0x100 * v;
        const std::uint32_t sound = (sounds & 0xFFFFFF) + 0x100 * v;
        w.cmd(load_book, 0, 4 * 32, (books & 0xFFFFFF) + 0x80 * (v % 8));
        w.buffers(frames_in, 0, 10 * 9);
        w.cmd(load, 0, 0, sound);
        w.buffers(frames_in, decoded, frame_bytes);
        w.cmd(adpcm, first ? 0x01 : 0x00, 0, state);
        w.buffers(decoded + 32, resampled, frame_bytes);
        w.cmd(resample, first ? 0x01 : 0x00, 0x7000 + 0x40 * v, state + 0x20);
        if (first) {
            w.cmd(set_volume, 0x06, 0x1000 + 0x80 * v, 0);
            w.cmd(set_volume, 0x04, 0x3000 - 0x40 * v, 0);
            w.cmd(set_volume, 0x02, 0x7000, 0x00010400);
            w.cmd(set_volume, 0x00, 0x0800, 0x0000F000);
            w.cmd(set_volume, 0x08, 0x6000, 0x2000);
        }
        w.buffers(resampled, main_left, frame_bytes);
        w.cmd(set_buffers, 0x08, main_right, wet_left << 16 | wet_right);
        w.cmd(envelope, first ? 0x09 : 0x08, 0, state + 0x40);
    }
    w.buffers(0, 0, frame_bytes);
    w.cmd(mix, 0, 0x7FFF, wet_left << 16 | main_left);
    w.cmd(mix, 0, 0x7FFF, wet_right << 16 | main_right);
    w.cmd(load_book, 0, 32, books & 0xFFFFFF);
    w.buffers(main_left, main_left, frame_bytes);
    w.cmd(pole, first ? 0x01 : 0x00, 0x1800, (states & 0xFFFFFF) + 0x100 * voices);
    w.buffers(0, 0, frame_bytes);
    w.cmd(interleave, 0, 0, main_left << 16 | main_right);
    w.buffers(0, 0, 2 * frame_bytes);
    w.cmd(save, 0, 0, output & 0xFFFFFF);
    return w.words;
}

struct FullLoad {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();

    FullLoad() {
        std::mt19937 rng(34);
        const auto put16 = [&](std::uint32_t a, int v) { quarn::store_u16(rdram, a, static_cast<std::uint16_t>(v)); };
        const std::int16_t k[8] = {0, 0, 0, 0, 0x0020, 0x0800, 0x7FFF, 0};
        for (int i = 0; i < 8; ++i) {
            put16(data + 2 * i, k[i]);
            put16(data + 0x40 + 2 * i, 2 * (i + 1));
            put16(data + 0x50 + 2 * i, 1);
            put16(data + 0xB0 + 2 * i, 0x2000 * i);
        }
        put16(data + 0x68, 8);
        put16(data + 0x6A, 2);
        for (int i = 0; i < 16; ++i) put16(data + 0x10 + 2 * i, handlers[i]);
        const int g[4] = {0xF000, 0x0F00, 0x00F0, 0x000F}, h[4] = {1, 16, 256, 4096};
        for (int i = 0; i < 4; ++i) {
            put16(data + 0x30 + 2 * i, g[i]);
            put16(data + 0x38 + 2 * i, h[i]);
        }
        for (int r = 0; r < 64; ++r) {
            put16(data + 0xC0 + 8 * r, -r * 16);
            put16(data + 0xC2 + 8 * r, 32767 - r * 256);
            put16(data + 0xC4 + 8 * r, r * 256 + 500);
            put16(data + 0xC6 + 8 * r, -r * 8);
        }
        std::uniform_int_distribution<int> coefficient(-3000, 3000), byte(0, 255), header(0, 0xB3);
        for (int i = 0; i < 8 * 64; ++i) put16(books + 2 * i, coefficient(rng));
        for (int v = 0; v < voices; ++v)
            for (int b = 0; b < 0x100; ++b) {
                const bool is_header = b % 9 == 0;
                quarn::store_u8(rdram, sounds + 0x100 * v + b,
                                static_cast<std::uint8_t>(is_header ? (header(rng) & 0xB3) : byte(rng)));
            }
        for (std::uint32_t w = 0; w < 16; ++w) quarn::store_u32(rdram, task + 4 * w, 0);
        quarn::store_u32(rdram, task + 0x00, kalvane::task_type_audio);
        quarn::store_u32(rdram, task + 0x18, data);
        quarn::store_u32(rdram, task + 0x30, list);

        kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
        plant(build_list(true));
        run_microcode(); // every voice's state now holds a ramp in progress
        plant(build_list(false));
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
