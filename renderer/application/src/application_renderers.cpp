/*
 * Connects the workload and present queues to the classes that do the GPU work. Two factory
 * functions check their setup and build adapters: one hands workloads to a WorkloadRenderer, the
 * other hands presents to a SwapChainPresenter. The adapters keep raw pointers and references
 * taken from the setup, so what it names must outlive them. PresentScreenUpdates works on the
 * other side of the present queue, filling a slot for a new screen update or rewriting the last
 * one for a replay.
 */
#include "lumo/application_renderers.h"

#include <span>

#include "lumo/buffer_uploader.h"
#include "lumo/render_hooks.h"
#include "lumo/render_target_present_sources.h"
#include "lumo/swap_chain_presenter.h"
#include "lumo/workload_renderer.h"

namespace Lumo {

namespace {

// Which framebuffer the workload displays comes from the frame record the State stamped on it;
// a pair's framebuffer operations run on the workload's worker around its draw.
class StateFramebufferHooks final : public WorkloadFramebufferHooks {
public:
    StateFramebufferHooks(State& state, const ShaderLibrary* library) : state(state), library(library) {}

    bool isDisplayed(uint32_t address) override {
        // Until the first findDisplayedFramebuffer or drawFrame sets a workload, no address counts
        // as displayed.
        if (current == nullptr || !current->frameRecord.displayedFramebufferFound) return false;
        const uint32_t index = current->frameRecord.displayedPairIndex;
        // The index must lie below both the count in use and the vector's size. With fbPairCount 3
        // and eight elements in fbPairs, an index of 5 is refused although the element exists.
        return index < current->fbPairCount && index < current->fbPairs.size() &&
               current->fbPairs[index].colorAddress == address;
    }
    void recordPairStart(Workload& workload, uint32_t pairIndex, CommandWorker& worker) override {
        record(workload, pairIndex, workload.fbPairs[pairIndex].startOperations, worker);
    }
    void recordPairEnd(Workload& workload, uint32_t pairIndex, CommandWorker& worker) override {
        record(workload, pairIndex, workload.fbPairs[pairIndex].endOperations, worker);
    }

    // Not owned. StateWorkloadRenderer sets it before the renderer calls that may ask isDisplayed,
    // which receives only an address and has no other way to know the workload.
    Workload* current = nullptr;

private:
    void record(Workload& workload, uint32_t pairIndex, const std::vector<FramebufferOperation>& ops,
                CommandWorker& worker) {
        // A pair without operations leaves early, before a context is built or its colour target
        // looked up.
        if (ops.empty()) return;
        FramebufferOperationContext context = stateOperationContext(state, &worker, library);
        // The operations use the texture pool of the workload being drawn, so the pool is set anew
        // for each call.
        context.texturePool = &workload.texturePool;
        const FramebufferPair& pair = workload.fbPairs[pairIndex];
        // The operations draw at the scale the pair's colour target was resolved to.
        const RenderTarget& color =
            state.renderTargetManager.get({pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::Color});
        // Each axis falls back to 1 on its own when the target has no positive scale: {0, 2}
        // becomes {1, 2}.
        context.resolutionScale = {color.resolutionScale.x > 0.0f ? color.resolutionScale.x : 1.0f,
                                   color.resolutionScale.y > 0.0f ? color.resolutionScale.y : 1.0f};
        state.framebufferManager.recordOperations(context, ops);
    }

    State& state;
    const ShaderLibrary* library;
};

class StateWorkloadRenderer final : public WorkloadProcessor {
public:
    // The state is dereferenced in the initializer list, before the body could test it, so
    // createStateWorkloadRenderer has to refuse a null one first.
    StateWorkloadRenderer(const WorkloadQueueSetup& setup) : hooks(*setup.state, setup.shaderLibrary) {
        State& state = *setup.state;
        WorkloadRenderer::External ext;
        ext.worker = setup.workloadGraphicsWorker;
        ext.shaderLibrary = setup.shaderLibrary;
        ext.sharedResources = setup.sharedResources;
        ext.renderTargets = &state.renderTargetManager;
        ext.framebufferCache = state.framebufferCache.get();
        ext.framebufferManager = &state.framebufferManager;
        ext.textureCache = setup.textureCache;
        ext.rasterShaderCache = setup.rasterShaderCache;
        ext.drawDescriptorSets = state.drawDescriptorSets.get();
        ext.hooks = &hooks;
        // Null entries are dropped here, so the renderer's list holds only usable uploaders.
        for (BufferUploader* listed : setup.bufferUploaders) {
            if (listed != nullptr) ext.uploaders.push_back(listed);
        }
        device = setup.device;
        // Taken straight from the first entry, without the filter above, so it can be null;
        // beginWorkload tests for that.
        uploader = setup.bufferUploaders[0];
        renderer = std::make_unique<WorkloadRenderer>(ext);
    }

