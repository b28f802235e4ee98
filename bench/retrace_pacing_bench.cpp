// Retrace pacing of the VI Thread on the real clock: 600 retraces at 60 Hz (10 s), with the mean
// interval, its spread and the worst lateness against the 60 Hz grid. A brief run (a
// --benchmark_min_time below one second, as the test script asks for) paces 6 retraces only.

#include "real_clock_bench.h"
#include "kalvane/timer.h"
#include "kalvane/vi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void BM_RetracePacing(benchmark::State& state) {
    const auto retraces = static_cast<std::size_t>(state.range(0));
    double mean_us = 0, spread_us = 0, min_us = 0, max_us = 0, max_late_us = 0;
    for (auto _ : state) {
        std::vector<std::int64_t> times;
        times.reserve(retraces);
        kalvane::VideoInterface vi([](std::uint32_t, std::uint32_t, kalvane::MessageSource) {});
        kalvane::ViThreadHooks hooks;
        hooks.clock = &kalvane::host_clock();
        hooks.start_time = kalvane::host_clock().now_ns();
        hooks.exit_requested = [&] { return times.size() >= retraces; };
        hooks.game_started = [] { return true; };
        hooks.post_gfx_action = [](kalvane::GfxAction) {};
        hooks.on_retrace = [&] { times.push_back(kalvane::host_clock().now_ns()); };
        kalvane::ViThread(vi, hooks).run();

        std::vector<double> intervals;
        for (std::size_t i = 1; i < times.size(); ++i) intervals.push_back((times[i] - times[i - 1]) / 1000.0);
        double sum = 0;
        for (double v : intervals) sum += v;
        mean_us = sum / intervals.size();
        double squares = 0;
        for (double v : intervals) squares += (v - mean_us) * (v - mean_us);
        spread_us = std::sqrt(squares / intervals.size());
        min_us = *std::min_element(intervals.begin(), intervals.end());
        max_us = *std::max_element(intervals.begin(), intervals.end());
        max_late_us = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const std::int64_t due = hooks.start_time + static_cast<std::int64_t>(i * 1'000'000 / 60) * 1000;
            max_late_us = std::max(max_late_us, (times[i] - due) / 1000.0);
        }
    }
    state.counters["mean_interval_us"] = mean_us;
    state.counters["mean_error_pct"] = (mean_us / (1e6 / 60) - 1) * 100;
    state.counters["spread_us"] = spread_us;
    state.counters["min_interval_us"] = min_us;
    state.counters["max_interval_us"] = max_us;
    state.counters["max_late_us"] = max_late_us;
}
} // namespace

int main(int argc, char** argv) {
    // Each iteration takes retraces / 60 seconds.
    quarn_bench::registerRealClockRun("BM_RetracePacing", BM_RetracePacing,
                                      {quarn_bench::isBriefRun(argc, argv) ? 6 : 600});
    return quarn_bench::runBenchmarks(argc, argv);
}
