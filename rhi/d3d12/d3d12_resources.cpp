// Buffers, textures, their views, acceleration structures and memory pools, and the format and
// heap translations the whole back end uses.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "d3d12_backend.h"
#include "win32_seam.h"

namespace ostrel {

namespace {

// D3D12_HEAP_TYPE_GPU_UPLOAD of newer headers than Debian's.
constexpr D3D12_HEAP_TYPE gpuUploadHeapType = static_cast<D3D12_HEAP_TYPE>(5);

// The result is the smallest multiple of the alignment that is not below the value, so 0 stays 0.
uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A failed creation leaves a null object, and naming it is simply ignored.
void setObjectName(ID3D12Object* object, const std::string& name) {
    if (object != nullptr) {
        object->SetName(win32::utf8ToWide(name).c_str());
    }
}

// Releases a placed or committed resource and its allocation; swap-chain buffers and failed
// creations have no allocation and release nothing here.
void releaseResource(ID3D12Resource*& resource, D3D12MA::Allocation*& allocation) {
    if (allocation != nullptr) {
        // Creation hands out a reference on the resource besides the one the allocation holds, so
        // both are released. Both pointers are passed by reference and end up null, which makes a
        // second call harmless.
        if (resource != nullptr) resource->Release();
        allocation->Release();
        allocation = nullptr;
    }
    resource = nullptr;
}

HRESULT createResource(D3D12Device* device, D3D12Pool* pool, bool committed, D3D12_HEAP_TYPE heapType,
                       const D3D12_RESOURCE_DESC& resourceDesc, D3D12_RESOURCE_STATES state,
                       const D3D12_CLEAR_VALUE* clearValue, D3D12MA::Allocation** allocation,
                       ID3D12Resource** resource) {
    // A simulated loss is reported with the real device-removed code before anything is allocated,
    // so callers run their ordinary failure path. The output pointers are not written here; the
    // constructors set them to null.
    if (device->simulatedLossDue()) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    D3D12MA::ALLOCATION_DESC allocationDesc{};
    allocationDesc.Flags = committed ? D3D12MA::ALLOCATION_FLAG_COMMITTED : D3D12MA::ALLOCATION_FLAG_NONE;
    allocationDesc.HeapType = heapType;
    // With a custom pool, D3D12MA takes the heap type from the pool and ignores the one in this
    // description.
    allocationDesc.CustomPool = pool != nullptr ? pool->d3d : nullptr;
    return device->allocator->CreateResource(&allocationDesc, &resourceDesc, state, clearValue, allocation,
                                             IID_PPV_ARGS(resource));
}

// A swizzle that is none of the six listed falls back to identity, which differs per channel and
// so has to be passed in by the caller.
D3D12_SHADER_COMPONENT_MAPPING componentOf(RenderSwizzle swizzle, D3D12_SHADER_COMPONENT_MAPPING identity) {
    switch (swizzle) {
    case RenderSwizzle::ZERO: return D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0;
    case RenderSwizzle::ONE: return D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1;
    case RenderSwizzle::R: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_0;
    case RenderSwizzle::G: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_1;
    case RenderSwizzle::B: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_2;
    case RenderSwizzle::A: return D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_3;
    default: return identity;
    }
}

} // namespace

// ---- translations ----

DXGI_FORMAT toNativeFormat(RenderFormat format) { return static_cast<DXGI_FORMAT>(toDXGI(format)); }

// Depth formats cannot be sampled directly, so a shader view needs the matching colour-style
// format. For the depth-stencil case the view reads the depth part and leaves the stencil bits
// out.
DXGI_FORMAT shaderViewFormat(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_D32_FLOAT: return DXGI_FORMAT_R32_FLOAT;
    case DXGI_FORMAT_R32G8X24_TYPELESS: return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    default: return format;
    }
}

// Counterpart of shaderViewFormat for depth targets: the typeless format needs a concrete
// depth-stencil type, while D32_FLOAT already is one and passes through.
DXGI_FORMAT depthViewFormat(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R32G8X24_TYPELESS ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : format;
}

D3D12_HEAP_TYPE toD3D12(RenderHeapType type) {
    switch (type) {
    case RenderHeapType::UPLOAD: return D3D12_HEAP_TYPE_UPLOAD;
    case RenderHeapType::READBACK: return D3D12_HEAP_TYPE_READBACK;
    case RenderHeapType::GPU_UPLOAD: return gpuUploadHeapType;
    default: return D3D12_HEAP_TYPE_DEFAULT;
    }
}

