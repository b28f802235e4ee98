// Descriptor sets: a run of slots in the device's view heap and one in its sampler heap, written
// by flat descriptor index with the device's Create...View calls.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "d3d12_backend.h"

namespace ostrel {

namespace {

// Turns a set's layout into heap slots once, at construction, then lets each setter resolve a flat
// index and write one native descriptor. DescriptorSetSlots does the numbering without touching
// the device; D3D12DescriptorSet allocates the matching runs and frees them in its destructor.
// Each setter goes through handleOf, which asks slotOf for the position inside the run and adds
// the run's offset. The range type that comes back with the handle decides which kind of buffer or
// texture view is built. Bad input is dropped with the slot left as it was, in several cases with
// a message on stderr.
constexpr uint32_t defaultMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
// Filler that keeps the per-descriptor arrays the same length. slotOf recognises a descriptor
// without a slot by Run::NONE, not by this value.
constexpr uint32_t noSlot = 0xFFFFFFFF;

bool isSamplerRange(const RenderDescriptorRange& range) { return range.type == RenderDescriptorRangeType::SAMPLER; }

// The native resource must exist; both setters that use this return early when it is null.
uint64_t bufferAddress(const D3D12Buffer* buffer) { return buffer->d3d->GetGPUVirtualAddress(); }

// Format and element range of a buffer view, shared by shader-resource and unordered-access
// views (D3D12_BUFFER_SRV and D3D12_BUFFER_UAV name the same fields).
template <typename BufferView>
void fillBufferView(RenderDescriptorRangeType type, const D3D12BufferFormattedView* formatted,
                    const RenderBufferStructuredView* structured, uint64_t size, DXGI_FORMAT& format,
                    BufferView& view) {
    // Only the structured case sets FirstElement; the others keep the zero of the caller's
    // value-initialised view and so start at the buffer's first byte. The pointer a case
    // dereferences has to be non-null, and the stride non-zero, which setBuffer checks before it
    // gets here.
    switch (type) {
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
        format = toNativeFormat(formatted->format);
        // Division rounds down, so a partial element at the end is left out: 100 bytes of a
        // 16-byte format give 6 elements.
        view.NumElements = UINT(size / RenderFormatSize(formatted->format));
        break;
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
        // Structured views carry no format; the stride alone describes the element.
        format = DXGI_FORMAT_UNKNOWN;
        view.FirstElement = structured->firstElement;
        view.NumElements = UINT(size / structured->structureByteStride);
        view.StructureByteStride = structured->structureByteStride;
        break;
    default: // byte-address buffers: raw 32-bit words
        // Raw views need this typeless format together with the RAW flag, which setBuffer adds
        // after this call because the SRV and UAV flags are different enums.
        format = DXGI_FORMAT_R32_TYPELESS;
        view.NumElements = UINT(size / 4);
        break;
    }
}

} // namespace

// ---- the flat index map ----

DescriptorSetSlots::DescriptorSetSlots(const RenderDescriptorSetDesc& desc) {
    // The count test matters because a boundless flag on an empty layout would otherwise make the
    // subtraction below wrap around.
    const bool boundless = desc.lastRangeIsBoundless && desc.descriptorRangesCount > 0;
    const uint32_t boundedCount = boundless ? desc.descriptorRangesCount - 1 : desc.descriptorRangesCount;
    for (uint32_t r = 0; r < boundedCount; r++) {
        const RenderDescriptorRange& range = desc.descriptorRanges[r];
        for (uint32_t k = 0; k < range.count; k++) {
            // The three arrays grow in step, one entry per flat index, while views and samplers
            // are numbered separately. Two textures, one immutable sampler, one plain sampler and
            // one constant buffer give the indices 0, 1, noSlot, 0, 2, with viewCount 3 and
            // samplerCount 1.
            descriptorTypes.push_back(range.type);
            if (isSamplerRange(range) && range.immutableSampler != nullptr) {
                // Baked into the root signature as static samplers: no slot, and no view slot
                // either, so that every view's slot stays equal to its table offset.
                descriptorHeapIndices.push_back(noSlot);
                descriptorRuns.push_back(Run::NONE);
            } else if (isSamplerRange(range)) {
                descriptorHeapIndices.push_back(samplerCount++);
                descriptorRuns.push_back(Run::SAMPLER);
            } else {
                descriptorHeapIndices.push_back(viewCount++);
                descriptorRuns.push_back(Run::VIEW);
            }
        }
    }
    if (boundless) {
        const RenderDescriptorRange& range = desc.descriptorRanges[desc.descriptorRangesCount - 1];
        // A boundless range gets a single entry, for its first descriptor, however large it is;
        // slotOf works out the rest by distance from that entry. This depends on it being the last
        // range.
        descriptorTypes.push_back(range.type);
        // Taken by reference so that the reservation below enlarges the run the range belongs to.
        // With 3 views before it and a size of 100, the entry holds slot 3 and viewCount becomes
        // 103.
        uint32_t& counter = isSamplerRange(range) ? samplerCount : viewCount;
        descriptorHeapIndices.push_back(counter);
        descriptorRuns.push_back(isSamplerRange(range) ? Run::SAMPLER : Run::VIEW);
        counter += desc.boundlessRangeSize;
    }
    // The zero for an empty layout is no valid index, which is why slotOf tests for emptiness
    // before using it.
    descriptorTypeMaxIndex = descriptorTypes.empty() ? 0 : static_cast<uint32_t>(descriptorTypes.size() - 1);
}

// Maps a flat index to its run, its position in that run and its range type. The outputs are
// written only when it returns true.
bool DescriptorSetSlots::slotOf(uint32_t descriptorIndex, Run* run, uint32_t* slot,
                                RenderDescriptorRangeType* type) const {
    if (descriptorTypes.empty()) {
        return false;
    }
    // Indices past the last entry are clamped to it, and the excess is added back as a distance.
    // If the last entry is index 5 at slot 3, index 7 resolves to slot 3 + 2 = 5.
    const uint32_t c = std::min(descriptorIndex, descriptorTypeMaxIndex);
    if (descriptorRuns[c] == Run::NONE) {
        return false;
    }
    // Computed in 64 bits so that a huge index cannot wrap around to a small slot and pass the
    // range check.
    const uint64_t relative = uint64_t(descriptorHeapIndices[c]) + (descriptorIndex - c);
    const uint32_t runCount = descriptorRuns[c] == Run::VIEW ? viewCount : samplerCount;
    // Past the last descriptor (of a bounded last range, or of the boundless range's size) there
    // is no slot of this set: writing there would clobber the next set's descriptors.
    if (relative >= runCount) {
        return false;
    }
    *run = descriptorRuns[c];
    *slot = static_cast<uint32_t>(relative);
    *type = descriptorTypes[c];
    return true;
}

// Works out how many bytes a view covers and returns false if they do not fit in the buffer. A
// viewSize of zero means the rest of the buffer. For a 1024-byte buffer with firstElement 4 and
// stride 16, the start is 64: zero yields 960, and 1000 is refused.
bool bufferViewSize(uint64_t bufferSize, uint64_t viewSize, const RenderBufferStructuredView* structuredView,
                    uint64_t* size) {
    // Widened before the multiplication, so that a large element index times the stride is not cut
    // to 32 bits.
    const uint64_t start =
        structuredView != nullptr ? uint64_t(structuredView->firstElement) * structuredView->structureByteStride : 0;
    // Has to come first: the subtractions below are unsigned and would wrap if the start lay past
    // the end. A start exactly at the end passes and leaves zero bytes.
    if (start > bufferSize) {
        return false;
    }
    // "The whole buffer" is what lies past the first element, as on Vulkan.
    *size = viewSize != 0 ? viewSize : bufferSize - start;
    // Compared with the remaining bytes instead of adding start and size, since that sum could
    // overflow. The output has been written even when this returns false.
    return *size <= bufferSize - start;
}

// ---- sets ----

D3D12DescriptorSet::D3D12DescriptorSet(D3D12Device* owner, const RenderDescriptorSetDesc& desc)
    : device(owner), slots(desc) {
    // The sampler run is not tried once the view run has failed.
    if (allocateRun(*device->viewHeapAllocator, slots.viewCount, viewAllocation)) {
        // A set without views still gets here, because allocateRun reports success for a count of
        // zero.
        allocateRun(*device->samplerHeapAllocator, slots.samplerCount, samplerAllocation);
    }
}

// Reserves count consecutive slots and records them in run. On failure run is left untouched, and
// that is how handleOf and the destructor can tell that nothing is owned.
bool D3D12DescriptorSet::allocateRun(D3D12DescriptorHeapAllocator& heap, uint32_t count, DescriptorRun& run) {
    if (count == 0) {
        return true;
    }
    const uint32_t offset = heap.allocate(count);
    if (offset == noDescriptorRun) {
        std::fprintf(stderr, "Allocator was unable to find free space for the set.");
        return false;
    }
    run = {offset, count};
    return true;
}

// A non-zero count marks a run this set owns, so a set whose allocation failed, or that has no
// descriptors of one kind, gives back only what it took.
D3D12DescriptorSet::~D3D12DescriptorSet() {
    if (viewAllocation.count != 0) {
        device->viewHeapAllocator->free(viewAllocation.offset, viewAllocation.count);
    }
    if (samplerAllocation.count != 0) {
        device->samplerHeapAllocator->free(samplerAllocation.offset, samplerAllocation.count);
    }
}

// The common gate of all setters: finds the CPU handle to write to and the range type declared for
// the index. It returns false for an index outside the set, an immutable sampler, a descriptor of
// the other heap, or a run that was never allocated.
bool D3D12DescriptorSet::handleOf(uint32_t descriptorIndex, const char* operation, D3D12_CPU_DESCRIPTOR_HANDLE* handle,
                                  RenderDescriptorRangeType* type) const {
    DescriptorSetSlots::Run run = DescriptorSetSlots::Run::NONE;
    uint32_t slot = 0;
    // The operation name is more than message text: exactly "setSampler" selects the sampler heap,
    // and any other name selects the view heap.
    const bool sampler = std::string_view(operation) == "setSampler";
    // The comparison rejects mismatches both ways, such as setBuffer on a sampler or setSampler on
    // a texture. Without it, a slot counted in one heap would be applied to the other.
    if (!slots.slotOf(descriptorIndex, &run, &slot, type) || (run == DescriptorSetSlots::Run::SAMPLER) != sampler) {
        std::fprintf(stderr, "ostrel: %s: descriptor %u has no %s slot in this set; nothing written.\n", operation,
                     descriptorIndex, sampler ? "sampler" : "view");
        return false;
    }
    const DescriptorRun& allocation = sampler ? samplerAllocation : viewAllocation;
    if (allocation.count == 0) {
        return false; // the set's run could not be allocated (printed at creation)
    }
    // Slots are relative to the set, so the run's offset turns them into heap positions: offset 40
    // and slot 5 address descriptor 45.
    D3D12DescriptorHeapAllocator& heap = sampler ? *device->samplerHeapAllocator : *device->viewHeapAllocator;
    *handle = heap.getCPUHandleAt(allocation.offset + slot);
    return true;
}

void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* structuredView,
                                   const RenderBufferFormattedView* formattedView) {
    const auto* d3dBuffer = static_cast<const D3D12Buffer*>(buffer);
    // A null buffer returns silently and leaves whatever descriptor the slot already held.
    if (d3dBuffer == nullptr || d3dBuffer->d3d == nullptr) {
        return;
    }
    D3D12_CPU_DESCRIPTOR_HANDLE handle{};
    RenderDescriptorRangeType type{};
    if (!handleOf(descriptorIndex, "setBuffer", &handle, &type)) {
        return;
    }
    ID3D12Device8* d3d = device->d3d;
    const auto* formatted = static_cast<const D3D12BufferFormattedView*>(formattedView);
    const bool needsFormatted = type == RenderDescriptorRangeType::FORMATTED_BUFFER ||
                                type == RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER;
    const bool needsStructured = type == RenderDescriptorRangeType::STRUCTURED_BUFFER ||
                                 type == RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER;
    // Checked against the type the layout declares, not against which views the caller passed;
    // fillBufferView dereferences these pointers and divides by the stride.
    if ((needsFormatted && formatted == nullptr) ||
        (needsStructured && (structuredView == nullptr || structuredView->structureByteStride == 0))) {
        std::fprintf(stderr, "ostrel: setBuffer: descriptor %u needs a %s view; nothing written.\n", descriptorIndex,
                     needsFormatted ? "formatted" : "structured");
        return;
    }
    uint64_t size = 0;
    // The structured view is withheld for other range types, so a stray one cannot shift the start
    // of a constant, formatted or raw view.
    if (!bufferViewSize(d3dBuffer->desc.size, bufferSize, needsStructured ? structuredView : nullptr, &size)) {
        std::fprintf(stderr, "ostrel: setBuffer: the view of descriptor %u reaches past its buffer; nothing written.\n",
                     descriptorIndex);
        return;
    }
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC view{};
        view.BufferLocation = bufferAddress(d3dBuffer);
        // D3D12 requires constant buffer view sizes in multiples of 256, so the size is rounded
        // up: 300 becomes 512, while 256 stays as it is.
        view.SizeInBytes = UINT((size + 255) / 256 * 256);
        d3d->CreateConstantBufferView(&view, handle);
        break;
    }
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER: {
        D3D12_SHADER_RESOURCE_VIEW_DESC view{};
        view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
        view.Shader4ComponentMapping = defaultMapping;
        fillBufferView(type, formatted, structuredView, size, view.Format, view.Buffer);
        if (type == RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER) view.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        d3d->CreateShaderResourceView(d3dBuffer->d3d, &view, handle);
        break;
    }
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: {
        D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
        view.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
        fillBufferView(type, formatted, structuredView, size, view.Format, view.Buffer);
        if (type == RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER) {
            view.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        }
        // The null second argument means that the view has no counter resource.
        d3d->CreateUnorderedAccessView(d3dBuffer->d3d, nullptr, &view, handle);
        break;
    }
    default: break;
    }
}

