// Ray tracing: the DXR state object of a ray-tracing pipeline, and the device operations that
// prepare acceleration-structure builds and shader binding tables on the CPU. The programs are
// numbered as on the Vulkan back end, so that getProgram answers alike on both.
#include <cstdio>
#include <cstring>
#include <list>

#include "d3d12_backend.h"
#include "win32_seam.h"

namespace ostrel {

namespace {

// Integer division drops the remainder after the value has been pushed past the next multiple: 300
// with alignment 256 gives 555 / 256 = 2, hence 512. Exact multiples and 0 stay as they are. The
// alignment must not be 0.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Yields the GPU address including the reference's byte offset, or 0 when there is no buffer or
// its creation failed. The offset is dropped in that case, so the result is a true null address.
uint64_t addressOf(const RenderBufferReference& reference) {
    const auto* buffer = static_cast<const D3D12Buffer*>(reference.ref);
    return buffer != nullptr && buffer->d3d != nullptr ? buffer->d3d->GetGPUVirtualAddress() + reference.offset : 0;
}

// Scratch and structure sizes of a build, each rounded up to 256 bytes.
void prebuildSizes(ID3D12Device8* device, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs,
                   uint64_t* scratchSize, uint64_t* structureSize) {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    device->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
    *scratchSize = roundUp(info.ScratchDataSizeInBytes, 256);
    *structureSize = roundUp(info.ResultDataMaxSizeInBytes, 256);
}

// The name after renaming wins, since hit groups and program lookups refer to a symbol by it. The
// result is null when neither name is set.
const char* keyName(const RenderRaytracingPipelineLibrarySymbol& symbol) {
    return symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
}

} // namespace

// ---- programs ----

RaytracingProgramPlan planRaytracingPrograms(const RenderRaytracingPipelineDesc& desc) {
    // Numbers the programs in two passes: first the library symbols that no hit group uses, in
    // library order, then the hit groups. Symbols RayGen, Miss and Hit with a group HG that uses
    // Hit give RayGen 0, Miss 1 and HG 2; Hit gets no number of its own.
    RaytracingProgramPlan plan;
    std::vector<std::string> symbols;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        for (uint32_t s = 0; s < desc.libraries[l].symbolsCount; s++) {
            const char* key = keyName(desc.libraries[l].symbols[s]);
            if (key != nullptr) symbols.emplace_back(key);
        }
    }
    std::vector<bool> used(symbols.size(), false);
    auto use = [&](const char* name) {
        if (name == nullptr) return;
        bool found = false;
        // The search goes on after a match, so when two libraries export the same name, both
        // entries are marked and neither is numbered as a separate program.
        for (size_t i = 0; i < symbols.size(); i++) {
            if (symbols[i] == name) {
                used[i] = true;
                found = true;
            }
        }
        // A missing name is recorded, not treated as an error. The pipeline constructor reports it
        // and leaves that shader slot empty.
        if (!found) plan.unknownNames.emplace_back(name);
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        use(desc.hitGroups[h].closestHitName);
        use(desc.hitGroups[h].anyHitName);
        use(desc.hitGroups[h].intersectionName);
    }
    auto add = [&](const std::string& name) {
        // The size is read before the push, so the number equals the name's position in
        // programNames. A duplicate fails to insert and adds nothing, which keeps the first number
        // and leaves no gaps.
        if (plan.nameProgramMap.emplace(name, static_cast<uint32_t>(plan.programNames.size())).second) {
            plan.programNames.push_back(name);
        }
    };
    for (size_t i = 0; i < symbols.size(); i++) {
        if (!used[i]) add(symbols[i]);
    }
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        // A hit group without a name takes no number, so the groups after it move up by one.
        if (desc.hitGroups[h].hitGroupName != nullptr) add(desc.hitGroups[h].hitGroupName);
    }
    return plan;
}

