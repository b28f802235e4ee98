/*
 * Draws finished frames into swap-chain images and presents them, using the present worker's
 * command list. A frame goes through acquireImage(), drawImage() and presentImage() in that order,
 * tied together by imageIndex: the acquire semaphore is waited on by the draw, and the draw
 * semaphore of that image by the present. Every list submitted here is waited for on the CPU
 * before the method returns, so the list and the objects recorded into it can be reused at once.
 * resizeSwapChain() drops the framebuffers, and the next draw builds them again.
 */
#include "lumo/swap_chain_presenter.h"

#include <algorithm>
#include <cstdio>

namespace Lumo {

using ostrel::RenderTextureLayout;

SwapChainPresenter::SwapChainPresenter(const External& external) : ext(external) {
    viRenderer = std::make_unique<VIRenderer>(*ext.device, *ext.shaderLibrary);
    acquireSemaphore = ext.device->createCommandSemaphore();
    const ostrel::RenderDeviceCapabilities capabilities = ext.device->getCapabilities();
    presentWaitSupported = capabilities.presentWait;
    displayTiming = capabilities.displayTiming;
    ensureDrawSemaphores();
    if (ext.appWindow != nullptr) ext.appWindow->detectWindowMove(); // records where the window starts
}

SwapChainPresenter::~SwapChainPresenter() {
    // The framebuffers name swap-chain images and the semaphores may still be waited on by the
    // last submission: let the worker's queue drain first.
    runOnWorker([] {});
}

// Runs record between begin() and end() of the worker's list, submits it and waits. An empty
// record is still a submission and so serves as a drain. Without a command list it returns early
// and record is not called.
template <typename Record>
void SwapChainPresenter::runOnWorker(Record&& record) {
    RenderWorker& worker = *ext.presentWorker;
    if (worker.commandList == nullptr) return;
    worker.commandList->begin();
    record();
    worker.commandList->end();
    worker.execute();
    worker.wait();
}

// The semaphores are indexed by image. The list grows and does not shrink, so a swap chain rebuilt
// with fewer images leaves spare ones at the end.
void SwapChainPresenter::ensureDrawSemaphores() {
    const uint32_t count = ext.swapChain->getTextureCount();
    while (drawSemaphores.size() < count) drawSemaphores.push_back(ext.device->createCommandSemaphore());
}

void SwapChainPresenter::ensureFramebuffers() {
    const uint32_t count = ext.swapChain->getTextureCount();
    // The count is the sole test of whether the framebuffers are current. A rebuilt swap chain may
    // have the same number of images, which is why resizeSwapChain() has to clear the list itself.
    if (swapChainFramebuffers.size() == count) return;
    swapChainFramebuffers.clear();
    for (uint32_t i = 0; i < count; i++) {
        const ostrel::RenderTexture* attachments[] = {ext.swapChain->getTexture(i)};
        std::unique_ptr<ostrel::RenderFramebuffer> framebuffer;
        if (attachments[0] != nullptr) {
            ostrel::RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            framebuffer = ext.device->createFramebuffer(desc);
        }
        // A null entry is kept for a missing texture, so that the position in the list stays equal
        // to the image index.
        swapChainFramebuffers.push_back(std::move(framebuffer));
    }
}

bool SwapChainPresenter::swapChainEmpty() { return ext.swapChain->isEmpty(); }

bool SwapChainPresenter::swapChainNeedsResize() { return ext.swapChain->needsResize(); }

bool SwapChainPresenter::resizeSwapChain(uint32_t& width, uint32_t& height) {
    // Nothing of the old images may still be in flight on the worker.
    runOnWorker([] {});
    swapChainFramebuffers.clear();
    const bool resized = ext.swapChain->resize();
    if (resized) {
        // The caller's width and height stay untouched when the resize fails.
        width = ext.swapChain->getWidth();
        height = ext.swapChain->getHeight();
        ensureDrawSemaphores();
    }
    return resized;
}

bool SwapChainPresenter::windowHidden() { return ext.appWindow != nullptr && ext.appWindow->hidden(); }

bool SwapChainPresenter::windowMoved() { return ext.appWindow != nullptr && ext.appWindow->detectWindowMove(); }

uint32_t SwapChainPresenter::windowRefreshRate() { return ext.appWindow != nullptr ? ext.appWindow->refreshRate() : 0; }

uint32_t SwapChainPresenter::displayTimingRate() { return ext.swapChain->getRefreshRate(); }

void SwapChainPresenter::runFramebufferOperations(Present& slot) {
    if (ext.sources == nullptr) return;
    runOnWorker([&] { ext.sources->runFramebufferOperations(slot, *ext.presentWorker); });
}

void SwapChainPresenter::releaseFramebufferOperations(Present& slot) {
    if (ext.sources != nullptr) ext.sources->releaseFramebufferOperations(slot);
}

PresentSource SwapChainPresenter::chooseSource(Present& slot) {
    PresentSource source;
    source.visible = slot.viRegisters.isVisible();
    // An invisible picture, or no sources to ask, gives back a source with just its visibility
    // filled in.
    if (!source.visible || ext.sources == nullptr) return source;
    // Held until the worker has finished, since the callback may record work that reads the render
    // targets.
    std::lock_guard targets(ext.sharedResources->renderTargetMutex);
    runOnWorker([&] { source = ext.sources->chooseSource(slot, *ext.presentWorker); });
    return source;
}

bool SwapChainPresenter::acquireImage() {
    RenderWorker& worker = *ext.presentWorker;
    // The list is tested first: an image acquired without one could not be drawn, and nothing
    // would consume the semaphore's signal.
    if (worker.commandList == nullptr || !ext.swapChain->acquireTexture(acquireSemaphore.get(), &imageIndex))
        return false;
    if (ext.swapChain->getTexture(imageIndex) != nullptr && imageIndex < drawSemaphores.size()) return true;
    // An image this presenter cannot draw: the acquire's signal is consumed, so that the semaphore
    // is free for the next acquire after the swap chain was rebuilt.
    worker.commandList->begin();
    worker.commandList->end();
    const ostrel::RenderCommandList* lists[] = {worker.commandList.get()};
    ostrel::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    worker.commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker.commandFence.get());
    worker.commandQueue->waitForCommandFence(worker.commandFence.get());
    return false;
}

