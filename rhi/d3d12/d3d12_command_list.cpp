// The command list. Callers name only the stage groups that use a resource next and, for
// buffers, read or write, for textures the new layout (the model the Vulkan back end shares);
// this list turns that into resource states, remembering on each resource the state of its last
// barrier. It manages programmable sample positions for multisampled depth textures that ask for
// custom locations, and binds the device's two shader-visible heaps once per recording.
// Recording allocates nothing once the per-thread vectors have grown.
#include <cstdio>
#include <cstring>
#include <vector>

#include "d3d12_backend.h"

namespace ostrel {

namespace {

// The downcasts here are unchecked static_casts, so a buffer or texture made by another back end
// must never reach this list. A null pointer passes through as null, which the resourceOf helpers
// below rely on for their own null test.
const D3D12Buffer* asD3D12(const RenderBuffer* buffer) { return static_cast<const D3D12Buffer*>(buffer); }
const D3D12Texture* asD3D12(const RenderTexture* texture) { return static_cast<const D3D12Texture*>(texture); }

// Null stands both for a missing wrapper and for a wrapper whose native resource is null, so the
// recording methods need a single test to drop a call that has nothing to work on.
ID3D12Resource* resourceOf(const RenderBuffer* buffer) { return buffer != nullptr ? asD3D12(buffer)->d3d : nullptr; }
ID3D12Resource* resourceOf(const RenderTexture* texture) {
    return texture != nullptr ? asD3D12(texture)->d3d : nullptr;
}

// Zero means "no buffer": the offset is not added then, so a caller can compare the result with 0.
// setGraphicsRootDescriptor depends on this, while the index and vertex buffer views pass the 0 on
// as an empty address.
uint64_t addressOf(const RenderBufferReference& reference) {
    ID3D12Resource* resource = resourceOf(reference.ref);
    return resource != nullptr ? resource->GetGPUVirtualAddress() + reference.offset : 0;
}

// The barrier names the whole resource, which fits the single state that is tracked per buffer or
// texture; mips and array layers cannot be in different states here. D3D12 wants `before` to be
// the real current state and to differ from `after`, so barriers() tests for equality first.
D3D12_RESOURCE_BARRIER transitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                         D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after};
    return barrier;
}

// This orders unordered accesses to one resource without changing its state: writes made before it
// are finished before later accesses start. barriers() uses it where a transition is impossible
// because the old and new states are the same.
D3D12_RESOURCE_BARRIER uavBarrier(ID3D12Resource* resource) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.UAV.pResource = resource;
    return barrier;
}

// The records copied into a per-thread array of their native twins (same layout), which keeps
// its capacity; valid until the next call for the same native type on this thread.
template <typename Native, typename Record>
const Native* nativeArray(const Record* records, uint32_t count) {
    // The assertion compares sizes only. The order and meaning of the fields must match as well,
    // because the bytes are copied without conversion; reordering either struct would still
    // compile and give wrong rectangles or viewports.
    static_assert(sizeof(Native) == sizeof(Record));
    thread_local std::vector<Native> list;
    list.resize(count);
    std::memcpy(list.data(), records, sizeof(Native) * count);
    return list.data();
}

// This looks at the enable flag alone and counts a null texture as a plain one. The depth flag and
// the sample count are not examined here; barriers() tests both itself before it takes the path
// for custom positions.
bool customSampleLocations(const D3D12Texture* texture) {
    return texture != nullptr && texture->desc.multisampling.sampleLocationsEnabled;
}

} // namespace

// ---- translations ----

