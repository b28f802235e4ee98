// A recording stand-in for a Direct3D 12 device, derived from the d3d12.h interface: the view
// and sampler writes are recorded with the slot they go to, a few queries and creations answer
// as a test sets them, and every other call fails the running test. No Direct3D 12 runtime is
// involved.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d12_headers.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Stands in for the device while descriptor-writing code runs in a test. The view and sampler
// methods pass through one recorder into a single list in call order, and shader resource and
// unordered access views also keep a full copy of their description. Public fields decide how the
// creations of queues, fences and query heaps, the removal query and the multisample query answer,
// so a test sets them before the call they should affect. A call with no prepared answer reports a
// non-fatal test failure and then returns, so the code under test keeps running.
class FakeDevice final : public ID3D12Device8 {
public:
    // One descriptor write: its kind, the handle it went to, a size or format, the resource.
    struct Write {
        // One of "CBV", "SRV", "UAV", "RTV", "DSV" or "Sampler". It decides how value has to be
        // read.
        std::string kind;
        // The raw ptr of the CPU handle, not a slot index. With a heap start of 4096 and an
        // increment of 32, a handle of 4192 is slot (4192 - 4096) / 32 = 3.
        SIZE_T handle;
        // SizeInBytes for a constant buffer view, Format for the other views, Filter for a
        // sampler. A null description gives 0 for a constant buffer view but noDesc for the other
        // views, so the two cases need different checks.
        uint32_t value;
        // A borrowed pointer: recording takes no reference, so it is meant for comparing
        // identities. It is null for constant buffer views and samplers, and for a view that was
        // created without a resource.
        ID3D12Resource* resource;
    };
    // Marks a view written with a null description. 0 would not do, because DXGI_FORMAT_UNKNOWN is
    // 0 and can appear in a real description, for example that of a structured buffer.
    static constexpr uint32_t noDesc = 0xFFFFFFFF;
    // Gains one entry per recorded call across all kinds, so the index gives the order of the
    // calls. Nothing in the class empties it, so a test that looks at a second phase has to clear
    // it or remember its size.
    std::vector<Write> writes;
    // Holds only the descriptions that were not null, so its indices can run behind those of
    // writes. After an SRV with a null description and then one with a description, writes has two
    // entries and srvDescs[0] belongs to writes[1].
    std::vector<D3D12_SHADER_RESOURCE_VIEW_DESC> srvDescs;
    // Counts separately from srvDescs but follows the same rule: a null description adds to writes
    // and not to this list.
    std::vector<D3D12_UNORDERED_ACCESS_VIEW_DESC> uavDescs;
    // The answer of GetDeviceRemovedReason. S_OK means the device is still present; a test puts an
    // error such as DXGI_ERROR_DEVICE_REMOVED here to play a lost device.
    HRESULT removedReason = S_OK;
    // Shared by CreateCommandQueue, CreateFence and CreateQueryHeap. These hand back a null object
    // whatever the value is, which the failing default agrees with. To give them different
    // results, a test changes the field between the calls.
    HRESULT createResult = E_FAIL;
    // The largest sample count that CheckFeatureSupport reports as supported, itself included.
    UINT maxSampleCount = 8;
    // Starts at 1 for the creator's own reference, as a COM object does. A test can compare it
    // with 1 at the end to see whether the code under test balanced its AddRef and Release calls.
    ULONG references = 1;

    // The one place where entries are made, so all kinds share the same order. The resource
    // defaults to null for the two callers that have none to pass: a constant buffer view names
    // its buffer by GPU address inside the description, and a sampler has no resource at all.
    void record(const char* kind, D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t value,
                ID3D12Resource* resource = nullptr) {
        // The handle is stored as a number and never dereferenced, so a test can use invented
        // handle values with no descriptor memory behind them.
        writes.push_back({kind, handle.ptr, value, resource});
    }
    // ADD_FAILURE marks the test as failed without ending it. Control returns to the caller, which
    // is why the methods below still need a return value, and several unexpected calls in one test
    // are each reported.
    void unexpected(const char* call) { ADD_FAILURE() << "unexpected call of " << call; }

