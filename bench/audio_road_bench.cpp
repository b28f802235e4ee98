// The game's audio road per retrace at full load: the per-retrace step (feed, pacing, build of
// every 160-sample frame through a command-list writer that emits the 48-voice list), then each
// ready frame submitted, run by the microcode through the runtime's task runner and retired,
// as the graphics scheduler does. Beside it, in the same run, the microcode alone on the same
// list, so the game side's share can be read off. The console SDK's audio library, the audio
// interface and the heap stand behind fakes in their game-function slots.
//
// The same road with the cue and song layers for real: 48 looping sample cues started through the
// cue dispatcher, each following a moving source through the positional mix every retrace, and two
// songs streaming on the sequence instances; the SDK's synthesizer and sequence-player calls are
// no-op fakes. Its time per retrace stands beside the microcode alone on the same lists.
//
// The same full load once more over the console SDK's audio library as the runtime supplies it:
// its synthesizer plays the engaged voices from the game's sample DMA cache and writes the frame's
// command lists, its players take the songs' events. Only the cartridge read behind the DMA cache
// is a no-op.
//
// Also the sound manager's per-frame update with 65 playing sounds that follow their owners and
// two listeners, over a fake voice layer, with two streaming songs: the update holds the audio lock
// for its whole walk and the retrace step holds it while the songs advance, so their times are the
// times the other thread may wait for the lock; the mean and the worst hold are reported.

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

#include "harness/song_builder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace audio_full_load;

constexpr Layout layout{0x8001BBA0u, 0x80520000u, 0x80530000u, 0x80580000u};
constexpr std::uint32_t config = 0x80610000u, heap = 0x80700000u;
constexpr std::uint32_t stack = 0x807FFC00u;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
void v0(CpuContext* c, std::uint32_t v) { quarn::set_gpr_u32(c, reg::v0, v); }

// The audio allocator of the benchmarks: zero-filled 16-byte aligned blocks, a block given back
// is handed out again for the next request of its size.
struct BenchHeap {
    std::uint32_t next = heap;
    std::map<std::uint32_t, std::uint32_t> sizes;
    std::multimap<std::uint32_t, std::uint32_t> free;

    std::uint32_t take(std::uint8_t* rdram, std::uint32_t bytes) {
        const std::uint32_t size = (bytes + 15) & ~15u;
        std::uint32_t at = 0;
        if (auto it = free.find(size); it != free.end()) {
            at = it->second;
            free.erase(it);
        } else {
            at = next;
            next += size;
        }
        quarn::fill_rdram(rdram, at, 0, size);
        sizes[at] = size;
        return at;
    }
    void give_back(std::uint32_t at) {
        if (auto it = sizes.find(at); it != sizes.end()) free.emplace(it->second, at);
    }
};
BenchHeap* g_heap = nullptr;
std::uint64_t g_audio_errors = 0;

void heap_take(std::uint8_t* r, CpuContext* c) { v0(c, g_heap->take(r, a(c, 1))); }
void heap_give_back(std::uint8_t*, CpuContext* c) { g_heap->give_back(a(c, 1)); }

// ---- the cue and song layers' inputs ----

constexpr std::uint32_t song_base = 0x00300000u, song_header = 0x806C0000u, song_cues = 0x806C1000u;
constexpr std::uint32_t music_block = 0x806C2000u;
const std::vector<std::uint8_t>* g_songs = nullptr;

// A long song on channel `c`: notes every 48 ticks, so that a retrace sends a handful of events.
harness::Bytes long_song(std::uint8_t c) {
    harness::SongBuilder b;
    b.program(0, c, 1);
    for (int i = 0; i < 1500; ++i) {
        const auto note = static_cast<std::uint8_t>(48 + (i * 7) % 36);
        b.note_on(i == 0 ? 0 : 24, c, note, 100).note_off(24, c, note);
    }
    return b.end(0).nthd();
}