// Plans the program numbers, describes the whole pipeline as a list of sub-objects, creates the
// state object and then reads one shader identifier per program. The name map and the identifiers
// are filled only at the end, so a pipeline that failed on the way offers no programs.
D3D12RaytracingPipeline::D3D12RaytracingPipeline(D3D12Device* owner, const RenderRaytracingPipelineDesc& desc,
                                                 const RenderPipeline* previousPipeline)
    : D3D12Pipeline(owner, D3D12PipelineType::RAYTRACING) {
    pipelineLayout = static_cast<const D3D12PipelineLayout*>(desc.pipelineLayout);
    // Planning comes before the capability test, so unknown hit-group names are reported even on a
    // device without ray tracing.
    RaytracingProgramPlan plan = planRaytracingPrograms(desc);
    for (const std::string& name : plan.unknownNames) {
        std::fprintf(stderr, "ostrel: hit group names \"%s\", which no library exports; its slot stays unused.\n",
                     name.c_str());
    }
    if (!device->capabilities.raytracing) {
        std::fprintf(stderr, "ostrel: createRaytracingPipeline needs ray tracing, which this device does not offer.\n");
        return;
    }
    // Wide names live until the state object exists; a list keeps their addresses.
    std::list<std::wstring> names;
    // Null stays null, because D3D12 reads a null name as an absent one, which an empty string
    // would not express.
    auto wide = [&](const char* text) -> LPCWSTR {
        if (text == nullptr) return nullptr;
        names.push_back(win32::utf8ToWide(text));
        return names.back().c_str();
    };
    // Names that no library exports turn into null imports. Passing them on would make D3D12
    // reject the entire state object for one unresolved shader.
    auto wideKnown = [&](const char* text) -> LPCWSTR {
        if (text == nullptr) return nullptr;
        for (const std::string& unknown : plan.unknownNames) {
            if (unknown == text) return nullptr;
        }
        return wide(text);
    };
    std::vector<D3D12_STATE_SUBOBJECT> subobjects;
    // The reserve is needed for correctness, not just speed: the associations below store the
    // address of an element of this vector, and a reallocation would leave it dangling. The 8
    // covers the sub-objects pushed after the hit groups: two configs, three root signatures, two
    // associations and the state object config. Raise it when adding another.
    subobjects.reserve(desc.librariesCount + desc.hitGroupsCount + 8);
    // Sized in full before the loop, because sub-objects and library descriptions keep pointers to
    // the elements; growing these vectors later would invalidate them.
    std::vector<std::vector<D3D12_EXPORT_DESC>> exports(desc.librariesCount);
    std::vector<D3D12_DXIL_LIBRARY_DESC> libraries(desc.librariesCount);
    std::vector<LPCWSTR> symbolNames;
    for (uint32_t l = 0; l < desc.librariesCount; l++) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        for (uint32_t s = 0; s < library.symbolsCount; s++) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            D3D12_EXPORT_DESC exportDesc{};
            // Name is what the pipeline sees and ExportToRename is what the library calls it. An
            // import "main" with export name "Shadow" becomes visible as "Shadow"; without an
            // export name both fields hold the import name.
            exportDesc.Name = wide(keyName(symbol));
            exportDesc.ExportToRename = wide(symbol.importName);
            exportDesc.Flags = D3D12_EXPORT_FLAG_NONE;
            exports[l].push_back(exportDesc);
            // Collected for the local root signature, which is associated with every library
            // symbol, including those used only inside hit groups.
            symbolNames.push_back(exportDesc.Name);
        }
        libraries[l].DXILLibrary = library.shader != nullptr
                                       ? static_cast<const D3D12Shader*>(library.shader)->bytecode()
                                       : D3D12_SHADER_BYTECODE{};
        libraries[l].NumExports = static_cast<UINT>(exports[l].size());
        // The pointer is taken after the inner loop, since each push_back may move the array.
        libraries[l].pExports = exports[l].data();
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY, &libraries[l]});
    }
    std::vector<D3D12_HIT_GROUP_DESC> hitGroups(desc.hitGroupsCount);
    for (uint32_t h = 0; h < desc.hitGroupsCount; h++) {
        const RenderRaytracingPipelineHitGroup& group = desc.hitGroups[h];
        hitGroups[h].HitGroupExport = wide(group.hitGroupName);
        hitGroups[h].Type = D3D12_HIT_GROUP_TYPE_TRIANGLES;
        hitGroups[h].AnyHitShaderImport = wideKnown(group.anyHitName);
        hitGroups[h].ClosestHitShaderImport = wideKnown(group.closestHitName);
        hitGroups[h].IntersectionShaderImport = wideKnown(group.intersectionName);
        subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, &hitGroups[h]});
    }
    std::vector<LPCWSTR> programNames;
    // Keeps the plan's order, so that position i here is the number that nameProgramMap gives out.
    // The identifier loop at the end depends on this.
    for (const std::string& name : plan.programNames) programNames.push_back(wide(name.c_str()));

    D3D12_RAYTRACING_SHADER_CONFIG shaderConfig{desc.maxPayloadSize, desc.maxAttributeSize};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG, &shaderConfig});
    // Payload and attribute limits are associated with the numbered programs. Shaders inside a hit
    // group are covered through the name of their group. The back() pointer must be taken before
    // the next push, while the config is still the last element.
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION shaderConfigAssociation{
        &subobjects.back(), static_cast<UINT>(programNames.size()), programNames.data()};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &shaderConfigAssociation});
    // The pipeline layout is bound as a local root signature, so its arguments are read from the
    // shader records and not from the command list. layoutShaderBindingTable writes them behind
    // each identifier to match.
    D3D12_LOCAL_ROOT_SIGNATURE localRoot{pipelineLayout != nullptr ? pipelineLayout->rootSignature : nullptr};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &localRoot});
    D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION localRootAssociation{
        &subobjects.back(), static_cast<UINT>(symbolNames.size()), symbolNames.data()};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION, &localRootAssociation});
    // The global signature comes from the device and is the same for its pipelines, as the
    // layout's own parameters already travel in the records.
    D3D12_GLOBAL_ROOT_SIGNATURE globalRoot{
        device->nullGlobalRootSignature != nullptr ? device->nullGlobalRootSignature->rootSignature : nullptr};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE, &globalRoot});
    D3D12_LOCAL_ROOT_SIGNATURE nullLocalRoot{
        device->nullLocalRootSignature != nullptr ? device->nullLocalRootSignature->rootSignature : nullptr};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE, &nullLocalRoot});
    // D3D12 extends a state object only if it was created with this flag, so a pipeline meant to
    // serve as previousPipeline must itself be built with stateUpdateEnabled.
    D3D12_STATE_OBJECT_CONFIG stateConfig{desc.stateUpdateEnabled ? D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS
                                                                  : D3D12_STATE_OBJECT_FLAG_NONE};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG, &stateConfig});
    D3D12_RAYTRACING_PIPELINE_CONFIG pipelineConfig{desc.maxRecursionDepth};
    subobjects.push_back({D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG, &pipelineConfig});

    // The description holds only pointers into the local vectors, structs and names above, so all
    // of them must stay in place until the creation call returns.
    D3D12_STATE_OBJECT_DESC stateDesc{D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE, static_cast<UINT>(subobjects.size()),
                                      subobjects.data()};
    const auto* previous = static_cast<const D3D12RaytracingPipeline*>(previousPipeline);
    HRESULT res = S_OK;
    // Extends the earlier pipeline only if it has a state object and updates are enabled;
    // otherwise it is ignored and a full state object is created. Both paths use the same complete
    // description.
    if (previous != nullptr && previous->stateObject != nullptr && desc.stateUpdateEnabled) {
        res = device->d3d->AddToStateObject(&stateDesc, previous->stateObject, IID_PPV_ARGS(&stateObject));
        if (FAILED(res)) printD3D12Error("AddToStateObject", res);
    } else {
        res = device->d3d->CreateStateObject(&stateDesc, IID_PPV_ARGS(&stateObject));
        if (FAILED(res)) printD3D12Error("CreateStateObject", res);
    }
    if (FAILED(res)) {
        // Null marks the failure for setName and the destructor, which then skip the object.
        stateObject = nullptr;
        return;
    }
    // A successful query adds a reference of its own, which is why the destructor releases both
    // pointers.
    res = stateObject->QueryInterface(IID_PPV_ARGS(&stateObjectProperties));
    if (FAILED(res)) {
        printD3D12Error("QueryInterface", res);
        stateObjectProperties = nullptr;
        return;
    }
    for (size_t i = 0; i < programNames.size(); i++) {
        // The identifiers are not copied: the pointers refer to memory of the state object and are
        // valid only while it lives. A name that D3D12 does not know yields null, which the table
        // writer handles.
        programShaderIdentifiers.push_back(stateObjectProperties->GetShaderIdentifier(programNames[i]));
    }
    // Moved last, since the hit-group code above still needs the rest of the plan and an early
    // return should leave the map empty.
    nameProgramMap = std::move(plan.nameProgramMap);
}

