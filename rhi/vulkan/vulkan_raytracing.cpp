// Ray-tracing pipelines, acceleration structures and shader binding tables. Every step that
// only arranges data is a function of its own, so that it can be checked on devices without
// ray tracing.
#include <cstdio>
#include <cstring>

#include "vulkan_backend.h"

namespace ostrel {

namespace {

// Gives the Vulkan stage bit that planRaytracingPipeline stores with each planned stage. A type
// outside the six cases yields 0, which is not a valid stage bit.
VkShaderStageFlagBits stageOf(RenderRaytracingPipelineLibrarySymbolType type) {
    switch (type) {
    case RenderRaytracingPipelineLibrarySymbolType::RAYGEN: return VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::MISS: return VK_SHADER_STAGE_MISS_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT: return VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT: return VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION: return VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    case RenderRaytracingPipelineLibrarySymbolType::CALLABLE: return VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    default: return VkShaderStageFlagBits(0);
    }
}

// Rounds up by integer division, so the alignment need not be a power of two: roundUp(300, 256) is
// 555 / 256 * 256 = 512, while roundUp(256, 256) stays 256. An alignment of 0 or 1 returns the
// value unchanged, which also keeps the division away from zero. The sum must fit in 64 bits.
uint64_t roundUp(uint64_t value, uint64_t alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// A reference without a buffer gives address 0, and its offset is then ignored.
uint64_t bufferAddress(const RenderBufferReference& reference) {
    return reference.ref != nullptr ? reference.ref->getDeviceAddress() + reference.offset : 0;
}

VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    return flags;
}

// Build sizes for one build on the device, rounded up to 256 bytes.
void queryBuildSizes(VkDevice device, VkAccelerationStructureTypeKHR type, bool preferFastBuild, bool preferFastTrace,
                     const VkAccelerationStructureGeometryKHR* geometries, uint32_t geometryCount,
                     const uint32_t* primitiveCounts, uint64_t* scratchSize, uint64_t* structureSize) {
    // Only sizes are asked for, so no source, destination or scratch address is filled in. The
    // answer holds for a build with the same type, flags and geometries and no more primitives
    // than given here; changing any of these means asking again.
    VkAccelerationStructureBuildGeometryInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    info.type = type;
    info.flags = buildFlags(preferFastBuild, preferFastTrace);
    info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    info.geometryCount = geometryCount;
    info.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // primitiveCounts is read as an array of geometryCount entries, one for each geometry in the
    // same order.
    vkGetAccelerationStructureBuildSizesKHR(device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info,
                                            primitiveCounts, &sizes);
    *scratchSize = roundUp(sizes.buildScratchSize, 256);
    *structureSize = roundUp(sizes.accelerationStructureSize, 256);
}

// Only reports. Each caller returns right afterwards, so the handle or outputs keep whatever state
// they had before the call.
void rayTracingUnavailable(const char* operation) {
    std::fprintf(stderr, "ostrel: %s needs ray tracing, which this device does not offer.\n", operation);
}

} // namespace

// ---- pipelines ----

RaytracingPipelinePlan planRaytracingPipeline(const RenderRaytracingPipelineDesc& desc) {
    RaytracingPipelinePlan plan;
    // Maps names to stage indices for resolving hit groups, whereas plan.nameProgramMap holds
    // group indices. When two symbols share a name, the later one overwrites the earlier.
    std::unordered_map<std::string, uint32_t> stageIndices;
    // A general group uses one shader only. The other slots must be set to VK_SHADER_UNUSED_KHR,
    // because a zero there would refer to stage 0.
    auto generalGroup = [](uint32_t stage) {
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = stage;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        return group;
    };
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            // Read before the push_back, so this is the index the new stage is about to get.
            const uint32_t stageIndex = static_cast<uint32_t>(plan.stages.size());
            // The library and symbol indices lead the pipeline constructor back to the shader
            // module, entry point and specialisation constants in desc.
            plan.stages.push_back({stageOf(symbol.symbolType), l, s});
            // Lookups use the export name where there is one. At least one of the two names must
            // be non-null, since a std::string cannot be built from a null pointer.
            const std::string key = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            stageIndices[key] = stageIndex;
            // Closest-hit, any-hit and intersection symbols get no group here; the hit groups
            // below refer to them by stage index.
            if (symbol.symbolType == RenderRaytracingPipelineLibrarySymbolType::RAYGEN ||
                symbol.symbolType == RenderRaytracingPipelineLibrarySymbolType::MISS) {
                plan.nameProgramMap[key] = static_cast<uint32_t>(plan.groups.size());
                plan.groups.push_back(generalGroup(stageIndex));
            }
        }
    }
    // Resolves one slot of a hit group. A null name means the slot is meant to be empty and is not
    // reported, while a name that was not found is recorded in unknownNames for the constructor to
    // print.
    auto stageNamed = [&](const char* name) -> uint32_t {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        const auto it = stageIndices.find(name);
        if (it == stageIndices.end()) {
            // Index 0 would silently run some other shader in this slot.
            plan.unknownNames.emplace_back(name);
            return VK_SHADER_UNUSED_KHR;
        }
        return it->second;
    };
    // Runs after all libraries have been read, so a hit group can name symbols from any library,
    // in whatever order they were listed.
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageNamed(hitGroup.closestHitName);
        group.anyHitShader = stageNamed(hitGroup.anyHitName);
        group.intersectionShader = stageNamed(hitGroup.intersectionName);
        if (hitGroup.hitGroupName != nullptr) {
            // The size before the push_back below is the index this group gets. A hit group
            // without a name still takes up an index, but cannot be found by name.
            plan.nameProgramMap[hitGroup.hitGroupName] = static_cast<uint32_t>(plan.groups.size());
        }
        plan.groups.push_back(group);
    }
    return plan;
}

