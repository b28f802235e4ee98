// The contact search of the motion step: microseconds per query for N = 16 and 32 probe directions
// and n = 4 and 8 tube segments, on a synthetic actor whose scripted scene blocks every direction
// but the far side of a full turn, so each query scores the whole candidate table and point-tests
// candidates until it reaches the clear side. Counters per query: candidate entries beside the
// bound of 6N, segment tests (scene queries) and finishing steps, so growth with N and n shows.
// The scene-query fake has a fixed cost of its own, measured alone; the followers' phases are
// small fakes, and the SDK's sort is a host stable sort on the scores.

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include "quarn/rdram_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using game_bench::SlotSwap;

constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t node = 0x80300000u, area = 0x80350000u, context = 0x80340000u, out = 0x80341000u;
constexpr std::uint32_t data = area, global = area + 0x180, holder = area + 0x280, dynamics = area + 0x400,
                        extension = area + 0x800, motion = area + 0xA00, blocks = area + 0xC00;
constexpr std::uint32_t draw = area + 0x310, draw_node = area + 0x320, draw_record = area + 0x340;
constexpr std::uint32_t table = 0x800F4BA0u, count_word = 0x800C72F0u;
constexpr float two_pi = std::bit_cast<float>(0x40C90FDBu);

std::uint64_t g_segments = 0, g_finishing = 0;
float g_sink = 0.0f;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }
void put(std::uint8_t* r, std::uint32_t at, float x, float y, float z) {
    quarn::store_f32(r, at, x);
    quarn::store_f32(r, at + 4, y);
    quarn::store_f32(r, at + 8, z);
}

void nothing(std::uint8_t*, CpuContext*) {}
void reference(std::uint8_t* r, CpuContext* c) { put(r, a(c, 1), 1, 0, 0); }
void yaw(std::uint8_t* r, CpuContext* c) {
    quarn::set_fpr_f32(c, 0, std::atan2(quarn::load_f32(r, a(c, 1) + 4), quarn::load_f32(r, a(c, 1))));
}
void pitch(std::uint8_t* r, CpuContext* c) {
    const std::uint32_t b = a(c, 1);
    const float x = quarn::load_f32(r, b), y = quarn::load_f32(r, b + 4), z = quarn::load_f32(r, b + 8);
    quarn::set_fpr_f32(c, 0, std::atan2(z, std::sqrt(x * x + y * y)));
}
// The finishing step: the goal one unit from anchor 2 in the block's direction.
void finishing(std::uint8_t* r, CpuContext* c) {
    ++g_finishing;
    const std::uint32_t cx = a(c, 0), b = quarn::load_u32(r, cx + 0x0C);
    const float y = quarn::load_f32(r, b + 0x28), p = quarn::load_f32(r, b + 0x30);
    put(r, cx + 0x2C, std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p));
}
void rotate(std::uint8_t* r, CpuContext* c) {
    const std::uint32_t rec = a(c, 0), v = a(c, 1);
    const float angle = quarn::load_f32(r, rec);
    const float k[3] = {quarn::load_f32(r, rec + 4), quarn::load_f32(r, rec + 8), quarn::load_f32(r, rec + 12)};
    const float x[3] = {quarn::load_f32(r, v), quarn::load_f32(r, v + 4), quarn::load_f32(r, v + 8)};
    const float cs = std::cos(angle), sn = std::sin(angle), kv = k[0] * x[0] + k[1] * x[1] + k[2] * x[2];
    const float kx[3] = {k[1] * x[2] - k[2] * x[1], k[2] * x[0] - k[0] * x[2], k[0] * x[1] - k[1] * x[0]};
    for (int i = 0; i < 3; ++i)
        quarn::store_f32(r, a(c, 2) + 4 * static_cast<std::uint32_t>(i), x[i] * cs + kx[i] * sn + k[i] * kv * (1 - cs));
}
void sort(std::uint8_t* r, CpuContext* c) {
    const std::uint32_t base = a(c, 0), n = a(c, 1);
    std::vector<std::array<std::uint32_t, 4>> e(n);
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t k = 0; k < 4; ++k) e[i][k] = quarn::load_u32(r, base + 16 * i + 4 * k);
    std::stable_sort(e.begin(), e.end(), [](const auto& p, const auto& q) {
        return std::bit_cast<float>(p[3]) < std::bit_cast<float>(q[3]);
    });
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t k = 0; k < 4; ++k) quarn::store_u32(r, base + 16 * i + 4 * k, e[i][k]);
}
// The scene query of fixed cost: blocked unless the segment ends on the far side (x < -0.8).
void scene_query(std::uint8_t* r, CpuContext* c) {
    ++g_segments;
    float v = quarn::load_f32(r, a(c, 1));
    for (int i = 0; i < 32; ++i) v = v * 0.999f + 0.5f;
    benchmark::DoNotOptimize(v);
    g_sink = v;
    const float end_x = quarn::load_f32(r, a(c, 0)) + quarn::load_f32(r, a(c, 1));
    quarn::set_gpr_u32(c, reg::v0, end_x < -0.8f ? 0 : 1);
}

