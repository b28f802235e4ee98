// Script conditions: ns per and / or over two comparisons that are themselves condition calls
// through the condition table, beside direct native calls of the comparison on the same nodes.

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include "quarn/rdram_block.h"

#include <cstdint>

namespace {

constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t handler_table = 0x800C7238u, condition_table = 0x800C7340u;
constexpr std::uint32_t script = 0x80400000u, value = 0x80500000u, actor = 0x80300000u;
constexpr std::uint8_t int_node = 2, condition_node = 6;

struct Machine {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    explicit Machine(std::uint32_t logic) {
        game_bench::map_game_code();
        quarn::reset_context(ctx);
        quarn::store_u32(rdram, handler_table + 4 * int_node, 0x80044BE8u);
        quarn::store_u32(rdram, handler_table + 4 * condition_node, 0x80044FA8u);
        quarn::store_u32(rdram, condition_table + 8 * 0, 0x80065998u);
        quarn::store_u32(rdram, condition_table + 8 * 1, 0x80065998u);
        quarn::store_u32(rdram, condition_table + 8 * 3, 0x800656E0u);
        // logic(1 == 1, 2 == 2): both comparisons run for and; or stops after the first.
        node(0, logic, condition_node, 0);
        node(1, 3, condition_node, 1);
        node(2, 1, int_node, 2);
        node(3, 1, int_node, 2);
        node(4, 3, condition_node, 1);
        node(5, 2, int_node, 2);
        node(6, 2, int_node, 2);
        node(7, 0, 8, 0);
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
    }
    void node(std::uint32_t i, std::uint32_t parameter, std::uint8_t type, std::uint8_t depth) {
        quarn::store_u32(rdram, script + 8 * i, parameter);
        quarn::store_u16(rdram, script + 8 * i + 4, 0);
        quarn::store_u8(rdram, script + 8 * i + 6, depth);
        quarn::store_u8(rdram, script + 8 * i + 7, type);
    }
};

void BM_LogicOverTableCalls(benchmark::State& st) {
    Machine m(static_cast<std::uint32_t>(st.range(0)));
    for (auto _ : st) {
        quarn::set_gpr_u32(&m.ctx, reg::sp, stack_top);
        benchmark::DoNotOptimize(game_bench::call(m.rdram, m.ctx, func_80044FA8, actor, script, value, 0));
    }
}
BENCHMARK(BM_LogicOverTableCalls)->Arg(0)->Arg(1);

// The two comparisons called directly, the floor of the and.
void BM_TwoDirectComparisons(benchmark::State& st) {
    Machine m(0);
    for (auto _ : st) {
        quarn::set_gpr_u32(&m.ctx, reg::sp, stack_top);
        benchmark::DoNotOptimize(game_bench::call(m.rdram, m.ctx, func_800656E0, actor, script + 16, value, 0));
        benchmark::DoNotOptimize(game_bench::call(m.rdram, m.ctx, func_800656E0, actor, script + 40, value, 0));
    }
}
BENCHMARK(BM_TwoDirectComparisons);

} // namespace