D3D12_RESOURCE_STATES bufferBarrierState(RenderBarrierStages stages, RenderBufferAccessBits access,
                                         RenderBufferFlags flags) {
    const bool read = (access & RenderBufferAccess::READ) != 0;
    // This comes before the stage and access tests because D3D12 keeps acceleration structure
    // buffers in this one state for their whole life. Since the target is then the same on each
    // call, barriers() orders builds and reads of such a buffer with UAV barriers instead of
    // transitions.
    if (flags & RenderBufferFlag::ACCELERATION_STRUCTURE) return D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
    if (stages == RenderBarrierStage::COPY && access == RenderBufferAccess::WRITE)
        return D3D12_RESOURCE_STATE_COPY_DEST;
    if (stages == RenderBarrierStage::COPY && access == RenderBufferAccess::READ)
        return D3D12_RESOURCE_STATE_COPY_SOURCE;
    // The copy tests stand above this one, so a plain copy write into a buffer that also has the
    // UNORDERED_ACCESS flag gets COPY_DEST. A compute write to the same buffer arrives here and
    // gets UNORDERED_ACCESS.
    if ((flags & RenderBufferFlag::UNORDERED_ACCESS) && (access & RenderBufferAccess::WRITE)) {
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    }
    if (stages == (RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE) && read) {
        return D3D12_RESOURCE_STATES(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
                                     D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    if (stages == RenderBarrierStage::GRAPHICS && read) {
        // A buffer can carry several usage flags but gets one answer. With both VERTEX and INDEX
        // set, a graphics read yields VERTEX_AND_CONSTANT_BUFFER, because this test runs before
        // the index test.
        if (flags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
            return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
        }
        if (flags & RenderBufferFlag::INDEX) return D3D12_RESOURCE_STATE_INDEX_BUFFER;
        return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    }
    // The fallback takes combinations that no test above names, such as a compute-only read. D3D12
    // lets a buffer in COMMON be promoted implicitly to the state of its first access.
    return D3D12_RESOURCE_STATE_COMMON;
}

// The layout decides nearly everything; the stages matter for SHADER_READ alone and the flags for
// GENERAL alone. Two layouts may map to one state, in which case barriers() sees no change of
// state but still stores the new layout.
D3D12_RESOURCE_STATES textureBarrierState(RenderTextureLayout layout, RenderBarrierStages stages,
                                          RenderTextureFlags flags) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return (flags & RenderTextureFlag::UNORDERED_ACCESS) ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                                             : D3D12_RESOURCE_STATE_COMMON;
    // A single stage gets the narrower state. Any other mask, for example GRAPHICS and COMPUTE
    // together, gets both shader-resource bits, so the texture needs no further transition between
    // readers in the two stages.
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierStage::GRAPHICS) return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        if (stages == RenderBarrierStage::COMPUTE) return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
        return D3D12_RESOURCE_STATES(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
                                     D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    case RenderTextureLayout::COLOR_WRITE: return D3D12_RESOURCE_STATE_RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE: return D3D12_RESOURCE_STATE_DEPTH_WRITE;
    // The read states are combined so that a depth texture can serve the depth test and be sampled
    // by shaders at the same time. D3D12 allows such a union because no write state is part of it.
    case RenderTextureLayout::DEPTH_READ:
        return D3D12_RESOURCE_STATES(D3D12_RESOURCE_STATE_DEPTH_READ | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
                                     D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    case RenderTextureLayout::COPY_SOURCE: return D3D12_RESOURCE_STATE_COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST: return D3D12_RESOURCE_STATE_COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE: return D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST: return D3D12_RESOURCE_STATE_RESOLVE_DEST;
    // COMMON and PRESENT have the same value in D3D12, so a layout without a case of its own that
    // is meant for presentation also gets a matching state here.
    default: return D3D12_RESOURCE_STATE_COMMON;
    }
}

// Builds the native location for either side of a texture copy. A type that is neither a
// subresource nor a placed footprint leaves the struct zeroed, and copyTextureRegion then drops
// the copy because pResource is null.
D3D12_TEXTURE_COPY_LOCATION textureCopyLocation(const RenderTextureCopyLocation& location) {
    D3D12_TEXTURE_COPY_LOCATION copy{};
    if (location.type == RenderTextureCopyType::SUBRESOURCE) {
        const D3D12Texture* texture = asD3D12(location.texture);
        copy.pResource = resourceOf(location.texture);
        copy.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        // Subresources are numbered mip first, then array layer. With 5 mip levels, mip 2 of layer
        // 3 is 2 + 3 * 5 = 17. The plane is not part of the sum, so the index always refers to
        // plane 0.
        copy.SubresourceIndex = texture != nullptr ? location.subresource.mipLevel +
                                                         location.subresource.arrayIndex * texture->desc.mipLevels
                                                   : 0;
    } else if (location.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const auto& footprint = location.placedFootprint;
        const bool blocks = isBlockCompressed(footprint.format);
        // Block-compressed data exists in whole 4x4 blocks, and D3D12 wants footprint sizes that
        // are multiples of the block. A width of 5 becomes (5 + 3) / 4 * 4 = 8, while 8 stays 8.
        // Other formats keep their size in texels.
        auto blockRound = [blocks](uint32_t value) { return blocks ? (value + 3) / 4 * 4 : value; };
        copy.pResource = resourceOf(location.buffer);
        copy.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        copy.PlacedFootprint.Offset = footprint.offset;
        copy.PlacedFootprint.Footprint.Format = toNativeFormat(footprint.format);
        copy.PlacedFootprint.Footprint.Width = blockRound(footprint.width);
        copy.PlacedFootprint.Footprint.Height = blockRound(footprint.height);
        copy.PlacedFootprint.Footprint.Depth = footprint.depth;
        // The pitch counts blocks for compressed formats and texels for the rest, so
        // RenderFormatSize has to give bytes per block or per texel to match. A row width of 256
        // at 16 bytes per block gives 64 * 16 = 1024 bytes. D3D12 needs a pitch that is a multiple
        // of 256; nothing here rounds it, so the caller must choose a suitable row width.
        const uint32_t rowUnits = blocks ? blockRound(footprint.rowWidth) / 4 : footprint.rowWidth;
        copy.PlacedFootprint.Footprint.RowPitch = rowUnits * RenderFormatSize(footprint.format);
    }
    return copy;
}

// Converts bytes to the 32-bit units of D3D12 root constants, rounding up. A size of 0 means the
// size of the range: 16 bytes give 4 values. A size of 10 gives (10 + 3) / 4 = 3 values, so the
// caller's data must hold 12 readable bytes. An offset of 8 becomes destination 2.
PushConstantWrite pushConstantWrite(uint32_t rangeSize, uint32_t offset, uint32_t size) {
    PushConstantWrite write;
    write.valueCount = ((size != 0 ? size : rangeSize) + 3) / 4;
    write.destinationOffset = (offset + 3) / 4;
    return write;
}

// ---- life ----

D3D12CommandList::D3D12CommandList(D3D12CommandQueue* owner) : queue(owner) {
    const RenderCommandListType listType = queue->type;
    if (listType != RenderCommandListType::DIRECT && listType != RenderCommandListType::COMPUTE &&
        listType != RenderCommandListType::COPY) {
        return;
    }
    ID3D12Device8* device = queue->device->d3d;
    HRESULT res = device->CreateCommandAllocator(toD3D12(listType), IID_PPV_ARGS(&commandAllocator));
    if (FAILED(res)) {
        printD3D12Error("CreateCommandAllocator", res);
        commandAllocator = nullptr;
        return;
    }
    res = device->CreateCommandList(0, toD3D12(listType), commandAllocator, nullptr, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        printD3D12Error("CreateCommandList", res);
        d3d = nullptr;
        return;
    }
    // The newer interfaces are optional. Without `d3d1`, sample positions and region resolves are
    // skipped; without `d3d4`, ray dispatches and acceleration structure builds are. Each use
    // tests the pointer, so new code that calls them must do the same.
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d1)))) d3d1 = nullptr;
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d4)))) d3d4 = nullptr;
    // D3D12 creates a list in the recording state, but begin() calls Reset, which requires a
    // closed one. Closing here makes the first begin() the same as the later ones.
    d3d->Close();
}

