// The State's framebuffer tracking: the images and render targets of a framebuffer pair, the
// targets that grew, the screen update at every VI retrace, the multisampling change and the small
// setters of the extended commands.
#include <algorithm>
#include <bit>
#include <cmath>

#include "lumo/state.h"

namespace Lumo {

namespace {

// What `pairRenderTargets` prepared and which targets `resizeTargets` grew, per calling thread:
// the display-list thread and the workload thread each prepare their own pairs.
thread_local PairRenderTargets preparedTargets;
thread_local std::vector<RenderTarget*> grownTargets;
// The render-target mutex this thread holds through a `RenderTargetLock`, if any.
thread_local std::mutex* heldTargetMutex = nullptr;

bool usesDepth(const FramebufferPair& pair) { return pair.depthRead != 0 || pair.depthWrite != 0; }

FramebufferPair* pairAt(Workload& target, uint32_t pairIndex) {
    // The count is checked as well as the vector's size, as the vector may hold more entries than
    // are in use.
    if (pairIndex >= target.fbPairCount || pairIndex >= target.fbPairs.size()) return nullptr;
    return &target.fbPairs[pairIndex];
}

void mergeArea(Framebuffer& fb, const FixedRect& preferred, const FixedRect& fallback) {
    fb.drawRect.merge(preferred.isNull() ? fallback : preferred);
}

} // namespace

// Does nothing for a null mutex or one this thread already holds through another lock, because
// std::mutex cannot be locked twice by one thread. `mutex` is then left unset, which also turns
// later release and retake calls into no-ops.
RenderTargetLock::RenderTargetLock(std::mutex* shared) {
    if (shared == nullptr || shared == heldTargetMutex) return;
    mutex = shared;
    retake();
}

RenderTargetLock::~RenderTargetLock() { release(); }

void RenderTargetLock::release() {
    if (!held) return;
    // The thread's record goes back to what it was before this lock, so nested locks on different
    // mutexes must be released in reverse order. `mutex` itself is kept so that retake can lock
    // again.
    heldTargetMutex = outer;
    held = false;
    mutex->unlock();
}

void RenderTargetLock::retake() {
    if (mutex == nullptr || held) return;
    mutex->lock();
    held = true;
    // Saved after the lock is taken, for release to restore.
    outer = heldTargetMutex;
    heldTargetMutex = mutex;
}

// Registers the images a pair draws to and widens their drawn areas. Returns false, with nothing
// registered, when the pair does not exist or draws nothing.
bool State::pairFramebuffers(Workload& target, uint32_t pairIndex) {
    FramebufferPair* pair = pairAt(target, pairIndex);
    if (pair == nullptr || pair->drawArea.isNull() || pair->drawArea.isEmpty()) return false;
    const FixedRect& area = pair->drawArea;
    // The image is taken to reach from its first row to the bottom of the draw area, whatever the
    // area's top is.
    uint32_t height = static_cast<uint32_t>(std::clamp<int32_t>(area.bottom(true), 1, DefaultMaxTextureSize));
    // An area under two rows (a line or a stray pixel at the bottom) does not grow a known image.
    if (area.height(false, true) < 2) {
        const Framebuffer* known = framebufferManager.find(pair->colorAddress);
        if (known != nullptr && known->width == pair->colorWidth && known->maxHeight != 0) {
            height = std::min(height, known->maxHeight);
        }
    }
    Framebuffer& color = framebufferManager.get(pair->colorAddress, pair->colorSiz, pair->colorWidth, height);
    mergeArea(color, pair->drawColorRect, area);
    // Worked out in 64 bits and capped at UINT32_MAX below. The drawn extent never shrinks here: a
    // shorter pair leaves the earlier maximum in place.
    const uint64_t extent = uint64_t(color.imageRowBytes(color.width)) * height;
    color.maxDrawnBytes =
        static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(color.maxDrawnBytes, extent), UINT32_MAX));
    // A pair whose depth image is its colour image draws no depth of its own.
    if (usesDepth(*pair) && pair->depthAddress != pair->colorAddress) {
        // Depth images are registered at siz 2 with the colour image's width, matching the key
        // used for their render target.
        Framebuffer& depth = framebufferManager.get(pair->depthAddress, 2, pair->colorWidth, height);
        // setupTileCopy reads this mark to decide whether the depth target must grow along with
        // the colour target.
        depth.growDepthTarget = true;
        mergeArea(depth, pair->drawDepthRect, area);
        const uint64_t depthExtent = uint64_t(depth.imageRowBytes(depth.width)) * height;
        depth.maxDrawnBytes =
            static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(depth.maxDrawnBytes, depthExtent), UINT32_MAX));
    }
    return true;
}

