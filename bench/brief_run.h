// The test script runs every benchmark briefly (a --benchmark_min_time below one second) only to
// keep it alive; benchmarks that pace the real clock choose a short workload for such a run.
#pragma once

#include <cstdlib>
#include <string_view>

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

} // namespace quarn_bench
