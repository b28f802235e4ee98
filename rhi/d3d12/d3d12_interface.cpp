// The entry of the back end: the DXGI factory and its adapters, and the device with its memory
// allocator, descriptor heaps and capabilities.
#include <cstdio>
#include <cstring>

#include "d3d12_backend.h"
#include "win32_seam.h"

namespace ostrel {

namespace {

// Works for any type with a Release method, D3D12MA's allocator as well as COM objects. Nulling
// the pointer makes a second call harmless.
template <typename T>
void releaseAndNull(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Adapters the back end may use: neither remote nor software (WARP).
bool usableAdapter(const DXGI_ADAPTER_DESC1& desc) {
    return (desc.Flags & (DXGI_ADAPTER_FLAG_REMOTE | DXGI_ADAPTER_FLAG_SOFTWARE)) == 0;
}

} // namespace

void printD3D12Error(const char* call, HRESULT result) {
    // Goes through uint32_t so that a negative HRESULT is not sign-extended where long has 64
    // bits.
    std::fprintf(stderr, "%s failed with error code 0x%lX.\n", call,
                 static_cast<unsigned long>(static_cast<uint32_t>(result)));
}

const char* deviceRemovedReasonName(HRESULT reason) {
    // HRESULT is signed while these literals are unsigned, so the switch compares the code as an
    // unsigned value.
    switch (static_cast<uint32_t>(reason)) {
    case 0x8007000E: return "E_OUTOFMEMORY";
    case 0x887A0001: return "DXGI_ERROR_INVALID_CALL";
    case 0x887A0005: return "DXGI_ERROR_DEVICE_REMOVED";
    case 0x887A0006: return "DXGI_ERROR_DEVICE_HUNG";
    case 0x887A0007: return "DXGI_ERROR_DEVICE_RESET";
    case 0x887A0020: return "DXGI_ERROR_DRIVER_INTERNAL_ERROR";
    default: return "unknown";
    }
}

// An exact name match wins at once, whatever its memory. Otherwise the larger dedicated memory
// wins and a tie keeps the earlier adapter: after 4 GB, a candidate with 8 GB is taken, and a
// second one with 8 GB is not.
AdapterChoice chooseAdapter(bool anyChosen, uint64_t chosenMemory, uint64_t candidateMemory,
                            const std::string& candidateName, const std::string& preferredName) {
    if (candidateName == preferredName) {
        return AdapterChoice::TAKE_AND_STOP;
    }
    // anyChosen lets the first candidate in even if it reports 0 bytes of dedicated memory, which
    // would never be greater than chosenMemory.
    if (!anyChosen || candidateMemory > chosenMemory) {
        return AdapterChoice::TAKE;
    }
    return AdapterChoice::KEEP;
}

// ---- interface ----

D3D12Interface::D3D12Interface() {
    HRESULT res = win32::createDXGIFactory2(0, IID_PPV_ARGS(&dxgiFactory));
    if (FAILED(res)) {
        printD3D12Error("CreateDXGIFactory2", res);
        // The null factory is the sign of failure that CreateD3D12Interface checks, as a
        // constructor has no result to return.
        dxgiFactory = nullptr;
        return;
    }
    IDXGIFactory5* factory5 = nullptr;
    // Tearing support can only be asked through IDXGIFactory5. Where the factory lacks that
    // interface, tearingSupported keeps its initial value.
    if (SUCCEEDED(dxgiFactory->QueryInterface(IID_PPV_ARGS(&factory5)))) {
        BOOL allowTearing = FALSE;
        res = factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowTearing, sizeof(allowTearing));
        tearingSupported = SUCCEEDED(res) && allowTearing;
        factory5->Release();
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; dxgiFactory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; i++) {
        if (adapter == nullptr) {
            continue;
        }
        DXGI_ADAPTER_DESC1 desc{};
        // The device constructor applies the same filter and the same name conversion, so a name
        // from this list can be passed to createDevice as the preferred one. It may still be
        // passed over there if no suitable device can be made on it.
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && usableAdapter(desc)) {
            deviceNames.push_back(win32::wideToUtf8(desc.Description));
        }
        // EnumAdapters1 returns each adapter with a reference that the caller has to release.
        releaseAndNull(adapter);
    }
}

