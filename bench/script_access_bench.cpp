// Typed variable access through the storage-type and value-class tables (three table reads and two
// indirect calls through the function lookup per access), beside a direct call of the same reader
// and writer; and one action called through the action table (table read, status byte, operand
// evaluation, override choice) beside the same action routine called directly.

#include "game_functions.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr std::uint32_t storage_types = 0x800C87F0u, value_classes = 0x800C8878u;
constexpr std::uint32_t handler_table = 0x800C7238u, action_table = 0x800C7BC0u;
constexpr std::uint32_t variable = 0x80400000u, value = 0x80400100u, actor = 0x80410000u, script = 0x80420000u;
constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t storage_type = 3, value_class = 2, action_index = 10;
constexpr std::uint8_t constant_type = 1;

std::uint32_t a(const CpuContext* c, int n) { return quarn::gpr_u32(c, reg::a0 + n); }

// A word variable: read into the value as an integer, written back from it.
void read_word(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, a(ctx, 1), quarn::load_u32(rdram, a(ctx, 0)));
    quarn::store_u32(rdram, a(ctx, 1) + 12, 6);
    quarn::set_gpr_u32(ctx, reg::v0, 1);
}
void write_word(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, a(ctx, 0), quarn::load_u32(rdram, a(ctx, 1)));
    quarn::set_gpr_u32(ctx, reg::v0, 1);
}
void constant_handler(std::uint8_t* rdram, CpuContext* ctx) {
    quarn::store_u32(rdram, a(ctx, 2), quarn::load_u32(rdram, a(ctx, 1)));
    quarn::store_u32(rdram, a(ctx, 2) + 12, 6);
    quarn::set_gpr_u32(ctx, reg::v0, a(ctx, 1) + 8);
}

struct Game {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};

    Game() {
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        // Listed functions without bodies stand for the reader, the writer and the constant handler.
        const GameFunction natives[] = {read_word, write_word, constant_handler};
        std::uint32_t addresses[3] = {};
        const auto all = quarn::game_code::function_addresses();
        std::size_t next = all.size();
        for (int k = 0; k < 3; ++k) {
            while (!quarn::game_code::is_placeholder(all[--next])) {
            }
            ov::add_loaded_function(all[next], natives[k]);
            addresses[k] = all[next];
        }
        const std::uint32_t type_entry = storage_types + 12 * storage_type,
                            class_entry = value_classes + 12 * value_class;
        quarn::store_u32(rdram, type_entry, value_class);
        quarn::store_u32(rdram, type_entry + 4, addresses[0]);
        quarn::store_u32(rdram, type_entry + 8, addresses[1]);
        quarn::store_u32(rdram, class_entry, 0x80061130u);     // normaliser: leaves the value
        quarn::store_u32(rdram, class_entry + 4, 0x80061214u); // converter: leaves the value
        quarn::store_u32(rdram, variable, 1234);
        quarn::store_u32(rdram, handler_table + 4 * constant_type, addresses[2]);
        quarn::store_u32(rdram, action_table + 8 * action_index, 0x8005C208u); // the node flag action
        quarn::store_u32(rdram, actor, 2);
        quarn::store_u32(rdram, script, action_index);
        quarn::store_u32(rdram, script + 8, 1);
        quarn::store_u8(rdram, script + 15, constant_type);
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
    }
    ~Game() { quarn::overlays::reset_function_map(); }

    std::uint32_t call(GameFunction f, std::uint32_t a0, std::uint32_t a1, std::uint32_t a2) {
        quarn::set_gpr_u32(&ctx, reg::a0, a0);
        quarn::set_gpr_u32(&ctx, reg::a1, a1);
        quarn::set_gpr_u32(&ctx, reg::a2, a2);
        f(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }
};

void BM_TypedRead(benchmark::State& state) {
    Game g;
    for (auto _ : state) benchmark::DoNotOptimize(g.call(func_80061294, storage_type, variable, value));
}
BENCHMARK(BM_TypedRead);

void BM_DirectRead(benchmark::State& state) {
    Game g;
    for (auto _ : state) benchmark::DoNotOptimize(g.call(read_word, variable, value, 0));
}
BENCHMARK(BM_DirectRead);

void BM_TypedWrite(benchmark::State& state) {
    Game g;
    quarn::store_u32(g.rdram, value, 99);
    for (auto _ : state) benchmark::DoNotOptimize(g.call(func_800611A0, storage_type, variable, value));
}
BENCHMARK(BM_TypedWrite);

void BM_DirectWrite(benchmark::State& state) {
    Game g;
    quarn::store_u32(g.rdram, value, 99);
    for (auto _ : state) benchmark::DoNotOptimize(g.call(write_word, variable, value, 0));
}
BENCHMARK(BM_DirectWrite);

void BM_ActionThroughTable(benchmark::State& state) {
    Game g;
    for (auto _ : state) benchmark::DoNotOptimize(g.call(func_800450D4, actor, script, value));
}
BENCHMARK(BM_ActionThroughTable);

void BM_ActionDirect(benchmark::State& state) {
    Game g;
    for (auto _ : state) benchmark::DoNotOptimize(g.call(func_8005C208, actor, script + 8, value));
}
BENCHMARK(BM_ActionDirect);

} // namespace