    bool findDisplayedFramebuffer(Workload& workload, const WorkloadInfo& info) override {
        hooks.current = &workload;
        return renderer->findDisplayedFramebuffer(workload, info);
    }
    // The workload's arrays go to the GPU once, when it is taken; its output frames all draw from
    // the same buffers.
    void beginWorkload(std::span<Workload> ring, uint32_t index, const WorkloadInfo& info,
                       const RenderParameters& parameters) override {
        // An index outside the ring or a missing uploader skips only the uploads; the renderer is
        // still told of the workload.
        if (index < ring.size() && uploader != nullptr) {
            Workload& workload = ring[index];
            // The range ends are set before the uploads are submitted, and all three steps finish
            // before the renderer begins the workload.
            workload.setUploadRangeEnds();
            workload.submitUploads(device, *uploader);
            workload.ensureOutputBuffers(device);
        }
        renderer->beginWorkload(ring, index, info, parameters);
    }
    void drawFrame(Workload& workload, const WorkloadInfo& info, const WorkloadDraw& draw) override {
        hooks.current = &workload;
        renderer->drawFrame(workload, info, draw);
    }
    bool multisampled() const override { return renderer->multisampled(); }
    void ensureGeneratedTargets(uint32_t count) override { renderer->ensureGeneratedTargets(count); }
    void idleWork() override { renderer->idleWork(); }
    void updateMultisampling(const ostrel::RenderMultisampling& multisampling) override {
        renderer->updateMultisampling(multisampling);
    }
    WorkloadProcessorTimers timers() const override { return renderer->timers(); }

private:
    // Declared before the renderer, which holds its address: members are destroyed in reverse
    // order, so the renderer goes first.
    StateFramebufferHooks hooks;
    std::unique_ptr<WorkloadRenderer> renderer;
    ostrel::RenderDevice* device = nullptr;
    // The uploader of the workload's arrays, one of those whose copies the renderer records.
    BufferUploader* uploader = nullptr;
};

// The presenter with the sources it reads, which must outlive it.
class StatePresentBackend final : public PresentBackend {
public:
    explicit StatePresentBackend(const PresentQueueSetup& setup)
        : sources(*setup.sharedResources, setup.state->renderTargetManager) {
        // The sources are set up before the presenter is built with a pointer to them.
        sources.chooseByRecords(setup.sharedResources->framebufferManager, *setup.shaderLibrary);
        SwapChainPresenter::External ext;
        ext.appWindow = setup.appWindow;
        ext.device = setup.device;
        ext.swapChain = setup.swapChain;
        ext.presentWorker = setup.presentGraphicsWorker;
        ext.shaderLibrary = setup.shaderLibrary;
        ext.sharedResources = setup.sharedResources;
        ext.sources = &sources;
        // The UI draws over every presented image through the hook it registered.
        ext.uiDraw = [](ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer) {
            // The hook is fetched at every draw, so one registered after this constructor ran is
            // still used, and none registered means nothing is drawn.
            if (const DrawHook draw = getDrawHook()) {
                draw(&list, const_cast<ostrel::RenderFramebuffer*>(&framebuffer));
            }
        };
        // The present queue is optional: without it the presenter gets neither the inspector's
        // mutex nor its draw function.
        if (PresentQueue* queue = setup.presentQueue) {
            ext.inspectorMutex = &queue->inspector.mutex;
            // The overlay is looked up at each draw because it comes and goes while the presenter
            // lives. The lambda takes no lock itself; the mutex that guards the overlay is handed
            // over beside it.
            ext.inspectorDraw = [queue](ostrel::RenderCommandList& list, const ostrel::RenderFramebuffer& framebuffer) {
                if (queue->inspector.overlay) queue->inspector.overlay->draw(list, framebuffer);
            };
        }
        presenter = std::make_unique<SwapChainPresenter>(ext);
    }