D3D12Interface::~D3D12Interface() { releaseAndNull(dxgiFactory); }

// The device constructor reports failure by leaving d3d null, which becomes a null result here.
// The device keeps a pointer to this interface, so the interface must outlive it.
std::unique_ptr<RenderDevice> D3D12Interface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<D3D12Device>(this, preferredDeviceName);
    if (device->d3d == nullptr) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<RenderInterface> CreateD3D12Interface() {
    auto created = std::make_unique<D3D12Interface>();
    if (created->dxgiFactory == nullptr) {
        return nullptr;
    }
    return created;
}

// ---- device ----

D3D12Device::D3D12Device(D3D12Interface* owner, const std::string& preferredDeviceName) : renderInterface(owner) {
    // Stays in place if no adapter is chosen.
    description.name = "Unknown";
    if (renderInterface->dxgiFactory == nullptr) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }
    // The loop makes a device on each usable adapter, reads its features and keeps the best so far
    // in d3d and adapter. Every path that drops a candidate has to release both the candidate
    // device and the adapter it came from.
    uint64_t chosenMemory = 0;
    IDXGIAdapter1* candidate = nullptr;
    for (UINT i = 0; renderInterface->dxgiFactory->EnumAdapters1(i, &candidate) != DXGI_ERROR_NOT_FOUND; i++) {
        if (candidate == nullptr) {
            continue;
        }
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(candidate->GetDesc1(&desc)) || !usableAdapter(desc)) {
            releaseAndNull(candidate);
            continue;
        }
        ID3D12Device8* candidateDevice = nullptr;
        // Feature level 11_0 is the minimum asked of the hardware, but the call also fails if the
        // runtime has no ID3D12Device8 interface.
        HRESULT res = D3D12CreateDevice(candidate, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&candidateDevice));
        if (FAILED(res) || candidateDevice == nullptr) {
            releaseAndNull(candidate);
            continue;
        }
        // D3D12 keeps one device per adapter, so while references to a removed device remain,
        // creating one again returns that same removed device. Taking it would make every later
        // creation fail.
        const HRESULT removed = candidateDevice->GetDeviceRemovedReason();
        if (removed != S_OK) {
            std::fprintf(stderr,
                         "D3D12: the adapter's device is still the removed one (0x%08lX): something made on it is "
                         "still alive.\n",
                         static_cast<unsigned long>(static_cast<uint32_t>(removed)));
            releaseAndNull(candidateDevice);
            releaseAndNull(candidate);
            continue;
        }
        // The field goes in as the highest model asked for and comes back no higher, so
        // shaderModel ends at 6.0 at most.
        D3D12_FEATURE_DATA_SHADER_MODEL shaderModelData{D3D_SHADER_MODEL_6_0};
        res =
            candidateDevice->CheckFeatureSupport(D3D12_FEATURE_SHADER_MODEL, &shaderModelData, sizeof(shaderModelData));
        // Any error but E_INVALIDARG rules the adapter out.
        if (FAILED(res) && res != E_INVALIDARG) {
            releaseAndNull(candidateDevice);
            releaseAndNull(candidate);
            continue;
        }
        if (res == E_INVALIDARG) {
            // A runtime that does not know 6.0 answers E_INVALIDARG; the model asked for holds.
            shaderModelData.HighestShaderModel = D3D_SHADER_MODEL_6_0;
        }
        D3D12_FEATURE_DATA_D3D12_OPTIONS2 options2{};
        const bool options2Read =
            SUCCEEDED(candidateDevice->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS2, &options2, sizeof(options2)));
        D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5{};
        if (FAILED(candidateDevice->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof(options5)))) {
            // A failed query only means no ray tracing; the adapter stays in the running.
            options5.RaytracingTier = D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
        }
        D3D12_FEATURE_DATA_ARCHITECTURE1 architecture{};
        const bool architectureRead = SUCCEEDED(
            candidateDevice->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE1, &architecture, sizeof(architecture)));
        const std::string name = win32::wideToUtf8(desc.Description);
        // A non-null d3d tells chooseAdapter that an earlier adapter was already taken.
        const AdapterChoice choice =
            chooseAdapter(d3d != nullptr, chosenMemory, desc.DedicatedVideoMemory, name, preferredDeviceName);
        if (choice == AdapterChoice::KEEP) {
            releaseAndNull(candidateDevice);
            releaseAndNull(candidate);
            continue;
        }
        // The previous choice is released before its pointers are overwritten. The references then
        // move from the candidate variables to the members, and no further release of them may
        // follow in the loop.
        releaseAndNull(d3d);
        releaseAndNull(adapter);
        d3d = candidateDevice;
        adapter = candidate;
        candidate = nullptr;
        chosenMemory = desc.DedicatedVideoMemory;
        shaderModel = shaderModelData.HighestShaderModel;
        const bool samplePositions = options2Read && options2.ProgrammableSamplePositionsTier > 0;
        capabilities.geometryShader = true;
        // State updates need a tier above 1.0. An adapter at tier 1.0 gets raytracing but not
        // raytracingStateUpdate; one at tier 1.1 gets both.
        capabilities.raytracing = options5.RaytracingTier >= D3D12_RAYTRACING_TIER_1_0;
        capabilities.raytracingStateUpdate = options5.RaytracingTier > D3D12_RAYTRACING_TIER_1_0;
        capabilities.sampleLocations = samplePositions;
        capabilities.resolveModes = options2Read;
        capabilities.programmableSamplePositions = samplePositions;
        // An unread architecture counts as not unified, which also turns off gpuUploadHeap and the
        // custom upload pool below.
        uma = architectureRead && architecture.UMA;
        capabilities.triangleFan = false;
        capabilities.dynamicDepthBias = false;
        capabilities.uma = uma;
        capabilities.gpuUploadHeap = uma;
        description.name = name;
        description.dedicatedVideoMemory = desc.DedicatedVideoMemory;
        description.vendorId = desc.VendorId;
        LARGE_INTEGER version{};
        // Asking for IDXGIDevice is the way DXGI reports the user-mode driver's version; 0 stands
        // for a failed query.
        description.driverVersion =
            SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version)) ? version.QuadPart : 0;
        if (choice == AdapterChoice::TAKE_AND_STOP) {
            break;
        }
    }
    if (d3d == nullptr) {
        std::fprintf(stderr, "Unable to create a D3D12 device with the required features.\n");
        return;
    }

    D3D12MA::ALLOCATOR_DESC allocatorDesc{};
    // With the not-zeroed flag, new memory from the default pools may hold old data, so a
    // resource's contents must be written before they are read.
    allocatorDesc.Flags = D3D12MA::ALLOCATOR_FLAGS(D3D12MA::ALLOCATOR_FLAG_DEFAULT_POOLS_NOT_ZEROED |
                                                   D3D12MA::ALLOCATOR_FLAG_MSAA_TEXTURES_ALWAYS_COMMITTED |
                                                   D3D12MA::ALLOCATOR_FLAG_DONT_PREFER_SMALL_BUFFERS_COMMITTED);
    allocatorDesc.pDevice = d3d;
    allocatorDesc.pAdapter = adapter;
    const HRESULT res = D3D12MA::CreateAllocator(&allocatorDesc, &allocator);
    if (FAILED(res)) {
        printD3D12Error("D3D12MA::CreateAllocator", res);
        // Gives back the device and adapter already taken. createDevice looks only at d3d, so it
        // must be null again for the failure to be seen.
        release();
        return;
    }
    // Made from otherwise default descriptions, one global and one local, and only for a device
    // that can trace rays.
    if (capabilities.raytracing) {
        RenderPipelineLayoutDesc globalDesc;
        nullGlobalRootSignature = std::make_unique<D3D12PipelineLayout>(this, globalDesc);
        RenderPipelineLayoutDesc localDesc;
        localDesc.isLocal = true;
        nullLocalRootSignature = std::make_unique<D3D12PipelineLayout>(this, localDesc);
    }
    capabilities.descriptorIndexing = true;
    capabilities.scalarBlockLayout = true;
    capabilities.bufferDeviceAddress = true;
    capabilities.samplerMirrorClampToEdge = true;
    capabilities.timestampQueries = true;
    capabilities.presentWait = true;
    capabilities.displayTiming = false;
    capabilities.preferredSwapChainFormat = RenderFormat::B8G8R8A8_UNORM;
    capabilities.specializedShaderCompilation = true;
    capabilities.maxTextureSize = 16384;
    // The limit is 512 MiB, and an adapter with exactly that much stays below it.
    capabilities.preferHDR = description.dedicatedVideoMemory > 0x20000000;
    capabilities.queryPools = true;

    // Sizes are counted in descriptors. A heap that can't be made does not fail the device: its
    // allocator prints the error and has no slots to give.
    viewHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, 65536, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    samplerHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, 1024, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    colorTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    depthTargetHeapAllocator =
        std::make_unique<D3D12DescriptorHeapAllocator>(this, 16384, D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    // createBuffer places GPU_UPLOAD buffers in this pool on unified-memory devices.
    if (uma) {
        RenderPoolDesc poolDesc;
        poolDesc.heapType = RenderHeapType::GPU_UPLOAD;
        customUploadPool = std::make_unique<D3D12Pool>(this, poolDesc, true);
    }

    // D3D12 reports the timestamp frequency through a queue, so a direct queue is made for this
    // question alone and ends with the constructor.
    D3D12CommandQueue queue(this, RenderCommandListType::DIRECT);
    // Starts as a failure so that a queue without a D3D12 object also leads to the message below.
    HRESULT frequencyResult = E_FAIL;
    if (queue.d3d != nullptr) {
        UINT64 frequency = 0;
        frequencyResult = queue.d3d->GetTimestampFrequency(&frequency);
        // A frequency of 0 is not stored; timestampFrequency then keeps the value it had, as it
        // does after a failed query.
        if (SUCCEEDED(frequencyResult) && frequency != 0) {
            timestampFrequency = frequency;
        }
    }
    if (FAILED(frequencyResult)) {
        std::fprintf(stderr, "GetTimestampFrequency failed with error code 0x%lX. Timestamps will be inaccurate.\n",
                     static_cast<unsigned long>(static_cast<uint32_t>(frequencyResult)));
    }
}

