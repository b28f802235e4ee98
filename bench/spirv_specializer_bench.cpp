// Specialising a module per draw description: the project's specialiser against SPIRV-Tools'
// optimiser doing the same job (spec-constant defaults, freeze, constant propagation, dead-branch
// and dead-code removal), over a table of constant pairs, and over the ubershader's pixel module
// with a table of draw descriptions. Both report the output size.
#include <benchmark/benchmark.h>

#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

#include <unordered_map>
#include <vector>

#include "lumo/render_params.h"
#include "lumo/spirv_specializer.h"
#include "raster_frag_flat.h"
#include "spirv_fixtures.h"

namespace {

// Values for constants 0 and 1, in that order. Both small-module benchmarks start at the first
// pair and wrap round after the seventh, so successive iterations specialise to different values
// and both sides meet the pairs in the same order.
const uint32_t constantPairs[][2] = {{0, 0}, {1, 2}, {7, 0}, {0xFFFFFFFF, 31}, {12345, 3}, {2, 1}, {0x80000000, 1}};

// The lambda runs once, on the first call, and later calls return the same vector. Both callers
// ask for it before their loops, so assembling the text is not part of any timing.
const std::vector<uint32_t>& moduleWords() {
    static const std::vector<uint32_t> words = [] {
        spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
        std::vector<uint32_t> binary;
        tools.Assemble(Lumo::fixtures::mixedModule(), &binary);
        return binary;
    }();
    return words;
}

// SPIRV-Tools' optimiser doing the specialiser's job: defaults, freeze, constant propagation,
// dead branches and dead code.
void optimizeWithSpirvTools(const std::vector<uint32_t>& words,
                            const std::unordered_map<uint32_t, std::vector<uint32_t>>& values,
                            std::vector<uint32_t>& out) {
    // The new values belong to the first pass, so an optimizer is built for each call; as the
    // callers do this inside their loops, registering the passes is timed too.
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
    // The order matters. Defaults have to be replaced while the constants are still specialisable;
    // freezing then makes them ordinary constants, which lets the folding pass evaluate operations
    // on them. Propagation carries the results into branch conditions, and only then can dead
    // branches, the code they kept alive and the unused constants go.
    optimizer.RegisterPass(spvtools::CreateSetSpecConstantDefaultValuePass(values))
        .RegisterPass(spvtools::CreateFreezeSpecConstantValuePass())
        .RegisterPass(spvtools::CreateFoldSpecConstantOpAndCompositePass())
        .RegisterPass(spvtools::CreateCCPPass())
        .RegisterPass(spvtools::CreateDeadBranchElimPass())
        .RegisterPass(spvtools::CreateAggressiveDCEPass())
        .RegisterPass(spvtools::CreateEliminateDeadConstantPass())
        .RegisterPass(spvtools::CreateStripDebugInfoPass());
    // Callers pass the same vector on every iteration, so the previous module is dropped before
    // the run.
    out.clear();
    optimizer.Run(words.data(), words.size(), &out);
}

// Parsing happens once, ahead of the loop, and one specialiser and one output vector serve all
// iterations. The timing therefore covers specialisation alone, whereas the SPIRV-Tools
// counterpart takes the raw words again on every run.
void BM_SpecializeOwn(benchmark::State& state) {
    const std::vector<uint32_t>& words = moduleWords();
    Lumo::SpirvModule module;
    // The size is given in bytes, hence four per word.
    if (!module.parse(words.data(), words.size() * 4)) {
        state.SkipWithError("parse failed");
        return;
    }
    Lumo::SpirvSpecializer specializer;
    std::vector<uint8_t> out;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const auto& pair = constantPairs[i++ % std::size(constantPairs)];
        // Each element joins a constant's id to its value. The ids must agree with the map keys in
        // the SPIRV-Tools benchmark, and the count passed below with the length of this array.
        const Lumo::SpirvSpecializer::SpecConstant constants[] = {{0, {pair[0]}}, {1, {pair[1]}}};
        specializer.specialize(module, constants, 2, out, true);
        // Overwritten each time, so the counter shows the size for the last pair used: after 10
        // iterations that is index 9 % 7 = 2, the pair {7, 0}.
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
        optimizeWithSpirvTools(words, {{0, {pair[0]}}, {1, {pair[1]}}}, out);
        // This output is counted in words, the specialiser's in bytes; the factor of four puts
        // both counters in the same unit.
        bytes = out.size() * 4;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["input_bytes"] = static_cast<double>(words.size() * 4);
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpecializeSpirvToolsOptimizer);

// Combiner and mode cases: copy, fill, one cycle shade only, one cycle texture times shade with
// blending, two cycles with fog, and arbitrary words.
const Lumo::RenderParams descriptions[] = {
    {0, 0, 0, 2u << 20, 0},
    {0, 0, 0x30, 3u << 20, 0},
    {0xFFFFFE04u, 0x00FFFFFFu, 0x00504240u, 0, 0},
    {0xFFFCF279u, 0xFFFCFE7Fu, 0x00504340u | (1u << 14), 0, Lumo::RenderFlag::NoFlatColor},
    {0xFF2FFFFFu, 0x00127E24u, 0xC8104A50u, 1u << 20, Lumo::RenderFlag::CullFront},
    {0x9ABCDEF0u, 0x12345678u, 0xDEADBEEFu, 0x0BADF00Du, 0x2000000Au},
};

void BM_SpecializeUberPixelOwn(benchmark::State& state) {
    Lumo::SpirvModule module;
    // The module is an array here, so sizeof already gives its length in bytes.
    if (!module.parse(raster_frag_flat, sizeof(raster_frag_flat))) {
        state.SkipWithError("parse failed");
        return;
    }
    Lumo::SpirvSpecializer specializer;
    std::vector<uint8_t> out;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const Lumo::RenderParams& d = descriptions[i++ % std::size(descriptions)];
        // Ids 0 to 4 take the two om words, the two cc words and the flags. The SPIRV-Tools
        // benchmark below must keep the same assignment, or the two would specialise different
        // shaders.
        const Lumo::SpirvSpecializer::SpecConstant constants[] = {
            {0, {d.omL}}, {1, {d.omH}}, {2, {d.ccL}}, {3, {d.ccH}}, {4, {d.flags}}};
        specializer.specialize(module, constants, 5, out, true);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["input_bytes"] = static_cast<double>(sizeof(raster_frag_flat));
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpecializeUberPixelOwn);

void BM_SpecializeUberPixelSpirvToolsOptimizer(benchmark::State& state) {
    // The helper takes a vector, so the array is copied once, outside the timed loop.
    const std::vector<uint32_t> words(std::begin(raster_frag_flat), std::end(raster_frag_flat));
    std::vector<uint32_t> out;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const Lumo::RenderParams& d = descriptions[i++ % std::size(descriptions)];
        optimizeWithSpirvTools(words, {{0, {d.omL}}, {1, {d.omH}}, {2, {d.ccL}}, {3, {d.ccH}}, {4, {d.flags}}}, out);
        bytes = out.size() * 4;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["input_bytes"] = static_cast<double>(sizeof(raster_frag_flat));
    state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SpecializeUberPixelSpirvToolsOptimizer);

} // namespace
