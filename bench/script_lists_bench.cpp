// The cheapest-path search of the script lists on square waypoint grids of 64, 256 and 1024
// items (links both ways between neighbours, weights 1 to 9), from one corner to the opposite
// one: the game's search over its lists in RDRAM (array scans, linear key look-ups), beside a
// reference Dijkstra with a binary heap over host arrays on the same graph. Both must find paths
// of equal cost; the path list the game builds is released and its memory taken back after
// every search.

#include "game_functions.h"
#include "list_doubles.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"
#include "quarn/rdram_block.h"
#include "quarniled/game_code.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t stack_top = 0x807FFC00u;
constexpr std::uint32_t key_base = 0x1000;

struct Edge {
    std::uint32_t to, weight;
};

// A side x side grid; the weights follow a fixed pseudo-random sequence.
std::vector<std::vector<Edge>> grid(std::uint32_t side) {
    std::vector<std::vector<Edge>> out(side * side);
    std::uint32_t seed = 12345;
    const auto weight = [&] {
        seed = seed * 1103515245u + 12345u;
        return 1 + (seed >> 16) % 9;
    };
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t i = y * side + x;
            if (x + 1 < side) {
                const std::uint32_t w = weight();
                out[i].push_back({i + 1, w});
                out[i + 1].push_back({i, w});
            }
            if (y + 1 < side) {
                const std::uint32_t w = weight();
                out[i].push_back({i + side, w});
                out[i + side].push_back({i, w});
            }
        }
    }
    return out;
}

std::uint64_t reference_cost(const std::vector<std::vector<Edge>>& g, std::uint32_t start, std::uint32_t goal) {
    std::vector<std::uint64_t> cost(g.size(), std::numeric_limits<std::uint64_t>::max());
    using Entry = std::pair<std::uint64_t, std::uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    cost[start] = 0;
    open.push({0, start});
    while (!open.empty()) {
        const auto [c, i] = open.top();
        open.pop();
        if (i == goal) return c;
        if (c != cost[i]) continue;
        for (const Edge& e : g[i]) {
            if (c + e.weight < cost[e.to]) {
                cost[e.to] = c + e.weight;
                open.push({cost[e.to], e.to});
            }
        }
    }
    return std::numeric_limits<std::uint64_t>::max();
}

struct Game {
    platform::Reservation block = quarn::reserve_rdram();
    std::uint8_t* rdram = block.data();
    CpuContext ctx{};
    std::unique_ptr<list_doubles::ListDoubles> doubles;
    std::uint32_t list = 0;

    explicit Game(const std::vector<std::vector<Edge>>& g) {
        namespace ov = quarn::overlays;
        ov::clear_registrations();
        quarn::game_code::register_game_code();
        ov::reset_function_map();
        for (const auto& s : quarn::game_code::game_sections()) ov::load_overlays(s.rom, s.ram, s.size);
        doubles =
            std::make_unique<list_doubles::ListDoubles>(rdram, 0x81000000u, 0x84000000u, 0x84000000u, 0x88000000u);
        quarn::set_gpr_u32(&ctx, reg::sp, stack_top);
        list = call(func_800460E0);
        for (std::uint32_t i = 0; i < g.size(); ++i) call(func_800461D8, list, key_base + i, 0);
        for (std::uint32_t i = 0; i < g.size(); ++i) {
            for (const Edge& e : g[i]) {
                quarn::store_u32(rdram, quarn::gpr_u32(&ctx, reg::sp) + 16, e.weight);
                call(func_800462E0, list, key_base + i, key_base + e.to, 1);
            }
        }
    }
    template <typename... Words>
    std::uint32_t call(GameFunction f, Words... words) {
        int n = reg::a0;
        ((quarn::set_gpr_u32(&ctx, n++, static_cast<std::uint32_t>(words))), ...);
        f(rdram, &ctx);
        return quarn::gpr_u32(&ctx, reg::v0);
    }
    // The summed weights along a path list (goal first): each step's link runs from the item
    // after it to the item before.
    std::uint64_t cost(std::uint32_t path) {
        std::uint64_t sum = 0;
        const std::uint32_t out = 0x80700000u;
        for (std::uint32_t i = quarn::load_u32(rdram, path); i != 0 && quarn::load_u32(rdram, i) != 0;
             i = quarn::load_u32(rdram, i)) {
            const std::uint32_t to = quarn::load_u32(rdram, i + 0x0C);
            const std::uint32_t from = quarn::load_u32(rdram, quarn::load_u32(rdram, i) + 0x0C);
            call(func_80046484, path, from, to, out);
            sum += quarn::load_u32(rdram, out);
        }
        return sum;
    }
};

void CheapestPathInRdram(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto g = grid(side);
    Game game(g);
    const std::uint32_t start = key_base, goal = key_base + side * side - 1;
    const auto mark = game.doubles->mark();
    std::uint64_t found_cost = 0;
    for (auto _ : state) {
        const std::uint32_t path = game.call(func_80046564, game.list, start, goal, 1);
        benchmark::DoNotOptimize(path);
        state.PauseTiming();
        found_cost = game.cost(path);
        game.call(func_80046110, path);
        game.doubles->rewind(mark.first, mark.second);
        state.ResumeTiming();
    }
    if (found_cost != reference_cost(g, 0, side * side - 1)) state.SkipWithError("the paths differ in cost");
    state.counters["path_cost"] = static_cast<double>(found_cost);
    state.SetComplexityN(static_cast<std::int64_t>(side) * side);
}
BENCHMARK(CheapestPathInRdram)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond)->Complexity();

void ReferenceDijkstraOnHostArrays(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto g = grid(side);
    std::uint64_t c = 0;
    for (auto _ : state) {
        c = reference_cost(g, 0, side * side - 1);
        benchmark::DoNotOptimize(c);
    }
    state.counters["path_cost"] = static_cast<double>(c);
    state.SetComplexityN(static_cast<std::int64_t>(side) * side);
}
BENCHMARK(ReferenceDijkstraOnHostArrays)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace
