// Framebuffers (render-target and depth-stencil views from the device's target heaps) and
// timestamp query pools.
#include <cstdio>
#include <cstring>

#include "d3d12_backend.h"

namespace ostrel {

namespace {

// The view's subresources, or the whole texture's without a view.
struct TargetRange {
    // Has no default; targetRange sets it on both of its paths.
    RenderTextureDimension dimension;
    uint32_t mipSlice = 0;
    uint32_t arrayIndex = 0;
    uint32_t arraySize = 1;
    bool array = false;
    bool multisampled = false;
};

// Reduces texture and view to the one shape that both description builders below switch on.
// Without a view it covers mip 0 and the whole array; with one, the mip and slices come from the
// view, while the sample count and the array test still come from the texture.
TargetRange targetRange(const D3D12Texture& texture, const D3D12TextureView* view) {
    TargetRange range;
    range.multisampled = texture.desc.multisampling.sampleCount >= 2;
    if (view != nullptr) {
        switch (view->dimension) {
        case RenderTextureViewDimension::TEXTURE_1D: range.dimension = RenderTextureDimension::TEXTURE_1D; break;
        case RenderTextureViewDimension::TEXTURE_3D: range.dimension = RenderTextureDimension::TEXTURE_3D; break;
        // Each remaining view dimension counts as 2D, since D3D12 has no cube kind among its
        // render-target and depth-stencil views.
        default: range.dimension = RenderTextureDimension::TEXTURE_2D; break;
        }
        range.mipSlice = view->mipSlice;
        range.arrayIndex = view->arrayIndex;
        range.arraySize = view->arraySize;
    } else {
        range.dimension = texture.desc.dimension;
        range.arraySize = texture.desc.arraySize;
    }
    // Tests the texture's array size, not the view's, because the non-array descriptions have no
    // field for a slice. A view of slice 2 alone in a 6-slice texture must still become an array
    // description with first slice 2 and size 1, or the slice number would be lost.
    range.array = texture.desc.arraySize >= 2;
    return range;
}

// A view's own format wins over the texture's, so one texture can be bound under another format
// through a view.
DXGI_FORMAT targetFormat(const D3D12Texture& texture, const D3D12TextureView* view) {
    return toNativeFormat(view != nullptr ? view->desc.format : texture.desc.format);
}

} // namespace

D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const D3D12Texture& texture, const D3D12TextureView* view) {
    D3D12_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = targetFormat(texture, view);
    const TargetRange r = targetRange(texture, view);
    switch (r.dimension) {
    case RenderTextureDimension::TEXTURE_3D:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
        // Selects W slice 0 with a size of 1, so the target is the first depth slice of the mip.
        // arrayIndex and arraySize play no part for 3D textures.
        desc.Texture3D = {r.mipSlice, 0, 1};
        break;
    case RenderTextureDimension::TEXTURE_1D:
        if (r.array) {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {r.mipSlice, r.arrayIndex, r.arraySize};
        } else {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D;
            desc.Texture1D.MipSlice = r.mipSlice;
        }
        break;
    default:
        if (!r.array) {
            // The multisampled descriptions carry no mip field, as a multisampled texture in D3D12
            // has a single mip level. That is why mipSlice is left out here and in the array form
            // below.
            desc.ViewDimension = r.multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
            if (!r.multisampled) desc.Texture2D.MipSlice = r.mipSlice;
        } else if (r.multisampled) {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY;
            desc.Texture2DMSArray = {r.arrayIndex, r.arraySize};
        } else {
            desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
            // The trailing 0 is the plane slice, a field the depth-stencil counterpart does not
            // have.
            desc.Texture2DArray = {r.mipSlice, r.arrayIndex, r.arraySize, 0};
        }
        break;
    }
    return desc;
}

