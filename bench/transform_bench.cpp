// The transform routines the scene walk runs for every node and object of a frame: composing a
// node's global record from its parent's and its own, taking a point through a general record,
// and the box visibility test, over a fixed set of random records in game memory, called through
// their slots with the game's register contract.

#include "game_functions.h"
#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

constexpr int case_count = 1024;
constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t records = 0x80200000u; // 88-byte records, 96 apart
constexpr std::uint32_t points = 0x80300000u;  // 16 bytes apart
constexpr std::uint32_t out = 0x80100000u;
constexpr std::uint32_t viewport = 0x80110000u, view = 0x80110100u, camera = 0x80110200u;

std::uint32_t record(int i) { return records + 96 * static_cast<std::uint32_t>(i); }
std::uint32_t point(int i) { return points + 16 * static_cast<std::uint32_t>(i); }

// The engine's float maximum lives in the boot code; the composition reaches it through its slot.
void float_max(std::uint8_t*, CpuContext* ctx) {
    const float a = quarn::fpr_f32(ctx, 12), b = quarn::fpr_f32(ctx, 14);
    quarn::set_fpr_f32(ctx, 0, a > b ? a : b);
}

struct Fixture {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    GameFunction* max_slot = quarn::overlays::find_slot_in(quarn::game_code::game_slot_table(), 0x800032A0u);
    GameFunction saved_max = *max_slot;

    Fixture() {
        quarn::reset_context(ctx);
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        *max_slot = float_max;
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f), scale(0.5f, 2.0f);
        for (int i = 0; i < case_count; ++i) {
            // A general record: a rotation about a random axis with a random scale per row.
            const float ax = u(rng), ay = u(rng), az = u(rng), angle = 3 * u(rng);
            const float n = std::sqrt(ax * ax + ay * ay + az * az);
            const float x = ax / n, y = ay / n, z = az / n, c = std::cos(angle), s = std::sin(angle), k = 1 - c;
            const float r[9] = {c + x * x * k,     x * y * k + z * s, x * z * k - y * s,
                                y * x * k - z * s, c + y * y * k,     y * z * k + x * s,
                                z * x * k + y * s, z * y * k - x * s, c + z * z * k};
            const std::uint32_t a = record(i);
            quarn::store_u32(rdram, a, 4);
            for (std::uint32_t j = 0; j < 3; ++j) quarn::store_f32(rdram, a + 4 + 4 * j, 10 * u(rng));
            for (std::uint32_t j = 0; j < 9; ++j) {
                const float row_scale = scale(rng);
                quarn::store_f32(rdram, a + 0x10 + 4 * j, r[j]);
                quarn::store_f32(rdram, a + 0x34 + 4 * j, r[j] * row_scale);
            }
            for (std::uint32_t j = 0; j < 3; ++j) quarn::store_f32(rdram, point(i) + 4 * j, 50 * u(rng));
        }
        // A view for the box test: a camera at the origin with four side planes.
        quarn::store_u32(rdram, viewport + 0x68, view);
        quarn::store_u32(rdram, view, camera);
        quarn::store_u32(rdram, camera + 0x0C, 3);
        for (std::uint32_t j = 0; j < 3; ++j) {
            quarn::store_f32(rdram, camera + 0x0C + 0x10 + 16 * j, 1.0f);
            quarn::store_f32(rdram, camera + 0x0C + 0x34 + 16 * j, 1.0f);
        }
        quarn::store_f32(rdram, camera + 0x6C, 1.0f);
        const std::uint32_t normals[4] = {0xA8, 0x98, 0xB8, 0xC8}, distances[4] = {0xA4, 0xB4, 0xC4, 0xD4};
        const float nx[4] = {0.8f, -0.8f, 0, 0}, ny[4] = {0, 0, 0.8f, -0.8f};
        for (int p = 0; p < 4; ++p) {
            quarn::store_f32(rdram, camera + normals[p], nx[p]);
            quarn::store_f32(rdram, camera + normals[p] + 4, ny[p]);
            quarn::store_f32(rdram, camera + normals[p] + 8, -0.6f);
            quarn::store_f32(rdram, camera + distances[p], 0);
        }
        quarn::store_f32(rdram, 0x800C8BF4u, 20.0f);
        quarn::store_f32(rdram, 0x800C8BF8u, 0.05f);
    }
    ~Fixture() { *max_slot = saved_max; }

    void set_arg(int n, std::uint32_t v) { quarn::set_gpr_u32(&ctx, reg::a0 + n, v); }
};

void BM_Composition(benchmark::State& state) {
    Fixture f;
    int i = 0;
    for (auto _ : state) {
        f.set_arg(0, out);
        f.set_arg(1, record(i));
        f.set_arg(2, record((i + 1) & (case_count - 1)));
        func_80086144(f.rdram, &f.ctx);
        i = (i + 1) & (case_count - 1);
    }
    benchmark::DoNotOptimize(quarn::load_u32(f.rdram, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Composition);

void BM_PointTransform(benchmark::State& state) {
    Fixture f;
    int i = 0;
    for (auto _ : state) {
        f.set_arg(0, out);
        f.set_arg(1, record(i));
        f.set_arg(2, point(i));
        func_800855E8(f.rdram, &f.ctx);
        i = (i + 1) & (case_count - 1);
    }
    benchmark::DoNotOptimize(quarn::load_u32(f.rdram, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointTransform);

void BM_BoxVisibility(benchmark::State& state) {
    Fixture f;
    f.set_arg(0, viewport);
    f.set_arg(1, std::bit_cast<std::uint32_t>(100.0f));
    func_80089810(f.rdram, &f.ctx);
    std::int64_t seen = 0;
    int i = 0;
    for (auto _ : state) {
        // Boxes spanned by two of the random points.
        f.set_arg(0, viewport);
        f.set_arg(1, point(i));
        f.set_arg(2, point((i + 1) & (case_count - 1)));
        f.set_arg(3, 0);
        func_80089BC4(f.rdram, &f.ctx);
        seen += quarn::gpr_u32(&f.ctx, reg::v0) != 0;
        i = (i + 1) & (case_count - 1);
    }
    state.counters["seen_rate"] =
        benchmark::Counter(static_cast<double>(seen) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxVisibility);

} // namespace