// Works out the targets of a pair and the sizes they need, without resizing them; resizeTargets
// does that from the stored result. The result is cleared first, so a pair that fails at
// registration leaves no targets of the previous pair behind.
bool State::pairRenderTargets(Workload& target, uint32_t pairIndex, const float2& scale) {
    preparedTargets = PairRenderTargets{};
    if (!pairFramebuffers(target, pairIndex)) return false;
    const FramebufferPair& pair = target.fbPairs[pairIndex];
    const Framebuffer* colorFb = framebufferManager.find(pair.colorAddress);
    if (colorFb == nullptr) return false;
    preparedTargets.scale = scale;
    uint32_t width = 0, height = 0, misalignment = 0;
    computeScaledSize(colorFb->width, colorFb->height, scale, width, height, misalignment);
    RenderTarget& color =
        renderTargetManager.get({pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::Color});
    preparedTargets.color = &color;
    // The target's present size is a lower bound, so a smaller pair does not shrink it and lose
    // its contents.
    width = std::max(width, color.width);
    height = std::max(height, color.height);
    const Framebuffer* depthFb = usesDepth(pair) && pair.depthAddress != pair.colorAddress
                                     ? framebufferManager.find(pair.depthAddress)
                                     : nullptr;
    if (depthFb != nullptr) {
        uint32_t dw = 0, dh = 0;
        computeScaledSize(depthFb->width, depthFb->height, scale, dw, dh, misalignment);
        RenderTarget& depth = renderTargetManager.get({pair.depthAddress, pair.colorWidth, 2, RenderTargetKey::Depth});
        preparedTargets.depth = &depth;
        // Both attachments of the pair's framebuffer must be of one size.
        width = std::max({width, dw, depth.width});
        height = std::max({height, dh, depth.height});
        preparedTargets.depthWidth = width;
        preparedTargets.depthHeight = height;
    }
    // Set after the depth step, which may have raised both values: a colour size of 640x480 with a
    // depth size of 640x512 makes both targets 640x512.
    preparedTargets.colorWidth = width;
    preparedTargets.colorHeight = height;
    return true;
}

// The result belongs to the calling thread and is replaced by its next pairRenderTargets call.
const PairRenderTargets& State::pairTargets() { return preparedTargets; }

// Resizes the prepared targets if `grow` is set and returns those that were rebuilt. The list is
// emptied by the swap, so a target is reported once per rebuild.
std::vector<RenderTarget*> State::resizeTargets(CommandWorker& worker, bool grow) {
    if (grow) {
        const auto resize = [&](RenderTarget* t, uint32_t w, uint32_t h) {
            // The depth target is null for a pair without depth of its own.
            if (t == nullptr || !t->resize(worker, w, h)) return;
            t->resolutionScale = {preparedTargets.scale.x, preparedTargets.scale.y, 0.0f, 0.0f};
            if (std::find(grownTargets.begin(), grownTargets.end(), t) == grownTargets.end()) grownTargets.push_back(t);
        };
        resize(preparedTargets.color, preparedTargets.colorWidth, preparedTargets.colorHeight);
        resize(preparedTargets.depth, preparedTargets.depthWidth, preparedTargets.depthHeight);
    }
    std::vector<RenderTarget*> grown;
    grown.swap(grownTargets);
    // Cached framebuffers were made from the textures a rebuilt target has just replaced, so they
    // must be dropped before the next draw looks them up.
    if (framebufferCache != nullptr) {
        for (RenderTarget* t : grown) framebufferCache->forget(t);
    }
    return grown;
}