// Wraps a list that someone else created. AddRef takes a reference of its own, which the
// destructor's Release gives back, so the creator's reference is left untouched. No allocator is
// made here: the memory behind the recording stays with whoever made the list.
D3D12CommandList::D3D12CommandList(D3D12CommandQueue* owner, ID3D12GraphicsCommandList* list) : queue(owner) {
    d3d = list;
    d3d->AddRef();
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d1)))) d3d1 = nullptr;
    if (FAILED(d3d->QueryInterface(IID_PPV_ARGS(&d3d4)))) d3d4 = nullptr;
}

D3D12CommandList::~D3D12CommandList() {
    if (d3d1 != nullptr) d3d1->Release();
    if (d3d4 != nullptr) d3d4->Release();
    if (d3d != nullptr) d3d->Release();
    if (commandAllocator != nullptr) commandAllocator->Release();
}

D3D12Device* D3D12CommandList::device() const { return queue->device; }
RenderCommandListType D3D12CommandList::type() const { return queue->type; }

// The allocator goes first, since the list's Reset starts recording into its memory. D3D12 forbids
// resetting an allocator while the GPU still executes commands from it, so the caller must have
// waited for the last submission of this list. Cached bindings are not cleared here; end() does
// that, which is why each recording has to finish with end().
void D3D12CommandList::begin() {
    if (commandAllocator != nullptr) commandAllocator->Reset();
    d3d->Reset(commandAllocator, nullptr);
    open = true;
}

void D3D12CommandList::end() {
    // This must happen before Close, because it records a command and a closed list accepts none.
    if (activeSamplePositionsSet) {
        resetSamplePositions();
    }
    d3d->Close();
    targetFramebuffer = nullptr;
    targetFramebufferSamplePositionsSet = false;
    open = false;
    // A reset D3D12 list starts with no root signatures, pipeline or heaps, so the cached values
    // must fall back too. If a stale value survived, the next recording would skip a call it
    // needs, such as binding the heaps. Undefined topology and stencil reference 0 are the native
    // starting values, so a pipeline with reference 0 needs no OMSetStencilRef call.
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeGraphicsPipeline = nullptr;
    descriptorHeapsSet = false;
    activeTopology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    activeStencilRef = 0;
}

// ---- sample positions ----

void D3D12CommandList::resetSamplePositions() {
    if (d3d1 != nullptr) d3d1->SetSamplePositions(0, 0, nullptr);
    activeSamplePositionsSet = false;
    targetFramebufferSamplePositionsSet = false;
}

// Leaves the list with the positions this texture needs: its own if it asks for custom ones,
// otherwise the standard pattern. A null texture counts as standard. The reset is recorded only
// when custom positions are active, so textures without them add no commands.
void D3D12CommandList::applySamplePositions(const D3D12Texture* texture) {
    if (customSampleLocations(texture)) {
        thread_local std::vector<D3D12_SAMPLE_POSITION> positions;
        const RenderMultisampling& multisampling = texture->desc.multisampling;
        const uint32_t count = multisampling.sampleCount < 16 ? multisampling.sampleCount : 16;
        positions.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            positions[i] = {multisampling.sampleLocations[i].x, multisampling.sampleLocations[i].y};
        }
        // One pixel's pattern is passed and D3D12 repeats it for all pixels. Coordinates are in
        // sixteenths of a pixel from the pixel centre, from -8 to 7, and are handed over unscaled.
        // The count is capped at 16, the largest number of positions D3D12 takes.
        if (d3d1 != nullptr) d3d1->SetSamplePositions(count, 1, positions.data());
        activeSamplePositionsSet = true;
    } else if (activeSamplePositionsSet) {
        resetSamplePositions();
    }
}

// Runs before draws and clears, not in setFramebuffer, so binding a framebuffer that is never used
// records no positions. The flag limits the work to once per binding, until a reset clears it.
void D3D12CommandList::applyFramebufferSamplePositions() {
    if (!targetFramebufferSamplePositionsSet && targetFramebuffer != nullptr) {
        if (targetFramebuffer->depthTarget != nullptr) {
            applySamplePositions(targetFramebuffer->depthTarget);
        }
        // This has to come after applySamplePositions, which may go through resetSamplePositions
        // and clear this same flag. Set earlier, it would be lost and the check would run again on
        // the next draw.
        targetFramebufferSamplePositionsSet = true;
    }
}

// ---- barriers ----