// The console SDK's synthesizer, sequence-player and song-setting calls, the bank patch and the
// reverb request as no-op fakes; the cartridge read of the songs from the host copy.
// With `real_sdk` the library's own routines stay in their slots.
template <typename World>
void fake_sdk(World& w, bool real_sdk = false) {
    if (!real_sdk) {
        for (std::uint32_t address :
             {0x80006F30u, 0x80007020u, 0x800072A0u, 0x80007320u, 0x80007420u, 0x800074B0u, 0x80007570u,
              0x80007600u, 0x800165D0u, 0x80004E50u, 0x80004C20u, 0x80004DF0u, 0x80004DC0u, 0x80004B60u,
              0x80004BA0u, 0x80004E20u, 0x80004D40u, 0x80004BD0u, 0x80004CF0u, 0x80004CA0u, 0x80004C50u,
              0x80004D80u, 0x80004780u})
            w.fake(address);
        w.fake(0x80004B50u, [](std::uint8_t*, CpuContext* c) { v0(c, 1); });
        w.fake(0x800070C0u, [](std::uint8_t*, CpuContext* c) { v0(c, 1); });
    }
    for (std::uint32_t address : {0x800AFB28u, 0x800AD464u}) w.fake(address);
    // Audio errors are counted: two songs streaming at once share the step's globals, as the
    // game's do, and one instance can take the other's held song end, so that the other reads
    // on past its song's data and ends there with an error.
    w.fake(0x800B9F90u, [](std::uint8_t*, CpuContext*) { ++g_audio_errors; });
    // The audio system start ran with the road's own start.
    w.fake(0x800B8720u, [](std::uint8_t*, CpuContext* c) { v0(c, 1); });
    w.fake(0x800B071Cu, [](std::uint8_t* r, CpuContext* c) {
        const std::uint32_t start = a(c, 0), end = a(c, 1), to = a(c, 2);
        for (std::uint32_t i = 0; start + i < end; ++i) {
            const std::uint32_t at = start + i - song_base;
            quarn::store_u8(r, to + i, start >= song_base && at < g_songs->size() ? (*g_songs)[at] : 0);
        }
    });
}

// Two long songs in one resource, the game's constants for one tick per output sample, the
// sequence instances set up and both songs started as music through the cue layer's music start.
template <typename World>
void start_two_songs(World& w) {
    std::uint8_t* rdram = w.rdram;
    static const std::vector<std::uint8_t> file = harness::sequence_file({long_song(0), long_song(1)}, song_base);
    g_songs = &file;
    const auto be = [](std::uint32_t at) {
        return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 |
               file[at + 3];
    };
    quarn::store_u16(rdram, song_header + 2, 2);
    for (std::uint32_t s = 0; s < 2; ++s) {
        quarn::store_u32(rdram, song_header + 4 + 8 * s, be(4 + 8 * s));
        quarn::store_u32(rdram, song_header + 8 + 8 * s, be(8 + 8 * s));
    }
    constexpr std::uint32_t entries = 0x806C0800u, tables = 0x806C0900u;
    quarn::store_u32(rdram, 0x800CA130u, 1);
    quarn::store_u32(rdram, 0x800CA134u, entries);
    quarn::store_u32(rdram, entries, 5);
    quarn::store_u32(rdram, 0x800CA13Cu, tables);
    quarn::store_u32(rdram, tables, song_header);
    if (quarn::load_u32(rdram, 0x800E5CA0u) == 0) quarn::store_u32(rdram, 0x800E5CA0u, 22050);
    quarn::store_f64(rdram, 0x800CD500u, static_cast<double>(quarn::load_u32(rdram, 0x800E5CA0u)));
    quarn::store_f64(rdram, 0x800CD4E0u, 32767.0 / 25800.0);
    quarn::store_f64(rdram, 0x800CD4C8u, 128.0 / 25800.0);
    for (std::uint32_t k : {0x800CD710u, 0x800CD718u, 0x800CD750u, 0x800CD758u, 0x800CD730u, 0x800CD7A8u})
        quarn::store_f64(rdram, k, 120.0);
    quarn::store_f32(rdram, 0x800CA45Cu, 1.0f);
    quarn::store_u32(rdram, 0x800CA450u, 0xFFFFFFFFu);
    quarn::store_u32(rdram, 0x800E5C88u, 2);
    quarn::store_u32(rdram, 0x800E5CB4u, 16);
    quarn::store_u8(rdram, music_block + 4, 127);
    quarn::store_u32(rdram, music_block + 0x20, 0x04);
    w.call(func_800B16BC);
    for (std::uint32_t s = 0; s < 2; ++s) {
        const std::uint32_t cue = song_cues + 56 * s;
        quarn::store_u32(rdram, cue + 0x04, 2);
        quarn::store_u8(rdram, cue + 0x0C, 100);
        quarn::store_u32(rdram, cue + 0x10, 1);
        quarn::store_u32(rdram, cue + 0x14, 0x20);
        quarn::store_u32(rdram, cue + 0x24, 5u << 16 | s);
        w.set(0, cue);
        w.set(1, cue);
        w.set(2, 0);
        w.set(3, 0);
        quarn::store_u32(rdram, stack + 0x10, music_block);
        w.call(func_800B5458);
    }
}