// Serves the destructor and the constructor's failure path, and may run twice since every pointer
// is null afterwards. What was made on the device goes before d3d, and the upload pool before the
// allocator; otherwise the count checked below would include the device's own objects.
void D3D12Device::release() {
    viewHeapAllocator.reset();
    samplerHeapAllocator.reset();
    colorTargetHeapAllocator.reset();
    depthTargetHeapAllocator.reset();
    nullGlobalRootSignature.reset();
    nullLocalRootSignature.reset();
    customUploadPool.reset();
    releaseAndNull(allocator);
    if (d3d != nullptr) {
        // Release returns the references that remain. Any left over belong to objects that
        // outlived the device, and they would keep a removed device alive for the next D3D12Device
        // on that adapter.
        const ULONG left = d3d->Release();
        d3d = nullptr;
        if (left != 0) {
            std::fprintf(stderr,
                         "D3D12: the device ended with %lu references left: something made on it is still "
                         "alive.\n",
                         static_cast<unsigned long>(left));
        }
    }
    releaseAndNull(adapter);
}

D3D12Device::~D3D12Device() { release(); }

// Asks D3D12 first, then the simulated loss. Without a d3d object only the simulated loss can
// answer.
bool D3D12Device::isLost() {
    if (d3d != nullptr) {
        const HRESULT reason = d3d->GetDeviceRemovedReason();
        if (reason != S_OK) {
            // exchange returns the old value, so the message is printed once even if several
            // threads notice the removal together.
            if (!removedReported.exchange(true)) {
                std::fprintf(stderr, "D3D12: the device was removed: %s (0x%08lX).\n", deviceRemovedReasonName(reason),
                             static_cast<unsigned long>(static_cast<uint32_t>(reason)));
            }
            return true;
        }
    }
    return checkSimulatedLoss(loss);
}