struct Machine {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};

    Machine(std::uint32_t directions, std::uint16_t segments) {
        game_bench::map_game_code();
        quarn::reset_context(ctx);
        auto w = [&](std::uint32_t at, std::uint32_t v) { quarn::store_u32(rdram, at, v); };
        w(node + 0x04, data);
        w(node + 0x24, global);
        w(global, 3);
        w(data + 0x08, holder);
        w(data + 0x10, motion);
        w(data + 0x20, draw);
        w(holder, dynamics);
        w(dynamics + 0x150, extension);
        w(draw, draw_node);
        w(draw_node + 4, draw_record);
        for (std::uint32_t i = 0; i < 4; ++i) w(motion + 4 * i, blocks + 0x80 * i);
        quarn::store_f32(rdram, 0x800EFC78u, two_pi / (static_cast<float>(directions) + 0.5f));
        quarn::store_u16(rdram, 0x800EFCA8u, segments);
        quarn::store_u16(rdram, 0x800EFCAAu, segments);
        for (std::uint32_t r = 0x800EFC68u; r < 0x800EFC78u; r += 4) quarn::store_f32(rdram, r, 0.1f);
        quarn::store_f32(rdram, 0x800EFC9Cu, 0.1f);
        quarn::store_f32(rdram, 0x800E1144u + 0x18, 1.0f);
        quarn::store_u8(rdram, 0x800C72F2u, 1);
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        game_bench::call(rdram, ctx, func_80049C3C, node, context, 0, 0);
        quarn::store_f32(rdram, blocks + 0x180 + 0x20, 0.5f);
        put(rdram, context + 0x20, 0, -3, 0); // position
        put(rdram, context + 0x2C, 0, 3, 0);  // goal
    }
};

void BM_ContactQuery(benchmark::State& st) {
    const auto directions = static_cast<std::uint32_t>(st.range(0));
    const auto segments = static_cast<std::uint16_t>(st.range(1));
    Machine m(directions, segments);
    SlotSwap s1{0x800626D8u, nothing}, s2{0x800636E8u, finishing}, s3{0x800621A0u, reference};
    SlotSwap s4{0x8006ED00u, yaw}, s5{0x8006F088u, pitch}, s6{0x80072DE0u, rotate}, s7{0x80016470u, sort};
    SlotSwap s8{0x800A9BDCu, scene_query};
    g_segments = g_finishing = 0;
    std::uint64_t entries = 0, found = 0;
    for (auto _ : st) {
        quarn::set_gpr_u32(&m.ctx, reg::sp, stack_top);
        found += game_bench::call(m.rdram, m.ctx, func_8004B9D4, context, out, 3, 0) != 0 ? 1 : 0;
        entries += quarn::load_u16(m.rdram, count_word);
    }
    const double n = static_cast<double>(st.iterations());
    st.counters["entries"] = static_cast<double>(entries) / n;
    st.counters["bound_6N"] = 6.0 * directions;
    st.counters["segment_tests"] = static_cast<double>(g_segments) / n;
    st.counters["finishing_steps"] = static_cast<double>(g_finishing) / n;
    st.counters["found"] = static_cast<double>(found) / n;
}
BENCHMARK(BM_ContactQuery)->Args({16, 4})->Args({16, 8})->Args({32, 4})->Args({32, 8})->Unit(benchmark::kMicrosecond);

void BM_SceneQueryFake(benchmark::State& st) {
    Machine m(16, 4);
    put(m.rdram, out, 0, 0, 0);
    put(m.rdram, out + 12, 1, 0, 0);
    for (auto _ : st) game_bench::call(m.rdram, m.ctx, scene_query, out, out + 12, node, 0);
}
BENCHMARK(BM_SceneQueryFake);

} // namespace