void D3D12CommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                                uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                uint32_t textureBarriersCount) {
    thread_local std::vector<D3D12_RESOURCE_BARRIER> collected;
    collected.clear();
    const bool copyQueue = type() == RenderCommandListType::COPY;
    for (uint32_t i = 0; i < bufferBarriersCount; i++) {
        auto* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        const D3D12_RESOURCE_STATES target =
            bufferBarrierState(stages, bufferBarriers[i].accessBits, buffer->desc.flags);
        // A resource without a native object, or a list of COPY type, records no barrier, but its
        // tracked state still moves on below.
        if (buffer->d3d != nullptr && !copyQueue) {
            if (target == buffer->resourceStates) {
                // With the state unchanged, a hazard can remain between two unordered accesses,
                // for example two dispatches that both write this buffer. The test uses the
                // buffer's flags, not its state, so a buffer with the UNORDERED_ACCESS flag gets
                // this barrier between two reads as well. Other buffers record nothing.
                if (buffer->desc.flags &
                    (RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::UNORDERED_ACCESS)) {
                    collected.push_back(uavBarrier(buffer->d3d));
                }
            } else {
                collected.push_back(transitionBarrier(buffer->d3d, buffer->resourceStates, target));
            }
        }
        buffer->resourceStates = target;
    }
    bool immediateRecorded = false;
    for (uint32_t i = 0; i < textureBarriersCount; i++) {
        auto* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        const RenderTextureLayout layout = textureBarriers[i].layout;
        const D3D12_RESOURCE_STATES target = textureBarrierState(layout, stages, texture->desc.flags);
        if (texture->d3d == nullptr || copyQueue) {
            texture->resourceStates = target;
            texture->layout = layout;
            continue;
        }
        D3D12_RESOURCE_BARRIER barrier{};
        bool record = true;
        // The same rule as for buffers: an unchanged state records a UAV barrier if the texture
        // allows unordered access and nothing otherwise. Two DEPTH_WRITE requests in a row on an
        // ordinary depth texture therefore cost no command.
        if (target == texture->resourceStates) {
            if (texture->desc.flags & RenderTextureFlag::UNORDERED_ACCESS)
                barrier = uavBarrier(texture->d3d);
            else
                record = false;
        } else {
            barrier = transitionBarrier(texture->d3d, texture->resourceStates, target);
        }
        // State and layout are stored before the early continue, so a change of layout that maps
        // to the same state is still remembered.
        texture->resourceStates = target;
        texture->layout = layout;
        if (!record) {
            continue;
        }
        const RenderTextureDesc& desc = texture->desc;
        if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleCount >= 2 &&
            desc.multisampling.sampleLocationsEnabled) {
            // A transition of such a depth texture needs its own sample positions in effect.
            applySamplePositions(texture);
            // Recorded at once because each such texture may need different positions, which a
            // shared batch could not provide. These barriers therefore land in the list ahead of
            // the collected ones, whatever their place in the input array.
            d3d->ResourceBarrier(1, &barrier);
            immediateRecorded = true;
        } else {
            collected.push_back(barrier);
        }
    }
    // The positions now belong to the last texture handled, not to the framebuffer. The reset
    // prevents later work from using them, and it also makes the next draw apply the framebuffer's
    // own again.
    if (immediateRecorded && activeSamplePositionsSet) {
        resetSamplePositions();
    }
    if (!collected.empty()) {
        d3d->ResourceBarrier(static_cast<UINT>(collected.size()), collected.data());
    }
}

// ---- work ----

void D3D12CommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) { d3d->Dispatch(x, y, z); }

// Rays use the compute root signature and the state object set by setPipeline, so both must be in
// place first. The call is dropped if the table buffer is missing or `d3d4` is not available.
void D3D12CommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                 RenderBufferReference shaderBindingTable,
                                 const RenderShaderBindingGroupsInfo& groups) {
    if (resourceOf(shaderBindingTable.ref) == nullptr || d3d4 == nullptr) {
        return;
    }
    const uint64_t base = addressOf(shaderBindingTable);
    // An empty group gets address 0, which D3D12 reads as "no table". Otherwise the start index
    // skips whole records: offset 256, index 2 and stride 64 give base + 384. The cast makes the
    // product 64 bits wide, so it cannot wrap. D3D12 requires table starts to be aligned to 64
    // bytes.
    auto start = [base](const RenderShaderBindingGroupInfo& group) -> uint64_t {
        return group.size != 0 ? base + group.offset + uint64_t(group.startIndex) * group.stride : 0;
    };
    D3D12_DISPATCH_RAYS_DESC desc{};
    // Ray generation takes one record and no stride, so its size must be that of a single record.
    // The start index selects which one runs.
    desc.RayGenerationShaderRecord = {start(groups.rayGen), groups.rayGen.size};
    desc.MissShaderTable = {start(groups.miss), groups.miss.size, groups.miss.stride};
    desc.HitGroupTable = {start(groups.hitGroup), groups.hitGroup.size, groups.hitGroup.stride};
    desc.CallableShaderTable = {start(groups.callable), groups.callable.size, groups.callable.stride};
    desc.Width = width;
    desc.Height = height;
    desc.Depth = depth;
    d3d4->DispatchRays(&desc);
}

// Topology and stencil reference belong to the pipeline in this API but are separate list state in
// D3D12. Setting them at draw time and comparing with the last value skips repeated calls when
// successive pipelines agree. Every draw method has to call this first, since it also brings in
// the framebuffer's sample positions.
void D3D12CommandList::checkGraphicsState() {
    if (activeGraphicsPipeline != nullptr) {
        if (activeGraphicsPipeline->topology != activeTopology) {
            d3d->IASetPrimitiveTopology(activeGraphicsPipeline->topology);
            activeTopology = activeGraphicsPipeline->topology;
        }
        if (activeGraphicsPipeline->stencilRef != activeStencilRef) {
            d3d->OMSetStencilRef(activeGraphicsPipeline->stencilRef);
            activeStencilRef = activeGraphicsPipeline->stencilRef;
        }
    }
    applyFramebufferSamplePositions();
}

