// The segment query against a collision model of 10,000 random triangles: through the model's
// octree, and by testing every triangle (the same model with its octree word cleared), over the
// same random segments. The speedup counter compares the two in one run.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Builds one random triangle model in emulated memory, has the game's own code make an octree for
// it, and times the game's segment query against it. One shared fixture holds the memory, the
// register context and the replaced game functions, and every benchmark here goes through it. A
// query passes its arguments in registers and on the emulated stack, then reads the hit count back
// from memory. The octree is switched off by clearing one word of the model, so a benchmark picks
// its mode before querying and leaves the octree on afterwards.
constexpr int triangle_count = 10000;
constexpr int segment_count = 256;
constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t model = 0x80100000u;
// 10,000 triangles take 360,000 bytes here (0x57E40), ending at 0x80167E40, well short of the
// indices. A larger triangle_count must still fit each of these gaps.
constexpr std::uint32_t points = 0x80110000u;  // 3 per triangle
constexpr std::uint32_t indices = 0x80200000u; // 12 bytes per triangle
constexpr std::uint32_t normals = 0x80280000u;
constexpr std::uint32_t tables = 0x80300000u;   // type word, element address, element record
constexpr std::uint32_t segments = 0x80310000u; // start, end, direction: 48 bytes each
constexpr std::uint32_t hits = 0x80320000u, hit_count = 0x80320100u;
constexpr std::uint32_t heap = 0x80400000u; // bump memory for the octree and its scratch
constexpr std::uint32_t heap_end = 0x80780000u;

// Shared by both allocator replacements, so their blocks never overlap.
std::uint32_t heap_next = heap;

// The engine heaps stand in as one bump region: blocks are zeroed, frees only clear the word.
void allocate_zeroed(std::uint8_t* rdram, CpuContext* ctx) {
    // Rounds up to a multiple of 8: a request of 13 becomes 16. When the region is exhausted the
    // result is 0 and heap_next stays where it was.
    const std::uint32_t size = (quarn::gpr_u32(ctx, reg::a0) + 7) & ~7u;
    std::uint32_t block = 0;
    if (heap_next + size <= heap_end) {
        block = heap_next;
        heap_next += size;
        quarn::fill_rdram(rdram, block, 0, size);
    }
    quarn::set_gpr_u32(ctx, reg::v0, block);
}
// The argument is the address of the variable holding the pointer, not the block itself; the
// block's memory is not reused.
void free_variable(std::uint8_t* rdram, CpuContext* ctx) { quarn::store_u32(rdram, quarn::gpr_u32(ctx, reg::a0), 0); }
void nothing(std::uint8_t*, CpuContext*) {}

void store(std::uint8_t* rdram, std::uint32_t a, float x, float y, float z) {
    quarn::store_f32(rdram, a, x);
    quarn::store_f32(rdram, a + 4, y);
    quarn::store_f32(rdram, a + 8, z);
}

struct Fixture {
    // Owns the emulated memory; it must stay declared ahead of rdram, which is initialised from
    // it.
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    // Each replaced slot with the function it held before.
    std::vector<std::pair<GameFunction*, GameFunction>> saved;
    std::uint32_t octree = 0;

