// Benchmarks that pace the real clock: each runs once, a real-time run of one iteration, with a
// workload chosen from the command line. The test script runs every benchmark briefly (a
// --benchmark_min_time below one second) only to keep it alive; such a run gets a short workload.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace quarn_bench {

// The --benchmark_min_time the run was given, in seconds; none gives a full run.
inline double requestedMinTime(int argc, char** argv) {
    constexpr std::string_view flag = "--benchmark_min_time=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) == flag) return std::strtod(argv[i] + flag.size(), nullptr);
    }
    return 1e9;
}

inline bool isBriefRun(int argc, char** argv) { return requestedMinTime(argc, argv) < 1.0; }

// Registers one real-time run (one iteration, reported in milliseconds) of `function` with `args`.
inline void registerRealClockRun(const char* name, void (*function)(benchmark::State&),
                                 const std::vector<int64_t>& args) {
    benchmark::RegisterBenchmark(name, function)
        ->Args(args)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Runs the registered benchmarks under the command line's flags; main's exit status.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quarn_bench