    // Refuses every interface id, even that of IUnknown, and leaves the reference count alone.
    // Code that probes for another interface therefore takes the path for a device that lacks it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        // The out pointer has been cleared before this, as COM expects of a failed query, so the
        // caller can't pick up a stale value.
        return E_NOINTERFACE;
    }
    // A plain increment, not an interlocked one, so the count is exact only while one thread at a
    // time uses the fake.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only counts. Reaching 0 destroys nothing, so the test owns the object and can keep it on the
    // stack or as a member, and can still read the fields after the last release.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(_In_ REFGUID guid, _Inout_ UINT* pDataSize,
                                             _Out_writes_bytes_opt_(*pDataSize) void* pData) override {
        unexpected("GetPrivateData");
        // The empty initializer makes an HRESULT of 0, which is S_OK. The caller sees success
        // while the out data stays untouched, so the reported failure is what reveals the call.
        // The other HRESULT methods that return an empty value behave the same way.
        return {};
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(_In_ REFGUID guid, _In_ UINT DataSize,
                                             _In_reads_bytes_opt_(DataSize) const void* pData) override {
        unexpected("SetPrivateData");
        return {};
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(_In_ REFGUID guid, _In_opt_ const IUnknown* pData) override {
        unexpected("SetPrivateDataInterface");
        return {};
    }
    // Giving the device a debug name counts as unexpected too, so code that names its device fails
    // the test.
    HRESULT STDMETHODCALLTYPE SetName(_In_z_ LPCWSTR Name) override {
        unexpected("SetName");
        return {};
    }
    UINT STDMETHODCALLTYPE GetNodeCount(void) override {
        unexpected("GetNodeCount");
        // Yields 0 nodes, where a real device has at least one, so a loop over the nodes does not
        // run.
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateCommandQueue(_In_ const D3D12_COMMAND_QUEUE_DESC* pDesc, REFIID riid,
                                                 _COM_Outptr_ void** ppCommandQueue) override {
        *ppCommandQueue = nullptr;
        // Nothing is added to writes for this call, and it does not fail the test by itself. With
        // the default result the code under test goes through its handling of a failed queue
        // creation.
        return createResult;
    }
    // Unlike CreateCommandQueue, this leaves the out pointer unwritten. The caller keeps what it
    // had there: a pointer initialized to null stays null even though the status is S_OK.
    HRESULT STDMETHODCALLTYPE CreateCommandAllocator(_In_ D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                                     _COM_Outptr_ void** ppCommandAllocator) override {
        unexpected("CreateCommandAllocator");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(_In_ const D3D12_GRAPHICS_PIPELINE_STATE_DESC* pDesc,
                                                          REFIID riid, _COM_Outptr_ void** ppPipelineState) override {
        unexpected("CreateGraphicsPipelineState");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateComputePipelineState(_In_ const D3D12_COMPUTE_PIPELINE_STATE_DESC* pDesc,
                                                         REFIID riid, _COM_Outptr_ void** ppPipelineState) override {
        unexpected("CreateComputePipelineState");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateCommandList(_In_ UINT nodeMask, _In_ D3D12_COMMAND_LIST_TYPE type,
                                                _In_ ID3D12CommandAllocator* pCommandAllocator,
                                                _In_opt_ ID3D12PipelineState* pInitialState, REFIID riid,
                                                _COM_Outptr_ void** ppCommandList) override {
        unexpected("CreateCommandList");
        return {};
    }
    HRESULT STDMETHODCALLTYPE
    CheckFeatureSupport(D3D12_FEATURE Feature, _Inout_updates_bytes_(FeatureSupportDataSize) void* pFeatureSupportData,
                        UINT FeatureSupportDataSize) override {
        // Just one feature query has an answer. Any other is reported and gets E_NOTIMPL, so here,
        // unlike in the methods that return an empty value, the caller sees a failure status and
        // its feature data stays as it passed it in.
        if (Feature != D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS) {
            unexpected("CheckFeatureSupport");
            return E_NOTIMPL;
        }
        // The structure is both input and output: the caller fills in SampleCount, and
        // NumQualityLevels is written back. The cast relies on the caller passing the structure
        // that belongs to this feature, since the size argument is not consulted.
        auto* levels = static_cast<D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS*>(pFeatureSupportData);
        // Zero quality levels is how Direct3D 12 says that a sample count is unsupported. With the
        // default limit of 8, a count of 4 or 8 gets 1 level and a count of 16 gets 0. The format
        // plays no part, so all formats share the limit.
        levels->NumQualityLevels = levels->SampleCount <= maxSampleCount ? 1 : 0;
        // The query succeeds even for an unsupported count. The caller has to look at
        // NumQualityLevels and not only at the status.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(_In_ const D3D12_DESCRIPTOR_HEAP_DESC* pDescriptorHeapDesc,
                                                   REFIID riid, _COM_Outptr_ void** ppvHeap) override {
        unexpected("CreateDescriptorHeap");
        return {};
    }
    UINT STDMETHODCALLTYPE
    GetDescriptorHandleIncrementSize(_In_ D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapType) override {
        unexpected("GetDescriptorHandleIncrementSize");
        // An increment of 0 would put every slot at the heap start, since start + 3 * 0 is start.
        // Code under test therefore needs its increment from elsewhere for the recorded handles to
        // differ.
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateRootSignature(_In_ UINT nodeMask,
                                                  _In_reads_(blobLengthInBytes) const void* pBlobWithRootSignature,
                                                  _In_ SIZE_T blobLengthInBytes, REFIID riid,
                                                  _COM_Outptr_ void** ppvRootSignature) override {
        unexpected("CreateRootSignature");
        return {};
    }
    // Keeps the size of the view but not its BufferLocation, so a test can't tell from the entry
    // which address was bound. A view of 256 bytes is recorded with the value 256.
    void STDMETHODCALLTYPE CreateConstantBufferView(_In_opt_ const D3D12_CONSTANT_BUFFER_VIEW_DESC* pDesc,
                                                    _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        record("CBV", DestDescriptor, pDesc != nullptr ? pDesc->SizeInBytes : 0);
    }
    void STDMETHODCALLTYPE CreateShaderResourceView(_In_opt_ ID3D12Resource* pResource,
                                                    _In_opt_ const D3D12_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                    _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        // The description may be null, which asks Direct3D 12 for the resource's default view, so
        // it is tested before the format is read. A description with DXGI_FORMAT_R8G8B8A8_UNORM is
        // recorded as 28.
        record("SRV", DestDescriptor, pDesc != nullptr ? uint32_t(pDesc->Format) : noDesc, pResource);
        // Copied by value, because callers commonly build the description in a local variable that
        // is gone by the time the test looks. The structure holds no pointers, so the copy is
        // complete.
        if (pDesc != nullptr) srvDescs.push_back(*pDesc);
    }
    void STDMETHODCALLTYPE CreateUnorderedAccessView(_In_opt_ ID3D12Resource* pResource,
                                                     _In_opt_ ID3D12Resource* pCounterResource,
                                                     _In_opt_ const D3D12_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                     _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        // Only the viewed resource goes into the entry. The counter resource is dropped, so a test
        // can't check it through writes.
        record("UAV", DestDescriptor, pDesc != nullptr ? uint32_t(pDesc->Format) : noDesc, pResource);
        // The format alone can't tell a buffer view from a texture view or show its element range,
        // so the whole description is kept for tests that need those.
        if (pDesc != nullptr) uavDescs.push_back(*pDesc);
    }
    // Leaves just the format and the resource behind. The mip level or array slice chosen in the
    // description is not kept, so two views of different mips of one texture differ only in their
    // handle.
    void STDMETHODCALLTYPE CreateRenderTargetView(_In_opt_ ID3D12Resource* pResource,
                                                  _In_opt_ const D3D12_RENDER_TARGET_VIEW_DESC* pDesc,
                                                  _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        record("RTV", DestDescriptor, pDesc != nullptr ? uint32_t(pDesc->Format) : noDesc, pResource);
    }
    // Keeps the format, for example 40 for DXGI_FORMAT_D32_FLOAT, and drops the flags, so a
    // read-only depth view looks the same as a writable one in the record.
    void STDMETHODCALLTYPE CreateDepthStencilView(_In_opt_ ID3D12Resource* pResource,
                                                  _In_opt_ const D3D12_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                  _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        record("DSV", DestDescriptor, pDesc != nullptr ? uint32_t(pDesc->Format) : noDesc, pResource);
    }
    void STDMETHODCALLTYPE CreateSampler(_In_ const D3D12_SAMPLER_DESC* pDesc,
                                         _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        // The description is required here and is read without a test for null. Address modes, LOD
        // range and the other settings are not recorded, so samplers that share a filter differ
        // only in their handle.
        record("Sampler", DestDescriptor, uint32_t(pDesc->Filter));
    }
    // Copies leave no entry in writes. The list shows only descriptors created directly at their
    // handle, and code that stages them and then copies fails the test.
    void STDMETHODCALLTYPE CopyDescriptors(
        _In_ UINT NumDestDescriptorRanges,
        _In_reads_(NumDestDescriptorRanges) const D3D12_CPU_DESCRIPTOR_HANDLE* pDestDescriptorRangeStarts,
        _In_reads_opt_(NumDestDescriptorRanges) const UINT* pDestDescriptorRangeSizes, _In_ UINT NumSrcDescriptorRanges,
        _In_reads_(NumSrcDescriptorRanges) const D3D12_CPU_DESCRIPTOR_HANDLE* pSrcDescriptorRangeStarts,
        _In_reads_opt_(NumSrcDescriptorRanges) const UINT* pSrcDescriptorRangeSizes,
        _In_ D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapsType) override {
        unexpected("CopyDescriptors");
    }
    void STDMETHODCALLTYPE CopyDescriptorsSimple(_In_ UINT NumDescriptors,
                                                 _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptorRangeStart,
                                                 _In_ D3D12_CPU_DESCRIPTOR_HANDLE SrcDescriptorRangeStart,
                                                 _In_ D3D12_DESCRIPTOR_HEAP_TYPE DescriptorHeapsType) override {
        unexpected("CopyDescriptorsSimple");
    }
    D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE
    GetResourceAllocationInfo(_In_ UINT visibleMask, _In_ UINT numResourceDescs,
                              _In_reads_(numResourceDescs) const D3D12_RESOURCE_DESC* pResourceDescs) override {
        unexpected("GetResourceAllocationInfo");
        // Both the size and the alignment come back as 0, so an allocator that goes on with this
        // answer works with an empty request.
        return {};
    }
    D3D12_HEAP_PROPERTIES STDMETHODCALLTYPE GetCustomHeapProperties(_In_ UINT nodeMask,
                                                                    D3D12_HEAP_TYPE heapType) override {
        unexpected("GetCustomHeapProperties");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateCommittedResource(_In_ const D3D12_HEAP_PROPERTIES* pHeapProperties,
                                                      D3D12_HEAP_FLAGS HeapFlags, _In_ const D3D12_RESOURCE_DESC* pDesc,
                                                      D3D12_RESOURCE_STATES InitialResourceState,
                                                      _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue,
                                                      REFIID riidResource,
                                                      _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreateCommittedResource");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateHeap(_In_ const D3D12_HEAP_DESC* pDesc, REFIID riid,
                                         _COM_Outptr_opt_ void** ppvHeap) override {
        unexpected("CreateHeap");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreatePlacedResource(_In_ ID3D12Heap* pHeap, UINT64 HeapOffset,
                                                   _In_ const D3D12_RESOURCE_DESC* pDesc,
                                                   D3D12_RESOURCE_STATES InitialState,
                                                   _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue, REFIID riid,
                                                   _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreatePlacedResource");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateReservedResource(_In_ const D3D12_RESOURCE_DESC* pDesc,
                                                     D3D12_RESOURCE_STATES InitialState,
                                                     _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue,
                                                     REFIID riid, _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreateReservedResource");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateSharedHandle(_In_ ID3D12DeviceChild* pObject,
                                                 _In_opt_ const SECURITY_ATTRIBUTES* pAttributes, DWORD Access,
                                                 _In_opt_ LPCWSTR Name, _Out_ HANDLE* pHandle) override {
        unexpected("CreateSharedHandle");
        return {};
    }
    // The out pointer is not written, so no shared object ever comes from this device.
    HRESULT STDMETHODCALLTYPE OpenSharedHandle(_In_ HANDLE NTHandle, REFIID riid,
                                               _COM_Outptr_opt_ void** ppvObj) override {
        unexpected("OpenSharedHandle");
        return {};
    }
    HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(_In_ LPCWSTR Name, DWORD Access,
                                                     /* [annotation][out] */ _Out_ HANDLE* pNTHandle) override {
        unexpected("OpenSharedHandleByName");
        return {};
    }
    // Residency is not modelled: neither this call nor Evict keeps any state about the objects
    // passed.
    HRESULT STDMETHODCALLTYPE MakeResident(UINT NumObjects,
                                           _In_reads_(NumObjects) ID3D12Pageable* const* ppObjects) override {
        unexpected("MakeResident");
        return {};
    }
    HRESULT STDMETHODCALLTYPE Evict(UINT NumObjects, _In_reads_(NumObjects) ID3D12Pageable* const* ppObjects) override {
        unexpected("Evict");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateFence(UINT64 InitialValue, D3D12_FENCE_FLAGS Flags, REFIID riid,
                                          _COM_Outptr_ void** ppFence) override {
        *ppFence = nullptr;
        // As for a queue, the caller gets a null fence with the test's chosen result. A test that
        // needs a working fence has to supply one by another way than this call.
        return createResult;
    }
    // Can be called any number of times, for instance after each failed creation. The answer
    // changes only when the test changes the field.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason(void) override { return removedReason; }
    // The layout, row and size outputs all stay unwritten, so upload code that goes on would read
    // whatever it had put there before.
    void STDMETHODCALLTYPE GetCopyableFootprints(
        _In_ const D3D12_RESOURCE_DESC* pResourceDesc, _In_range_(0, D3D12_REQ_SUBRESOURCES) UINT FirstSubresource,
        _In_range_(0, D3D12_REQ_SUBRESOURCES - FirstSubresource) UINT NumSubresources, UINT64 BaseOffset,
        _Out_writes_opt_(NumSubresources) D3D12_PLACED_SUBRESOURCE_FOOTPRINT* pLayouts,
        _Out_writes_opt_(NumSubresources) UINT* pNumRows, _Out_writes_opt_(NumSubresources) UINT64* pRowSizeInBytes,
        _Out_opt_ UINT64* pTotalBytes) override {
        unexpected("GetCopyableFootprints");
    }
    // The out pointer is marked optional in the signature but is written without a test, so
    // callers have to pass one.
    HRESULT STDMETHODCALLTYPE CreateQueryHeap(_In_ const D3D12_QUERY_HEAP_DESC* pDesc, REFIID riid,
                                              _COM_Outptr_opt_ void** ppvHeap) override {
        *ppvHeap = nullptr;
        return createResult;
    }
    HRESULT STDMETHODCALLTYPE SetStablePowerState(BOOL Enable) override {
        unexpected("SetStablePowerState");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateCommandSignature(_In_ const D3D12_COMMAND_SIGNATURE_DESC* pDesc,
                                                     _In_opt_ ID3D12RootSignature* pRootSignature, REFIID riid,
                                                     _COM_Outptr_opt_ void** ppvCommandSignature) override {
        unexpected("CreateCommandSignature");
        return {};
    }
    void STDMETHODCALLTYPE GetResourceTiling(
        _In_ ID3D12Resource* pTiledResource, _Out_opt_ UINT* pNumTilesForEntireResource,
        _Out_opt_ D3D12_PACKED_MIP_INFO* pPackedMipDesc, _Out_opt_ D3D12_TILE_SHAPE* pStandardTileShapeForNonPackedMips,
        _Inout_opt_ UINT* pNumSubresourceTilings, _In_ UINT FirstSubresourceTilingToGet,
        _Out_writes_(*pNumSubresourceTilings) D3D12_SUBRESOURCE_TILING* pSubresourceTilingsForNonPackedMips) override {
        unexpected("GetResourceTiling");
    }
    LUID STDMETHODCALLTYPE GetAdapterLuid(void) override {
        unexpected("GetAdapterLuid");
        // An all-zero LUID, with both its low and high parts 0.
        return {};
    }
    // The overrides from here to SetResidencyPriority belong to ID3D12Device1. Each later
    // interface derives from the one before, so the fake can be passed wherever any device
    // interface up to ID3D12Device8 is expected.
    HRESULT STDMETHODCALLTYPE CreatePipelineLibrary(_In_reads_(BlobLength) const void* pLibraryBlob, SIZE_T BlobLength,
                                                    REFIID riid, _COM_Outptr_ void** ppPipelineLibrary) override {
        unexpected("CreatePipelineLibrary");
        return {};
    }
    // The event is not set, so a caller that then waits on it without a timeout would not wake up
    // through this call.
    HRESULT STDMETHODCALLTYPE SetEventOnMultipleFenceCompletion(_In_reads_(NumFences) ID3D12Fence* const* ppFences,
                                                                _In_reads_(NumFences) const UINT64* pFenceValues,
                                                                UINT NumFences, D3D12_MULTIPLE_FENCE_WAIT_FLAGS Flags,
                                                                HANDLE hEvent) override {
        unexpected("SetEventOnMultipleFenceCompletion");
        return {};
    }
    HRESULT STDMETHODCALLTYPE SetResidencyPriority(UINT NumObjects,
                                                   _In_reads_(NumObjects) ID3D12Pageable* const* ppObjects,
                                                   _In_reads_(NumObjects)
                                                       const D3D12_RESIDENCY_PRIORITY* pPriorities) override {
        unexpected("SetResidencyPriority");
        return {};
    }
    // The one method that ID3D12Device2 adds: pipeline creation from a stream description.
    HRESULT STDMETHODCALLTYPE CreatePipelineState(const D3D12_PIPELINE_STATE_STREAM_DESC* pDesc, REFIID riid,
                                                  _COM_Outptr_ void** ppPipelineState) override {
        unexpected("CreatePipelineState");
        return {};
    }
    // Starts the ID3D12Device3 group, which ends with EnqueueMakeResident.
    HRESULT STDMETHODCALLTYPE OpenExistingHeapFromAddress(_In_ const void* pAddress, REFIID riid,
                                                          _COM_Outptr_ void** ppvHeap) override {
        unexpected("OpenExistingHeapFromAddress");
        return {};
    }
    HRESULT STDMETHODCALLTYPE OpenExistingHeapFromFileMapping(_In_ HANDLE hFileMapping, REFIID riid,
                                                              _COM_Outptr_ void** ppvHeap) override {
        unexpected("OpenExistingHeapFromFileMapping");
        return {};
    }
    // The fence passed in is left alone: its value is never raised to FenceValueToSignal.
    HRESULT STDMETHODCALLTYPE EnqueueMakeResident(D3D12_RESIDENCY_FLAGS Flags, UINT NumObjects,
                                                  _In_reads_(NumObjects) ID3D12Pageable* const* ppObjects,
                                                  _In_ ID3D12Fence* pFenceToSignal,
                                                  UINT64 FenceValueToSignal) override {
        unexpected("EnqueueMakeResident");
        return {};
    }
    // Starts the ID3D12Device4 group. The methods with a 1 at the end of their name are separate
    // entry points, so a test also notices code that moves from CreateCommandList to this one.
    HRESULT STDMETHODCALLTYPE CreateCommandList1(_In_ UINT nodeMask, _In_ D3D12_COMMAND_LIST_TYPE type,
                                                 _In_ D3D12_COMMAND_LIST_FLAGS flags, REFIID riid,
                                                 _COM_Outptr_ void** ppCommandList) override {
        unexpected("CreateCommandList1");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateProtectedResourceSession(_In_ const D3D12_PROTECTED_RESOURCE_SESSION_DESC* pDesc,
                                                             _In_ REFIID riid, _COM_Outptr_ void** ppSession) override {
        unexpected("CreateProtectedResourceSession");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateCommittedResource1(_In_ const D3D12_HEAP_PROPERTIES* pHeapProperties,
                                                       D3D12_HEAP_FLAGS HeapFlags,
                                                       _In_ const D3D12_RESOURCE_DESC* pDesc,
                                                       D3D12_RESOURCE_STATES InitialResourceState,
                                                       _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue,
                                                       _In_opt_ ID3D12ProtectedResourceSession* pProtectedSession,
                                                       REFIID riidResource,
                                                       _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreateCommittedResource1");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateHeap1(_In_ const D3D12_HEAP_DESC* pDesc,
                                          _In_opt_ ID3D12ProtectedResourceSession* pProtectedSession, REFIID riid,
                                          _COM_Outptr_opt_ void** ppvHeap) override {
        unexpected("CreateHeap1");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateReservedResource1(_In_ const D3D12_RESOURCE_DESC* pDesc,
                                                      D3D12_RESOURCE_STATES InitialState,
                                                      _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue,
                                                      _In_opt_ ID3D12ProtectedResourceSession* pProtectedSession,
                                                      REFIID riid, _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreateReservedResource1");
        return {};
    }
    D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE GetResourceAllocationInfo1(
        UINT visibleMask, UINT numResourceDescs, _In_reads_(numResourceDescs) const D3D12_RESOURCE_DESC* pResourceDescs,
        _Out_writes_opt_(numResourceDescs) D3D12_RESOURCE_ALLOCATION_INFO1* pResourceAllocationInfo1) override {
        unexpected("GetResourceAllocationInfo1");
        return {};
    }
    // Starts the ID3D12Device5 group, which runs to CheckDriverMatchingIdentifier.
    HRESULT STDMETHODCALLTYPE CreateLifetimeTracker(_In_ ID3D12LifetimeOwner* pOwner, REFIID riid,
                                                    _COM_Outptr_ void** ppvTracker) override {
        unexpected("CreateLifetimeTracker");
        return {};
    }
    // Does not touch removedReason. A test that wants a removed device sets that field instead of
    // calling this.
    void STDMETHODCALLTYPE RemoveDevice(void) override { unexpected("RemoveDevice"); }
    // The count is neither read nor written, so the caller's own number stays in place.
    HRESULT STDMETHODCALLTYPE EnumerateMetaCommands(_Inout_ UINT* pNumMetaCommands,
                                                    _Out_writes_opt_(*pNumMetaCommands)
                                                        D3D12_META_COMMAND_DESC* pDescs) override {
        unexpected("EnumerateMetaCommands");
        return {};
    }
    HRESULT STDMETHODCALLTYPE EnumerateMetaCommandParameters(
        _In_ REFGUID CommandId, _In_ D3D12_META_COMMAND_PARAMETER_STAGE Stage,
        _Out_opt_ UINT* pTotalStructureSizeInBytes, _Inout_ UINT* pParameterCount,
        _Out_writes_opt_(*pParameterCount) D3D12_META_COMMAND_PARAMETER_DESC* pParameterDescs) override {
        unexpected("EnumerateMetaCommandParameters");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateMetaCommand(_In_ REFGUID CommandId, _In_ UINT NodeMask,
                                                _In_reads_bytes_opt_(CreationParametersDataSizeInBytes)
                                                    const void* pCreationParametersData,
                                                _In_ SIZE_T CreationParametersDataSizeInBytes, REFIID riid,
                                                _COM_Outptr_ void** ppMetaCommand) override {
        unexpected("CreateMetaCommand");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateStateObject(const D3D12_STATE_OBJECT_DESC* pDesc, REFIID riid,
                                                _COM_Outptr_ void** ppStateObject) override {
        unexpected("CreateStateObject");
        return {};
    }
    // The size fields in the output stay as the caller left them.
    void STDMETHODCALLTYPE GetRaytracingAccelerationStructurePrebuildInfo(
        _In_ const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* pDesc,
        _Out_ D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* pInfo) override {
        unexpected("GetRaytracingAccelerationStructurePrebuildInfo");
    }
    D3D12_DRIVER_MATCHING_IDENTIFIER_STATUS STDMETHODCALLTYPE CheckDriverMatchingIdentifier(
        _In_ D3D12_SERIALIZED_DATA_TYPE SerializedDataType,
        _In_ const D3D12_SERIALIZED_DATA_DRIVER_MATCHING_IDENTIFIER* pIdentifierToCheck) override {
        unexpected("CheckDriverMatchingIdentifier");
        // The empty value is 0, which is D3D12_DRIVER_MATCHING_IDENTIFIER_COMPATIBLE_WITH_DEVICE.
        // The caller would take the serialized data as usable, and only the reported failure shows
        // that nothing was compared.
        return {};
    }
    // The only method that ID3D12Device6 adds.
    HRESULT STDMETHODCALLTYPE SetBackgroundProcessingMode(D3D12_BACKGROUND_PROCESSING_MODE Mode,
                                                          D3D12_MEASUREMENTS_ACTION MeasurementsAction,
                                                          _In_opt_ HANDLE hEventToSignalUponCompletion,
                                                          _Out_opt_ BOOL* pbFurtherMeasurementsDesired) override {
        unexpected("SetBackgroundProcessingMode");
        return {};
    }
    // ID3D12Device7 adds this method and CreateProtectedResourceSession1.
    HRESULT STDMETHODCALLTYPE AddToStateObject(const D3D12_STATE_OBJECT_DESC* pAddition,
                                               ID3D12StateObject* pStateObjectToGrowFrom, REFIID riid,
                                               _COM_Outptr_ void** ppNewStateObject) override {
        unexpected("AddToStateObject");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateProtectedResourceSession1(_In_ const D3D12_PROTECTED_RESOURCE_SESSION_DESC1* pDesc,
                                                              _In_ REFIID riid,
                                                              _COM_Outptr_ void** ppSession) override {
        unexpected("CreateProtectedResourceSession1");
        return {};
    }
    // Starts the ID3D12Device8 group, the last one. Its resource methods take
    // D3D12_RESOURCE_DESC1, so they are not overloads of the earlier ones and need entries of
    // their own.
    D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE GetResourceAllocationInfo2(
        UINT visibleMask, UINT numResourceDescs,
        _In_reads_(numResourceDescs) const D3D12_RESOURCE_DESC1* pResourceDescs,
        _Out_writes_opt_(numResourceDescs) D3D12_RESOURCE_ALLOCATION_INFO1* pResourceAllocationInfo1) override {
        unexpected("GetResourceAllocationInfo2");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreateCommittedResource2(_In_ const D3D12_HEAP_PROPERTIES* pHeapProperties,
                                                       D3D12_HEAP_FLAGS HeapFlags,
                                                       _In_ const D3D12_RESOURCE_DESC1* pDesc,
                                                       D3D12_RESOURCE_STATES InitialResourceState,
                                                       _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue,
                                                       _In_opt_ ID3D12ProtectedResourceSession* pProtectedSession,
                                                       REFIID riidResource,
                                                       _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreateCommittedResource2");
        return {};
    }
    HRESULT STDMETHODCALLTYPE CreatePlacedResource1(_In_ ID3D12Heap* pHeap, UINT64 HeapOffset,
                                                    _In_ const D3D12_RESOURCE_DESC1* pDesc,
                                                    D3D12_RESOURCE_STATES InitialState,
                                                    _In_opt_ const D3D12_CLEAR_VALUE* pOptimizedClearValue, REFIID riid,
                                                    _COM_Outptr_opt_ void** ppvResource) override {
        unexpected("CreatePlacedResource1");
        return {};
    }
    // Although it writes a descriptor, this view is not recorded like the others: it fails the
    // test and leaves writes unchanged.
    void STDMETHODCALLTYPE CreateSamplerFeedbackUnorderedAccessView(
        _In_opt_ ID3D12Resource* pTargetedResource, _In_opt_ ID3D12Resource* pFeedbackResource,
        _In_ D3D12_CPU_DESCRIPTOR_HANDLE DestDescriptor) override {
        unexpected("CreateSamplerFeedbackUnorderedAccessView");
    }
    void STDMETHODCALLTYPE GetCopyableFootprints1(
        _In_ const D3D12_RESOURCE_DESC1* pResourceDesc, _In_range_(0, D3D12_REQ_SUBRESOURCES) UINT FirstSubresource,
        _In_range_(0, D3D12_REQ_SUBRESOURCES - FirstSubresource) UINT NumSubresources, UINT64 BaseOffset,
        _Out_writes_opt_(NumSubresources) D3D12_PLACED_SUBRESOURCE_FOOTPRINT* pLayouts,
        _Out_writes_opt_(NumSubresources) UINT* pNumRows, _Out_writes_opt_(NumSubresources) UINT64* pRowSizeInBytes,
        _Out_opt_ UINT64* pTotalBytes) override {
        unexpected("GetCopyableFootprints1");
    }
};

#pragma GCC diagnostic pop