void D3D12CommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                     uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    checkGraphicsState();
    d3d->DrawInstanced(vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void D3D12CommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                            uint32_t startIndexLocation, int32_t baseVertexLocation,
                                            uint32_t startInstanceLocation) {
    checkGraphicsState();
    d3d->DrawIndexedInstanced(indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                              startInstanceLocation);
}

// ---- pipelines, layouts, constants, sets ----

void D3D12CommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* d3dPipeline = static_cast<const D3D12Pipeline*>(pipeline);
    if (d3dPipeline == nullptr) {
        return;
    }
    switch (d3dPipeline->type) {
    case D3D12PipelineType::COMPUTE: {
        const auto* compute = static_cast<const D3D12ComputePipeline*>(d3dPipeline);
        if (compute->d3d != nullptr) d3d->SetPipelineState(compute->d3d);
        break;
    }
    case D3D12PipelineType::GRAPHICS: {
        const auto* graphics = static_cast<const D3D12GraphicsPipeline*>(d3dPipeline);
        if (graphics->d3d != nullptr) d3d->SetPipelineState(graphics->d3d);
        activeGraphicsPipeline = graphics;
        break;
    }
    case D3D12PipelineType::RAYTRACING: {
        const auto* raytracing = static_cast<const D3D12RaytracingPipeline*>(d3dPipeline);
        if (raytracing->stateObject != nullptr && d3d4 != nullptr) d3d4->SetPipelineState1(raytracing->stateObject);
        break;
    }
    default: break;
    }
}

// Changing the root signature invalidates the root arguments set under the old one, so the layout
// comes first, then constants and descriptor sets. The stored pointer is what those later calls
// check their indices against, so the layout must outlive its use in the recording.
void D3D12CommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    const auto* layout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetComputeRootSignature(layout != nullptr ? layout->rootSignature : nullptr);
    activeComputePipelineLayout = layout;
}

void D3D12CommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    const auto* layout = static_cast<const D3D12PipelineLayout*>(pipelineLayout);
    d3d->SetGraphicsRootSignature(layout != nullptr ? layout->rootSignature : nullptr);
    activeGraphicsPipelineLayout = layout;
}

// D3D12 ray tracing reads its arguments from the compute root signature. Compute and ray tracing
// therefore share one layout slot, and setting either replaces the other.
void D3D12CommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    setComputePipelineLayout(pipelineLayout);
}

// Shared by the three public setters. The range index is used directly as the root parameter
// index, so a layout must place its push-constant ranges first in the root signature and in the
// same order. A missing layout or an index past the ranges prints a message and leaves the
// constants as they were.
void D3D12CommandList::pushConstants(bool graphics, const D3D12PipelineLayout* layout, uint32_t rangeIndex,
                                     const void* data, uint32_t offset, uint32_t size) {
    if (layout == nullptr || rangeIndex >= layout->pushConstantRanges.size()) {
        std::fprintf(stderr, "ostrel: push-constant range %u is not in the active layout; nothing recorded.\n",
                     rangeIndex);
        return;
    }
    const PushConstantWrite write = pushConstantWrite(layout->pushConstantRanges[rangeIndex].size, offset, size);
    if (graphics) {
        d3d->SetGraphicsRoot32BitConstants(rangeIndex, write.valueCount, data, write.destinationOffset);
    } else {
        d3d->SetComputeRoot32BitConstants(rangeIndex, write.valueCount, data, write.destinationOffset);
    }
}

void D3D12CommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(false, activeComputePipelineLayout, rangeIndex, data, offset, size);
}

void D3D12CommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    pushConstants(true, activeGraphicsPipelineLayout, rangeIndex, data, offset, size);
}

void D3D12CommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                  uint32_t size) {
    pushConstants(false, activeComputePipelineLayout, rangeIndex, data, offset, size);
}

// A set is a slice of the device's shader-visible heaps. Binding it only points root tables at the
// start of that slice; no descriptors are copied. The layout must already be active, because it
// supplies the root indices.
void D3D12CommandList::bindDescriptorSet(bool graphics, const D3D12PipelineLayout* layout,
                                         RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    const auto* set = static_cast<const D3D12DescriptorSet*>(descriptorSet);
    if (set == nullptr || layout == nullptr || setIndex >= layout->setCount) {
        std::fprintf(stderr, "ostrel: descriptor set %u is not in the active layout; nothing bound.\n", setIndex);
        return;
    }
    D3D12Device* owner = device();
    // D3D12 allows one view heap and one sampler heap at a time, and tables set earlier become
    // invalid when the heaps change. Both are therefore bound together before the first table.
    // Code that binds other heaps on the same native list would go unnoticed by this flag.
    if (!descriptorHeapsSet) {
        ID3D12DescriptorHeap* heaps[] = {owner->viewHeapAllocator->heap, owner->samplerHeapAllocator->heap};
        d3d->SetDescriptorHeaps(2, heaps);
        descriptorHeapsSet = true;
    }
    // Views and samplers live in different heaps and need separate tables. A set may have one kind
    // only; the count test then skips the other, so its root index in the layout is not read.
    if (set->viewAllocation.count != 0) {
        const D3D12_GPU_DESCRIPTOR_HANDLE handle = owner->viewHeapAllocator->getGPUHandleAt(set->viewAllocation.offset);
        if (graphics)
            d3d->SetGraphicsRootDescriptorTable(layout->setViewRootIndices[setIndex], handle);
        else
            d3d->SetComputeRootDescriptorTable(layout->setViewRootIndices[setIndex], handle);
    }
    if (set->samplerAllocation.count != 0) {
        const D3D12_GPU_DESCRIPTOR_HANDLE handle =
            owner->samplerHeapAllocator->getGPUHandleAt(set->samplerAllocation.offset);
        if (graphics)
            d3d->SetGraphicsRootDescriptorTable(layout->setSamplerRootIndices[setIndex], handle);
        else
            d3d->SetComputeRootDescriptorTable(layout->setSamplerRootIndices[setIndex], handle);
    }
}