// Everything that is not compute or copy maps to direct. The queue constructor filters out
// unsuitable types before it calls this.
D3D12_COMMAND_LIST_TYPE toD3D12(RenderCommandListType type) {
    switch (type) {
    case RenderCommandListType::COMPUTE: return D3D12_COMMAND_LIST_TYPE_COMPUTE;
    case RenderCommandListType::COPY: return D3D12_COMMAND_LIST_TYPE_COPY;
    default: return D3D12_COMMAND_LIST_TYPE_DIRECT;
    }
}

// Relies on the enumerators from BC1_TYPELESS to BC7_UNORM_SRGB being consecutive; a format
// inserted between them would count as block compressed.
bool isBlockCompressed(RenderFormat format) {
    return format >= RenderFormat::BC1_TYPELESS && format <= RenderFormat::BC7_UNORM_SRGB;
}

// Each channel passes its own component as the identity, so a mapping with no explicit swizzles
// gives the usual red, green, blue, alpha order.
uint32_t shader4ComponentMapping(const RenderComponentMapping& mapping) {
    return D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(
        componentOf(mapping.r, D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_0),
        componentOf(mapping.g, D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_1),
        componentOf(mapping.b, D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_2),
        componentOf(mapping.a, D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_3));
}

D3D12_RESOURCE_DESC bufferResourceDesc(const RenderBufferDesc& desc) {
    D3D12_RESOURCE_DESC resource{};
    resource.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resource.Alignment = 0;
    // Constant buffer views must cover a multiple of 256 bytes, so such buffers grow to fit: 100
    // becomes 256 and 260 becomes 512. Other buffers keep their exact size.
    resource.Width = (desc.flags & RenderBufferFlag::CONSTANT) ? roundUp(desc.size, 256) : desc.size;
    resource.Height = 1;
    resource.DepthOrArraySize = 1;
    resource.MipLevels = 1;
    resource.Format = DXGI_FORMAT_UNKNOWN;
    resource.SampleDesc = {1, 0};
    resource.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Acceleration structures and their scratch memory are written by the GPU during a build,
    // which D3D12 permits only on resources that allow unordered access.
    constexpr RenderBufferFlags unorderedFlags = RenderBufferFlag::ACCELERATION_STRUCTURE |
                                                 RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                                                 RenderBufferFlag::UNORDERED_ACCESS;
    resource.Flags =
        (desc.flags & unorderedFlags) ? D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS : D3D12_RESOURCE_FLAG_NONE;
    return resource;
}

D3D12_RESOURCE_STATES bufferInitialState(const RenderBufferDesc& desc) {
    // D3D12 requires a structure buffer to be created in this state and to stay in it. COMMON is
    // 0, so for other buffers the ORs below yield just the state their heap demands.
    uint32_t state = (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE)
                         ? D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE
                         : D3D12_RESOURCE_STATE_COMMON;
    // D3D12 fixes the state by heap: upload buffers start as generic read and readback buffers as
    // copy destination.
    if (desc.heapType == RenderHeapType::UPLOAD) state |= D3D12_RESOURCE_STATE_GENERIC_READ;
    if (desc.heapType == RenderHeapType::READBACK) state |= D3D12_RESOURCE_STATE_COPY_DEST;
    return D3D12_RESOURCE_STATES(state);
}

D3D12_RESOURCE_DESC textureResourceDesc(const RenderTextureDesc& desc) {
    D3D12_RESOURCE_DESC resource{};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D; break;
    case RenderTextureDimension::TEXTURE_2D: resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D; break;
    case RenderTextureDimension::TEXTURE_3D: resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D; break;
    default: resource.Dimension = D3D12_RESOURCE_DIMENSION_UNKNOWN; break;
    }
    resource.Alignment = 0;
    resource.Width = desc.width;
    resource.Height = desc.height;
    // D3D12 uses one field for two meanings. A 3D texture stores its depth there and its arraySize
    // is ignored; the others store arraySize and ignore depth. Values must fit in 16 bits.
    resource.DepthOrArraySize =
        UINT16(desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize);
    resource.MipLevels = UINT16(desc.mipLevels);
    resource.Format = toNativeFormat(desc.format);
    resource.SampleDesc = {desc.multisampling.sampleCount, 0};
    // The unknown layout lets the driver pick its own texel arrangement; row-major is used only on
    // request.
    resource.Layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                                                                                     : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    uint32_t flags = D3D12_RESOURCE_FLAG_NONE;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    if (desc.flags & RenderTextureFlag::UNORDERED_ACCESS) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    resource.Flags = D3D12_RESOURCE_FLAGS(flags);
    return resource;
}