// Gets a pair ready to be drawn. Targets are sized and filled from RDRAM first, then the start
// operations run, and last the contents of the other kind of target are carried over. Returns
// false if the context lacks a worker or shader library, or if the pair has nothing to draw.
bool State::renderPair(const FramebufferOperationContext& context, Workload& target, uint32_t pairIndex) {
    FramebufferPair* pair = pairAt(target, pairIndex);
    if (context.worker == nullptr || context.shaderLibrary == nullptr || pair == nullptr) return false;
    CommandWorker& worker = *context.worker;
    const ShaderLibrary& library = *context.shaderLibrary;
    // Images of 4 or 8 bits are data the game reads back texel by texel (shadows, palettes,
    // masks): they are drawn at the console's resolution; colour images at the output's.
    const float2 scale = pair->colorSiz >= 2 ? context.resolutionScale : float2{1.0f, 1.0f};
    if (!pairRenderTargets(target, pairIndex, scale)) return false;
    // A copy is kept because `preparedTargets` is shared by all pairs this thread prepares.
    const PairRenderTargets prepared = preparedTargets;
    Framebuffer* colorFb = framebufferManager.find(pair->colorAddress);
    Framebuffer* depthFb = prepared.depth != nullptr ? framebufferManager.find(pair->depthAddress) : nullptr;

    // A target that was just (re)built starts from the image's RDRAM contents.
    for (RenderTarget* grown : resizeTargets(worker, true)) {
        // The returned list does not say which kind a target is, so it is told apart by its
        // address. When the pair has no depth, `prepared.depth` is null and matches nothing.
        const bool depth = grown == prepared.depth;
        Framebuffer* fb = depth ? depthFb : colorFb;
        if (depth) {
            // The clear comes before the RDRAM copy because the target may be larger than the
            // image, and it is all the target gets when no RDRAM is given.
            grown->clearDepth(worker);
        } else {
            grown->clearColor(worker);
        }
        if (fb != nullptr && context.rdram != nullptr) {
            fb->copyRamToTarget(worker, *grown, context.rdram, context.rdramSize, 0, fb->height,
                                depth ? 5u : pair->colorFormat, true, library);
        }
    }

    FramebufferOperationContext own = context;
    own.renderTargets = &renderTargetManager;
    std::vector<RenderTarget*> resized;
    // Set-up runs before recording because it creates the tile-copy textures and may grow targets
    // that the recorded copies use. Targets it grew are then removed from the framebuffer cache,
    // as in resizeTargets.
    framebufferManager.setupOperations(worker, pair->startOperations, scale, renderTargetManager, resized);
    framebufferManager.recordOperations(own, pair->startOperations);
    if (framebufferCache != nullptr) {
        for (RenderTarget* t : resized) framebufferCache->forget(t);
    }

    // An image last drawn as the other kind starts from what that target holds.
    if (colorFb != nullptr && prepared.color != nullptr) {
        // The test must come before `lastUseKind` is updated below, or the switch from depth to
        // colour would go unnoticed. Only a target that already exists is used as the source.
        if (colorFb->lastUsedAsOtherKind(RenderTargetKey::Color)) {
            if (RenderTarget* other =
                    renderTargetManager.findLive({colorFb->address, colorFb->width, 2, RenderTargetKey::Depth})) {
                copyDrawArea(worker, *prepared.color, *other, colorFb->drawRect, library);
            }
        }
        colorFb->lastUseKind = RenderTargetKey::Color;
        // computeTileRegion copies this format into the tiles it makes, where it decides whether a
        // later read has to reinterpret the pixels.
        colorFb->lastFormat = pair->colorFormat;
    }
    if (depthFb != nullptr) {
        // The same hand-over in the other direction, for an image last drawn as colour and now
        // used as depth.
        if (depthFb->lastUsedAsOtherKind(RenderTargetKey::Depth)) {
            if (RenderTarget* other = renderTargetManager.findLive(
                    {depthFb->address, depthFb->width, depthFb->siz, RenderTargetKey::Color})) {
                copyDrawArea(worker, *prepared.depth, *other, depthFb->drawRect, library);
            }
        }
        depthFb->lastUseKind = RenderTargetKey::Depth;
        depthFb->lastFormat = 5;
    }
    return true;
}