void D3D12CommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(false, activeComputePipelineLayout, descriptorSet, setIndex);
}

void D3D12CommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(true, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void D3D12CommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(false, activeComputePipelineLayout, descriptorSet, setIndex);
}

// Binds a buffer by address, without a descriptor heap. Unlike push constants, the index goes
// through the layout's table, which yields both the root parameter and the kind of view. A root
// view carries no size, so the shader must stay within the buffer by itself. A null buffer,
// missing layout or index out of range leaves the binding as it was.
void D3D12CommandList::setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) {
    const uint64_t address = addressOf(bufferReference);
    const D3D12PipelineLayout* layout = activeGraphicsPipelineLayout;
    if (address == 0 || layout == nullptr || rootDescriptorIndex >= layout->rootDescriptorRootIndicesAndTypes.size()) {
        return;
    }
    const RootDescriptorEntry& entry = layout->rootDescriptorRootIndicesAndTypes[rootDescriptorIndex];
    switch (entry.type) {
    case RenderRootDescriptorType::CONSTANT_BUFFER:
        d3d->SetGraphicsRootConstantBufferView(entry.rootIndex, address);
        break;
    case RenderRootDescriptorType::SHADER_RESOURCE:
        d3d->SetGraphicsRootShaderResourceView(entry.rootIndex, address);
        break;
    case RenderRootDescriptorType::UNORDERED_ACCESS:
        d3d->SetGraphicsRootUnorderedAccessView(entry.rootIndex, address);
        break;
    default: break;
    }
}

// ---- input assembly and rasterisation ----

void D3D12CommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    // A null view unbinds the index buffer, which differs from a view whose buffer is null: that
    // one is still bound, with address 0.
    if (view == nullptr) {
        d3d->IASetIndexBuffer(nullptr);
        return;
    }
    const uint64_t address = addressOf(view->buffer);
    D3D12_INDEX_BUFFER_VIEW d3dView{};
    d3dView.BufferLocation = address;
    d3dView.SizeInBytes = view->size;
    d3dView.Format = toNativeFormat(view->format);
    d3d->IASetIndexBuffer(&d3dView);
}

// D3D12 takes the stride from the buffer view, not from the pipeline, so the strides have to be
// looked up in the input slots here. Null `views` unbinds `viewCount` slots from `startSlot` on.
void D3D12CommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                        const RenderInputSlot* inputSlots) {
    if (views == nullptr) {
        d3d->IASetVertexBuffers(startSlot, viewCount, nullptr);
        return;
    }
    thread_local std::vector<D3D12_VERTEX_BUFFER_VIEW> d3dViews;
    d3dViews.resize(viewCount);
    for (uint32_t i = 0; i < viewCount; i++) {
        D3D12_VERTEX_BUFFER_VIEW& view = d3dViews[i];
        view.BufferLocation = addressOf(views[i].buffer);
        view.SizeInBytes = views[i].size;
        view.StrideInBytes = 0;
        // Slots are matched by their index, not by position: with startSlot 2, view 1 looks for
        // the slot with index 3. The first match wins and no match leaves stride 0, so every
        // vertex would read the same element. The loop runs to viewCount, so `inputSlots` must
        // hold at least that many entries.
        for (uint32_t s = 0; inputSlots != nullptr && s < viewCount; s++) {
            if (inputSlots[s].index == startSlot + i) {
                view.StrideInBytes = inputSlots[s].stride;
                break;
            }
        }
    }
    d3d->IASetVertexBuffers(startSlot, viewCount, d3dViews.data());
}

void D3D12CommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    if (viewports != nullptr) {
        // A count below 2 sets exactly the first viewport.
        d3d->RSSetViewports(count < 2 ? 1 : count, nativeArray<D3D12_VIEWPORT>(viewports, count < 2 ? 1 : count));
    }
}

void D3D12CommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    if (scissorRects != nullptr) {
        // As with viewports, a count of 0 or 1 sets one rectangle, so a non-null pointer must
        // refer to at least one. A null pointer leaves the current rectangles in place.
        d3d->RSSetScissorRects(count < 2 ? 1 : count, nativeArray<D3D12_RECT>(scissorRects, count < 2 ? 1 : count));
    }
}

