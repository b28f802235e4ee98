// A recording stand-in for a Direct3D 12 graphics command list, derived from the d3d12.h
// interface: the calls the back end is expected to make are recorded (with the arguments the
// tests check), every other call fails the running test. Only the object's pointer identity and
// these methods are used; no Direct3D 12 runtime is involved.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d12_headers.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Each interface method ends in one of two helpers: record() appends a line of text to calls,
// unexpected() adds a failure to the test and leaves calls alone. The exceptions are the COM
// reference methods and GetType, which answer directly. Three recording methods also copy the
// structures they are handed into vectors of their own, so a test can read them after the caller's
// arrays are gone. Nothing checks the order of calls or clears the vectors; a test compares calls
// with the sequence it expects. The members are unguarded, so one thread at a time must use an
// object.
class FakeGraphicsCommandList final : public ID3D12GraphicsCommandList4 {
public:
    // One entry per recorded call, in the order made. An entry is the bare method name, or the
    // name with chosen arguments in parentheses, separated by commas without spaces. Tests that
    // compare whole strings depend on this exact spelling, so changing a format here means
    // changing their expected text too.
    std::vector<std::string> calls;
    // One inner vector per ResourceBarrier call, which keeps the batching visible: two barriers
    // sent together give one element of size 2, sent separately they give two elements of size 1.
    // Element k belongs to the k-th ResourceBarrier entry in calls.
    std::vector<std::vector<D3D12_RESOURCE_BARRIER>> barrierCalls;
    // Flat list with two elements per CopyTextureRegion call, destination before source. Counting
    // from zero, copy n has its destination at index 2n and its source at 2n + 1, so the second
    // copy is found at 2 and 3.
    std::vector<D3D12_TEXTURE_COPY_LOCATION> copyLocations;
    // Unlike the other vectors this one does not accumulate: it holds the views of the latest
    // IASetVertexBuffers call that passed a non-null array.
    std::vector<D3D12_VERTEX_BUFFER_VIEW> vertexBufferViews;
    // Starts at 1 for the creator's own reference, as COM objects do. A test can compare it before
    // and after using the back end to see whether each AddRef was matched by a Release.
    ULONG references = 1;