// Plans first and asks the device second, so the name map is filled in even when ray tracing is
// missing or creation fails. A caller can then still look up names, but has no pipeline handle to
// use them with.
VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* owner, const RenderRaytracingPipelineDesc& desc)
    : VulkanPipeline(owner, VulkanPipelineType::RAYTRACING) {
    RaytracingPipelinePlan plan = planRaytracingPipeline(desc);
    for (const std::string& name : plan.unknownNames) {
        std::fprintf(stderr, "ostrel: hit group names \"%s\", which no library exports; its slot stays unused.\n",
                     name.c_str());
    }
    // Only the map is moved out; plan.stages and plan.groups are still read below.
    nameProgramMap = std::move(plan.nameProgramMap);
    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    descriptorSetCount = layout != nullptr ? static_cast<uint32_t>(layout->descriptorSetLayouts.size()) : 0;
    if (!device->capabilities.raytracing || vkCreateRayTracingPipelinesKHR == nullptr) {
        rayTracingUnavailable("createRaytracingPipeline");
        return;
    }

    // Each symbol's specialisation lives as long as the create call.
    std::vector<std::vector<VkSpecializationMapEntry>> entries(plan.stages.size());
    std::vector<std::vector<uint32_t>> data(plan.stages.size());
    // Sized in full before the loop because each stage keeps a pointer to its element. If the
    // vector grew inside the loop, the pointers stored earlier would dangle.
    std::vector<VkSpecializationInfo> specializations(plan.stages.size());
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    for (size_t i = 0; i < plan.stages.size(); i++) {
        const RaytracingPipelinePlan::Stage& planned = plan.stages[i];
        const RenderRaytracingPipelineLibrary& library = desc.libraries[planned.library];
        const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[planned.symbol];
        specializations[i] =
            specializationInfoFor(symbol.specConstants, symbol.specConstantsCount, entries[i], data[i]);
        VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stage.stage = planned.stage;
        stage.module =
            library.shader != nullptr ? static_cast<const VulkanShader*>(library.shader)->vk : VK_NULL_HANDLE;
        // The entry point is the import name, the one inside the shader module. The export name
        // serves only for lookups in the plan.
        stage.pName = symbol.importName;
        stage.pSpecializationInfo = &specializations[i];
        stages.push_back(stage);
    }
    VkRayTracingPipelineCreateInfoKHR info{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.groupCount = static_cast<uint32_t>(plan.groups.size());
    info.pGroups = plan.groups.data();
    info.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    info.layout = layout != nullptr ? layout->vk : VK_NULL_HANDLE;
    const VkResult res =
        vkCreateRayTracingPipelinesKHR(device->vk, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateRayTracingPipelinesKHR", res);
        // Leaves a null handle after a failure, which setShaderBindingTableInfo tests for before
        // it asks for group handles.
        vk = VK_NULL_HANDLE;
        return;
    }
    // Set only on success. setShaderBindingTableInfo uses it both to size the handle buffer and as
    // the number of handles to fetch.
    groupCount = info.groupCount;
}

// The result is a group index, the same numbering layoutShaderBindingTable uses to find a
// program's handle.
uint32_t VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    return findRaytracingProgram(nameProgramMap, name, unknownNameReported);
}

