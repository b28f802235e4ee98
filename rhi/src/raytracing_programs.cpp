/*
 * Helps set up ray-tracing shader tables in three independent steps: finding a program's index by
 * name, checking that the indices in the binding groups are in range, and placing the groups one
 * after another in a buffer. Nothing is kept between calls except the caller's flag for unknown
 * names.
 */
#include "ostrel/raytracing_programs.h"

#include <cstdio>

namespace ostrel {

uint32_t findRaytracingProgram(const std::unordered_map<std::string, uint32_t>& programs, const std::string& name,
                               std::atomic<bool>& unknownReported) {
    const auto it = programs.find(name);
    if (it != programs.end()) {
        return it->second;
    }
    // The flag is shared by whatever names the caller looks up with it, so after one unknown name
    // later ones return unknownProgram silently.
    if (!unknownReported.exchange(true)) {
        std::fprintf(stderr, "ostrel: the ray-tracing pipeline has no program named \"%s\".\n", name.c_str());
    }
    return unknownProgram;
}

bool checkShaderBindingPrograms(const RenderShaderBindingGroups& groups, uint32_t programCount) {
    // A program index past the pipeline's programs would read past its identifiers.
    for (const RenderShaderBindingGroup* group : {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable}) {
        for (uint32_t i = 0; i < group->pipelineProgramsCount; i++) {
            if (group->pipelineProgramIndices[i] >= programCount) {
                std::fprintf(stderr,
                             "setShaderBindingTableInfo: program index %u is not below the pipeline's %u groups.\n",
                             group->pipelineProgramIndices[i], programCount);
                return false;
            }
        }
    }
    return true;
}

// Groups are packed with no padding between them. With a stride of 64 and counts 1, 2, 0 and 3,
// the used groups start at 0, 64 and 192 and the total is 384. The stride is widened before the
// multiplication so that a large table does not wrap at 32 bits.
uint64_t layoutShaderBindingGroups(const RenderShaderBindingGroups& groups, uint32_t stride,
                                   RenderShaderBindingGroupsInfo& info) {
    const RenderShaderBindingGroup* ordered[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo* infos[4] = {&info.rayGen, &info.miss, &info.hitGroup, &info.callable};
    uint64_t total = 0;
    for (int g = 0; g < 4; g++) {
        const uint32_t n = ordered[g]->pipelineProgramsCount;
        if (n == 0) {
            *infos[g] = {};
            continue;
        }
        *infos[g] = {total, uint64_t(stride) * n, stride, 0};
        total += infos[g]->size;
    }
    return total;
}

} // namespace ostrel