    void record(const std::string& call) { calls.push_back(call); }
    // ADD_FAILURE is non-fatal: the test is marked failed but execution returns to the caller, so
    // methods with a result must still return something. The reported source position is this
    // helper rather than the calling code, which is why the method name is passed in. To allow a
    // further call, switch its method from unexpected() to record().
    void unexpected(const char* call) { ADD_FAILURE() << "unexpected call of " << call; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        // Just these three interface IDs are answered. Any other, including the interfaces
        // numbered 2 and 3 that lie between them and those newer than 4, takes the failure path
        // below. A refused query is not a test failure, so code may probe for a newer interface
        // and fall back.
        if (riid == __uuidof(ID3D12GraphicsCommandList) || riid == __uuidof(ID3D12GraphicsCommandList1) ||
            riid == __uuidof(ID3D12GraphicsCommandList4)) {
            // The pointer handed out carries its own reference, which the receiver must release.
            // One pointer serves all three IDs because the command list interfaces form a single
            // inheritance chain.
            AddRef();
            *ppvObject = this;
            return S_OK;
        }
        *ppvObject = nullptr;
        // The out pointer has been set to null first, as COM requires on failure, so a caller that
        // looks at the pointer instead of the result also sees that the interface is absent.
        return E_NOINTERFACE;
    }
    // Returns the count after the change, as COM specifies: the first AddRef on a new object
    // returns 2. The increment is not atomic.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching zero deletes nothing. Whoever created the object owns its lifetime, so it can be a
    // local variable or a fixture member, and references can still be read after the last Release.
    // It has to outlive every pointer to it that the back end holds.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE GetPrivateData(_In_ REFGUID guid, _Inout_ UINT* pDataSize,
                                             _Out_writes_bytes_opt_(*pDataSize) void* pData) override {
        unexpected("GetPrivateData");
        // A value-initialised HRESULT is 0, which equals S_OK, so the caller carries on as after a
        // success while the failure is already noted. The output parameters are not written. The
        // same return is used by the other unexpected methods with an HRESULT.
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
    HRESULT STDMETHODCALLTYPE SetName(_In_z_ LPCWSTR Name) override {
        unexpected("SetName");
        return {};
    }
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, _COM_Outptr_opt_ void** ppvDevice) override {
        unexpected("GetDevice");
        return {};
    }
    // Not recorded, so the back end may ask as often as it likes without disturbing the expected
    // sequence. A direct list is the type that accepts graphics, compute and copy commands alike.
    D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType(void) override { return D3D12_COMMAND_LIST_TYPE_DIRECT; }
    HRESULT STDMETHODCALLTYPE Close(void) override {
        // No open or closed state is kept, so a command made after Close is recorded like any
        // other. A test that cares about this has to check the position of Close in calls.
        record("Close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset(_In_ ID3D12CommandAllocator* pAllocator,
                                    _In_opt_ ID3D12PipelineState* pInitialState) override {
        // Neither argument is looked at, and what was recorded earlier stays, so a test can follow
        // a sequence across a Reset. To examine only the later part, the test has to clear the
        // vectors itself.
        record("Reset");
        return S_OK;
    }
    void STDMETHODCALLTYPE ClearState(_In_opt_ ID3D12PipelineState* pPipelineState) override {
        unexpected("ClearState");
    }
    void STDMETHODCALLTYPE DrawInstanced(_In_ UINT VertexCountPerInstance, _In_ UINT InstanceCount,
                                         _In_ UINT StartVertexLocation, _In_ UINT StartInstanceLocation) override {
        // Only the name is kept, so this entry proves that a draw happened and where it came in
        // the sequence, not its vertex or instance counts. DrawIndexedInstanced is treated the
        // same way, and its different name tells the two kinds apart.
        record("DrawInstanced");
    }
    void STDMETHODCALLTYPE DrawIndexedInstanced(_In_ UINT IndexCountPerInstance, _In_ UINT InstanceCount,
                                                _In_ UINT StartIndexLocation, _In_ INT BaseVertexLocation,
                                                _In_ UINT StartInstanceLocation) override {
        record("DrawIndexedInstanced");
    }
    void STDMETHODCALLTYPE Dispatch(_In_ UINT ThreadGroupCountX, _In_ UINT ThreadGroupCountY,
                                    _In_ UINT ThreadGroupCountZ) override {
        unexpected("Dispatch");
    }
    void STDMETHODCALLTYPE CopyBufferRegion(_In_ ID3D12Resource* pDstBuffer, UINT64 DstOffset,
                                            _In_ ID3D12Resource* pSrcBuffer, UINT64 SrcOffset,
                                            UINT64 NumBytes) override {
        unexpected("CopyBufferRegion");
    }
    void STDMETHODCALLTYPE CopyTextureRegion(_In_ const D3D12_TEXTURE_COPY_LOCATION* pDst, UINT DstX, UINT DstY,
                                             UINT DstZ, _In_ const D3D12_TEXTURE_COPY_LOCATION* pSrc,
                                             _In_opt_ const D3D12_BOX* pSrcBox) override {
        record("CopyTextureRegion");
        // Both locations are copied by value and both pointers are dereferenced, so neither may be
        // null. The resource pointer inside each is copied without an AddRef; it suits identity
        // checks, but following it later requires the resource to be still alive. The destination
        // offsets and the source box are not kept.
        copyLocations.push_back(*pDst);
        copyLocations.push_back(*pSrc);
    }
    void STDMETHODCALLTYPE CopyResource(_In_ ID3D12Resource* pDstResource, _In_ ID3D12Resource* pSrcResource) override {
        // The resources are not stored. The distinct name lets a test tell a whole-resource copy
        // from a CopyTextureRegion, which adds to copyLocations while this does not.
        record("CopyResource");
    }
    void STDMETHODCALLTYPE CopyTiles(_In_ ID3D12Resource* pTiledResource,
                                     _In_ const D3D12_TILED_RESOURCE_COORDINATE* pTileRegionStartCoordinate,
                                     _In_ const D3D12_TILE_REGION_SIZE* pTileRegionSize, _In_ ID3D12Resource* pBuffer,
                                     UINT64 BufferStartOffsetInBytes, D3D12_TILE_COPY_FLAGS Flags) override {
        unexpected("CopyTiles");
    }
    void STDMETHODCALLTYPE ResolveSubresource(_In_ ID3D12Resource* pDstResource, _In_ UINT DstSubresource,
                                              _In_ ID3D12Resource* pSrcResource, _In_ UINT SrcSubresource,
                                              _In_ DXGI_FORMAT Format) override {
        // Only the plain resolve is accepted, by name alone; ResolveSubresourceRegion further down
        // fails the test.
        record("ResolveSubresource");
    }
    void STDMETHODCALLTYPE IASetPrimitiveTopology(_In_ D3D12_PRIMITIVE_TOPOLOGY PrimitiveTopology) override {
        // The enum is written as its number: a triangle list, whose value is 4, gives
        // "IASetPrimitiveTopology(4)".
        record("IASetPrimitiveTopology(" + std::to_string(int(PrimitiveTopology)) + ")");
    }
    void STDMETHODCALLTYPE RSSetViewports(_In_range_(0, D3D12_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE)
                                              UINT NumViewports,
                                          _In_reads_(NumViewports) const D3D12_VIEWPORT* pViewports) override {
        // Only the count is written, and the array is never read. One viewport gives
        // "RSSetViewports(1)" whatever its rectangle or depth range.
        record("RSSetViewports(" + std::to_string(NumViewports) + ")");
    }
    void STDMETHODCALLTYPE RSSetScissorRects(_In_range_(0, D3D12_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE)
                                                 UINT NumRects,
                                             _In_reads_(NumRects) const D3D12_RECT* pRects) override {
        unexpected("RSSetScissorRects");
    }
    void STDMETHODCALLTYPE OMSetBlendFactor(_In_reads_opt_(4) const FLOAT BlendFactor[4]) override {
        unexpected("OMSetBlendFactor");
    }
    void STDMETHODCALLTYPE OMSetStencilRef(_In_ UINT StencilRef) override {
        // Written in decimal, so a reference of 0x80 appears as "OMSetStencilRef(128)".
        record("OMSetStencilRef(" + std::to_string(StencilRef) + ")");
    }
    void STDMETHODCALLTYPE SetPipelineState(_In_ ID3D12PipelineState* pPipelineState) override {
        unexpected("SetPipelineState");
    }
    void STDMETHODCALLTYPE ResourceBarrier(_In_ UINT NumBarriers,
                                           _In_reads_(NumBarriers) const D3D12_RESOURCE_BARRIER* pBarriers) override {
        record("ResourceBarrier(" + std::to_string(NumBarriers) + ")");
        // Builds the inner vector from the pointer range, copying the barriers because the
        // caller's array may be a temporary. It runs for every call, even with no barriers, where
        // it adds an empty vector beside "ResourceBarrier(0)"; skipping that case would break the
        // matching of indices with calls. Resource pointers in the barriers are copied without
        // taking references.
        barrierCalls.emplace_back(pBarriers, pBarriers + NumBarriers);
    }
    void STDMETHODCALLTYPE ExecuteBundle(_In_ ID3D12GraphicsCommandList* pCommandList) override {
        unexpected("ExecuteBundle");
    }
    void STDMETHODCALLTYPE SetDescriptorHeaps(_In_ UINT NumDescriptorHeaps,
                                              _In_reads_(NumDescriptorHeaps)
                                                  ID3D12DescriptorHeap* const* ppDescriptorHeaps) override {
        unexpected("SetDescriptorHeaps");
    }
    void STDMETHODCALLTYPE SetComputeRootSignature(_In_opt_ ID3D12RootSignature* pRootSignature) override {
        unexpected("SetComputeRootSignature");
    }
    void STDMETHODCALLTYPE SetGraphicsRootSignature(_In_opt_ ID3D12RootSignature* pRootSignature) override {
        unexpected("SetGraphicsRootSignature");
    }
    void STDMETHODCALLTYPE SetComputeRootDescriptorTable(_In_ UINT RootParameterIndex,
                                                         _In_ D3D12_GPU_DESCRIPTOR_HANDLE BaseDescriptor) override {
        unexpected("SetComputeRootDescriptorTable");
    }
    void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(_In_ UINT RootParameterIndex,
                                                          _In_ D3D12_GPU_DESCRIPTOR_HANDLE BaseDescriptor) override {
        unexpected("SetGraphicsRootDescriptorTable");
    }
    void STDMETHODCALLTYPE SetComputeRoot32BitConstant(_In_ UINT RootParameterIndex, _In_ UINT SrcData,
                                                       _In_ UINT DestOffsetIn32BitValues) override {
        // The singular form is refused while the plural one below is recorded, so a back end
        // setting one constant has to go through SetComputeRoot32BitConstants with a count of 1.
        // The graphics pair works the same way.
        unexpected("SetComputeRoot32BitConstant");
    }
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(_In_ UINT RootParameterIndex, _In_ UINT SrcData,
                                                        _In_ UINT DestOffsetIn32BitValues) override {
        unexpected("SetGraphicsRoot32BitConstant");
    }
    void STDMETHODCALLTYPE SetComputeRoot32BitConstants(_In_ UINT RootParameterIndex, _In_ UINT Num32BitValuesToSet,
                                                        _In_reads_(Num32BitValuesToSet * sizeof(UINT))
                                                            const void* pSrcData,
                                                        _In_ UINT DestOffsetIn32BitValues) override {
        // The order is root parameter, number of values, offset, all counted as in the API: four
        // values for parameter 1 from offset 0 give "SetComputeRoot32BitConstants(1,4,0)". The
        // values behind pSrcData are not recorded, so a test cannot check them here.
        record("SetComputeRoot32BitConstants(" + std::to_string(RootParameterIndex) + "," +
               std::to_string(Num32BitValuesToSet) + "," + std::to_string(DestOffsetIn32BitValues) + ")");
    }
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(_In_ UINT RootParameterIndex, _In_ UINT Num32BitValuesToSet,
                                                         _In_reads_(Num32BitValuesToSet * sizeof(UINT))
                                                             const void* pSrcData,
                                                         _In_ UINT DestOffsetIn32BitValues) override {
        // Same three numbers in the same order as the compute version. The method name is the only
        // difference, and it shows which root signature the constants were meant for.
        record("SetGraphicsRoot32BitConstants(" + std::to_string(RootParameterIndex) + "," +
               std::to_string(Num32BitValuesToSet) + "," + std::to_string(DestOffsetIn32BitValues) + ")");
    }
    void STDMETHODCALLTYPE SetComputeRootConstantBufferView(_In_ UINT RootParameterIndex,
                                                            _In_ D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
        unexpected("SetComputeRootConstantBufferView");
    }
    void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(_In_ UINT RootParameterIndex,
                                                             _In_ D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
        unexpected("SetGraphicsRootConstantBufferView");
    }
    void STDMETHODCALLTYPE SetComputeRootShaderResourceView(_In_ UINT RootParameterIndex,
                                                            _In_ D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
        unexpected("SetComputeRootShaderResourceView");
    }
    void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(_In_ UINT RootParameterIndex,
                                                             _In_ D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
        unexpected("SetGraphicsRootShaderResourceView");
    }
    void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(_In_ UINT RootParameterIndex,
                                                             _In_ D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
        unexpected("SetComputeRootUnorderedAccessView");
    }
    void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(_In_ UINT RootParameterIndex,
                                                              _In_ D3D12_GPU_VIRTUAL_ADDRESS BufferLocation) override {
        unexpected("SetGraphicsRootUnorderedAccessView");
    }
    void STDMETHODCALLTYPE IASetIndexBuffer(_In_opt_ const D3D12_INDEX_BUFFER_VIEW* pView) override {
        unexpected("IASetIndexBuffer");
    }
    void STDMETHODCALLTYPE IASetVertexBuffers(_In_ UINT StartSlot, _In_ UINT NumViews,
                                              _In_reads_opt_(NumViews)
                                                  const D3D12_VERTEX_BUFFER_VIEW* pViews) override {
        // Start slot first, then count: two views from slot 0 give "IASetVertexBuffers(0,2)".
        record("IASetVertexBuffers(" + std::to_string(StartSlot) + "," + std::to_string(NumViews) + ")");
        // The array is optional in Direct3D 12, where null unbinds the slots. In that case only
        // the text is added and the views of an earlier call stay in the vector, so read it
        // together with calls. Otherwise assign() replaces the old content, indexed from the start
        // of the array and not by slot: with StartSlot 2, element 0 is the view for slot 2.
        if (pViews != nullptr) vertexBufferViews.assign(pViews, pViews + NumViews);
    }
    void STDMETHODCALLTYPE SOSetTargets(_In_ UINT StartSlot, _In_ UINT NumViews,
                                        _In_reads_opt_(NumViews)
                                            const D3D12_STREAM_OUTPUT_BUFFER_VIEW* pViews) override {
        unexpected("SOSetTargets");
    }
    void STDMETHODCALLTYPE OMSetRenderTargets(
        _In_ UINT NumRenderTargetDescriptors, _In_opt_ const D3D12_CPU_DESCRIPTOR_HANDLE* pRenderTargetDescriptors,
        _In_ BOOL RTsSingleHandleToDescriptorRange,
        _In_opt_ const D3D12_CPU_DESCRIPTOR_HANDLE* pDepthStencilDescriptor) override {
        // Two targets with a depth view give "OMSetRenderTargets(2,depth)", without one
        // "OMSetRenderTargets(2)"; a depth-only binding gives "OMSetRenderTargets(0,depth)". The
        // descriptor handles and the single-range flag are left out. The parentheses around the
        // conditional are needed because + binds more tightly than != and ?:.
        record("OMSetRenderTargets(" + std::to_string(NumRenderTargetDescriptors) +
               (pDepthStencilDescriptor != nullptr ? ",depth)" : ")"));
    }
    void STDMETHODCALLTYPE ClearDepthStencilView(_In_ D3D12_CPU_DESCRIPTOR_HANDLE DepthStencilView,
                                                 _In_ D3D12_CLEAR_FLAGS ClearFlags, _In_ FLOAT Depth,
                                                 _In_ UINT8 Stencil, _In_ UINT NumRects,
                                                 _In_reads_(NumRects) const D3D12_RECT* pRects) override {
        unexpected("ClearDepthStencilView");
    }
    void STDMETHODCALLTYPE ClearRenderTargetView(_In_ D3D12_CPU_DESCRIPTOR_HANDLE RenderTargetView,
                                                 _In_ const FLOAT ColorRGBA[4], _In_ UINT NumRects,
                                                 _In_reads_(NumRects) const D3D12_RECT* pRects) override {
        unexpected("ClearRenderTargetView");
    }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(_In_ D3D12_GPU_DESCRIPTOR_HANDLE ViewGPUHandleInCurrentHeap,
                                                        _In_ D3D12_CPU_DESCRIPTOR_HANDLE ViewCPUHandle,
                                                        _In_ ID3D12Resource* pResource, _In_ const UINT Values[4],
                                                        _In_ UINT NumRects,
                                                        _In_reads_(NumRects) const D3D12_RECT* pRects) override {
        unexpected("ClearUnorderedAccessViewUint");
    }
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(_In_ D3D12_GPU_DESCRIPTOR_HANDLE ViewGPUHandleInCurrentHeap,
                                                         _In_ D3D12_CPU_DESCRIPTOR_HANDLE ViewCPUHandle,
                                                         _In_ ID3D12Resource* pResource, _In_ const FLOAT Values[4],
                                                         _In_ UINT NumRects,
                                                         _In_reads_(NumRects) const D3D12_RECT* pRects) override {
        unexpected("ClearUnorderedAccessViewFloat");
    }
    void STDMETHODCALLTYPE DiscardResource(_In_ ID3D12Resource* pResource,
                                           _In_opt_ const D3D12_DISCARD_REGION* pRegion) override {
        unexpected("DiscardResource");
    }
    void STDMETHODCALLTYPE BeginQuery(_In_ ID3D12QueryHeap* pQueryHeap, _In_ D3D12_QUERY_TYPE Type,
                                      _In_ UINT Index) override {
        unexpected("BeginQuery");
    }
    void STDMETHODCALLTYPE EndQuery(_In_ ID3D12QueryHeap* pQueryHeap, _In_ D3D12_QUERY_TYPE Type,
                                    _In_ UINT Index) override {
        unexpected("EndQuery");
    }
    void STDMETHODCALLTYPE ResolveQueryData(_In_ ID3D12QueryHeap* pQueryHeap, _In_ D3D12_QUERY_TYPE Type,
                                            _In_ UINT StartIndex, _In_ UINT NumQueries,
                                            _In_ ID3D12Resource* pDestinationBuffer,
                                            _In_ UINT64 AlignedDestinationBufferOffset) override {
        unexpected("ResolveQueryData");
    }
    void STDMETHODCALLTYPE SetPredication(_In_opt_ ID3D12Resource* pBuffer, _In_ UINT64 AlignedBufferOffset,
                                          _In_ D3D12_PREDICATION_OP Operation) override {
        unexpected("SetPredication");
    }
    void STDMETHODCALLTYPE SetMarker(UINT Metadata, _In_reads_bytes_opt_(Size) const void* pData, UINT Size) override {
        unexpected("SetMarker");
    }
    void STDMETHODCALLTYPE BeginEvent(UINT Metadata, _In_reads_bytes_opt_(Size) const void* pData, UINT Size) override {
        unexpected("BeginEvent");
    }
    void STDMETHODCALLTYPE EndEvent(void) override { unexpected("EndEvent"); }
    void STDMETHODCALLTYPE ExecuteIndirect(_In_ ID3D12CommandSignature* pCommandSignature, _In_ UINT MaxCommandCount,
                                           _In_ ID3D12Resource* pArgumentBuffer, _In_ UINT64 ArgumentBufferOffset,
                                           _In_opt_ ID3D12Resource* pCountBuffer,
                                           _In_ UINT64 CountBufferOffset) override {
        unexpected("ExecuteIndirect");
    }
    // From here on the methods come from the later interfaces, numbered 1 to 4. Each is pure
    // virtual in d3d12.h, so all of them need an override even if no test expects the call;
    // without one the class would be abstract and could not be created.
    void STDMETHODCALLTYPE AtomicCopyBufferUINT(
        _In_ ID3D12Resource* pDstBuffer, UINT64 DstOffset, _In_ ID3D12Resource* pSrcBuffer, UINT64 SrcOffset,
        UINT Dependencies, _In_reads_(Dependencies) ID3D12Resource* const* ppDependentResources,
        _In_reads_(Dependencies) const D3D12_SUBRESOURCE_RANGE_UINT64* pDependentSubresourceRanges) override {
        unexpected("AtomicCopyBufferUINT");
    }
    void STDMETHODCALLTYPE AtomicCopyBufferUINT64(
        _In_ ID3D12Resource* pDstBuffer, UINT64 DstOffset, _In_ ID3D12Resource* pSrcBuffer, UINT64 SrcOffset,
        UINT Dependencies, _In_reads_(Dependencies) ID3D12Resource* const* ppDependentResources,
        _In_reads_(Dependencies) const D3D12_SUBRESOURCE_RANGE_UINT64* pDependentSubresourceRanges) override {
        unexpected("AtomicCopyBufferUINT64");
    }
    void STDMETHODCALLTYPE OMSetDepthBounds(_In_ FLOAT Min, _In_ FLOAT Max) override { unexpected("OMSetDepthBounds"); }
    void STDMETHODCALLTYPE SetSamplePositions(_In_ UINT NumSamplesPerPixel, _In_ UINT NumPixels,
                                              _In_reads_(NumSamplesPerPixel* NumPixels)
                                                  D3D12_SAMPLE_POSITION* pSamplePositions) override {
        // Only the samples per pixel are written, not the pixel count or the positions: a
        // four-sample pattern gives "SetSamplePositions(4)". A count of 0, which in Direct3D 12
        // goes back to the default pattern, appears as "SetSamplePositions(0)".
        record("SetSamplePositions(" + std::to_string(NumSamplesPerPixel) + ")");
    }
    void STDMETHODCALLTYPE ResolveSubresourceRegion(_In_ ID3D12Resource* pDstResource, _In_ UINT DstSubresource,
                                                    _In_ UINT DstX, _In_ UINT DstY, _In_ ID3D12Resource* pSrcResource,
                                                    _In_ UINT SrcSubresource, _In_opt_ D3D12_RECT* pSrcRect,
                                                    _In_ DXGI_FORMAT Format,
                                                    _In_ D3D12_RESOLVE_MODE ResolveMode) override {
        unexpected("ResolveSubresourceRegion");
    }
    void STDMETHODCALLTYPE SetViewInstanceMask(_In_ UINT Mask) override { unexpected("SetViewInstanceMask"); }
    void STDMETHODCALLTYPE WriteBufferImmediate(UINT Count,
                                                _In_reads_(Count) const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* pParams,
                                                _In_reads_opt_(Count)
                                                    const D3D12_WRITEBUFFERIMMEDIATE_MODE* pModes) override {
        unexpected("WriteBufferImmediate");
    }
    void STDMETHODCALLTYPE
    SetProtectedResourceSession(_In_opt_ ID3D12ProtectedResourceSession* pProtectedResourceSession) override {
        unexpected("SetProtectedResourceSession");
    }
    void STDMETHODCALLTYPE BeginRenderPass(_In_ UINT NumRenderTargets,
                                           _In_reads_opt_(NumRenderTargets)
                                               const D3D12_RENDER_PASS_RENDER_TARGET_DESC* pRenderTargets,
                                           _In_opt_ const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC* pDepthStencil,
                                           D3D12_RENDER_PASS_FLAGS Flags) override {
        // Render passes are refused, so the back end has to bind its targets with
        // OMSetRenderTargets, which is recorded.
        unexpected("BeginRenderPass");
    }
    void STDMETHODCALLTYPE EndRenderPass(void) override { unexpected("EndRenderPass"); }
    void STDMETHODCALLTYPE InitializeMetaCommand(_In_ ID3D12MetaCommand* pMetaCommand,
                                                 _In_reads_bytes_opt_(InitializationParametersDataSizeInBytes)
                                                     const void* pInitializationParametersData,
                                                 _In_ SIZE_T InitializationParametersDataSizeInBytes) override {
        unexpected("InitializeMetaCommand");
    }
    void STDMETHODCALLTYPE ExecuteMetaCommand(_In_ ID3D12MetaCommand* pMetaCommand,
                                              _In_reads_bytes_opt_(ExecutionParametersDataSizeInBytes)
                                                  const void* pExecutionParametersData,
                                              _In_ SIZE_T ExecutionParametersDataSizeInBytes) override {
        unexpected("ExecuteMetaCommand");
    }
    void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(
        _In_ const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* pDesc, _In_ UINT NumPostbuildInfoDescs,
        _In_reads_opt_(NumPostbuildInfoDescs)
            const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* pPostbuildInfoDescs) override {
        unexpected("BuildRaytracingAccelerationStructure");
    }
    void STDMETHODCALLTYPE EmitRaytracingAccelerationStructurePostbuildInfo(
        _In_ const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* pDesc,
        _In_ UINT NumSourceAccelerationStructures,
        _In_reads_(NumSourceAccelerationStructures)
            const D3D12_GPU_VIRTUAL_ADDRESS* pSourceAccelerationStructureData) override {
        unexpected("EmitRaytracingAccelerationStructurePostbuildInfo");
    }
    void STDMETHODCALLTYPE
    CopyRaytracingAccelerationStructure(_In_ D3D12_GPU_VIRTUAL_ADDRESS DestAccelerationStructureData,
                                        _In_ D3D12_GPU_VIRTUAL_ADDRESS SourceAccelerationStructureData,
                                        _In_ D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE Mode) override {
        unexpected("CopyRaytracingAccelerationStructure");
    }
    void STDMETHODCALLTYPE SetPipelineState1(_In_ ID3D12StateObject* pStateObject) override {
        // A separate method from SetPipelineState, taking a state object as used for ray tracing.
        // Both fail under their own names, so the message shows which was called.
        unexpected("SetPipelineState1");
    }
    void STDMETHODCALLTYPE DispatchRays(_In_ const D3D12_DISPATCH_RAYS_DESC* pDesc) override {
        unexpected("DispatchRays");
    }
};

#pragma GCC diagnostic pop