// ---- acceleration structures ----

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* owner,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(owner), type(desc.type) {
    // The entry point is a loaded function pointer and may be null, so it is tested along with the
    // capability before the call.
    if (!device->capabilities.raytracing || vkCreateAccelerationStructureKHR == nullptr) {
        rayTracingUnavailable("createAccelerationStructure");
        return;
    }
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    // The structure lives inside the caller's buffer, which must outlast it. Vulkan wants the
    // offset to be a multiple of 256; the sizes reported by the build info functions are rounded
    // to 256, so structures packed one after another from an aligned start meet that.
    info.buffer = desc.buffer.ref != nullptr ? static_cast<const VulkanBuffer*>(desc.buffer.ref)->vk : VK_NULL_HANDLE;
    info.offset = desc.buffer.offset;
    info.size = desc.size;
    info.type = desc.type == RenderAccelerationStructureType::TOP_LEVEL
                    ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR
                    : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    const VkResult res = vkCreateAccelerationStructureKHR(device->vk, &info, nullptr, &vk);
    if (res != VK_SUCCESS) {
        printVulkanError("vkCreateAccelerationStructureKHR", res);
        vk = VK_NULL_HANDLE;
    }
}

// Releases the handle but not the buffer behind it. The handle is null when creation was refused
// or failed.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->vk, vk, nullptr);
    }
}

// Writes one triangle geometry and one primitive count per mesh, at the same position in both
// vectors. Both are reassigned in full, so vectors left over from an earlier call can be passed
// in.
void planBottomLevelGeometries(const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                               std::vector<VkAccelerationStructureGeometryKHR>& geometries,
                               std::vector<uint32_t>& primitiveCounts) {
    geometries.assign(meshCount,
                      VkAccelerationStructureGeometryKHR{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR});
    primitiveCounts.assign(meshCount, 0);
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR& geometry = geometries[i];
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        // Asks that an any-hit shader run at most once per primitive for a ray. The opaque flag
        // below goes further and lets traversal skip any-hit shaders for this geometry.
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) {
            geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        }
        VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
        triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = bufferAddress(mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // Vulkan wants the highest vertex index, not the count: 24 vertices give 23. An empty mesh
        // gives 0, where a plain subtraction would wrap round to 4294967295.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        if (mesh.indexBuffer.ref != nullptr) {
            switch (mesh.indexFormat) {
            case RenderFormat::R32_UINT: triangles.indexType = VK_INDEX_TYPE_UINT32; break;
            case RenderFormat::R16_UINT: triangles.indexType = VK_INDEX_TYPE_UINT16; break;
            case RenderFormat::R8_UINT: triangles.indexType = VK_INDEX_TYPE_UINT8_EXT; break;
            default: triangles.indexType = VK_INDEX_TYPE_MAX_ENUM; break;
            }
            triangles.indexData.deviceAddress = bufferAddress(mesh.indexBuffer);
            // Three indices make a triangle and a remainder is dropped, so 36 and 38 indices both
            // give 12.
            primitiveCounts[i] = mesh.indexCount / 3;
        } else {
            // Without an index buffer, each run of three consecutive vertices is a triangle, so
            // the count comes from the vertices instead.
            triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
            primitiveCounts[i] = mesh.vertexCount / 3;
        }
    }
}

