// Specialising a module per draw description: the project's specialiser against SPIRV-Tools'
// optimiser doing the same job (spec-constant defaults, freeze, constant propagation, dead-branch
// and dead-code removal), over a table of constant pairs. Both report the output size.
#include <benchmark/benchmark.h>

#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

#include <unordered_map>
#include <vector>

#include "lumo/spirv_specializer.h"
#include "spirv_fixtures.h"

namespace {

const uint32_t constantPairs[][2] = {{0, 0}, {1, 2}, {7, 0}, {0xFFFFFFFF, 31}, {12345, 3}, {2, 1}, {0x80000000, 1}};

const std::vector<uint32_t>& moduleWords() {
    static const std::vector<uint32_t> words = [] {
        spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
        std::vector<uint32_t> binary;
        tools.Assemble(Lumo::fixtures::mixedModule(), &binary);
        return binary;
    }();
    return words;
}

void BM_SpecializeOwn(benchmark::State& state) {
    const std::vector<uint32_t>& words = moduleWords();
    Lumo::SpirvModule module;
    if (!module.parse(words.data(), words.size() * 4)) {
        state.SkipWithError("parse failed");
        return;
    }
    Lumo::SpirvSpecializer specializer;
    std::vector<uint8_t> out;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const auto& pair = constantPairs[i++ % std::size(constantPairs)];
        const Lumo::SpirvSpecializer::SpecConstant constants[] = {{0, {pair[0]}}, {1, {pair[1]}}};
        specializer.specialize(module, constants, 2, out, true);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["input_bytes"] = static_cast<double>(words.size() * 4);
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpecializeOwn);

void BM_SpecializeSpirvToolsOptimizer(benchmark::State& state) {
    const std::vector<uint32_t>& words = moduleWords();
    std::vector<uint32_t> out;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const auto& pair = constantPairs[i++ % std::size(constantPairs)];
        spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
        const std::unordered_map<uint32_t, std::vector<uint32_t>> values = {{0, {pair[0]}}, {1, {pair[1]}}};
        optimizer.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(values))
            .RegisterPass(spvtools::CreateFreezeSpecConstantValuePass())
            .RegisterPass(spvtools::CreateFoldSpecConstantOpAndCompositePass())
            .RegisterPass(spvtools::CreateCCPPass())
            .RegisterPass(spvtools::CreateDeadBranchElimPass())
            .RegisterPass(spvtools::CreateAggressiveDCEPass())
            .RegisterPass(spvtools::CreateEliminateDeadConstantPass())
            .RegisterPass(spvtools::CreateStripDebugInfoPass());
        out.clear();
        optimizer.Run(words.data(), words.size(), &out);
        bytes = out.size() * 4;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["input_bytes"] = static_cast<double>(words.size() * 4);
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpecializeSpirvToolsOptimizer);

} // namespace
