// Recording stand-ins for a Direct3D 12 command queue, fence and resource, derived from the
// d3d12.h interfaces: the calls the back end makes are recorded or answered as a test sets them,
// every other call fails the running test. No Direct3D 12 runtime is involved.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d12_headers.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// IUnknown, ID3D12Object and ID3D12DeviceChild of a fake: reference counting, and failures for
// what a submission never calls.
#define FAKE_DEVICE_CHILD_METHODS                                                                                      \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {                                    \
        *object = nullptr;                                                                                             \
        return E_NOINTERFACE;                                                                                          \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }                                                 \
    ULONG STDMETHODCALLTYPE Release() override { return --references; }                                                \
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return unexpected("GetPrivateData"); }  \
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {                                    \
        return unexpected("SetPrivateData");                                                                           \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {                             \
        return unexpected("SetPrivateDataInterface");                                                                  \
    }                                                                                                                  \
    HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return unexpected("SetName"); }                              \
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void**) override { return unexpected("GetDevice"); }                   \
    HRESULT unexpected(const char* call) {                                                                             \
        ADD_FAILURE() << "unexpected call of " << call;                                                                \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    ULONG references = 1;

// Gives submission code a fence, a queue and a resource that note what was asked of them and carry
// nothing out. The queue logs its calls as short strings, in which fences appear under names given
// by order of first use, so a test can compare a whole submission sequence with literals. The
// objects are not linked: a signal on the queue does not advance the fence. Reference counts are
// kept but never destroy anything, so the test owns all three.
class FakeFence final : public ID3D12Fence {
public:
    FAKE_DEVICE_CHILD_METHODS
    std::vector<UINT64> eventValues;
    // Returned by SetEventOnCompletion, so a test can make the registration of a wait fail.
    HRESULT eventResult = S_OK;

    // Stays at 0 whatever has been signalled. Work marked with a value of 1 or more therefore
    // looks pending forever, which drives callers into their waiting path.
    UINT64 STDMETHODCALLTYPE GetCompletedValue() override { return 0; }
    HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE) override {
        // Recorded before the result is returned, so a failing request shows up as well. The event
        // handle is ignored and never set.
        eventValues.push_back(value);
        return eventResult;
    }
    HRESULT STDMETHODCALLTYPE Signal(UINT64) override { return unexpected("ID3D12Fence::Signal"); }
};

class FakeCommandQueue final : public ID3D12CommandQueue {
public:
    // The expansion has to stand in the public part, since it also declares the reference count
    // that tests read. The unexpected method it brings returns E_NOTIMPL, which the void methods
    // below discard.
    FAKE_DEVICE_CHILD_METHODS
    std::vector<std::string> calls;

    void STDMETHODCALLTYPE UpdateTileMappings(ID3D12Resource*, UINT, const D3D12_TILED_RESOURCE_COORDINATE*,
                                              const D3D12_TILE_REGION_SIZE*, ID3D12Heap*, UINT,
                                              const D3D12_TILE_RANGE_FLAGS*, const UINT*, const UINT*,
                                              D3D12_TILE_MAPPING_FLAGS) override {
        unexpected("UpdateTileMappings");
    }
    void STDMETHODCALLTYPE CopyTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, ID3D12Resource*,
                                            const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                            D3D12_TILE_MAPPING_FLAGS) override {
        unexpected("CopyTileMappings");
    }
    void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const*) override {
        // Only the number of lists is kept, not which ones: a submission of two lists reads
        // "ExecuteCommandLists(2)".
        calls.push_back("ExecuteCommandLists(" + std::to_string(count) + ")");
    }
    void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override { unexpected("SetMarker"); }
    void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override { unexpected("BeginEvent"); }
    void STDMETHODCALLTYPE EndEvent() override { unexpected("EndEvent"); }
    HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) override {
        // Signalling a first fence with 5 logs "Signal(f0,5)"; signalling a second one with 3 then
        // logs "Signal(f1,3)". The fence itself is not called.
        calls.push_back("Signal(" + name(fence) + "," + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) override {
        // Returns at once and blocks nothing. It shares the numbering with Signal, so a wait on a
        // fence signalled earlier shows the same name.
        calls.push_back("Wait(" + name(fence) + "," + std::to_string(value) + ")");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTimestampFrequency(UINT64*) override { return unexpected("GetTimestampFrequency"); }
    HRESULT STDMETHODCALLTYPE GetClockCalibration(UINT64*, UINT64*) override {
        return unexpected("GetClockCalibration");
    }
    D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() override {
        unexpected("GetDesc");
        return {};
    }

    // Names the fences of a test in the order they are first seen.
    std::string name(ID3D12Fence* fence) {
        // A linear search by pointer. Fences are told apart by address alone, so they should
        // outlive the queue's use of them.
        for (size_t i = 0; i < fences.size(); i++) {
            if (fences[i] == fence) return "f" + std::to_string(i);
        }
        fences.push_back(fence);
        // The new fence is already in the list, so its index is the size minus 1: the first one
        // gets 1 - 1 = 0 and is named "f0".
        return "f" + std::to_string(fences.size() - 1);
    }
    // Borrowed pointers, with no reference taken. The position in the list is the number in the
    // name, so entries must not be removed or reordered.
    std::vector<ID3D12Fence*> fences;
};

// A resource with a GPU address and CPU-visible memory of its own.
class FakeResource final : public ID3D12Resource {
public:
    FAKE_DEVICE_CHILD_METHODS
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;
    // Sized once by the constructor. The pointers handed out by Map point into it, so resizing it
    // while they are in use would leave them dangling.
    std::vector<uint8_t> memory;
    // Maps minus unmaps: 0 when balanced, 1 while one mapping is open.
    int mapped = 0;

    // The address is just a number and has no relation to where memory lies. The bytes start at
    // zero, so a test can see which ones were written.
    explicit FakeResource(D3D12_GPU_VIRTUAL_ADDRESS gpuAddress = 0, size_t size = 0)
        : address(gpuAddress), memory(size, 0) {}
    // Ignores the subresource and the range and always gives the start of memory. The data pointer
    // is written without a test, so it must not be null.
    HRESULT STDMETHODCALLTYPE Map(UINT, const D3D12_RANGE*, void** data) override {
        mapped++;
        *data = memory.data();
        return S_OK;
    }
    // The bytes stay in place, so a test can read what was written after the unmap.
    void STDMETHODCALLTYPE Unmap(UINT, const D3D12_RANGE*) override { mapped--; }
    D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override {
        unexpected("GetDesc");
        return {};
    }
    D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override { return address; }
    HRESULT STDMETHODCALLTYPE WriteToSubresource(UINT, const D3D12_BOX*, const void*, UINT, UINT) override {
        return unexpected("WriteToSubresource");
    }
    HRESULT STDMETHODCALLTYPE ReadFromSubresource(void*, UINT, UINT, UINT, const D3D12_BOX*) override {
        return unexpected("ReadFromSubresource");
    }
    HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS*) override {
        return unexpected("GetHeapProperties");
    }
};

#undef FAKE_DEVICE_CHILD_METHODS

#pragma GCC diagnostic pop