struct Road;
struct SoundWorld;
Road* g_road = nullptr;
SoundWorld* g_world = nullptr;

struct Road {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    BenchHeap allocator;
    bool cue_layer;
    std::vector<std::uint32_t> list_words = build_list(layout, false, 0);
    std::vector<std::unique_ptr<harness::ScopedSlot>> slots;
    std::uint32_t tasks = 0;
    bool failed = false;

    void fake(
        std::uint32_t address, GameFunction f = [](std::uint8_t*, CpuContext*) {}) {
        slots.push_back(std::make_unique<harness::ScopedSlot>(address, f));
    }

    bool real_sdk;

    explicit Road(bool with_cue_layer = false, bool with_real_sdk = false)
        : cue_layer(with_cue_layer), real_sdk(with_real_sdk) {
        g_road = this;
        plant_inputs(rdram, layout);
        kalvane::rsp::set_ucode_lookup(audio_microcode_for_task);
        g_heap = &allocator;
        fake(0x800BA26Cu, heap_take);
        fake(0x800BA484u, heap_give_back);
        if (real_sdk) {
            // The synthesizer calls the DMA cache and its clients by address from its start on.
            load_game_code();
            // The cartridge read lands nowhere: the benchmark times the synthesizer, not the cartridge.
            fake(0x8000BB80u);
            constexpr std::uint32_t library_heap = 0x80620000u, library_area = 0x80630000u;
            set(0, library_heap);
            set(1, library_area);
            set(2, 54000);
            call(func_80004AC0);
            quarn::store_u32(rdram, config + 0x04, 48);
            quarn::store_u32(rdram, config + 0x08, 160);
            quarn::store_u32(rdram, config + 0x14, library_heap);
            quarn::store_u8(rdram, config + 0x1C, 6);
        } else {
            fake_library();
        }
        fake(0x80007840u, [](std::uint8_t*, CpuContext* c) { v0(c, 600); });
        fake(0x80007980u, [](std::uint8_t*, CpuContext* c) { v0(c, 0); });
        if (cue_layer) {
            fake(0x800B2184u, func_800B2184_body);
            fake(0x800B3E98u, func_800B3E98_body);
        } else {
            fake(0x800B2184u);
            fake(0x800B3E98u);
        }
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
        if (cue_layer) start_cue_layer();
        // Every voice's state starts with one list of fresh voices.
        list_words = build_list(layout, true, 0);
        retrace();
        list_words = build_list(layout, false, 0);
        for (int i = 0; i < 4; ++i) retrace();
    }
    // The console SDK's list links, synthesizer start and command-list writer as stand-ins.
    void fake_library() {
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
            // The synthesizer calls its clients as it builds a frame: the sample player's handler
            // runs the deferred voice calls.
            if (g_road->cue_layer) {
                CpuContext client{};
                quarn::set_gpr_u32(&client, reg::sp, quarn::gpr_u32(c, reg::sp) - 0x100);
                func_800B2794(r, &client);
            }
            const std::uint32_t at = a(c, 0);
            g_road->list_words.back() = a(c, 2) & 0xFFFFFF;
            for (std::size_t i = 0; i < g_road->list_words.size(); ++i)
                quarn::store_u32(r, at + 4 * static_cast<std::uint32_t>(i), g_road->list_words[i]);
            quarn::store_u32(r, a(c, 1), static_cast<std::uint32_t>(g_road->list_words.size() / 2));
            v0(c, at + 4 * static_cast<std::uint32_t>(g_road->list_words.size()));
        });
    }
    void load_game_code() {
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        ov::load_overlays(0x1DCC0, 0x80025C50u, 0xA1150);
    }
    ~Road() {
        kalvane::rsp::set_ucode_lookup(nullptr);
        if (cue_layer || real_sdk) quarn::overlays::clear_registrations();
    }

    // ---- the cue layer's load ----
    static constexpr int sample_cues = 48;
    static constexpr std::uint32_t sources = 0x806B0000u, source_size = 0x40, listener = 0x806A0000u;
    static constexpr std::uint32_t sample_cue = 0x806A1000u, sample_entry = 0x806A1100u, wave = 0x806A1200u;
    std::uint32_t handles[sample_cues] = {};
    std::int32_t frame = 0;

    void start_cue_layer() {
        if (!real_sdk) load_game_code();
        fake_sdk(*this, real_sdk);
        // The sample layer: 48 voices, one listener at the origin facing +z, the game's constants.
        quarn::store_u32(rdram, 0x800E5C94u, sample_cues);
        quarn::store_u8(rdram, 0x800CA1BFu, 0x80);
        quarn::store_u32(rdram, 0x800C9654u, 1);
        quarn::store_f64(rdram, 0x800CD590u, 65536.0);
        quarn::store_f64(rdram, 0x800CD5A0u, 2.0);
        quarn::store_f64(rdram, 0x800CD5B0u, 4.0);
        quarn::store_f64(rdram, 0x800CD5B8u, 65536.0);
        quarn::store_f64(rdram, 0x800CD5C0u, 0.5);
        quarn::store_u32(rdram, 0x800CA304u, 100);
        quarn::store_u32(rdram, 0x800CA308u, 4000);
        quarn::store_u32(rdram, 0x800CA30Cu, 3000);
        quarn::store_u8(rdram, 0x800CA310u, 30);
        quarn::store_u32(rdram, 0x800CA300u, 300 * 0x10000);
        set(0, 0);
        call(func_800B8124);
        quarn::store_u32(rdram, listener + 0x20, 0x10000);
        quarn::store_u32(rdram, listener + 0x24, 0x10000);
        quarn::store_u32(rdram, 0x800E0D40u, 1);
        quarn::store_u32(rdram, 0x800E0D44u, listener);
        // A looping sample cue over a long wave, started 48 times through the dispatcher.
        const std::uint32_t ops[6] = {0x800B807Cu, 0x800B8098u, 0x800B7FBCu, 0x800B804Cu, 0x800B80ECu, 0x800B8004u};
        for (std::uint32_t k = 0; k < 6; ++k) quarn::store_u32(rdram, 0x800CA1D0u + 24 + 4 * k, ops[k]);
        call(func_800B4D2C);
        quarn::store_u32(rdram, sample_entry + 8, wave);
        quarn::store_u32(rdram, wave + 4, 64000);
        quarn::store_u32(rdram, sample_cue + 4, 1);
        quarn::store_u8(rdram, sample_cue + 0x0C, 100);
        quarn::store_u32(rdram, sample_cue + 0x14, 0x01 | 0x02 | 0x04 | 0x10 | 0x40);
        quarn::store_u32(rdram, sample_cue + 0x1C, 100);
        quarn::store_u32(rdram, sample_cue + 0x20, 900);
        quarn::store_f32(rdram, sample_cue + 0x24, 1.0f);
        quarn::store_u32(rdram, sample_cue + 0x28, sample_entry);
        for (int i = 0; i < sample_cues; ++i) {
            const std::uint32_t src = sources + source_size * static_cast<std::uint32_t>(i);
            quarn::store_u32(rdram, src, 0x10000);
            quarn::store_u8(rdram, src + 4, 100);
            quarn::store_u32(rdram, src + 0x20, 0x04);
            quarn::store_u32(rdram, src + 0x24, 1);
            quarn::store_u32(rdram, src + 0x28, listener);
            quarn::store_u32(rdram, src + 0x2C, 1);
            move_source(i);
            set(0, sample_cue);
            set(1, src);
            set(2, 0);
            set(3, 0x800AD464u);
            quarn::store_u32(rdram, stack + 0x10, static_cast<std::uint32_t>(i));
            quarn::store_u32(rdram, stack + 0x14, 0);
            handles[i] = call(func_800B4E10);
        }
        start_two_songs(*this);
    }
    // Each source circles the listener, a little further on every retrace.
    void move_source(int i) {
        const std::uint32_t src = sources + source_size * static_cast<std::uint32_t>(i);
        const double angle = 0.05 * frame + 0.13 * i, radius = 200.0 + 40.0 * i;
        quarn::store_u32(rdram, src + 0x08,
                         static_cast<std::uint32_t>(static_cast<std::int32_t>(radius * std::cos(angle))));
        quarn::store_u32(rdram, src + 0x10,
                         static_cast<std::uint32_t>(static_cast<std::int32_t>(radius * std::sin(angle))));
        quarn::store_u32(rdram, src + 0x14,
                         static_cast<std::uint32_t>(static_cast<std::int32_t>(-2.0 * radius * std::sin(angle))));
    }
    // The sound manager's share of a retrace: every sample cue's update with its moved source.
    void update_cues() {
        ++frame;
        for (int i = 0; i < sample_cues; ++i) {
            move_source(i);
            set(0, handles[i]);
            set(1, sources + source_size * static_cast<std::uint32_t>(i));
            call(func_800B4FDC);
        }
    }
    // The sequences and voices that play (for the benchmark's check).
    int playing_sequences() const {
        int n = 0;
        for (std::uint32_t i = 0; i < 2; ++i)
            n += quarn::load_u32(rdram, quarn::load_u32(rdram, 0x800DFEA8u) + 180 * i + 0x14) == 0x800B10D4u;
        return n;
    }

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
    g_road = &r;
    g_heap = &r.allocator;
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

