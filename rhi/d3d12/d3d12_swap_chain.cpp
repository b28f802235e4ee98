// The flip-model swap chain on a native window; its back buffers are textures of this back end.
// Vsync is chosen at each present, so changing it needs no recreation.
#include "d3d12_backend.h"
#include "win32_seam.h"

namespace ostrel {

// Tearing and a non-zero sync interval never come out together, a pair that DXGI refuses: the
// tearing flag needs vsync off, and then the interval is 0. Vsync on without present wait gives
// interval 1 and no flag; vsync on with present wait gives 0 and no flag.
PresentParameters presentParameters(bool vsyncEnabled, bool presentWait, UINT swapChainFlags) {
    PresentParameters parameters;
    // With present wait the waitable object paces the frames.
    parameters.syncInterval = vsyncEnabled && !presentWait ? 1 : 0;
    parameters.flags =
        (swapChainFlags & DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING) && !vsyncEnabled ? DXGI_PRESENT_ALLOW_TEARING : 0;
    return parameters;
}

HWND D3D12SwapChain::window() const {
#ifdef _WIN32
    // The handle is brought to pointer width as an integer before it becomes a pointer type.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(renderWindow.window));
#else
    return static_cast<HWND>(renderWindow.window);
#endif
}

// Runs for each back buffer at creation and again after a resize, so the size is current and state
// tracking starts afresh with the new resource.
void D3D12SwapChain::setBackBufferDescription(D3D12Texture& texture) const {
    texture.device = queue->device;
    texture.desc = RenderTextureDesc{};
    texture.desc.dimension = RenderTextureDimension::TEXTURE_2D;
    texture.desc.width = width;
    texture.desc.height = height;
    texture.desc.depth = 1;
    texture.desc.mipLevels = 1;
    texture.desc.arraySize = 1;
    texture.desc.multisampling.sampleCount = 1;
    texture.desc.format = format;
    texture.desc.flags = RenderTextureFlag::RENDER_TARGET;
    // COMMON and PRESENT are the same value in D3D12, so this state agrees with the PRESENT layout
    // set below.
    texture.resourceStates = D3D12_RESOURCE_STATE_COMMON;
    texture.layout = RenderTextureLayout::PRESENT;
}

// Any failure returns early with d3d null and no textures. The object stays usable in that
// condition: present() and resize() then return false, and getTexture() returns null.
D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* owner, const RenderSwapChainDesc& desc)
    : renderWindow(desc.renderWindow), format(desc.format), textureCount(desc.textureCount),
      presentWait(desc.presentWait), maxFrameLatency(desc.maxFrameLatency), queue(owner) {
    vsyncEnabled = true;
    nativeFormat = toNativeFormat(format);
    RECT rect{};
    win32::getClientRect(window(), &rect);
    width = static_cast<uint32_t>(rect.right - rect.left);
    height = static_cast<uint32_t>(rect.bottom - rect.top);
    D3D12Interface* renderInterface = queue->device->renderInterface;
    // Kept in a member because ResizeBuffers must be given the same waitable and tearing flags as
    // the creation, and present() reads the tearing bit from it.
    flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    if (renderInterface->tearingSupported) flags |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    if (queue->d3d == nullptr || renderInterface->dxgiFactory == nullptr) {
        return;
    }
    DXGI_SWAP_CHAIN_DESC1 chainDesc{};
    chainDesc.Width = width;
    chainDesc.Height = height;
    chainDesc.Format = nativeFormat;
    chainDesc.Stereo = FALSE;
    // Flip-model back buffers cannot be multisampled.
    chainDesc.SampleDesc = {1, 0};
    chainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chainDesc.BufferCount = textureCount;
    chainDesc.Scaling = DXGI_SCALING_STRETCH;
    chainDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    chainDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    chainDesc.Flags = flags;
    IDXGISwapChain1* chain1 = nullptr;
    // D3D12 swap chains are created on a command queue, not on the device, because presents are
    // ordered with that queue's work.
    HRESULT res = renderInterface->dxgiFactory->CreateSwapChainForHwnd(queue->d3d, window(), &chainDesc, nullptr,
                                                                       nullptr, &chain1);
    if (FAILED(res)) {
        printD3D12Error("CreateSwapChainForHwnd", res);
        return;
    }
    res = renderInterface->dxgiFactory->MakeWindowAssociation(window(), DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(res)) {
        printD3D12Error("MakeWindowAssociation", res);
        chain1->Release();
        return;
    }
    res = chain1->QueryInterface(IID_PPV_ARGS(&d3d));
    // The query took a reference of its own, so this one is dropped whether it succeeded or not;
    // on success d3d holds the remaining one.
    chain1->Release();
    if (FAILED(res)) {
        printD3D12Error("QueryInterface", res);
        d3d = nullptr;
        return;
    }
    // DXGI accepts this call only on a chain created with the waitable object flag.
    d3d->SetMaximumFrameLatency(maxFrameLatency);
    waitableObject = d3d->GetFrameLatencyWaitableObject();
    // Sized once. resize() reuses these elements, so pointers from getTexture() stay valid while
    // the native resource behind them changes.
    textures.resize(textureCount);
    for (uint32_t i = 0; i < textureCount; i++) {
        setBackBufferDescription(textures[i]);
        if (FAILED(d3d->GetBuffer(i, IID_PPV_ARGS(&textures[i].d3d)))) textures[i].d3d = nullptr;
    }
}