D3D12RaytracingPipeline::~D3D12RaytracingPipeline() {
    if (stateObjectProperties != nullptr) stateObjectProperties->Release();
    if (stateObject != nullptr) stateObject->Release();
}

void D3D12RaytracingPipeline::setName(const std::string& name) const {
    if (stateObject != nullptr) stateObject->SetName(win32::utf8ToWide(name).c_str());
}

uint32_t D3D12RaytracingPipeline::getProgram(const std::string& name) const {
    return findRaytracingProgram(nameProgramMap, name, unknownNameReported);
}

// ---- acceleration-structure builds ----

D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS
accelerationStructureInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type, uint32_t count, bool preferFastBuild,
                            bool preferFastTrace) {
    // The descriptor address stays zero here. The bottom-level caller adds its geometry pointer
    // afterwards, while the top-level size query goes by the count alone.
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs{};
    inputs.Type = type;
    uint32_t flags = 0;
    if (preferFastBuild) flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD;
    if (preferFastTrace) flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    inputs.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(flags);
    inputs.NumDescs = count;
    // Array layout means the descriptors lie one after another, which is how
    // writeBottomLevelGeometries packs them.
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    return inputs;
}

// Packs one native geometry description per mesh into a byte vector. The records contain raw GPU
// addresses, so the vertex and index buffers must stay alive at the same place until the build has
// run.
void writeBottomLevelGeometries(const RenderBottomLevelASMesh* meshes, uint32_t meshCount, std::vector<uint8_t>& out) {
    static_assert(sizeof(D3D12_RAYTRACING_GEOMETRY_DESC) == 56);
    // Replaces whatever the vector held: 3 meshes take 3 * 56 = 168 bytes, and no meshes leave it
    // empty.
    out.assign(size_t(meshCount) * sizeof(D3D12_RAYTRACING_GEOMETRY_DESC), 0);
    for (uint32_t i = 0; i < meshCount; i++) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        D3D12_RAYTRACING_GEOMETRY_DESC geometry{};
        geometry.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
        // Set on every geometry, so that an any-hit shader runs at most once per triangle for a
        // ray, even where the structure stores a triangle more than once.
        uint32_t flags = D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION;
        if (mesh.isOpaque) flags |= D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
        geometry.Flags = D3D12_RAYTRACING_GEOMETRY_FLAGS(flags);
        D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC& triangles = geometry.Triangles;
        // A null transform means the vertices are used as they are; placement happens per instance
        // in the top level.
        triangles.Transform3x4 = 0;
        triangles.IndexFormat = toNativeFormat(mesh.indexFormat);
        triangles.VertexFormat = toNativeFormat(mesh.vertexFormat);
        triangles.IndexCount = mesh.indexCount;
        triangles.VertexCount = mesh.vertexCount;
        // A mesh without an index buffer gets address 0 here, as addressOf maps a null reference
        // to it.
        triangles.IndexBuffer = addressOf(mesh.indexBuffer);
        triangles.VertexBuffer = {addressOf(mesh.vertexBuffer), mesh.vertexStride};
        // Copied as bytes because the output is a plain byte vector, with no native objects living
        // in it.
        std::memcpy(out.data() + size_t(i) * sizeof(geometry), &geometry, sizeof(geometry));
    }
}