// The microcode alone on a road's last submitted list, once per iteration.
void run_last_task(benchmark::State& state, Road& r) {
    const std::uint8_t* task = quarn::host_pointer(r.rdram, 0x800CF920u);
    for (auto _ : state) {
        if (!kalvane::rsp::run_task(r.rdram, task)) state.SkipWithError("the task failed");
        benchmark::DoNotOptimize(r.rdram);
    }
}
void BM_AudioRoadMicrocodeOnly(benchmark::State& state) { run_last_task(state, road()); }
BENCHMARK(BM_AudioRoadMicrocodeOnly)->Unit(benchmark::kMicrosecond);

Road& cue_road() {
    static Road r(true);
    return r;
}

// The full load: 48 positional sample cues updated and two songs streaming, then the retrace.
void full_load_per_retrace(benchmark::State& state, Road& r) {
    g_road = &r;
    g_heap = &r.allocator;
    r.tasks = 0;
    for (auto _ : state) {
        r.update_cues();
        r.retrace();
        benchmark::DoNotOptimize(r.rdram);
    }
    if (r.failed) state.SkipWithError("an audio task failed");
    if (r.playing_sequences() != 2) state.SkipWithError("the songs do not stream");
    // The game's voice code lets eight voices hold a synthesizer voice; the others wait, and
    // every one of the 48 is mixed on each update.
    const std::uint32_t playing = quarn::load_u32(r.rdram, 0x800F5BA4u + 8),
                        kept = quarn::load_u32(r.rdram, 0x800E1288u + 8);
    if (playing != 8 || playing + kept != Road::sample_cues) state.SkipWithError("the sample cues do not play");
    state.counters["tasks_per_retrace"] =
        benchmark::Counter(static_cast<double>(r.tasks), benchmark::Counter::kAvgIterations);
    state.counters["audio_errors"] = static_cast<double>(g_audio_errors);
}
void BM_AudioFullLoadPerRetrace(benchmark::State& state) { full_load_per_retrace(state, cue_road()); }
BENCHMARK(BM_AudioFullLoadPerRetrace)->Unit(benchmark::kMicrosecond);