// The handle is resolved before the texture is looked at, because a null texture is still written
// as a null descriptor when the range is a sampled one. The layout argument is not used.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle{};
    RenderDescriptorRangeType type{};
    if (!handleOf(descriptorIndex, "setTexture", &handle, &type)) {
        return;
    }
    const auto* d3dTexture = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    ID3D12Resource* resource = d3dTexture != nullptr ? d3dTexture->d3d : nullptr;
    if (view != nullptr && !view->coversTexture()) {
        std::fprintf(stderr, "ostrel: setTexture: the view of descriptor %u lies past its texture; nothing written.\n",
                     descriptorIndex);
        return;
    }
    ID3D12Device8* d3d = device->d3d;
    if (type == RenderDescriptorRangeType::READ_WRITE_TEXTURE) {
        // Unlike the sampled case below, a null read-write texture writes nothing and the slot
        // keeps its old descriptor.
        if (resource == nullptr) {
            return;
        }
        if (view == nullptr) {
            // Without a description, D3D12 takes format and dimension from the resource itself.
            d3d->CreateUnorderedAccessView(resource, nullptr, nullptr, handle);
            return;
        }
        D3D12_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.Format = view->format;
        const bool array = view->arraySize > 1;
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_3D:
            uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
            uav.Texture3D.MipSlice = view->mipSlice;
            break;
        case RenderTextureViewDimension::TEXTURE_1D:
            uav.ViewDimension = array ? D3D12_UAV_DIMENSION_TEXTURE1DARRAY : D3D12_UAV_DIMENSION_TEXTURE1D;
            if (array)
                uav.Texture1DArray = {view->mipSlice, view->arrayIndex, view->arraySize};
            else
                uav.Texture1D.MipSlice = view->mipSlice;
            break;
        // Cube views land here too, since D3D12 has no cube dimension for unordered access; their
        // faces are addressed as slices of a 2D array.
        default:
            uav.ViewDimension = array ? D3D12_UAV_DIMENSION_TEXTURE2DARRAY : D3D12_UAV_DIMENSION_TEXTURE2D;
            if (array)
                uav.Texture2DArray = {view->mipSlice, view->arrayIndex, view->arraySize, 0};
            else
                uav.Texture2D.MipSlice = view->mipSlice;
            break;
        }
        d3d->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
        return;
    }
    // View-heap ranges that are not textures, such as buffers, pass handleOf but are dropped here
    // without a message.
    if (type != RenderDescriptorRangeType::TEXTURE) {
        return;
    }
    if (resource == nullptr) {
        // A null descriptor, so that shaders read zeros.
        D3D12_SHADER_RESOURCE_VIEW_DESC nullView{};
        // With no resource to infer them from, format and dimension have to be spelled out; the
        // caller's view is not consulted.
        nullView.Format = DXGI_FORMAT_R32_FLOAT;
        nullView.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        nullView.Shader4ComponentMapping = defaultMapping;
        d3d->CreateShaderResourceView(nullptr, &nullView, handle);
        return;
    }
    if (view == nullptr) {
        d3d->CreateShaderResourceView(resource, nullptr, handle);
        return;
    }
    D3D12_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = view->format;
    srv.Shader4ComponentMapping = view->shader4ComponentMapping;
    const bool array = view->arraySize > 1;
    switch (view->dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        srv.ViewDimension = array ? D3D12_SRV_DIMENSION_TEXTURE1DARRAY : D3D12_SRV_DIMENSION_TEXTURE1D;
        if (array)
            srv.Texture1DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0.0f};
        else
            srv.Texture1D = {view->mipSlice, view->mipLevels, 0.0f};
        break;
    case RenderTextureViewDimension::TEXTURE_3D:
        srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        srv.Texture3D = {view->mipSlice, view->mipLevels, 0.0f};
        break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        if (view->arraySize < 7) {
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
            srv.TextureCube = {view->mipSlice, view->mipLevels, 0.0f};
        } else {
            // Native cube arrays count whole cubes, whereas arraySize counts faces: 12 faces
            // become 2 cubes. The first index stays in faces.
            srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
            srv.TextureCubeArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize / 6, 0.0f};
        }
        break;
    default:
        // The sample count comes from the texture, as the view's dimension does not tell the two
        // cases apart. The pointer is non-null here because a null resource has already returned.
        if (d3dTexture->desc.multisampling.sampleCount < 2) {
            srv.ViewDimension = array ? D3D12_SRV_DIMENSION_TEXTURE2DARRAY : D3D12_SRV_DIMENSION_TEXTURE2D;
            if (array)
                srv.Texture2DArray = {view->mipSlice, view->mipLevels, view->arrayIndex, view->arraySize, 0, 0.0f};
            else
                srv.Texture2D = {view->mipSlice, view->mipLevels, 0, 0.0f};
        } else {
            // Multisampled views have no mip fields, so the view's mip range is not passed on. The
            // non-array form needs nothing beyond its dimension.
            srv.ViewDimension = array ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURE2DMS;
            if (array) srv.Texture2DMSArray = {view->arrayIndex, view->arraySize};
        }
        break;
    }
    d3d->CreateShaderResourceView(resource, &srv, handle);
}

