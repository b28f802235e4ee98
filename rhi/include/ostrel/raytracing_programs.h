// What the back ends share of ray-tracing programs and shader binding tables: the lookup of a
// program by name and the arrangement of a table's four regions. The records themselves (group
// handles, shader identifiers, root arguments) are each back end's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ostrel/render_records.h"

namespace ostrel {

// Returned for a program name a pipeline does not hold.
constexpr uint32_t unknownProgram = 0xFFFFFFFF;

// The program of that name, or unknownProgram (printed once per `unknownReported` flag).
uint32_t findRaytracingProgram(const std::unordered_map<std::string, uint32_t>& programs, const std::string& name,
                               std::atomic<bool>& unknownReported);

// False (printed) when any program index of the groups is at or past programCount.
bool checkShaderBindingPrograms(const RenderShaderBindingGroups& groups, uint32_t programCount);

// Regions in the order ray generation, miss, hit group, callable, each `stride` bytes per entry
// and starting where the previous ends; a kind without entries gets an empty region. Returns the
// total size.
uint64_t layoutShaderBindingGroups(const RenderShaderBindingGroups& groups, uint32_t stride,
                                   RenderShaderBindingGroupsInfo& info);

} // namespace ostrel