// The microcode alone on the full-load road's last submitted list.
void BM_AudioFullLoadMicrocodeOnly(benchmark::State& state) { run_last_task(state, cue_road()); }
BENCHMARK(BM_AudioFullLoadMicrocodeOnly)->Unit(benchmark::kMicrosecond);

Road& sdk_road() {
    static Road r(true, true);
    return r;
}

// The full load over the supplied audio library: its synthesizer writes every list.
void BM_AudioFullLoadRealSdkPerRetrace(benchmark::State& state) { full_load_per_retrace(state, sdk_road()); }
BENCHMARK(BM_AudioFullLoadRealSdkPerRetrace)->Unit(benchmark::kMicrosecond);

void BM_AudioFullLoadRealSdkMicrocodeOnly(benchmark::State& state) { run_last_task(state, sdk_road()); }
BENCHMARK(BM_AudioFullLoadRealSdkMicrocodeOnly)->Unit(benchmark::kMicrosecond);

// ---- the per-frame update ----

struct SoundWorld {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    BenchHeap allocator;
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
        g_heap = &allocator;
        fake(0x800BA26Cu, heap_take);
        fake(0x800BA484u, heap_give_back);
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
        fake_sdk(*this);
        call(func_800B4D2C);
        start_two_songs(*this);
        // Each hold of the audio lock, timed from its outermost take to its last release.
        fake(0x800B2688u, [](std::uint8_t* r, CpuContext* c) {
            if (g_world->depth++ == 0) g_world->taken = std::chrono::steady_clock::now();
            func_800B2688_body(r, c);
        });
        fake(0x800B26B0u, [](std::uint8_t* r, CpuContext* c) {
            func_800B26B0_body(r, c);
            if (--g_world->depth == 0) g_world->held = std::chrono::steady_clock::now() - g_world->taken;
        });
    }
    ~SoundWorld() { quarn::overlays::clear_registrations(); }

    int depth = 0;
    std::chrono::steady_clock::time_point taken;
    std::chrono::steady_clock::duration held{};
};

