// get_function against std::unordered_map over the game's own function addresses, and the cost
// of a call through a slot against a plain direct call.

#include "game_functions.h"
#include "quarn/function_map.h"
#include "quarn/overlays.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The fixed seed gives the same sequence on each call, so the two lookups that use it search for
// the same addresses in the same order. Addresses can repeat.
std::vector<std::uint32_t> random_addresses() {
    auto all = quarn::game_code::function_addresses();
    std::mt19937 rng(42);
    // The size is a power of two because the loops wrap their counter with `& (size - 1)`; another
    // size would skip entries.
    std::vector<std::uint32_t> out(1 << 16);
    for (auto& a : out) a = all[rng() % all.size()];
    return out;
}

// Does its work once per process, since the library may enter a benchmark function several times.
// Code is registered first, then the map is reset, then the sections are loaded into it.
void map_all_sections() {
    static bool done = false;
    if (done) return;
    done = true;
    quarn::game_code::register_game_code();
    quarn::overlays::reset_function_map();
    for (const auto& s : quarn::game_code::game_sections()) quarn::overlays::load_overlays(s.rom, s.ram, s.size);
}

void BM_GetFunction(benchmark::State& state) {
    map_all_sections();
    const auto addresses = random_addresses();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_function(addresses[i++ & (addresses.size() - 1)]));
    }
}
BENCHMARK(BM_GetFunction);

void BM_UnorderedMapLookup(benchmark::State& state) {
    std::unordered_map<std::uint32_t, void*> map;
    for (const auto& s : quarn::game_code::game_sections()) {
        for (std::size_t f = 0; f < s.num_funcs; ++f) {
            map[s.ram + s.funcs[f].offset] = reinterpret_cast<void*>(s.funcs[f].func);
        }
    }
    const auto addresses = random_addresses();
    std::size_t i = 0;
    for (auto _ : state) {
        // Dereferenced without comparing against `end()`: this relies on each address from
        // `function_addresses` also appearing in the section tables that filled the map.
        benchmark::DoNotOptimize(map.find(addresses[i++ & (addresses.size() - 1)])->second);
    }
}
BENCHMARK(BM_UnorderedMapLookup);

// A registry of tens of thousands of functions, beside a plain table indexed by word address over
// the same addresses: the lookup's goal is to stay within twice the table's time.
constexpr std::size_t large_registry = 40000;
// 40,000 * 200 bytes is 8,000,000, below the 8,388,608 of 8 MiB even with the 0x400 start. The
// stride is a multiple of four, so the addresses stay word aligned.
constexpr std::uint32_t large_stride = 0xC8; // 40,000 functions spread over the 8 MiB

void large_target(std::uint8_t*, CpuContext*) {}

std::vector<std::uint32_t> large_addresses() {
    std::mt19937 rng(7);
    std::vector<std::uint32_t> out(1 << 16);
    for (auto& a : out) a = 0x80000400u + large_stride * static_cast<std::uint32_t>(rng() % large_registry);
    return out;
}

void BM_FunctionMapLargeRegistry(benchmark::State& state) {
    static quarn::FunctionMap map;
    // The map is static and outlives one run, so only the first entry fills it.
    if (map.size() == 0) {
        for (std::size_t i = 0; i < large_registry; ++i) {
            map.insert(0x80000400u + large_stride * static_cast<std::uint32_t>(i), large_target);
        }
    }
    const auto addresses = large_addresses();
    std::size_t i = 0;
    std::uintptr_t sum = 0; // every pointer is loaded and used
    for (auto _ : state) sum += reinterpret_cast<std::uintptr_t>(map.find(addresses[i++ & (addresses.size() - 1)]));
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FunctionMapLargeRegistry);

void BM_AddressIndexedTable(benchmark::State& state) {
    // One pointer for each four-byte word of 8 MiB, 2,097,152 in all, mostly null.
    static std::vector<GameFunction> table(0x800000 / 4);
    // Must agree with the index in the loop: function 1 is stored at (0x400 + 0xC8) / 4 = 306, and
    // address 0x800004C8 gives 0x4C8 >> 2 = 306.
    for (std::size_t i = 0; i < large_registry; ++i) table[(0x400 + large_stride * i) / 4] = large_target;
    const auto addresses = large_addresses();
    std::size_t i = 0;
    std::uintptr_t sum = 0;
    for (auto _ : state) {
        sum += reinterpret_cast<std::uintptr_t>(table[(addresses[i++ & (addresses.size() - 1)] - 0x80000000u) >> 2]);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_AddressIndexedTable);

// Kept out of line so that a real call is timed; the increment gives it an effect to observe. It
// ignores the memory pointer, which is why null can be passed.
__attribute__((noinline)) void direct_target(std::uint8_t*, CpuContext* ctx) { ctx->gpr[2] += 1; }

void BM_DirectCall(benchmark::State& state) {
    CpuContext ctx{};
    for (auto _ : state) {
        direct_target(nullptr, &ctx);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(ctx.gpr[2]);
}
BENCHMARK(BM_DirectCall);

// Puts the same target behind slot 0, so the difference from the direct call is the way through
// the slot. The slots are shared by the process, so the old function is put back after the loop.
void BM_SlotCall(benchmark::State& state) {
    CpuContext ctx{};
    GameFunction saved = quarn::game_code::slots[0];
    quarn::game_code::slots[0] = direct_target;
    for (auto _ : state) {
        func_80000400(nullptr, &ctx);
        benchmark::ClobberMemory();
    }
    quarn::game_code::slots[0] = saved;
    benchmark::DoNotOptimize(ctx.gpr[2]);
}
BENCHMARK(BM_SlotCall);

} // namespace