void writeTopLevelInstances(const RenderTopLevelASInstance* instances, uint32_t count, std::vector<uint8_t>& out) {
    static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == 64);
    // The records are packed at 64 bytes each and only the total is padded: 5 instances need 320
    // bytes and get 512, with the tail zeroed. No instances give an empty vector.
    out.assign(roundUp(uint64_t(count) * sizeof(D3D12_RAYTRACING_INSTANCE_DESC), 256), 0);
    for (uint32_t i = 0; i < count; i++) {
        const RenderTopLevelASInstance& instance = instances[i];
        D3D12_RAYTRACING_INSTANCE_DESC record{};
        // The size comes from the destination, 3 rows of 4 floats, so the source must supply at
        // least 48 bytes in that row order.
        std::memcpy(record.Transform, instance.transform, sizeof(record.Transform));
        // The native fields are 24, 8 and 24 bits wide, and larger values lose their upper bits:
        // an instance ID of 0x1000001 becomes 1.
        record.InstanceID = instance.instanceID & 0xFFFFFF;
        record.InstanceMask = instance.instanceMask & 0xFF;
        record.InstanceContributionToHitGroupIndex = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        // Only the cull-disable bit is passed on; any other bit in flags is dropped.
        record.Flags = (instance.flags & D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE)
                           ? D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE
                           : 0;
        record.AccelerationStructure = addressOf(instance.bottomLevelAS);
        std::memcpy(out.data() + size_t(i) * sizeof(record), &record, sizeof(record));
    }
}

