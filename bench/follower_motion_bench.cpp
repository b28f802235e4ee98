// The motion step of a follower: ns per step with the phases real and no obstacle trial, and with
// two obstacle-turning trials (both blocked), beside a memcpy of the context and the state block
// the step copies as the floor. The contact phases and the scene test are empty fakes, and the
// SDK's arc cosine (not built yet) is the host's.

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include "quarn/rdram_block.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using game_bench::SlotSwap;

constexpr std::uint32_t stack_top = 0x807FFC00u, context = 0x80340000u;
constexpr std::uint32_t actor = 0x80300000u, area = 0x80350000u, support = 0x80320000u, support_area = 0x80360000u;
constexpr float pi = std::bit_cast<float>(0x40490FDBu);

void nothing(std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 0); }
void blocked(std::uint8_t*, CpuContext* c) { quarn::set_gpr_u32(c, reg::v0, 1); }
void arc_cosine(std::uint8_t*, CpuContext* c) { c->fpr[0].d = std::acos(c->fpr[12].d); }

struct Machine {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};

    void w(std::uint32_t at, std::uint32_t v) { quarn::store_u32(rdram, at, v); }
    void actor_at(std::uint32_t node, std::uint32_t base, float x) {
        const std::uint32_t global = base + 0x180, holder = base + 0x280, dynamics = base + 0x400;
        w(node + 0x04, base);
        w(node + 0x24, global);
        w(global, 3);
        for (std::uint32_t d : {0x10u, 0x20u, 0x30u}) quarn::store_f32(rdram, global + d, 1.0f);
        quarn::store_f32(rdram, global + 4, x);
        w(base + 0x08, holder);
        w(base + 0x10, base + 0xA00);
        w(holder, dynamics);
        w(dynamics + 0x150, base + 0x800);
        for (std::uint32_t i = 0; i < 4; ++i) {
            w(base + 0xA00 + 4 * i, base + 0xC00 + 0x80 * i);
            quarn::store_u8(rdram, base + 0xC00 + 0x80 * i + 0x78, 0xFF);
        }
    }

    explicit Machine(bool turning) {
        game_bench::map_game_code();
        quarn::reset_context(ctx);
        actor_at(actor, area, 3.0f);
        actor_at(support, support_area, 0.0f);
        quarn::store_f32(rdram, 0x800EFCD8u, 0.1f); // yaw step
        quarn::store_f32(rdram, 0x800EFC88u, 0.01f);
        quarn::store_f32(rdram, 0x800EFC9Cu, 0.1f);
        quarn::store_f32(rdram, 0x800E5E04u, 1.0f / 60.0f);
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t b = area + 0xC00 + 0x80 * i;
            w(b + 0x68, support);
            quarn::store_f32(rdram, b + 0x18, 1.0f);
            quarn::store_f32(rdram, b + 0x1C, 5.0f);
            quarn::store_f32(rdram, b + 0x64, 100.0f);
            quarn::store_f32(rdram, b + 0x2C, turning ? 0.0f : pi);
            quarn::store_f32(rdram, b + 0x28, turning ? 3.2f : 0.0f);
            quarn::store_f32(rdram, b + 0x34, pi);
        }
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
    }
    void step() {
        quarn::store_u8(rdram, area + 0xA00 + 0x76, 0); // the turn side starts undecided
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        game_bench::call(rdram, ctx, func_80049C3C, actor, context, 0, 0);
        game_bench::call(rdram, ctx, func_80064890, context, 0, 0, 0);
    }
};

void run_steps(benchmark::State& st, bool turning) {
    Machine m(turning);
    SlotSwap s4{0x8004BE3Cu, nothing}, s5{0x8004BCBCu, nothing}, s6{0x8004C2B4u, nothing};
    SlotSwap s7{0x8004C590u, nothing}, s8{0x8004AD18u, blocked}, s9{0x80015958u, arc_cosine};
    std::uint64_t trials = 0;
    for (auto _ : st) {
        m.step();
        trials += quarn::load_u8(m.rdram, area + 0xA00 + 0x76) == 0xFE ? 2 : 0;
    }
    st.counters["trials"] = static_cast<double>(trials) / static_cast<double>(st.iterations());
}

void BM_FollowerStepNoTrial(benchmark::State& st) { run_steps(st, false); }
BENCHMARK(BM_FollowerStepNoTrial);

void BM_FollowerStepTwoTrials(benchmark::State& st) { run_steps(st, true); }
BENCHMARK(BM_FollowerStepTwoTrials);

// The floor: the bytes of the context and the state block that a step copies.
void BM_ContextAndBlockCopy(benchmark::State& st) {
    alignas(16) std::uint8_t from[208 + 124] = {}, to[208 + 124];
    for (auto _ : st) {
        std::memcpy(to, from, sizeof to);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ContextAndBlockCopy);

} // namespace