// The context borrows pointers to this State's managers and RDRAM, so it must not outlive the
// State.
FramebufferOperationContext State::operationContext(CommandWorker* worker, const ShaderLibrary* library) {
    FramebufferOperationContext context;
    context.worker = worker;
    context.shaderLibrary = library;
    context.renderTargets = &renderTargetManager;
    context.texturePool = &texturePool;
    context.rdram = rdram;
    context.rdramSize = rdramSize;
    return context;
}

// Builds the update for one VI retrace and queues it. The displayed image is either one drawn this
// frame, whose pending operations are performed here, or one whose pixels are read from RDRAM.
void State::updateScreen(const VIRegisters& vi, const FramebufferOperationContext& context) {
    ProfiledSection profiled(updateScreenProfiler);
    // A new origin or a new mode is a new picture: the time since the last one is the game's frame.
    const VIRegisters& previous = viHistory.current().registers;
    if (vi.ORIGIN != previous.ORIGIN || !vi.sameDisplayGeometry(previous)) {
        if (updateScreenVIChangedProfiler.started()) {
            updateScreenVIChangedProfiler.end();
            updateScreenVIChangedProfiler.log();
        }
        updateScreenVIChangedProfiler.start();
    }
    ScreenUpdate update;
    {
        // The workload thread registers framebuffers and grows targets while this runs, and the
        // present thread reads them. Both locks are released before the hand-off below.
        std::unique_lock<std::mutex> operations;
        std::unique_lock<std::mutex> targets;
        if (screenUpdateQueue != nullptr) {
            // The operations mutex is taken before the target mutex, and only if there are
            // operations to perform. Other code that takes both must use the same order, or the
            // two threads can deadlock.
            if (!screenFramebufferOperations.empty() && context.worker != nullptr) {
                operations = std::unique_lock(screenUpdateQueue->framebufferOperationsMutex());
            }
            targets = std::unique_lock(screenUpdateQueue->renderTargetMutex());
        }
        const uint32_t address = framebufferManager.findDisplayAddress(vi);
        const VISize size = framebufferManager.findDisplaySize(vi);
        const uint32_t siz = vi.framebufferPixelSize();
        viHistory.pushVI(vi, size.width);
        if (vi.isVisible() && size.width != 0 && siz != 0) {
            // Remembered for the frame record's search of the displayed pair.
            bool known = false;
            // An entry with the same address, width and pixel size is not added again, so a steady
            // picture does not push the others out.
            for (const VIFramebufferEntry& e : recentVIFramebuffers) {
                known = known || (e.address == address && e.width == size.width && e.siz == siz);
            }
            if (!known) {
                recentVIFramebuffers[recentVIFramebufferCursor] = {address, size.width, siz, frameCounter};
                // The list is a ring: once it is full, the next new entry replaces the oldest.
                recentVIFramebufferCursor = (recentVIFramebufferCursor + 1) % RecentVIFramebufferCount;
            }
        }
        // With no queue nothing will present the update, so the pending operations are dropped
        // rather than left to pile up. No lock was taken on this path.
        if (screenUpdateQueue == nullptr) {
            screenFramebufferOperations.clear();
            return;
        }
        update.viRegisters = vi;
        update.displayAddress = address;
        update.displaySize = size;
        update.displaySiz = siz;
        // The update's list is still empty, so the swap also clears the pending list for the next
        // retrace.
        update.framebufferOperations.swap(screenFramebufferOperations);
        update.presentId = ++presentCounter;
        update.workloadId = submittedWorkloadId;

        const Framebuffer* fb = framebufferManager.find(address);
        // A known image is not enough: a zero `frameMaxHeight` means that nothing was drawn to it
        // this frame, and RDRAM is used instead.
        const bool drawnThisFrame = fb != nullptr && fb->frameMaxHeight != 0;
        if (!drawnThisFrame) {
            // Only RDRAM holds the frame: it travels with the update.
            const uint64_t bytes = framebufferBytes(size.width, size.height, siz);
            // An image that would run past the end of RDRAM is not read, and the update then goes
            // out with an empty `ramFramebuffer`.
            if (vi.isVisible() && bytes != 0 && rdramRangeValid(address, bytes)) {
                update.ramFramebuffer.resize(bytes);
                readRdramConsoleOrder(rdram, rdramSize, address, update.ramFramebuffer.data(), bytes);
            }
        } else if (!update.framebufferOperations.empty() && context.worker != nullptr) {
            FramebufferOperationContext own = context;
            // The caller's context is left unchanged; the copy falls back to this State's targets
            // when none are given.
            if (own.renderTargets == nullptr) own.renderTargets = &renderTargetManager;
            std::vector<RenderTarget*> resized;
            framebufferManager.performOperations(own, update.framebufferOperations, resized);
            if (framebufferCache != nullptr) {
                for (RenderTarget* t : resized) framebufferCache->forget(t);
            }
        }
    }
    screenUpdateQueue->queueScreenUpdate(std::move(update));
}

