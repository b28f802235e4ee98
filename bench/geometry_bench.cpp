// The two collision tests the octree builder and the segment queries run most: a segment against
// a triangle's front face, and a triangle against a box, each over a fixed set of random cases
// in game memory, called through their slots with the game's register contract.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// A power of two, because the benchmarks step through the cases with `& (case_count - 1)`: after
// 4095 comes 0.
constexpr int case_count = 4096;
constexpr std::uint32_t stack_top = 0x807FFC00u;
// The cases take 4096 * 0x60 = 0x60000 bytes and end at 0x80260000, clear of the outputs below
// them and of the stack near the top of memory.
constexpr std::uint32_t cases_base = 0x80200000u;
constexpr std::uint32_t case_stride = 0x60; // 8 vectors of 12 bytes
constexpr std::uint32_t outputs = 0x80100000u;

struct Vec {
    float x, y, z;
};

void store(std::uint8_t* rdram, std::uint32_t a, Vec v) {
    quarn::store_f32(rdram, a, v.x);
    quarn::store_f32(rdram, a + 4, v.y);
    quarn::store_f32(rdram, a + 8, v.z);
}

// Per case: V0, V1, V2, unit normal, segment start, segment direction, box min, box max.
struct Fixture {
    // Declared before `rdram`, which is initialized from it; members are initialized in
    // declaration order.
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    // Kept on the host side, outside game memory, because the tested function takes the plane
    // distance as a value and not through a pointer.
    float plane_d[case_count];

    Fixture() {
        quarn::reset_context(ctx);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-2.0f, 2.0f), size(0.2f, 2.0f);
        for (int i = 0; i < case_count; ++i) {
            const std::uint32_t base = cases_base + case_stride * static_cast<std::uint32_t>(i);
            const Vec v0{u(rng), u(rng), u(rng)}, v1{u(rng), u(rng), u(rng)}, v2{u(rng), u(rng), u(rng)};
            const Vec a{v1.x - v0.x, v1.y - v0.y, v1.z - v0.z}, b{v2.x - v0.x, v2.y - v0.y, v2.z - v0.z};
            // The cross product of the two edges from V0, so the front side follows the order V0,
            // V1, V2.
            Vec n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            n = {n.x / len, n.y / len, n.z / len};
            // Half the segments are aimed through the triangle's front face, half are random.
            const Vec c{(v0.x + v1.x + v2.x) / 3, (v0.y + v1.y + v2.y) / 3, (v0.z + v1.z + v2.z) / 3};
            const float j = 0.3f;
            // Even cases start about one unit in front of the centroid, with up to 0.6 of jitter
            // per axis (0.3 * 2). The direction below is about -2n, so start plus direction ends
            // about one unit behind the plane. Both branches draw three numbers, and braces
            // evaluate left to right, so the sequence is repeatable.
            const Vec s = i % 2 == 0 ? Vec{c.x + n.x + j * u(rng), c.y + n.y + j * u(rng), c.z + n.z + j * u(rng)}
                                     : Vec{u(rng), u(rng), u(rng)};
            const Vec d = i % 2 == 0 ? Vec{-2 * n.x + j * u(rng), -2 * n.y + j * u(rng), -2 * n.z + j * u(rng)}
                                     : Vec{2 * u(rng), 2 * u(rng), 2 * u(rng)};
            const Vec min{u(rng), u(rng), u(rng)};
            // The size is at least 0.2 on each axis, so max stays above min.
            const Vec max{min.x + size(rng), min.y + size(rng), min.z + size(rng)};
            const Vec vs[8] = {v0, v1, v2, n, s, d, min, max};
            // Fixes the offsets that the benchmarks use: vertices at 0, 12 and 24, normal at 36,
            // segment start at 48, direction at 60, box min at 72 and max at 84.
            for (std::uint32_t k = 0; k < 8; ++k) store(rdram, base + 12 * k, vs[k]);
            // With this sign a point p on the plane satisfies n·p + d = 0.
            plane_d[i] = -(n.x * v0.x + n.y * v0.y + n.z * v0.z);
        }
    }

    // For arguments 0 to 3 only; it counts on a0 to a3 having consecutive register numbers.
    void set_arg(int n, std::uint32_t v) { quarn::set_gpr_u32(&ctx, reg::a0 + n, v); }
    // For arguments from 4 on. The O32 convention reserves the first 16 bytes above sp for a0 to
    // a3, so argument 4 lies at sp + 0x10 and argument 8 at sp + 0x20. The address is built from
    // `stack_top`, so sp must hold that value at the call.
    void set_stack(int n, std::uint32_t v) { quarn::store_u32(rdram, stack_top + 0x10 + 4 * (n - 4), v); }
};

void BM_SegmentAgainstTriangle(benchmark::State& state) {
    Fixture f;
    std::int64_t hits = 0;
    int i = 0;
    for (auto _ : state) {
        const std::uint32_t base = cases_base + case_stride * static_cast<std::uint32_t>(i);
        quarn::set_gpr_u32(&f.ctx, reg::sp, stack_top);
        f.set_arg(0, base + 48);
        f.set_arg(1, base + 60);
        f.set_arg(2, base);
        f.set_arg(3, base + 12);
        f.set_stack(4, base + 24);
        f.set_stack(5, base + 36);
        // Stack arguments are written as words, so the float goes in by its bits; a numeric
        // conversion would lose the fraction.
        f.set_stack(6, std::bit_cast<std::uint32_t>(f.plane_d[i]));
        f.set_stack(7, outputs);
        f.set_stack(8, outputs + 4);
        func_800699B8(f.rdram, &f.ctx);
        // Summing the return value gives a hit rate only if it is 1 for a hit and 0 for a miss.
        hits += quarn::gpr_u32(&f.ctx, reg::v0);
        i = (i + 1) & (case_count - 1);
    }
    state.counters["hit_rate"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SegmentAgainstTriangle);

// Uses the same cases as the segment test but skips the segment at 48 and 60, taking the triangle,
// its normal and the box. The plane distance is not passed here.
void BM_TriangleAgainstBox(benchmark::State& state) {
    Fixture f;
    std::int64_t hits = 0;
    int i = 0;
    for (auto _ : state) {
        const std::uint32_t base = cases_base + case_stride * static_cast<std::uint32_t>(i);
        quarn::set_gpr_u32(&f.ctx, reg::sp, stack_top);
        f.set_arg(0, base);
        f.set_arg(1, base + 12);
        f.set_arg(2, base + 24);
        f.set_arg(3, base + 36);
        f.set_stack(4, base + 72);
        f.set_stack(5, base + 84);
        f.set_stack(6, outputs);
        func_80069F24(f.rdram, &f.ctx);
        hits += quarn::gpr_u32(&f.ctx, reg::v0);
        i = (i + 1) & (case_count - 1);
    }
    state.counters["hit_rate"] =
        benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriangleAgainstBox);

} // namespace