void writeTopLevelInstances(const RenderTopLevelASInstance* instances, uint32_t count, std::vector<uint8_t>& out) {
    // The device reads the instances as an array with a 64-byte stride, so the compiled struct
    // must have exactly that size. Three instances fill 192 bytes.
    static_assert(sizeof(VkAccelerationStructureInstanceKHR) == 64);
    out.assign(size_t(count) * sizeof(VkAccelerationStructureInstanceKHR), 0);
    for (uint32_t i = 0; i < count; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR record{};
        // Copies the matrix byte for byte, so instance.transform must already be three rows of
        // four floats, as Vulkan lays them out.
        std::memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The custom index and the table offset are 24-bit fields, each sharing a 32-bit word with
        // an 8-bit one. Higher bits are cut off: an ID of 0x1000005 is stored as 5.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask & 0xFF;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        record.flags = instance.flags & 0xFF;
        record.accelerationStructureReference = bufferAddress(instance.bottomLevelAS);
        // Copied with memcpy because the output is a plain byte vector. Record 2 starts at byte
        // 128.
        std::memcpy(out.data() + size_t(i) * sizeof(record), &record, sizeof(record));
    }
}

// Fills in the geometry data and primitive counts even without ray tracing; only the two sizes
// need the device.
void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // Keeps its capacity between calls without being shared between threads. The next call on this
    // thread overwrites it, so the contents are copied into buildData.
    thread_local std::vector<VkAccelerationStructureGeometryKHR> geometries;
    planBottomLevelGeometries(meshes, meshCount, geometries, buildInfo.primitiveCounts);
    // Stores the geometry structs as raw bytes, to be read back as meshCount elements of the same
    // type. They hold device addresses of the vertex and index buffers, so those buffers must
    // still exist when a build uses the data.
    buildInfo.buildData.assign(reinterpret_cast<const uint8_t*>(geometries.data()),
                               reinterpret_cast<const uint8_t*>(geometries.data() + geometries.size()));
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = 0;
    // Adds up the meshes: counts of 12 and 20 give 32.
    for (uint32_t count : buildInfo.primitiveCounts) {
        buildInfo.primitiveCount += count;
    }
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Cleared before the check below, so that a reused buildInfo does not keep sizes from an
    // earlier call when the query is skipped.
    buildInfo.scratchSize = 0;
    buildInfo.accelerationStructureSize = 0;
    if (!capabilities.raytracing || vkGetAccelerationStructureBuildSizesKHR == nullptr) {
        rayTracingUnavailable("setBottomLevelASBuildInfo");
        return;
    }
    queryBuildSizes(vk, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, preferFastBuild, preferFastTrace,
                    geometries.data(), meshCount, buildInfo.primitiveCounts.data(), &buildInfo.scratchSize,
                    &buildInfo.accelerationStructureSize);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    // The instance records need no device, so they are written before the ray-tracing check.
    writeTopLevelInstances(instances, instanceCount, buildInfo.instancesBufferData);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    buildInfo.scratchSize = 0;
    buildInfo.accelerationStructureSize = 0;
    if (!capabilities.raytracing || vkGetAccelerationStructureBuildSizesKHR == nullptr) {
        rayTracingUnavailable("setTopLevelASBuildInfo");
        return;
    }
    // A top-level structure has a single geometry that holds all instances, and its primitive
    // count is the number of instances. That is why &instanceCount can stand in for a one-element
    // array below. The instance data address stays unset, since only sizes are queried.
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
    queryBuildSizes(vk, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, preferFastBuild, preferFastTrace, &geometry, 1,
                    &instanceCount, &buildInfo.scratchSize, &buildInfo.accelerationStructureSize);
}