// Asks for 1, 2, 4 and so on up to 64 samples and collects the answers as bits, each count being a
// power of two. A format that supports 1, 2 and 4 gives 1 | 2 | 4 = 7. A failed query just leaves
// its count out. Needs a non-null d3d.
RenderSampleCounts D3D12Device::getSampleCountsSupported(RenderFormat format) const {
    RenderSampleCounts counts = RenderSampleCount::COUNT_0;
    for (UINT count = 1; count <= 64; count *= 2) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels{};
        levels.Format = toNativeFormat(format);
        levels.SampleCount = count;
        levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        if (SUCCEEDED(d3d->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
            levels.NumQualityLevels > 0) {
            counts |= count;
        }
    }
    return counts;
}

// ---- create operations ----

std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    // Like the other create operations below, this returns an object without checking whether its
    // constructor succeeded; a failure shows in the object's own state. Each object is given this
    // device as a plain pointer, so it must be destroyed before the device.
    return std::make_unique<D3D12DescriptorSet>(this, desc);
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<D3D12Shader>(this, data, size, entryPointName, format);
}

std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc& desc) {
    return std::make_unique<D3D12ComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    return std::make_unique<D3D12GraphicsPipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                      const RenderPipeline* previousPipeline) {
    return std::make_unique<D3D12RaytracingPipeline>(this, desc, previousPipeline);
}