SoundWorld& sound_world() {
    static SoundWorld w;
    return w;
}

void BM_SoundUpdate65Sounds2Listeners(benchmark::State& state) {
    SoundWorld& w = sound_world();
    g_world = &w;
    g_heap = &w.allocator;
    if (quarn::load_u32(w.rdram, 0x800CF8F8u) != 65) state.SkipWithError("not every sound started");
    for (auto _ : state) {
        w.call(func_800AD74C);
        benchmark::DoNotOptimize(w.rdram);
    }
}
BENCHMARK(BM_SoundUpdate65Sounds2Listeners)->Unit(benchmark::kMicrosecond);

// The audio lock's holds in one step: the sound update on the game thread (65 sounds, two
// listeners) and the retrace's advance of the two streaming songs, each timed from take to
// release; the mean and the worst hold of each over the run.
void BM_AudioLockHold65Sounds2Listeners2Sequences(benchmark::State& state) {
    SoundWorld& w = sound_world();
    g_world = &w;
    g_heap = &w.allocator;
    if (quarn::load_u32(w.rdram, 0x800CF8F8u) != 65) state.SkipWithError("not every sound started");
    using us = std::chrono::duration<double, std::micro>;
    double update_sum = 0, update_worst = 0, step_sum = 0, step_worst = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        w.call(func_800AD74C);
        const double update = us(w.held).count();
        w.call(func_800B2688);
        w.set(0, 368);
        w.call(func_800B2184);
        w.call(func_800B26B0);
        const double step = us(w.held).count();
        update_sum += update;
        step_sum += step;
        update_worst = std::max(update_worst, update);
        step_worst = std::max(step_worst, step);
        ++steps;
        benchmark::DoNotOptimize(w.rdram);
    }
    std::uint32_t streaming = 0;
    for (std::uint32_t i = 0; i < 2; ++i)
        streaming += quarn::load_u32(w.rdram, quarn::load_u32(w.rdram, 0x800DFEA8u) + 180 * i + 0x14) == 0x800B10D4u;
    if (streaming != 2) state.SkipWithError("the songs do not stream");
    if (steps > 0) {
        state.counters["update_hold_mean_us"] = update_sum / static_cast<double>(steps);
        state.counters["update_hold_worst_us"] = update_worst;
        state.counters["step_hold_mean_us"] = step_sum / static_cast<double>(steps);
        state.counters["step_hold_worst_us"] = step_worst;
    }
}
BENCHMARK(BM_AudioLockHold65Sounds2Listeners2Sequences)->Unit(benchmark::kMicrosecond);

} // namespace
