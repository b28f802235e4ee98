// The present queue's back end over the render interface: the swap chain of the application's
// window with its semaphores and framebuffers, the "Present Graphics" worker, and the drawing of
// one image (cleared to opaque black, the slot's source drawn through the VI renderer with the
// snapshot's scaling, then the UI and the inspector). Which render target a slot shows (the
// framebuffer manager's displayed framebuffer, a RAM-only frame, a generated frame) and the slot's
// framebuffer operations belong to the framebuffer side, behind `PresentSources`.
//
// Every method runs on the present thread, except construction and destruction (with the thread
// stopped).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo/application_window.h"
#include "lumo/present_queue.h"
#include "lumo/render_target.h"
#include "lumo/render_worker.h"
#include "lumo/shader_library.h"
#include "lumo/shared_resources.h"
#include "lumo/vi_renderer.h"
#include "ostrel/render_interface.h"

namespace Lumo {

// The render target one image shows.
struct PresentTarget {
    RenderTarget* target = nullptr; // null or empty: the image stays black
    uint32_t originLines = 0;       // lines between the target's start and the VI's origin
};

class PresentSources {
public:
    virtual ~PresentSources() = default;
    // Records the slot's framebuffer operations on `worker` (its list begun; it is run after).
    virtual void runFramebufferOperations(Present& slot, CommandWorker& worker) = 0;
    virtual void releaseFramebufferOperations(Present& slot) = 0;
    // Chooses the slot's source for a visible snapshot, under the shared render-target mutex; a
    // RAM-only frame is uploaded on `worker` here.
    virtual PresentSource chooseSource(Present& slot, CommandWorker& worker) = 0;
    // The target of one image of the slot (`frame.generatedTarget` names a generated frame), under
    // the shared render-target mutex until the image was drawn.
    virtual PresentTarget target(const Present& slot, const PresentFrame& frame) = 0;
};

class SwapChainPresenter final : public PresentBackend {
public:
    using DrawHook = std::function<void(ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer)>;

    struct External {
        ApplicationWindow* appWindow = nullptr; // null: no refresh rate, never moves
        ostrel::RenderDevice* device = nullptr;
        // Made on the worker's queue.
        ostrel::RenderSwapChain* swapChain = nullptr;
        RenderWorker* presentWorker = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        SharedResources* sharedResources = nullptr;
        PresentSources* sources = nullptr;
        // The UI's draw, after the VI output.
        DrawHook uiDraw;
        // The inspector's draw, last, under `inspectorMutex` (when given).
        DrawHook inspectorDraw;
        InspectorSlotMutex* inspectorMutex = nullptr;
    };

    explicit SwapChainPresenter(const External& external);
    SwapChainPresenter(const SwapChainPresenter&) = delete;
    SwapChainPresenter& operator=(const SwapChainPresenter&) = delete;
    ~SwapChainPresenter() override;

    bool swapChainEmpty() override;
    bool swapChainNeedsResize() override;
    bool resizeSwapChain(uint32_t& width, uint32_t& height) override;
    bool windowMoved() override;
    bool windowHidden() override;
    uint32_t windowRefreshRate() override;
    bool hasDisplayTiming() override { return displayTiming; }
    uint32_t displayTimingRate() override;
    void runFramebufferOperations(Present& slot) override;
    void releaseFramebufferOperations(Present& slot) override;
    PresentSource chooseSource(Present& slot) override;
    bool acquireImage() override;
    void drawImage(const Present& slot, const PresentFrame& frame) override;
    bool presentImage() override;

    // For the tests: what the last drawn image showed.
    const VIDraw& lastVIDraw() const { return lastDraw; }

private:
    // Runs what `record` records on the worker's list and waits for it.
    template <typename Record>
    void runOnWorker(Record&& record);
    void ensureDrawSemaphores();
    void ensureFramebuffers();
    // Prepares the source texture of `target` (downsampled or resolved) on the list.
    VIDrawSource prepareSource(const PresentTarget& target);

    External ext;
    std::unique_ptr<VIRenderer> viRenderer;
    std::unique_ptr<ostrel::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<ostrel::RenderCommandSemaphore>> drawSemaphores;
    std::vector<std::unique_ptr<ostrel::RenderFramebuffer>> swapChainFramebuffers;
    bool presentWaitSupported = false;
    bool displayTiming = false;
    uint32_t imageIndex = 0;
    VIDraw lastDraw;
};

} // namespace Lumo
