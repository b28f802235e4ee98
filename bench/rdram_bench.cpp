// A 1 MiB byte-stream copy into RDRAM with the byte-order rule, against a plain memcpy.

#include "quarn/rdram.h"
#include "quarn/rdram_block.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::size_t size = 1 << 20;

void BM_CopyToRdram(benchmark::State& state) {
    platform::Reservation block = quarn::reserve_rdram();
    std::vector<std::uint8_t> source(size, 0x5A);
    for (auto _ : state) {
        quarn::copy_to_rdram(block.data(), 0x80000400u, source.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CopyToRdram);

void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> source(size, 0x5A), dest(size);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy);

} // namespace