// ---- shader binding tables ----

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet* const*, uint32_t) {
    // The cast is unchecked, so the pipeline must be a ray-tracing one. A null pointer stays null
    // and is caught by the next test.
    const auto* raytracing = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    if (raytracing == nullptr || raytracing->vk == VK_NULL_HANDLE || vkGetRayTracingShaderGroupHandlesKHR == nullptr) {
        rayTracingUnavailable("setShaderBindingTableInfo");
        return;
    }
    const uint32_t handleSize = rtPipelineProperties.shaderGroupHandleSize;
    thread_local std::vector<uint8_t> handles;
    // Receives the handles packed without gaps in group order, so the handle of group n starts at
    // n * handleSize. Any alignment is added only when they are copied into the table.
    handles.resize(size_t(handleSize) * raytracing->groupCount);
    const VkResult res = vkGetRayTracingShaderGroupHandlesKHR(vk, raytracing->vk, 0, raytracing->groupCount,
                                                              handles.size(), handles.data());
    if (res != VK_SUCCESS) {
        printVulkanError("vkGetRayTracingShaderGroupHandlesKHR", res);
        return;
    }
    layoutShaderBindingTable(tableInfo, groups, handles.data(), raytracing->groupCount, handleSize,
                             rtPipelineProperties.shaderGroupHandleAlignment,
                             rtPipelineProperties.shaderGroupBaseAlignment);
}

// Builds the table from plain handle bytes, with no device involved. If the program check fails it
// returns false before writing to tableInfo, which then keeps its old contents.
bool layoutShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                              const uint8_t* groupHandles, uint32_t groupCount, uint32_t handleSize,
                              uint32_t handleAlignment, uint32_t baseAlignment) {
    if (!checkShaderBindingPrograms(groups, groupCount)) {
        return false;
    }
    // This array and infos below must list the four groups in the same order, because the copy
    // loop pairs them by position.
    const RenderShaderBindingGroup* ordered[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    // One stride serves every record, aligned for both handles and group starts. With a handle
    // size of 32, a handle alignment of 32 and a base alignment of 64 it is 64, so half of each
    // record is padding.
    const uint32_t stride = static_cast<uint32_t>(roundUp(roundUp(handleSize, handleAlignment), baseAlignment));
    RenderShaderBindingGroupsInfo info;
    const RenderShaderBindingGroupInfo* infos[4] = {&info.rayGen, &info.miss, &info.hitGroup, &info.callable};
    // Must run before the copy loop, which reads the offsets through infos, whose pointers refer
    // to the local info.
    const uint64_t total = layoutShaderBindingGroups(groups, stride, info);
    tableInfo.groups = info;
    // Zero-filled, so the padding after each handle holds zeros. A total of 320 bytes becomes 512.
    tableInfo.tableBufferData.assign(roundUp(total, 256), 0);
    for (int g = 0; g < 4; g++) {
        for (uint32_t i = 0; i < ordered[g]->pipelineProgramsCount; i++) {
            // With a stride of 64 and a handle size of 32, record 2 using program 3 copies from
            // byte 96 of the handles to byte 128 of its group. A program listed twice simply gets
            // two copies of its handle.
            const uint32_t program = ordered[g]->pipelineProgramIndices[i];
            std::memcpy(tableInfo.tableBufferData.data() + infos[g]->offset + uint64_t(i) * stride,
                        groupHandles + uint64_t(program) * handleSize, handleSize);
        }
    }
    return true;
}

} // namespace ostrel