D3D12MA::POOL_DESC poolDescFor(const RenderPoolDesc& desc, bool customHeapAllowed) {
    D3D12MA::POOL_DESC pool{};
    pool.Flags = desc.useLinearAlgorithm ? D3D12MA::POOL_FLAG_ALGORITHM_LINEAR : D3D12MA::POOL_FLAG_NONE;
    pool.HeapProperties.Type = toD3D12(desc.heapType);
    // Marks the heap as custom without filling in its properties, because this function has no
    // device to ask. The D3D12Pool constructor recognises the type and completes it.
    if (customHeapAllowed && desc.heapType == RenderHeapType::GPU_UPLOAD) {
        // Filled from the device's custom properties of an upload heap.
        pool.HeapProperties.Type = D3D12_HEAP_TYPE_CUSTOM;
    }
    pool.HeapFlags = desc.allowOnlyBuffers ? D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS : D3D12_HEAP_FLAG_NONE;
    pool.MinBlockCount = desc.minBlockCount;
    pool.MaxBlockCount = desc.maxBlockCount;
    return pool;
}

// ---- buffers ----

D3D12Buffer::D3D12Buffer(D3D12Device* owner, D3D12Pool* ownerPool, const RenderBufferDesc& bufferDesc)
    : device(owner), pool(ownerPool), desc(bufferDesc) {
    const D3D12_RESOURCE_DESC resourceDesc = bufferResourceDesc(desc);
    // The state is kept in the object as well as passed to creation, so the recorded state matches
    // the real one from the start.
    resourceStates = bufferInitialState(desc);
    const HRESULT res = createResource(device, pool, desc.committed, toD3D12(desc.heapType), resourceDesc,
                                       resourceStates, nullptr, &allocation, &d3d);
    if (FAILED(res)) {
        printD3D12Error("CreateResource", res);
        // Null pointers are the failure signal for the rest of the class: map returns null,
        // getDeviceAddress returns 0 and the destructor has nothing to release.
        d3d = nullptr;
        allocation = nullptr;
    }
}

D3D12Buffer::~D3D12Buffer() { releaseResource(d3d, allocation); }

void* D3D12Buffer::map(uint32_t subresource, const void* readRange) {
    if (d3d == nullptr || device->simulatedLossDue()) {
        return nullptr;
    }
    // The range arrives as an untyped pointer and must refer to a record laid out like
    // D3D12_RANGE. Null is passed on as null, which tells D3D12 that the CPU may read everything;
    // a range with equal ends says it reads nothing.
    D3D12_RANGE range{};
    if (readRange != nullptr) {
        std::memcpy(&range, readRange, sizeof(range));
    }
    void* data = nullptr;
    if (FAILED(d3d->Map(subresource, readRange != nullptr ? &range : nullptr, &data))) {
        return nullptr;
    }
    return data;
}

void D3D12Buffer::unmap(uint32_t subresource, const void* writtenRange) {
    if (d3d == nullptr) {
        return;
    }
    // Here the range names the bytes the CPU wrote. Null means the whole subresource may have
    // changed.
    D3D12_RANGE range{};
    if (writtenRange != nullptr) {
        std::memcpy(&range, writtenRange, sizeof(range));
    }
    d3d->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) { setObjectName(d3d, name); }

uint64_t D3D12Buffer::getDeviceAddress() const { return d3d != nullptr ? d3d->GetGPUVirtualAddress() : 0; }

// ---- textures ----

D3D12Texture::D3D12Texture(D3D12Device* owner, D3D12Pool* ownerPool, const RenderTextureDesc& textureDesc)
    : device(owner), pool(ownerPool), desc(textureDesc) {
    // Because the member copy loses the pointer, the code below reads the clear value from the
    // textureDesc parameter and not from desc.
    desc.optimizedClearValue = nullptr; // the caller's record is not kept
    const D3D12_RESOURCE_DESC resourceDesc = textureResourceDesc(textureDesc);
    D3D12_CLEAR_VALUE clearValue{};
    if (textureDesc.optimizedClearValue != nullptr) {
        clearValue.Format = toNativeFormat(textureDesc.optimizedClearValue->format);
        // Color shares its storage with the depth-stencil value in D3D12_CLEAR_VALUE, so copying
        // all of its bytes fills either form.
        static_assert(sizeof(clearValue.Color) == sizeof(textureDesc.optimizedClearValue->color));
        std::memcpy(clearValue.Color, textureDesc.optimizedClearValue->color, sizeof(clearValue.Color));
    }
    // Textures ask for the default heap and start in the common state. The clear value is passed
    // only if the caller gave one, as D3D12 accepts it only for render and depth targets.
    const HRESULT res =
        createResource(device, pool, desc.committed, D3D12_HEAP_TYPE_DEFAULT, resourceDesc, D3D12_RESOURCE_STATE_COMMON,
                       textureDesc.optimizedClearValue != nullptr ? &clearValue : nullptr, &allocation, &d3d);
    if (FAILED(res)) {
        printD3D12Error("CreateResource", res);
        d3d = nullptr;
        allocation = nullptr;
    }
}