std::unique_ptr<RenderCommandQueue> D3D12Device::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<D3D12CommandQueue>(this, type);
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // Only GPU_UPLOAD on a unified-memory device uses the custom pool, which the device owns.
    // Every other buffer is passed a null pool.
    D3D12Pool* pool = desc.heapType == RenderHeapType::GPU_UPLOAD && uma ? customUploadPool.get() : nullptr;
    return std::make_unique<D3D12Buffer>(this, pool, desc);
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<D3D12Texture>(this, nullptr, desc);
}

std::unique_ptr<RenderAccelerationStructure>
D3D12Device::createAccelerationStructure(const RenderAccelerationStructureDesc& desc) {
    return std::make_unique<D3D12AccelerationStructure>(this, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    // Passes the uma flag on; the constructor's own upload pool gets true, which is the same value
    // because it is made only when uma is set.
    return std::make_unique<D3D12Pool>(this, desc, uma);
}

std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    return std::make_unique<D3D12PipelineLayout>(this, desc);
}

std::unique_ptr<RenderCommandFence> D3D12Device::createCommandFence() {
    return std::make_unique<D3D12CommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> D3D12Device::createCommandSemaphore() {
    return std::make_unique<D3D12CommandSemaphore>(this);
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    // The result may hold fewer attachments than desc names, since the constructor leaves out
    // those it can't use.
    return std::make_unique<D3D12Framebuffer>(this, desc);
}

std::unique_ptr<RenderQueryPool> D3D12Device::createQueryPool(uint32_t queryCount) {
    // After a failed creation the pool is still returned, with a null d3d, and its queryResults
    // gives zeros.
    return std::make_unique<D3D12QueryPool>(this, queryCount);
}

} // namespace ostrel