void D3D12Device::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                            const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                            bool preferFastBuild, bool preferFastTrace) {
    // The geometry bytes must be written before the size query, because inputs points straight
    // into buildData. Refilling that vector later may move it, so the pointer is good only within
    // this call.
    writeBottomLevelGeometries(meshes, meshCount, buildInfo.buildData);
    buildInfo.meshCount = meshCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = accelerationStructureInputs(
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL, meshCount, preferFastBuild, preferFastTrace);
    inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    prebuildSizes(d3d, inputs, &buildInfo.scratchSize, &buildInfo.accelerationStructureSize);
}

void D3D12Device::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                         const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                         bool preferFastBuild, bool preferFastTrace) {
    writeTopLevelInstances(instances, instanceCount, buildInfo.instancesBufferData);
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // No instance address is set, since the records are still in CPU memory and the size query
    // does not need them.
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs = accelerationStructureInputs(
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL, instanceCount, preferFastBuild, preferFastTrace);
    prebuildSizes(d3d, inputs, &buildInfo.scratchSize, &buildInfo.accelerationStructureSize);
}

// ---- shader binding tables ----

bool layoutShaderBindingTable(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                              const std::vector<const void*>& identifiers, uint32_t rootCount,
                              const std::vector<uint64_t>& rootArguments) {
    // The check runs before anything is written, so a rejected request leaves tableInfo as it was.
    // It also guards the unchecked identifier lookup in the loop below.
    if (!checkShaderBindingPrograms(groups, static_cast<uint32_t>(identifiers.size()))) {
        return false;
    }
    // This array and infos must list the groups in the same order, as one index g selects from
    // both.
    const RenderShaderBindingGroup* ordered[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    // All groups share one stride: identifier plus 8 bytes per root argument, rounded up to 64.
    // With DXR's 32-byte identifiers, 3 arguments need 56 bytes and get 64, while 5 need 72 and
    // get 128.
    const uint32_t stride = static_cast<uint32_t>(roundUp(shaderIdentifierSize + 8ull * rootCount, 64));
    RenderShaderBindingGroupsInfo info;
    const RenderShaderBindingGroupInfo* infos[4] = {&info.rayGen, &info.miss, &info.hitGroup, &info.callable};
    const uint64_t total = layoutShaderBindingGroups(groups, stride, info);
    tableInfo.groups = info;
    // Zero filling matters: a record whose identifier is null stays all zero, which DXR treats as
    // a null shader that does nothing.
    tableInfo.tableBufferData.assign(roundUp(total, 256), 0);
    for (int g = 0; g < 4; g++) {
        for (uint32_t j = 0; j < ordered[g]->pipelineProgramsCount; j++) {
            // Record j of a group starts at the group's offset plus j strides, so with stride 64
            // the third record of a group at offset 128 begins at byte 256.
            uint8_t* record = tableInfo.tableBufferData.data() + infos[g]->offset + uint64_t(stride) * j;
            const void* identifier = identifiers[ordered[g]->pipelineProgramIndices[j]];
            if (identifier != nullptr) std::memcpy(record, identifier, shaderIdentifierSize);
            // Every record gets the same arguments. The vector must hold no more than rootCount
            // entries, because the stride was computed from that count and a longer copy would run
            // into the next record.
            if (!rootArguments.empty()) {
                std::memcpy(record + shaderIdentifierSize, rootArguments.data(),
                            rootArguments.size() * sizeof(uint64_t));
            }
        }
    }
    return true;
}

void D3D12Device::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                            const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                            RenderDescriptorSet* const* descriptorSets, uint32_t descriptorSetCount) {
    const auto* raytracing = static_cast<const D3D12RaytracingPipeline*>(pipeline);
    // The layout is needed to place the descriptor sets, so without one the function reports the
    // problem and leaves tableInfo alone.
    if (raytracing == nullptr || raytracing->pipelineLayout == nullptr) {
        std::fprintf(stderr, "ostrel: setShaderBindingTableInfo needs a ray-tracing pipeline with a layout.\n");
        return;
    }
    const D3D12PipelineLayout& layout = *raytracing->pipelineLayout;
    thread_local std::vector<uint64_t> rootArguments;
    // Resets the per-thread scratch vector, so handles from an earlier call cannot leak into slots
    // that no set fills this time.
    rootArguments.assign(layout.rootCount, 0);
    // Surplus sets and surplus layout slots are both ignored; slots without a set keep the value
    // 0.
    const uint32_t sets = std::min(layout.setCount, descriptorSetCount);
    for (uint32_t i = 0; descriptorSets != nullptr && i < sets; i++) {
        const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSets[i]);
        if (set == nullptr) continue;
        // A set may have views, samplers, both or neither. The index comparison leaves out a table
        // that has no slot among the root parameters.
        if (set->viewAllocation.count != 0 && layout.setViewRootIndices[i] < layout.rootCount) {
            // The record stores the set's position in the shader-visible heap, not its
            // descriptors. A set at a different offset therefore needs a new table.
            rootArguments[layout.setViewRootIndices[i]] =
                viewHeapAllocator->getGPUHandleAt(set->viewAllocation.offset).ptr;
        }
        if (set->samplerAllocation.count != 0 && layout.setSamplerRootIndices[i] < layout.rootCount) {
            rootArguments[layout.setSamplerRootIndices[i]] =
                samplerHeapAllocator->getGPUHandleAt(set->samplerAllocation.offset).ptr;
        }
    }
    layoutShaderBindingTable(tableInfo, groups, raytracing->programShaderIdentifiers, layout.rootCount, rootArguments);
}

} // namespace ostrel