    bool swapChainEmpty() override { return presenter->swapChainEmpty(); }
    bool swapChainNeedsResize() override { return presenter->swapChainNeedsResize(); }
    bool resizeSwapChain(uint32_t& width, uint32_t& height) override {
        return presenter->resizeSwapChain(width, height);
    }
    bool windowMoved() override { return presenter->windowMoved(); }
    bool windowHidden() override { return presenter->windowHidden(); }
    uint32_t windowRefreshRate() override { return presenter->windowRefreshRate(); }
    bool hasDisplayTiming() override { return presenter->hasDisplayTiming(); }
    uint32_t displayTimingRate() override { return presenter->displayTimingRate(); }
    void runFramebufferOperations(Present& slot) override { presenter->runFramebufferOperations(slot); }
    void releaseFramebufferOperations(Present& slot) override { presenter->releaseFramebufferOperations(slot); }
    PresentSource chooseSource(Present& slot) override { return presenter->chooseSource(slot); }
    bool acquireImage() override { return presenter->acquireImage(); }
    void drawImage(const Present& slot, const PresentFrame& frame) override { presenter->drawImage(slot, frame); }
    bool presentImage() override { return presenter->presentImage(); }

private:
    // Must stay declared above the presenter, so that it is built earlier and destroyed later.
    RenderTargetPresentSources sources;
    std::unique_ptr<SwapChainPresenter> presenter;
};

} // namespace

std::unique_ptr<WorkloadProcessor> createStateWorkloadRenderer(const WorkloadQueueSetup& setup) {
    // The constructor dereferences the state without a test, so these checks must come first. The
    // device, texture cache and uploaders are not among them.
    if (setup.state == nullptr || setup.workloadGraphicsWorker == nullptr || setup.shaderLibrary == nullptr ||
        setup.sharedResources == nullptr || setup.state->framebufferCache == nullptr) {
        return nullptr;
    }
    return std::make_unique<StateWorkloadRenderer>(setup);
}

std::unique_ptr<PresentBackend> createStatePresentBackend(const PresentQueueSetup& setup) {
    if (setup.state == nullptr || setup.swapChain == nullptr || setup.presentGraphicsWorker == nullptr ||
        setup.shaderLibrary == nullptr || setup.sharedResources == nullptr) {
        return nullptr;
    }
    return std::make_unique<StatePresentBackend>(setup);
}

void PresentScreenUpdates::queueScreenUpdate(ScreenUpdate&& update) {
    Present& slot = queue.slot(queue.writeCursorValue());
    slot.viRegisters = update.viRegisters;
    slot.ramFramebuffer = std::move(update.ramFramebuffer);
    // Slots are reused, so what an earlier update or a replay left in them is reset: otherwise an
    // old alternate address or repeat flag would carry over.
    slot.framebufferOperations.clear();
    slot.useAlternateAddress = false;
    slot.alternateAddress = 0;
    slot.repeat = false;
    slot.presentId = update.presentId;
    slot.workloadId = update.workloadId;
    // advanceCursor stands on the left of the || on purpose. The other way round, once queuedAny
    // is true the call would be skipped and the cursor would stay put. A failed advance does not
    // clear an earlier success.
    queuedAny = queue.advanceCursor() || queuedAny;
}

bool PresentScreenUpdates::repeatLastScreenUpdate(const ScreenReplay& replay) {
    // Before anything was queued, the previous cursor would name a slot that was never filled.
    if (!queuedAny) return false;
    Present& slot = queue.slot(queue.previousCursor());
    // The present thread reads the slot while it shows it: it is rewritten only once shown and
    // the thread is between slots.
    if (!queue.waitForPresentId(slot.presentId, RepeatWait)) return false;
    queue.waitForIdle();
    slot.alternateAddress = replay.alternateAddress;
    slot.useAlternateAddress = replay.useAlternateAddress;
    slot.repeat = true;
    // Replaced only now, since the wait above needs the old id. The VI registers and the RAM
    // framebuffer stay as the last update left them, so the replay shows the same screen data.
    slot.presentId = replay.presentId;
    slot.workloadId = replay.workloadId;
    queue.repeatLastPresent();
    return true;
}

// Leaves the context's making to the State; StateFramebufferHooks then adds the workload's texture
// pool and the pair's scale.
FramebufferOperationContext stateOperationContext(State& state, CommandWorker* worker, const ShaderLibrary* library) {
    return state.operationContext(worker, library);
}

} // namespace Lumo