// Replaces the sample count of all render targets. The target lock is held throughout, including
// the call to `rebuildPipelines`, so that callback must not lock the same mutex directly.
void State::updateMultisampling(uint32_t sampleCount, bool sampleLocationsSupported, void (*rebuildPipelines)(void*),
                                void* renderer) {
    const ostrel::RenderMultisampling description = createMultisampling(sampleCount, sampleLocationsSupported);
    RenderTargetLock targets(renderTargetMutex());
    // Cached framebuffers refer to the targets, so they go before the targets are destroyed. The
    // new setting comes after that, so targets made from then on use it.
    if (framebufferCache != nullptr) framebufferCache->clear();
    renderTargetManager.destroyAll();
    renderTargetManager.setMultisampling(description);
    frameRenderTarget.reset();
    if (rebuildPipelines != nullptr) rebuildPipelines(renderer);
    const uint32_t count = description.sampleCount;
    // Stores the exponent, so 1, 2, 4 and 8 samples give 0, 1, 2 and 3. A count outside these
    // leaves the previous value.
    if (count >= 1 && count <= 8 && std::has_single_bit(count)) {
        multisamplingLog2 = static_cast<uint32_t>(std::countr_zero(count));
    }
}

void State::setScissorOverride(uint32_t x, uint32_t y) {
    // The low 16 bits are a signed number of quarter units: 0xFFFC is -4 and gives -1.0, and 10
    // gives 2.5.
    extendedState.block[0] = float(static_cast<int16_t>(x & 0xFFFF)) * 0.25f;
    extendedState.block[1] = float(static_cast<int16_t>(y & 0xFFFF)) * 0.25f;
}

// Picks one alpha input of the combiner from the two command words. Inputs 0 to 3 are a, b, c and
// d of (a - b) * c + d, and any cycle other than 0 reads the fields of the second cycle.
CombinerInput decodeAlphaInput(uint32_t highWord, uint32_t lowWord, uint32_t input, uint32_t cycle) {
    static constexpr uint8_t ABD[8] = {0, 1, 2, 3, 4, 5, 8, 9};
    // The multiplier has its own table because codes 0 and 6 select other sources there: code 0
    // gives 6 instead of 0, and code 6 gives 7 instead of 8.
    static constexpr uint8_t C[8] = {6, 1, 2, 3, 4, 5, 7, 9};
    const bool first = cycle == 0;
    uint32_t field;
    switch (input) {
    case 0: field = first ? highWord >> 12 : lowWord >> 21; break;
    case 1: field = first ? lowWord >> 12 : lowWord >> 3; break;
    case 2: field = first ? highWord >> 9 : lowWord >> 18; break;
    case 3: field = first ? lowWord >> 9 : lowWord; break;
    default: return CombinerInput::Zero;
    }
    // The shifts above leave higher bits in `field`; the mask keeps the three that belong to the
    // input and keeps the index inside the table.
    return static_cast<CombinerInput>((input == 2 ? C : ABD)[field & 7]);
}

} // namespace Lumo