// The framebuffer is kept by pointer for later draws and clears, so it must stay alive until
// another one is set or end() runs. Passing null unbinds the targets, after which the clear
// methods do nothing.
void D3D12CommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    const auto* d3dFramebuffer = static_cast<const D3D12Framebuffer*>(framebuffer);
    if (d3dFramebuffer == nullptr) {
        d3d->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
        targetFramebuffer = nullptr;
        return;
    }
    const bool hasColor = !d3dFramebuffer->colorHandles.empty();
    const bool hasDepth = d3dFramebuffer->depthTarget != nullptr;
    // FALSE says that the colour handles are separate descriptors, not one handle to a contiguous
    // range. A depth-only framebuffer passes 0 colour targets and a null pointer, and one without
    // depth passes a null depth handle.
    d3d->OMSetRenderTargets(static_cast<UINT>(d3dFramebuffer->colorHandles.size()),
                            hasColor ? d3dFramebuffer->colorHandles.data() : nullptr, FALSE,
                            hasDepth ? &d3dFramebuffer->depthHandle : nullptr);
    targetFramebuffer = d3dFramebuffer;
    // The new depth target may want other positions than the last one, so the next draw or clear
    // has to decide again.
    targetFramebufferSamplePositionsSet = false;
}

// ---- clears ----

void D3D12CommandList::clearColor(uint32_t attachmentIndex, const float colorValue[4], const RenderRect* clearRects,
                                  uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || attachmentIndex >= targetFramebuffer->colorHandles.size()) {
        return;
    }
    applyFramebufferSamplePositions();
    // Null or zero rectangles clear the whole attachment. Pointer and count are reduced together,
    // since D3D12 expects a count of 0 with a null pointer. The converted array lives in
    // per-thread storage and is used up by the call that follows.
    const D3D12_RECT* rects =
        clearRects != nullptr && clearRectsCount != 0 ? nativeArray<D3D12_RECT>(clearRects, clearRectsCount) : nullptr;
    d3d->ClearRenderTargetView(targetFramebuffer->colorHandles[attachmentIndex], colorValue,
                               rects != nullptr ? clearRectsCount : 0, rects);
}

void D3D12CommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                         const RenderRect* clearRects, uint32_t clearRectsCount) {
    if (targetFramebuffer == nullptr || targetFramebuffer->depthTarget == nullptr) {
        return;
    }
    // Multisampled depth depends on where the samples lie, so the clear has to use the same
    // positions as the draws that follow it.
    applyFramebufferSamplePositions();
    uint32_t flags = 0;
    if (clearDepth) flags |= D3D12_CLEAR_FLAG_DEPTH;
    if (clearStencil) flags |= D3D12_CLEAR_FLAG_STENCIL;
    const D3D12_RECT* rects =
        clearRects != nullptr && clearRectsCount != 0 ? nativeArray<D3D12_RECT>(clearRects, clearRectsCount) : nullptr;
    // The stencil value is cut to its low 8 bits, so 0x1FF clears to 0xFF.
    d3d->ClearDepthStencilView(targetFramebuffer->depthHandle, D3D12_CLEAR_FLAGS(flags), depthValue,
                               UINT8(stencilValue), rects != nullptr ? clearRectsCount : 0, rects);
}

// ---- copies and resolves ----

void D3D12CommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                        uint64_t size) {
    ID3D12Resource* dst = resourceOf(dstBuffer.ref);
    ID3D12Resource* src = resourceOf(srcBuffer.ref);
    if (dst != nullptr && src != nullptr) {
        d3d->CopyBufferRegion(dst, dstBuffer.offset, src, srcBuffer.offset, size);
    }
}

// Source and destination may each be a texture subresource or a placed footprint in a buffer,
// which covers uploads, readbacks and texture-to-texture copies. A null box copies the whole
// source.
void D3D12CommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                         const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                         uint32_t dstZ, const RenderBox* srcBox) {
    const D3D12_TEXTURE_COPY_LOCATION dst = textureCopyLocation(dstLocation);
    const D3D12_TEXTURE_COPY_LOCATION src = textureCopyLocation(srcLocation);
    if (dst.pResource == nullptr || src.pResource == nullptr) {
        return;
    }
    static_assert(sizeof(RenderBox) == sizeof(D3D12_BOX));
    D3D12_BOX box{};
    if (srcBox != nullptr) std::memcpy(&box, srcBox, sizeof(box));
    const D3D12Texture* dstTexture =
        dstLocation.type == RenderTextureCopyType::SUBRESOURCE ? asD3D12(dstLocation.texture) : nullptr;
    // The destination's positions apply during the copy. A buffer destination gives null here,
    // which restores the standard pattern if a framebuffer had left custom positions active. The
    // reset after the copy then lets the next draw bring the framebuffer's back.
    applySamplePositions(dstTexture);
    d3d->CopyTextureRegion(&dst, dstX, dstY, dstZ, &src, srcBox != nullptr ? &box : nullptr);
    if (activeSamplePositionsSet) resetSamplePositions();
}

void D3D12CommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    ID3D12Resource* dst = resourceOf(dstBuffer);
    ID3D12Resource* src = resourceOf(srcBuffer);
    if (dst != nullptr && src != nullptr) {
        // CopyResource copies everything and takes no sizes, so D3D12 requires both buffers to be
        // equally large. Use copyBufferRegion for a part.
        d3d->CopyResource(dst, src);
    }
}

void D3D12CommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    ID3D12Resource* dst = resourceOf(dstTexture);
    ID3D12Resource* src = resourceOf(srcTexture);
    if (dst == nullptr || src == nullptr) {
        return;
    }
    applySamplePositions(asD3D12(dstTexture));
    d3d->CopyResource(dst, src);
    if (activeSamplePositionsSet) resetSamplePositions();
}