VIDrawSource SwapChainPresenter::prepareSource(const PresentTarget& present) {
    VIDrawSource source;
    RenderTarget* target = present.target;
    // A source without a texture makes drawImage() leave the game picture out, over a black clear.
    if (target == nullptr || target->isEmpty() || target->kind != RenderTargetKey::Color) return source;
    RenderWorker& worker = *ext.presentWorker;
    source.originLines = present.originLines;
    source.scale = {target->resolutionScale.x, target->resolutionScale.y};
    const uint32_t factor = target->downsampleMultiplier;
    // For a target at scale 4 with factor 2 the presenter reads the downsampled copy, and the
    // scale handed on is 4 / 2 = 2. If no copy came out, the texture stays null.
    if (factor >= 2) {
        target->downsampleTarget(worker, factor, *ext.shaderLibrary);
        if (target->downsampledTexture != nullptr) {
            source.texture = target->downsampledTexture.get();
            source.textureWidth = target->downsampledWidth;
            source.textureHeight = target->downsampledHeight;
            source.scale = {source.scale.x / float(factor), source.scale.y / float(factor)};
        }
    } else {
        if (target->isMultisampled()) target->resolveTarget(worker);
        source.texture = target->getShaderTexture();
        source.textureWidth = target->width;
        source.textureHeight = target->height;
    }
    if (source.texture != nullptr) {
        const ostrel::RenderTextureBarrier toRead{const_cast<ostrel::RenderTexture*>(source.texture),
                                                  RenderTextureLayout::SHADER_READ};
        worker.commandList->barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    return source;
}

void SwapChainPresenter::drawImage(const Present& slot, const PresentFrame& frame) {
    RenderWorker& worker = *ext.presentWorker;
    SharedResources& shared = *ext.sharedResources;
    ostrel::RenderTexture* image = ext.swapChain->getTexture(imageIndex);
    if (worker.commandList == nullptr || image == nullptr) return;
    ensureFramebuffers();
    const ostrel::RenderFramebuffer* framebuffer =
        imageIndex < swapChainFramebuffers.size() ? swapChainFramebuffers[imageIndex].get() : nullptr;

    // Copied out under the lock, so that the configuration mutex is free again before the render
    // targets are locked and the GPU is waited for.
    UserConfiguration::Filtering filtering;
    bool removeBlackBorders;
    {
        std::lock_guard lock(shared.configurationMutex);
        filtering = shared.userConfiguration.filtering;
        removeBlackBorders = shared.enhancementConfiguration.removeBlackBorders != 0;
    }

    // The source stays locked until the GPU read it: the workload thread may rebuild targets.
    std::unique_lock targets(shared.renderTargetMutex);
    ostrel::RenderCommandList& list = *worker.commandList;
    // Held from the inspector's draw until the GPU finished the list: the overlay's buffers and
    // pipeline must outlive what was recorded from them, so it cannot be destroyed in between.
    std::unique_lock<InspectorSlotMutex> inspector;
    list.begin();
    VIDrawSource source;
    if (slot.viRegisters.isVisible() && ext.sources != nullptr)
        source = prepareSource(ext.sources->target(slot, frame));

    const ostrel::RenderTextureBarrier toWrite{image, RenderTextureLayout::COLOR_WRITE};
    list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
    if (framebuffer != nullptr) {
        list.setFramebuffer(framebuffer);
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        list.clearColor(0, black, nullptr, 0);
        // Reset before the test below, so a frame without a source does not leave the previous
        // frame's draw here.
        lastDraw = VIDraw{};
        if (source.texture != nullptr) {
            lastDraw = makeVIDraw(slot.viRegisters, source, removeBlackBorders, filtering);
            viRenderer->draw(list, ext.swapChain->getWidth(), ext.swapChain->getHeight(), lastDraw);
        }
        // Both overlays draw after the game picture and so lie on top of it, the inspector last.
        if (ext.uiDraw) ext.uiDraw(list, *framebuffer);
        if (ext.inspectorDraw) {
            if (ext.inspectorMutex != nullptr) inspector = std::unique_lock(*ext.inspectorMutex);
            ext.inspectorDraw(list, *framebuffer);
        }
        list.setFramebuffer(nullptr);
    }
    // This transition and the submission below also run when there is no framebuffer: the acquire
    // signal gets consumed, and presentImage() finds its semaphore signalled and the image in the
    // layout it needs.
    const ostrel::RenderTextureBarrier toPresent{image, RenderTextureLayout::PRESENT};
    list.barriers(ostrel::RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
    list.end();

    const ostrel::RenderCommandList* lists[] = {&list};
    ostrel::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    ostrel::RenderCommandSemaphore* signals[] = {drawSemaphores[imageIndex].get()};
    worker.commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker.commandFence.get());
    // The wait comes before the locks taken above go out of scope, so the targets and the overlay
    // stay as recorded while the GPU reads them.
    worker.commandQueue->waitForCommandFence(worker.commandFence.get());
}

bool SwapChainPresenter::presentImage() {
    if (presentWaitSupported) ext.swapChain->wait();
    // Pairs with the signal from drawImage() for the same imageIndex; presenting an image that was
    // not drawn would wait for a signal nobody sends.
    ostrel::RenderCommandSemaphore* waits[] = {drawSemaphores[imageIndex].get()};
    return ext.swapChain->present(imageIndex, waits, 1);
}

} // namespace Lumo