// Copies no state into the set; the descriptor is created straight into the sampler heap. A null
// sampler leaves the slot unchanged, and an index baked in as an immutable sampler is refused by
// handleOf.
void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    D3D12_CPU_DESCRIPTOR_HANDLE handle{};
    RenderDescriptorRangeType type{};
    if (!handleOf(descriptorIndex, "setSampler", &handle, &type)) {
        return;
    }
    device->d3d->CreateSampler(&static_cast<const D3D12Sampler*>(sampler)->samplerDesc, handle);
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure* accelerationStructure) {
    // All three links are tested before the handle is looked up, since the address below is read
    // through them.
    const auto* structure = static_cast<const D3D12AccelerationStructure*>(accelerationStructure);
    if (structure == nullptr || structure->buffer == nullptr || structure->buffer->d3d == nullptr) {
        return;
    }
    D3D12_CPU_DESCRIPTOR_HANDLE handle{};
    RenderDescriptorRangeType type{};
    if (!handleOf(descriptorIndex, "setAccelerationStructure", &handle, &type)) {
        return;
    }
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_UNKNOWN;
    view.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    view.Shader4ComponentMapping = defaultMapping;
    // A structure may sit anywhere in a larger buffer, so its own offset is added to the buffer's
    // address.
    view.RaytracingAccelerationStructure.Location = bufferAddress(structure->buffer) + structure->offset;
    // D3D12 wants a null resource for this dimension; the structure is identified only by the
    // address in the description.
    device->d3d->CreateShaderResourceView(nullptr, &view, handle);
}

} // namespace ostrel