void D3D12CommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    ID3D12Resource* dst = resourceOf(dstTexture);
    ID3D12Resource* src = resourceOf(srcTexture);
    if (dst == nullptr || src == nullptr) {
        return;
    }
    applySamplePositions(asD3D12(dstTexture));
    // Resolves only the first subresource, in the destination's format. The textures must already
    // be in the RESOLVE_SOURCE and RESOLVE_DEST layouts through barriers(), since no state is
    // changed here.
    d3d->ResolveSubresource(dst, 0, src, 0, toNativeFormat(asD3D12(dstTexture)->desc.format));
    if (activeSamplePositionsSet) resetSamplePositions();
}

void D3D12CommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                            const RenderTexture* srcTexture, const RenderRect* srcRect,
                                            RenderResolveMode resolveMode) {
    ID3D12Resource* dst = resourceOf(dstTexture);
    ID3D12Resource* src = resourceOf(srcTexture);
    if (dst == nullptr || src == nullptr || d3d1 == nullptr) {
        return;
    }
    // Average is the default, so a mode other than MIN or MAX averages too.
    D3D12_RESOLVE_MODE mode = D3D12_RESOLVE_MODE_AVERAGE;
    if (resolveMode == RenderResolveMode::MIN)
        mode = D3D12_RESOLVE_MODE_MIN;
    else if (resolveMode == RenderResolveMode::MAX)
        mode = D3D12_RESOLVE_MODE_MAX;
    D3D12_RECT rect{};
    // The size match of the two rectangle types is already asserted where nativeArray converts the
    // same pair. A null rectangle resolves the whole source; dstX and dstY place the result in the
    // destination.
    if (srcRect != nullptr) std::memcpy(&rect, srcRect, sizeof(rect));
    applySamplePositions(asD3D12(dstTexture));
    d3d1->ResolveSubresourceRegion(dst, 0, dstX, dstY, src, 0, srcRect != nullptr ? &rect : nullptr,
                                   toNativeFormat(asD3D12(dstTexture)->desc.format), mode);
    if (activeSamplePositionsSet) resetSamplePositions();
}

// ---- acceleration structures ----

void D3D12CommandList::buildAccelerationStructure(const RenderAccelerationStructure* dstAccelerationStructure,
                                                  RenderBufferReference scratchBuffer,
                                                  const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    const auto* dst = static_cast<const D3D12AccelerationStructure*>(dstAccelerationStructure);
    if (dst == nullptr || dst->buffer == nullptr || dst->buffer->d3d == nullptr ||
        resourceOf(scratchBuffer.ref) == nullptr || d3d4 == nullptr) {
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{};
    desc.DestAccelerationStructureData = dst->buffer->d3d->GetGPUVirtualAddress() + dst->offset;
    desc.Inputs = inputs;
    // Source 0 means a build from nothing; a non-zero address would be the structure to update
    // from.
    desc.SourceAccelerationStructureData = 0;
    desc.ScratchAccelerationStructureData = addressOf(scratchBuffer);
    d3d4->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
}

void D3D12CommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                          RenderBufferReference scratchBuffer,
                                          const RenderBottomLevelASBuildInfo& buildInfo) {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        accelerationStructureInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL, buildInfo.meshCount,
                                    buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    // The build data already holds native geometry records as raw bytes, so it must contain at
    // least meshCount of them. D3D12 reads this CPU array while recording, so it can go once the
    // call returns, whereas the vertex and index buffers it refers to must live until the GPU has
    // run the build.
    inputs.pGeometryDescs = reinterpret_cast<const D3D12_RAYTRACING_GEOMETRY_DESC*>(buildInfo.buildData.data());
    buildAccelerationStructure(dstAccelerationStructure, scratchBuffer, inputs);
}

void D3D12CommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                       RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                       const RenderTopLevelASBuildInfo& buildInfo) {
    if (resourceOf(instancesBuffer.ref) == nullptr) {
        return;
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs =
        accelerationStructureInputs(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL, buildInfo.instanceCount,
                                    buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    // Instances are given by GPU address, unlike the geometry records of a bottom-level build.
    // They are read when the list executes, so the buffer must stay alive and unchanged until
    // then.
    inputs.InstanceDescs = addressOf(instancesBuffer);
    buildAccelerationStructure(dstAccelerationStructure, scratchBuffer, inputs);
}

// ---- the rest ----

void D3D12CommandList::discardTexture(const RenderTexture* texture) {
    ID3D12Resource* resource = resourceOf(texture);
    if (resource != nullptr) {
        // The null region covers the whole resource. Its contents are undefined afterwards, so
        // clear it or write it in full before reading.
        d3d->DiscardResource(resource, nullptr);
    }
}

void D3D12CommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    const auto* pool = static_cast<const D3D12QueryPool*>(queryPool);
    if (pool == nullptr || pool->d3d == nullptr || pool->readbackBuffer == nullptr ||
        pool->readbackBuffer->d3d == nullptr || queryIndex >= pool->results.size()) {
        return;
    }
    // A timestamp is a single moment, so D3D12 takes EndQuery without a BeginQuery. The resolve
    // must follow it in the list, because it copies the value just written.
    d3d->EndQuery(pool->d3d, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex);
    // Each result is 8 bytes, stored at its own index: query 3 goes to byte 24. The value can be
    // read on the CPU only after the GPU has executed this list.
    d3d->ResolveQueryData(pool->d3d, D3D12_QUERY_TYPE_TIMESTAMP, queryIndex, 1, pool->readbackBuffer->d3d,
                          uint64_t(queryIndex) * sizeof(uint64_t));
}

} // namespace ostrel
