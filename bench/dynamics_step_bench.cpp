// The per-object dynamics step called through the function lookup as the engine calls it: a
// record at rest (one test and out) beside a bare call of an empty function through the same
// lookup, and a free falling mover at 1, 3 and 8 sub-steps. The scene's transform updates are
// replaced by empty functions here.

#include "game_bench.h"

#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>

namespace {

constexpr std::uint32_t stack_top = 0x807FFC00u, record = 0x80480000u, node = 0x80490000u, global = 0x80491000u,
                        actor_data = 0x80492000u, state_record = 0x80493000u, base_record = 0x80494000u;
constexpr std::uint32_t empty_function = 0x800AA9ACu; // the subtree refresh, emptied below

void nothing(std::uint8_t*, CpuContext*) {}
void float_max(std::uint8_t*, CpuContext* c) {
    const float a = quarn::fpr_f32(c, 12), b = quarn::fpr_f32(c, 14);
    quarn::set_fpr_f32(c, 0, a > b ? a : b);
}

struct World {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    game_bench::SlotSwap local{0x800AA748u, nothing}, subtree{0x800AA9ACu, nothing}, max{0x800032A0u, float_max};

    World() {
        game_bench::map_game_code();
        quarn::store_f32(rdram, 0x800E5E04u, 1.0f / 60.0f);
        quarn::store_u32(rdram, node + 0x24, global);
        quarn::store_u32(rdram, node + 0x04, actor_data);
        quarn::store_u32(rdram, actor_data + 0x14, state_record);
        quarn::store_u32(rdram, actor_data + 0x04, base_record);
        for (const std::uint32_t t : {record + 0x78, record + 0xD0, global}) rigid(t);
        for (std::uint32_t i = 0; i < 3; ++i) quarn::store_f32(rdram, record + 0x48 + 4 * i, 1.0f);
        quarn::store_u32(rdram, record + 0x0C, 0x1);
    }
    void rigid(std::uint32_t t) {
        quarn::store_u32(rdram, t, 3);
        for (std::uint32_t i = 0; i < 3; ++i) {
            quarn::store_f32(rdram, t + 0x10 + 16 * i, 1.0f);
            quarn::store_f32(rdram, t + 0x34 + 16 * i, 1.0f);
        }
    }
    void step(GameFunction f, float dt) {
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        quarn::store_u32(rdram, stack_top + 0x10, std::bit_cast<std::uint32_t>(dt));
        game_bench::call(rdram, ctx, f, record, node, 0, 0);
    }
};

void BM_EmptyFunctionThroughLookup(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        w.step(get_function(empty_function), 0.05f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyFunctionThroughLookup);

void BM_StepAtRest(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        w.step(get_function(0x80073400u), 0.05f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StepAtRest);

// Gravity on, no collision mode: every sub-step moves, so none ends early.
void BM_StepFreeMover(benchmark::State& state) {
    World w;
    const float dt = static_cast<float>(state.range(0)) / 60.0f;
    quarn::store_u32(w.rdram, record + 0x08, 0x4);
    quarn::store_f32(w.rdram, record + 0x10, 9.8f);
    for (auto _ : state) {
        quarn::store_u32(w.rdram, record + 0x08, 0x4);
        quarn::store_f32(w.rdram, record + 0xD4 + 8, 100.0f);
        quarn::store_f32(w.rdram, record + 0x7C + 8, 100.0f);
        w.step(get_function(0x80073400u), dt);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StepFreeMover)->Arg(1)->Arg(3)->Arg(8);

} // namespace