// Takes over the resource and its allocation and clears them in the source, whose destructor then
// releases nothing. Views store a pointer to their texture, so a view made before the move still
// refers to the source object.
D3D12Texture::D3D12Texture(D3D12Texture&& other) noexcept
    : d3d(other.d3d), resourceStates(other.resourceStates), layout(other.layout), device(other.device),
      allocation(other.allocation), pool(other.pool), desc(other.desc) {
    other.d3d = nullptr;
    other.allocation = nullptr;
}

D3D12Texture::~D3D12Texture() { releaseResource(d3d, allocation); }

std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    return std::make_unique<D3D12TextureView>(this, viewDesc);
}

void D3D12Texture::setName(const std::string& name) { setObjectName(d3d, name); }

// The range is clamped to what the texture really has. The ostrel:: qualifier is needed in the
// initialiser, because the member of the same name hides the function.
D3D12TextureView::D3D12TextureView(D3D12Texture* owner, const RenderTextureViewDesc& viewDesc)
    : format(shaderViewFormat(toNativeFormat(viewDesc.format))), texture(owner), desc(viewDesc),
      dimension(viewDesc.dimension), mipSlice(viewDesc.mipSlice), arrayIndex(viewDesc.arrayIndex),
      shader4ComponentMapping(ostrel::shader4ComponentMapping(viewDesc.componentMapping)) {
    const RenderTextureDesc& t = texture->desc;
    // The slices of a 3D texture are not array layers, so it counts as having one layer.
    const uint32_t textureLayers = t.dimension == RenderTextureDimension::TEXTURE_3D ? 1 : t.arraySize;
    // A slice past the end covers nothing (and must not wrap round to a huge count).
    mipLevels = mipSlice < t.mipLevels ? std::min(t.mipLevels - mipSlice, viewDesc.mipLevels) : 0;
    // With 6 layers, index 4 and 8 requested, the view gets 2; index 6 gives 0.
    arraySize = arrayIndex < textureLayers ? std::min(textureLayers - arrayIndex, viewDesc.arraySize) : 0;
}

// ---- acceleration structures ----

D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device* owner, const RenderAccelerationStructureDesc& desc)
    : device(owner), buffer(static_cast<const D3D12Buffer*>(desc.buffer.ref)), offset(desc.buffer.offset),
      size(desc.size), type(desc.type) {}

// ---- pools ----

D3D12Pool::D3D12Pool(D3D12Device* owner, const RenderPoolDesc& poolDesc, bool customHeapAllowed)
    : device(owner), desc(poolDesc) {
    D3D12MA::POOL_DESC allocatorDesc = poolDescFor(desc, customHeapAllowed);
    // Custom properties equivalent to an upload heap replace the whole structure, including the
    // type, since D3D12 wants page property and memory pool spelled out for a custom heap.
    if (allocatorDesc.HeapProperties.Type == D3D12_HEAP_TYPE_CUSTOM) {
        allocatorDesc.HeapProperties = device->d3d->GetCustomHeapProperties(0, D3D12_HEAP_TYPE_UPLOAD);
    }
    const HRESULT res = device->allocator->CreatePool(&allocatorDesc, &d3d);
    if (FAILED(res)) {
        printD3D12Error("CreatePool", res);
        d3d = nullptr;
    }
}

D3D12Pool::~D3D12Pool() {
    if (d3d != nullptr) {
        d3d->Release();
    }
}

// The buffer keeps a plain pointer to this pool and its memory comes from it. D3D12MA expects a
// pool to be empty when it is released, so the pool must outlive its buffers and textures.
std::unique_ptr<RenderBuffer> D3D12Pool::createBuffer(const RenderBufferDesc& bufferDesc) {
    return std::make_unique<D3D12Buffer>(device, this, bufferDesc);
}

// The texture constructor names the default heap, but the heap type of this pool is what takes
// effect.
std::unique_ptr<RenderTexture> D3D12Pool::createTexture(const RenderTextureDesc& textureDesc) {
    return std::make_unique<D3D12Texture>(device, this, textureDesc);
}

} // namespace ostrel