// Works like renderTargetViewDesc but splits off only the 1D case: D3D12 has no 3D depth-stencil
// view, so the rest is described as 2D.
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const D3D12Texture& texture, const D3D12TextureView* view,
                                                   bool readOnly) {
    D3D12_DEPTH_STENCIL_VIEW_DESC desc{};
    // The view or texture format is passed through depthViewFormat first, a step colour targets
    // don't need.
    desc.Format = depthViewFormat(targetFormat(texture, view));
    desc.Flags = readOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    const TargetRange r = targetRange(texture, view);
    if (r.dimension == RenderTextureDimension::TEXTURE_1D) {
        if (r.array) {
            desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {r.mipSlice, r.arrayIndex, r.arraySize};
        } else {
            desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1D;
            desc.Texture1D.MipSlice = r.mipSlice;
        }
    } else if (!r.array) {
        desc.ViewDimension = r.multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
        if (!r.multisampled) desc.Texture2D.MipSlice = r.mipSlice;
    } else if (r.multisampled) {
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY;
        desc.Texture2DMSArray = {r.arrayIndex, r.arraySize};
    } else {
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = {r.mipSlice, r.arrayIndex, r.arraySize};
    }
    return desc;
}

// ---- framebuffers ----

D3D12Framebuffer::D3D12Framebuffer(D3D12Device* owner, const RenderFramebufferDesc& desc) : device(owner) {
    // An attachment that can't be used is skipped rather than failing the framebuffer. Both checks
    // come before allocate, so a rejected attachment takes no slot from the heap.
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* view = desc.colorAttachmentViews != nullptr
                               ? static_cast<const D3D12TextureView*>(desc.colorAttachmentViews[i])
                               : nullptr;
        // The view decides the texture when there is one; colorAttachments is read only for
        // entries without a view.
        const D3D12Texture* texture =
            view != nullptr ? view->texture : static_cast<const D3D12Texture*>(desc.colorAttachments[i]);
        if (texture == nullptr) {
            continue;
        }
        if (view != nullptr && !view->coversTexture()) {
            std::fprintf(stderr, "ostrel: colour attachment %u: its view lies past its texture; left out.\n", i);
            continue;
        }
        const uint32_t slot = device->colorTargetHeapAllocator->allocate(1);
        if (slot == noDescriptorRun) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            continue;
        }
        const D3D12_RENDER_TARGET_VIEW_DESC rtv = renderTargetViewDesc(*texture, view);
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->colorTargetHeapAllocator->getCPUHandleAt(slot);
        device->d3d->CreateRenderTargetView(texture->d3d, &rtv, handle);
        // The first colour target that is kept sets the framebuffer's size; later ones are not
        // compared with it.
        if (colorTargets.empty()) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        // The three lists grow together, so one index names the same target's texture, handle and
        // heap slot. The textures are stored by pointer and the destructor does not release them.
        colorTargets.push_back(texture);
        colorHandles.push_back(handle);
        colorHandleAllocatorIndices.push_back(slot);
    }
    const auto* depthView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    const D3D12Texture* depthTexture =
        depthView != nullptr ? depthView->texture : static_cast<const D3D12Texture*>(desc.depthAttachment);
    // Leaving early keeps depthHandleAllocatorIndex untouched, and the destructor uses that index
    // to tell whether there is a slot to give back.
    if (depthTexture == nullptr) {
        return;
    }
    if (depthView != nullptr && !depthView->coversTexture()) {
        std::fprintf(stderr, "ostrel: depth attachment: its view lies past its texture; left out.\n");
        return;
    }
    const uint32_t slot = device->depthTargetHeapAllocator->allocate(1);
    if (slot == noDescriptorRun) {
        std::fprintf(stderr, "Allocator was unable to find free space for the set.");
        return;
    }
    const D3D12_DEPTH_STENCIL_VIEW_DESC dsv =
        depthStencilViewDesc(*depthTexture, depthView, desc.depthAttachmentReadOnly);
    depthHandle = device->depthTargetHeapAllocator->getCPUHandleAt(slot);
    device->d3d->CreateDepthStencilView(depthTexture->d3d, &dsv, depthHandle);
    depthTarget = depthTexture;
    depthHandleAllocatorIndex = slot;
    // The depth texture sets the size only in a framebuffer that kept no colour target.
    if (colorTargets.empty()) {
        width = depthTexture->desc.width;
        height = depthTexture->desc.height;
    }
}

