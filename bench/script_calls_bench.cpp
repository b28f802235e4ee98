// Table-called script functions: calls per second of the math function x * x (number 20) reached
// through the value table by the table-calling node handler (which reads the table entry and finds
// the function through the runtime's lookup), beside a direct native call of the same function on
// the same nodes in the same run, and the whole evaluation through the dispatcher for reference.
// The table path should cost one table read, one look-up and one indirect call more than the
// direct call, nothing per operand.

#include "game_bench.h"

#include <benchmark/benchmark.h>

#include "quarn/rdram_block.h"

#include <bit>
#include <cstdint>

namespace {

constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t handler_table = 0x800C7238u, value_table = 0x800C7590u;
constexpr std::uint32_t script = 0x80400000u, value = 0x80500000u, actor = 0x80300000u;
constexpr std::uint8_t float_node = 3, table_node = 5;
constexpr std::uint32_t square = 20; // the function number is the value-table index

struct Machine {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    Machine() {
        game_bench::map_game_code();
        quarn::reset_context(ctx);
        quarn::store_u32(rdram, handler_table + 4 * float_node, 0x80044C78u);
        quarn::store_u32(rdram, handler_table + 4 * table_node, 0x80045014u);
        quarn::store_u32(rdram, value_table + 8 * square, 0x80053294u);
        // The table-calling node, its parameter the function number, and one float operand.
        node(0, square, table_node);
        node(1, std::bit_cast<std::uint32_t>(1.5f), float_node);
    }
    void node(std::uint32_t i, std::uint32_t parameter, std::uint8_t type) {
        quarn::store_u32(rdram, script + 8 * i, parameter);
        quarn::store_u16(rdram, script + 8 * i + 4, 0);
        quarn::store_u8(rdram, script + 8 * i + 6, 1);
        quarn::store_u8(rdram, script + 8 * i + 7, type);
    }
};

void run(benchmark::State& st, GameFunction f, std::uint32_t first) {
    Machine m;
    for (auto _ : st) {
        quarn::set_gpr_u32(&m.ctx, reg::sp, stack_top);
        benchmark::DoNotOptimize(game_bench::call(m.rdram, m.ctx, f, actor, first, value, 0));
    }
    if (quarn::load_f32(m.rdram, value) != 2.25f) st.SkipWithError("wrong result");
    st.counters["calls_per_second"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}

// The dispatcher on the table-calling node: handler look-up, table read, function look-up.
void BM_ThroughDispatcher(benchmark::State& st) { run(st, func_80045440, script); }
BENCHMARK(BM_ThroughDispatcher);
// The table-calling handler itself: table read, function look-up and indirect call.
void BM_ThroughValueTable(benchmark::State& st) { run(st, func_80045014, script); }
BENCHMARK(BM_ThroughValueTable);
// The function called natively with its first operand.
void BM_DirectCall(benchmark::State& st) { run(st, func_80053294_body, script + 8); }
BENCHMARK(BM_DirectCall);

} // namespace