D3D12SwapChain::~D3D12SwapChain() {
    // The back buffers belong to the swap chain (no allocation): release them here.
    for (D3D12Texture& texture : textures) {
        if (texture.d3d != nullptr) {
            texture.d3d->Release();
            // Cleared before the texture objects are destroyed, so none of them still points at a
            // released resource.
            texture.d3d = nullptr;
        }
    }
    textures.clear();
    if (d3d != nullptr) d3d->Release();
}

// The arguments go unused: the present follows the work already submitted to the queue. A
// simulated loss is tested before anything native, so it takes the same false return as a real
// one.
bool D3D12SwapChain::present(uint32_t, RenderCommandSemaphore**, uint32_t) {
    D3D12Device* device = queue->device;
    if (device->simulatedLossDue()) {
        device->isLost();
        return false;
    }
    if (d3d == nullptr) {
        return false;
    }
    const PresentParameters parameters = presentParameters(vsyncEnabled, presentWait, flags);
    if (FAILED(d3d->Present(parameters.syncInterval, parameters.flags))) {
        device->isLost(); // prints the removal reason once
        return false;
    }
    return true;
}

void D3D12SwapChain::wait() {
    if (waitableObject == nullptr) {
        return;
    }
    // Waits in slices of 100 ms, since a lost device may never signal the object. Any result other
    // than a timeout ends the loop, a failed wait included.
    while (win32::waitForSingleObject(waitableObject, 100) == win32::waitTimeout) {
        if (queue->device->isLost()) {
            return;
        }
    }
}

bool D3D12SwapChain::resize() {
    if (d3d == nullptr) {
        return false;
    }
    RECT rect{};
    win32::getClientRect(window(), &rect);
    width = static_cast<uint32_t>(rect.right - rect.left);
    height = static_cast<uint32_t>(rect.bottom - rect.top);
    // A minimised window has an empty client area. The old buffers are kept but the zero size is
    // stored, so needsResize() stays false until the window has an area again.
    if (width == 0 || height == 0) {
        return false;
    }
    // ResizeBuffers fails while any reference to a back buffer remains. Nothing here waits for the
    // queue, so GPU work that uses the buffers must have finished before the call.
    for (D3D12Texture& texture : textures) {
        if (texture.d3d != nullptr) {
            texture.d3d->Release();
            texture.d3d = nullptr;
        }
    }
    // Preset to a failure so that a simulated loss skips the native call and leaves through the
    // error path below.
    HRESULT res = DXGI_ERROR_DEVICE_REMOVED;
    if (!queue->device->simulatedLossDue()) {
        // Zeros keep the buffer count and take the size from the window's client area; UNKNOWN
        // keeps the format.
        res = d3d->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, flags);
    }
    if (FAILED(res)) {
        printD3D12Error("ResizeBuffers", res);
        return false;
    }
    for (uint32_t i = 0; i < textures.size(); i++) {
        setBackBufferDescription(textures[i]);
        if (FAILED(d3d->GetBuffer(i, IID_PPV_ARGS(&textures[i].d3d)))) textures[i].d3d = nullptr;
    }
    return true;
}

bool D3D12SwapChain::needsResize() const {
    if (d3d == nullptr) {
        return true;
    }
    RECT rect{};
    win32::getClientRect(window(), &rect);
    return static_cast<uint32_t>(rect.right - rect.left) != width ||
           static_cast<uint32_t>(rect.bottom - rect.top) != height;
}

// The texture remains owned by the swap chain. After a failed creation the list is empty, so every
// index gives null.
RenderTexture* D3D12SwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? &textures[textureIndex] : nullptr;
}

// The semaphore is left alone and the result is true even without a native chain, when the index
// is 0; a lost device shows up in present().
bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore*, uint32_t* textureIndex) {
    *textureIndex = d3d != nullptr ? d3d->GetCurrentBackBufferIndex() : 0;
    return true;
}

} // namespace ostrel