    // The slot is read and overwritten at once, so the address must be one the table has a slot
    // for.
    void replace(std::uint32_t address, GameFunction f) {
        GameFunction* slot = quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), address);
        saved.emplace_back(slot, *slot);
        *slot = f;
    }

    Fixture() {
        quarn::reset_context(ctx);
        replace(0x80089308u, allocate_zeroed); // utilities heap
        replace(0x800893B8u, free_variable);
        replace(0x8008AD94u, allocate_zeroed); // current heap
        replace(0x8008C03Cu, nothing);         // the graphics code's per-point values
        replace(0x8008C078u, nothing);
        heap_next = heap;

        // The fixed seed gives the same triangles and segments on each run of a build, so timings
        // stay comparable.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 100.0f), edge(-2.0f, 2.0f);
        for (std::uint32_t t = 0; t < triangle_count; ++t) {
            const float x = u(rng), y = u(rng), z = u(rng);
            float p[3][3] = {{x, y, z},
                             {x + edge(rng), y + edge(rng), z + edge(rng)},
                             {x + edge(rng), y + edge(rng), z + edge(rng)}};
            for (std::uint32_t k = 0; k < 3; ++k) {
                store(rdram, points + 36 * t + 12 * k, p[k][0], p[k][1], p[k][2]);
                // Triangles share no points: triangle 2 uses points 6, 7 and 8.
                quarn::store_u32(rdram, indices + 12 * t + 4 * k, 3 * t + k);
            }
            // The normal is the cross product of the two edges leaving the first corner, scaled to
            // unit length.
            const float ax = p[1][0] - x, ay = p[1][1] - y, az = p[1][2] - z;
            const float bx = p[2][0] - x, by = p[2][1] - y, bz = p[2][2] - z;
            float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            store(rdram, normals + 12 * t, nx / len, ny / len, nz / len);
        }
        const std::uint32_t type = tables, element_address = tables + 4, element = tables + 0x20;
        quarn::store_u32(rdram, type, 1);
        // The model reaches its triangles in two steps: its word at 0x10 addresses this word,
        // which addresses the element record.
        quarn::store_u32(rdram, element_address, element);
        quarn::store_u32(rdram, element + 0x04, triangle_count);
        quarn::store_u32(rdram, element + 0x0C, indices);
        quarn::store_u32(rdram, element + 0x14, normals);
        // Clearing comes before the stores below, and leaves the octree word at 0x14 zero until
        // the build.
        quarn::fill_rdram(rdram, model, 0, 0x40);
        quarn::store_u32(rdram, model + 0x00, points);
        quarn::store_u32(rdram, model + 0x0C, type);
        quarn::store_u32(rdram, model + 0x10, element_address);
        quarn::store_u32(rdram, model + 0x34, 3 * triangle_count);
        quarn::store_u32(rdram, model + 0x38, 1);
        // Segments of length up to 10 in random directions, as line-of-sight and ground probes are.
        for (std::uint32_t i = 0; i < segment_count; ++i) {
            const float x = u(rng), y = u(rng), z = u(rng);
            // Each component stays within 5 of zero, so the longest segment is about 8.66.
            const float dx = 2.5f * edge(rng), dy = 2.5f * edge(rng), dz = 2.5f * edge(rng);
            const std::uint32_t s = segments + 48 * i;
            store(rdram, s, x, y, z);
            store(rdram, s + 16, x + dx, y + dy, z + dz);
            store(rdram, s + 32, dx, dy, dz);
        }

        // The level set-up's build: reset, octree (leaf limit 10, minimum 5, depth 4), stamps.
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        func_8006D530(rdram, &ctx);
        quarn::set_gpr_u32(&ctx, reg::a0, model);
        quarn::set_gpr_u32(&ctx, reg::a1, 10);
        quarn::set_gpr_u32(&ctx, reg::a2, 5);
        quarn::set_gpr_u32(&ctx, reg::a3, 4);
        func_8006E1C4(rdram, &ctx);
        func_8006D54C(rdram, &ctx);
        // Kept so that use_octree can put the word back after clearing it.
        octree = quarn::load_u32(rdram, model + 0x14);
    }
    ~Fixture() {
        // Undone in reverse, so a slot replaced twice would end with its first function.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) *it->first = it->second;
    }

    // One query of segment i with a three-hit list; returns the hit count.
    std::uint32_t query(std::uint32_t i) {
        const std::uint32_t s = segments + 48 * i;
        // The context is reused between queries, so the stack pointer and all arguments are set
        // afresh. The first four go in registers and the rest on the stack from offset 0x10: list
        // capacity, count address, list address.
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        quarn::store_u32(rdram, stack_top + 0x10, 3);
        quarn::store_u32(rdram, stack_top + 0x14, hit_count);
        quarn::store_u32(rdram, stack_top + 0x18, hits);
        quarn::set_gpr_u32(&ctx, reg::a0, s);
        quarn::set_gpr_u32(&ctx, reg::a1, s + 16);
        quarn::set_gpr_u32(&ctx, reg::a2, s + 32);
        quarn::set_gpr_u32(&ctx, reg::a3, model);
        func_8006BA3C(rdram, &ctx);
        return quarn::load_u32(rdram, hit_count);
    }
    void use_octree(bool on) { quarn::store_u32(rdram, model + 0x14, on ? octree : 0); }
};

Fixture& fixture() {
    // Built on the first call, which the benchmarks make ahead of their timed loops, so the octree
    // build is not measured.
    static Fixture f;
    return f;
}

void BM_SegmentQuery(benchmark::State& state, bool with_octree) {
    Fixture& f = fixture();
    f.use_octree(with_octree);
    std::uint32_t i = 0, found = 0;
    for (auto _ : state) {
        found += f.query(i);
        i = (i + 1) % segment_count;
    }
    // The fixture outlives this benchmark, so the octree goes back on for the next one.
    f.use_octree(true);
    benchmark::DoNotOptimize(found);
    // One item is one query.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_SegmentQuery, octree, true);
BENCHMARK_CAPTURE(BM_SegmentQuery, brute_force, false);

// Both ways over all segments in each iteration; "speedup" is brute-force time over octree time.
void BM_SegmentQuerySpeedup(benchmark::State& state) {
    Fixture& f = fixture();
    using clock = std::chrono::steady_clock;
    clock::duration by_octree{}, brute{};
    std::uint32_t mismatches = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < segment_count; ++i) {
            f.use_octree(true);
            const auto t0 = clock::now();
            const std::uint32_t a = f.query(i);
            const auto t1 = clock::now();
            // This switch falls between t1 and t2, so its single store counts towards the
            // brute-force time.
            f.use_octree(false);
            const std::uint32_t b = f.query(i);
            const auto t2 = clock::now();
            by_octree += t1 - t0;
            brute += t2 - t1;
            // Compares hit counts only, not the hits themselves.
            mismatches += a != b;
        }
    }
    f.use_octree(true);
    // The tick unit cancels out: 900 ticks against 30 gives 30.
    state.counters["speedup"] = static_cast<double>(brute.count()) / static_cast<double>(by_octree.count());
    // A total over all iterations; anything but zero means the two ways disagreed on some segment.
    state.counters["mismatches"] = mismatches;
}
BENCHMARK(BM_SegmentQuerySpeedup);

} // namespace