// Gives back the heap slots only. A descriptor is plain data in its heap and has no release of its
// own, but the device's allocators must still exist here, so the framebuffer has to go before the
// device.
D3D12Framebuffer::~D3D12Framebuffer() {
    for (uint32_t slot : colorHandleAllocatorIndices) {
        device->colorTargetHeapAllocator->free(slot, 1);
    }
    if (depthHandleAllocatorIndex != noDescriptorRun) {
        device->depthTargetHeapAllocator->free(depthHandleAllocatorIndex, 1);
    }
}

// ---- query pools ----

uint64_t ticksToNanoseconds(uint64_t ticks, uint64_t frequency) {
    // Gives 0 for an unknown frequency instead of dividing by zero.
    if (frequency == 0) {
        return 0;
    }
    // Worked in double because ticks * 1e9 would overflow 64 bits from about 1.8e10 ticks. With
    // 5000000 ticks at 10000000 per second it gives 0.5 * 1e9 = 500000000 ns. Above 2^53 ticks the
    // lowest bits are rounded, and the fraction of a nanosecond is cut off.
    return static_cast<uint64_t>(double(ticks) / double(frequency) * 1e9);
}

D3D12QueryPool::D3D12QueryPool(D3D12Device* owner, uint32_t queryCount) : device(owner), results(queryCount, 0) {
    // Starts as a failure so that a simulated loss takes the same path as a failed
    // CreateQueryHeap: d3d stays null, no readback buffer is made and results keeps its zeros.
    HRESULT res = DXGI_ERROR_DEVICE_REMOVED;
    if (!device->simulatedLossDue()) {
        D3D12_QUERY_HEAP_DESC desc{};
        desc.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
        desc.Count = queryCount;
        desc.NodeMask = 0;
        res = device->d3d->CreateQueryHeap(&desc, IID_PPV_ARGS(&d3d));
    }
    if (FAILED(res)) {
        printD3D12Error("CreateQueryHeap", res);
        d3d = nullptr;
        return;
    }
    RenderBufferDesc bufferDesc;
    // One 64-bit tick value for each query, the size D3D12 writes when it resolves a timestamp.
    bufferDesc.size = uint64_t(queryCount) * sizeof(uint64_t);
    bufferDesc.heapType = RenderHeapType::READBACK;
    readbackBuffer = std::make_unique<D3D12Buffer>(device, nullptr, bufferDesc);
}

D3D12QueryPool::~D3D12QueryPool() {
    readbackBuffer.reset();
    if (d3d != nullptr) d3d->Release();
}

// Turns the ticks in the readback buffer into nanoseconds in results. Nothing here resolves
// queries or waits for the GPU, so both must be done before the call.
void D3D12QueryPool::queryResults() {
    void* data = nullptr;
    if (readbackBuffer != nullptr && readbackBuffer->d3d != nullptr && !device->isLost()) {
        data = readbackBuffer->map(0, nullptr);
    }
    if (data == nullptr) {
        // A lost device, a missing buffer or a failed map gives zeros, so values from an earlier
        // call don't pass for new ones.
        std::fill(results.begin(), results.end(), 0);
        return;
    }
    // Copies first and converts afterwards in results, so the buffer is mapped only for the copy
    // and its raw ticks stay unchanged.
    std::memcpy(results.data(), data, results.size() * sizeof(uint64_t));
    readbackBuffer->unmap(0, nullptr);
    for (uint64_t& value : results) {
        value = ticksToNanoseconds(value, device->timestampFrequency);
    }
}

} // namespace ostrel
