// Command queues, and the fences (CPU waits) and semaphores (GPU-to-GPU order) built on
// ID3D12Fence with counters this back end increments itself.
#include <vector>

#include "d3d12_backend.h"
#include "win32_seam.h"

namespace ostrel {

// Creates the native queue only for the three listed types; with other types the constructor
// returns first, and executeCommandLists ignores a queue whose d3d is null.
D3D12CommandQueue::D3D12CommandQueue(D3D12Device* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    if (type != RenderCommandListType::DIRECT && type != RenderCommandListType::COMPUTE &&
        type != RenderCommandListType::COPY) {
        return;
    }
    D3D12_COMMAND_QUEUE_DESC desc{};
    desc.Type = toD3D12(type);
    desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    desc.NodeMask = 0;
    const HRESULT res = device->d3d->CreateCommandQueue(&desc, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        printD3D12Error("CreateCommandQueue", res);
        d3d = nullptr;
    }
}

D3D12CommandQueue::~D3D12CommandQueue() {
    if (d3d != nullptr) d3d->Release();
}

std::unique_ptr<RenderCommandList> D3D12CommandQueue::createCommandList() {
    return std::make_unique<D3D12CommandList>(this);
}

std::unique_ptr<RenderSwapChain> D3D12CommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<D3D12SwapChain>(this, desc);
}

// The order is fixed: GPU waits come first, then the lists, then the signals. Commands on one
// D3D12 queue take effect in submission order, so the signals fire only after the lists have
// finished.
void D3D12CommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                            RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                                            RenderCommandSemaphore* const* signalSemaphores,
                                            uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    if (d3d == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(waitSemaphores[i]);
        if (semaphore->d3d != nullptr) d3d->Wait(semaphore->d3d, semaphore->semaphoreValue);
    }
    // Per-thread scratch storage keeps its capacity between calls without being shared by threads
    // that submit at the same time.
    thread_local std::vector<ID3D12CommandList*> lists;
    lists.clear();
    for (uint32_t i = 0; i < commandListCount; i++) {
        const auto* list = static_cast<const D3D12CommandList*>(commandLists[i]);
        if (list->d3d != nullptr) lists.push_back(list->d3d);
    }
    // With no usable list the execute call is left out, but the semaphores and the fence are still
    // signalled, so an empty submission can serve as a pure synchronisation point.
    if (!lists.empty()) {
        d3d->ExecuteCommandLists(static_cast<UINT>(lists.size()), lists.data());
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        auto* semaphore = static_cast<D3D12CommandSemaphore*>(signalSemaphores[i]);
        // The counter rises before the signal, because a later wait uses the counter as it stands.
        // From 1, the first signal writes 2 and the next wait asks for 2.
        semaphore->semaphoreValue++;
        if (semaphore->d3d != nullptr) d3d->Signal(semaphore->d3d, semaphore->semaphoreValue);
    }
    if (signalFence != nullptr) {
        auto* fence = static_cast<D3D12CommandFence*>(signalFence);
        if (fence->d3d != nullptr) {
            // The fence signals the current value and increments afterwards, so fenceValue is the
            // number that the next submission will use.
            d3d->Signal(fence->d3d, fence->fenceValue);
            if (FAILED(fence->d3d->SetEventOnCompletion(fence->fenceValue, fence->fenceEvent))) {
                win32::setEvent(fence->fenceEvent); // so that no waiter hangs
            }
            fence->fenceValue++;
        }
    }
}

void D3D12CommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* d3dFence = static_cast<D3D12CommandFence*>(fence);
    // A wait that cannot work (no event, a failed wait) returns instead of spinning.
    while (win32::waitForSingleObject(d3dFence->fenceEvent, 100) == win32::waitTimeout) {
        // Waiting in slices of 100 ms lets a device loss end the loop even if the event is never
        // set.
        if (device->isLost()) {
            return;
        }
    }
}

// ---- fences and semaphores ----

D3D12CommandFence::D3D12CommandFence(D3D12Device* owner) : device(owner) {
    // The fence starts at 0 while fenceValue starts at 1, so the first submission waits for a
    // value that has not been reached yet.
    const HRESULT res = device->d3d->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        printD3D12Error("CreateFence", res);
        d3d = nullptr;
        return;
    }
    fenceEvent = win32::createEvent();
    fenceValue = 1;
}

D3D12CommandFence::~D3D12CommandFence() {
    win32::closeHandle(fenceEvent);
    if (d3d != nullptr) d3d->Release();
}

D3D12CommandSemaphore::D3D12CommandSemaphore(D3D12Device* owner) : device(owner) {
    // Fence and counter both start at 1, so a wait that precedes the first signal is already
    // satisfied and does not block the queue.
    const HRESULT res = device->d3d->CreateFence(1, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&d3d));
    if (FAILED(res)) {
        printD3D12Error("CreateFence", res);
        d3d = nullptr;
        return;
    }
    semaphoreValue = 1;
}

D3D12CommandSemaphore::~D3D12CommandSemaphore() {
    if (d3d != nullptr) d3d->Release();
}

} // namespace ostrel
