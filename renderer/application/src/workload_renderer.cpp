/*
 * Draws one workload into render targets, possibly several times at different interpolation
 * weights, and measures it. The queue's thread first calls beginWorkload(), which records the
 * workload and matches it with the previous one, then findDisplayedFramebuffer() and, if needed,
 * ensureGeneratedTargets(), and then drawFrame() for each output frame. drawFrame() prepares
 * uploads, collects framebuffer pairs in a first pass and draws them in a second, all on one
 * command list that it waits for. The render target mutex guards the targets; where the frame set
 * mutex is needed at the same time, it is taken second.
 */
#include "lumo/workload_renderer.h"

#include <algorithm>
#include <cmath>

#include "lumo/buffer_uploader.h"
#include "lumo/draw_descriptor_sets.h"
#include "lumo/texture_cache.h"

namespace Lumo {

namespace {

// The upload destination of the workload's view-projection transforms.
constexpr uint32_t ViewProjTransformsDestination = 24;

} // namespace

// Large pairs are drawn at half the scale. With an output height of 240 the threshold is 360, so a
// pair 480 high at scale 4 and multiplier 2 comes out at scale 2 and multiplier 1, which leaves
// scale over multiplier at 2 as before. Halving takes neither value below 1, and a pair at a
// vertical scale below 2 is left alone.
PairScale pairResolutionScale(uint32_t pairHeight, uint32_t outputHeight, const float2& scale,
                              uint32_t downsampleMultiplier) {
    PairScale result{scale, std::max(1u, downsampleMultiplier)};
    const double threshold = outputHeight != 0 ? 1.5 * double(outputHeight) : 360.0;
    if (double(pairHeight) >= threshold && scale.y >= 2.0f) {
        result.scale = {std::max(1.0f, scale.x / 2.0f), std::max(1.0f, scale.y / 2.0f)};
        result.downsampleMultiplier = std::max(1u, result.downsampleMultiplier / 2);
    }
    return result;
}

WorkloadRenderer::WorkloadRenderer(const External& external) : ext(external) {
    renderer = std::make_unique<FramebufferRenderer>(ext.worker, ext.shaderLibrary);
    // Two slots, one timestamp before the drawing and one after it. Without a device there is no
    // pool, and drawFrame() then has no GPU time to report.
    if (ext.worker->device != nullptr) queryPool = ext.worker->device->createQueryPool(2);
    const auto makeUploader = [this]() -> std::unique_ptr<BufferUploaderInterface> {
        if (ext.createUploader) return ext.createUploader();
        return std::make_unique<BufferUploader>(ext.worker->device);
    };
    // The position in sets is fixed by prepareUploadSets(): 0 for tiles, 1 for look-ats, 2 for
    // world transforms, 3 for view-projections.
    for (UploadSet& set : sets) set.setUp(makeUploader());
    velocities = makeUploader();
    SharedResources& shared = *ext.sharedResources;
    std::lock_guard targets(shared.renderTargetMutex);
    // The first renderer to come registers its reset, and registeredReset remembers that, so the
    // destructor of another one does not clear it.
    if (!shared.resetRenderTargets) {
        shared.resetRenderTargets = [this] { resetRenderTargets(); };
        registeredReset = true;
    }
}

WorkloadRenderer::~WorkloadRenderer() {
    SharedResources& shared = *ext.sharedResources;
    std::lock_guard targets(shared.renderTargetMutex);
    // The reset this renderer registered must not outlive it.
    if (registeredReset) shared.resetRenderTargets = nullptr;
}

bool WorkloadRenderer::multisampled() const {
    std::lock_guard targets(ext.sharedResources->renderTargetMutex);
    return ext.renderTargets->multisampling.sampleCount > 1;
}

// The caller holds the render target mutex, as updateMultisampling() and the queue do.
// Framebuffers go before the targets they were made from, and the generated targets go too, so
// ensureGeneratedTargets() has to run again before frames are drawn into them.
void WorkloadRenderer::resetRenderTargets() {
    ext.framebufferCache->clear();
    ext.renderTargets->destroyAll();
    std::lock_guard sets(ext.sharedResources->frameSets.mutex);
    ext.sharedResources->generatedTargets.clear();
}

// Must run before the frames of a workload are drawn: drawFrame() relies on the record, the ring
// and the match result set here. The ring is kept as a span, so the caller's array has to outlive
// its use.
void WorkloadRenderer::beginWorkload(std::span<Workload> queue, uint32_t index, const WorkloadInfo& info,
                                     const RenderParameters& parameters) {
    ring = queue;
    // A paused workload drawn again keeps both records, so it is matched against the same
    // previous game frame; any other workload makes the current record the previous one.
    const InterpolationFrame& listed = frames[currentFrame];
    // With records A and B and B current, a new workload overwrites A and is matched against B; a
    // paused one drawn again overwrites B with itself and is still matched against A.
    const bool repeat = info.paused && !listed.workloads.empty() && listed.workloads.front() == index;
    if (!repeat) currentFrame ^= 1u;
    InterpolationFrame& current = frames[currentFrame];
    current.set(ring, &index, 1);
    match = MatchResult{};
    // Every workload logs its matching, next to nothing without a target rate.
    ProfiledSection profiled(matchingTime);
    if (parameters.targetRate == 0) return;
    current.match(ext.worker->device, ring, frames[currentFrame ^ 1u], *velocities, match.velocitiesUploaded,
                  match.tilesChanged, match.lookAtsChanged);
    match.matched = true;
}

void WorkloadRenderer::addFrameUploader(BufferUploaderInterface* uploader) {
    // Copies are recorded for the real uploader only; a stand-in keeps its lists to itself.
    auto* real = dynamic_cast<BufferUploader*>(uploader);
    if (real != nullptr && std::find(frameUploaders.begin(), frameUploaders.end(), real) == frameUploaders.end())
        frameUploaders.push_back(real);
}

// Fills and submits the upload sets this frame calls for, and notes in submittedKinds which ones
// ran. Tiles and look-ats run when matching found them changed, world transforms on every frame,
// view-projections either through their set or as a plain copy.
void WorkloadRenderer::prepareUploadSets(Workload& workload, const WorkloadDraw& draw,
                                         const RenderParameters& parameters) {
    submittedKinds.clear();
    const InterpolationFrame& current = frames[currentFrame];
    const InterpolationFrame& previous = frames[currentFrame ^ 1u];
    // The records speak for this workload only when it is the one taken last; any other is drawn
    // on its own, without interpolation.
    const uint32_t index = draw.workloadIndex;
    const bool recorded = index < ring.size() && &ring[index] == &workload && !current.workloads.empty() &&
                          current.workloads.front() == index;
    // A workload drawn on its own is seen through a one-element view, where its index is 0
    // whatever its place in the ring.
    static const uint32_t ownIndex = 0;
    WorkloadProcessing p;
    p.device = ext.worker->device;
    p.workloads = recorded ? WorkloadSlots(ring) : WorkloadSlots(&workload, 1);
    p.current = recorded ? &current : nullptr;
    p.workloadList = recorded ? std::span<const uint32_t>(current.workloads) : std::span<const uint32_t>(&ownIndex, 1);
    p.interpolationEnabled = recorded && match.matched && current.valid != 0;
    p.previousWeight = draw.weights.x;
    p.currentWeight = draw.weights.y;
    p.aspectScale = parameters.aspectScale;

    if (p.interpolationEnabled && match.velocitiesUploaded) addFrameUploader(velocities.get());
    const auto run = [&](UploadSet& set, UploadSet::Kind kind) {
        set.fill(p);
        set.upload(p);
        submittedKinds.push_back(kind);
        addFrameUploader(set.getUploader());
    };
    if (p.interpolationEnabled && match.tilesChanged) run(sets[0], UploadSet::Tiles);
    if (p.interpolationEnabled && match.lookAtsChanged) run(sets[1], UploadSet::LookAts);
    // The world transforms' set runs for every frame, interpolated or not: it alone uploads the
    // previous-frame transforms and the inverse transposes the shaders read.
    run(sets[2], UploadSet::WorldTransforms);
    const bool previousInterpolated = recorded && previous.valid != 0;
    // The tolerance treats an aspect scale such as 1.0000001 as exactly 1. Any one of these
    // conditions is enough to need computed matrices.
    const bool viewProjNeeded = std::fabs(parameters.aspectScale - 1.0f) > 1e-6f || previousInterpolated ||
                                p.interpolationEnabled || (recorded && current.anyWorkloadFlagged(ring));
    if (viewProjNeeded) {
        run(sets[3], UploadSet::ViewProjTransforms);
        return;
    }
    // Nothing to blend or correct: the set hands over the game's own view-projections, so their
    // destination still holds this frame's.
    rawViewProjUploads.clear();
    for (uint32_t listed : p.workloadList) {
        if (listed >= p.workloads.size()) continue;
        Workload& w = p.workloads[listed];
        BufferUpload& upload = rawViewProjUploads.emplace_back();
        upload.data = w.drawData.viewProjTransforms.data();
        upload.end = w.drawData.viewProjTransforms.size();
        upload.stride = sizeof(float4x4);
        upload.flags = ostrel::RenderBufferFlag::STORAGE;
        upload.destination = &w.uploadDestinations[ViewProjTransformsDestination];
    }
    if (BufferUploaderInterface* uploader = sets[3].getUploader(); uploader != nullptr) {
        uploader->submit(p.device, rawViewProjUploads);
        submittedKinds.push_back(UploadSet::ViewProjTransforms);
        addFrameUploader(uploader);
    }
}

// Walks the pairs from last to first, so the latest drawing to an address decides for it. The
// first displayed hit wins, but the walk goes on because drawFrame() publishes the full list of
// candidates.
bool WorkloadRenderer::findDisplayedFramebuffer(Workload& workload, const WorkloadInfo& info) {
    (void)info;
    std::lock_guard targets(ext.sharedResources->renderTargetMutex);
    seenAddresses.clear();
    candidates.clear();
    displayed = DisplayedFramebuffer{};
    const uint32_t count = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    for (uint32_t i = count; i-- > 0;) {
        const FramebufferPair& pair = workload.fbPairs[i];
        // An empty pair is rejected before its address is noted, so an earlier pair at that
        // address still gets its turn. A pair that draws but is no display candidate does claim
        // the address.
        if (pair.drawArea.isEmpty() || !seenAddresses.insert(pair.colorAddress).second) continue;
        if (!pair.isDisplayCandidate()) continue;
        candidates.push_back(pair.colorAddress);
        if (!displayed.valid && ext.hooks != nullptr && ext.hooks->isDisplayed(pair.colorAddress))
            displayed = {pair.colorAddress, pair.colorWidth, pair.colorSiz, i, true};
    }
    return displayed.valid;
}

void WorkloadRenderer::ensureGeneratedTargets(uint32_t count) {
    SharedResources& shared = *ext.sharedResources;
    bool usesHDR;
    {
        std::lock_guard targets(shared.renderTargetMutex);
        usesHDR = ext.renderTargets->usesHDR;
    }
    std::lock_guard sets(shared.frameSets.mutex);
    // The targets stand for the framebuffer displayed now, which the present side checks them
    // against; their contents are drawn anew for every frame.
    for (auto& target : shared.generatedTargets) target->address = displayed.address;
    // The list only grows here: a request for 2 after one for 3 leaves the third in place. New
    // targets have no multisampling, because multisampled frames are drawn elsewhere and copied
    // in.
    while (shared.generatedTargets.size() < count) {
        shared.generatedTargets.push_back(std::make_unique<RenderTarget>(displayed.address, RenderTargetKey::Color,
                                                                         ostrel::RenderMultisampling{}, usesHDR));
    }
}

// Tells the framebuffer records which images this pair used. drawFrame() calls it for frame 0
// alone, so generated frames do not stamp the records again.
void WorkloadRenderer::registerDrawnPair(const FramebufferPair& pair) {
    FramebufferManager& records = ext.sharedResources->framebufferManager;
    const uint32_t height = uint32_t(std::max(1, pair.drawArea.bottom(true)));
    if (pair.isDepthClear() || pair.depthRead != 0 || pair.depthWrite != 0) {
        Framebuffer& depth = records.get(pair.depthTargetAddress(), 2, pair.colorWidth, height);
        depth.lastUseKind = RenderTargetKey::Depth;
        depth.lastFormat = 5;
        depth.lastUseTime = records.nextWriteTimestamp();
    }
    // A depth clear draws into the depth target alone.
    if (pair.isDepthClear()) return;
    Framebuffer& color = records.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, height);
    color.lastUseKind = RenderTargetKey::Color;
    color.lastFormat = pair.colorFormat;
    color.lastUseTime = records.nextWriteTimestamp();
}

// Sizes the pair's targets, finds a framebuffer for them and fills params for recording. False
// means the pair is left out of the frame, either because it has nothing to draw or because no
// framebuffer could be had.
bool WorkloadRenderer::prepareFramebufferPair(Workload& workload, uint32_t pairIndex, const WorkloadInfo& info,
                                              const WorkloadDraw& draw, const RenderParameters& parameters,
                                              FramebufferRenderer::DrawParams& params) {
    FramebufferPair& pair = workload.fbPairs[pairIndex];
    if (pair.drawArea.isEmpty() || pair.colorWidth == 0) return false;
    RenderWorker& worker = *ext.worker;
    // Measured from the top of the image to the lower edge of the drawing, not as the height of
    // the drawn area itself; a negative edge counts as 0.
    const uint32_t pairHeight = uint32_t(std::max(0, pair.drawArea.bottom(true)));
    const PairScale pairScale =
        pairResolutionScale(pairHeight, info.outputHeight, parameters.resolutionScale, parameters.downsampleMultiplier);
    const uint64_t maxSize = worker.device->getCapabilities().maxTextureSize;
    uint32_t width = 0, height = 0, misalignment = 0;
    computeScaledSize(pair.colorWidth, pairHeight, pairScale.scale, width, height, misalignment,
                      maxSize != 0 ? uint32_t(std::min<uint64_t>(maxSize, DefaultMaxTextureSize))
                                   : DefaultMaxTextureSize);

    auto resolve = [&](RenderTarget& target) {
        target.resize(worker, width, height);
        target.resolutionScale = {pairScale.scale.x, pairScale.scale.y, 0.0f, 0.0f};
        target.downsampleMultiplier = pairScale.downsampleMultiplier;
        target.misalignmentX = misalignment;
        target.markModified();
    };
    // A pair that only fills the depth image of a later pair (its colour image is that depth
    // image) draws into that depth target alone, so that its fills clear the depth the later pair
    // compares against.
    RenderTarget* color = nullptr;
    if (!pair.isDepthClear()) {
        color = &ext.renderTargets->get({pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::Color});
        resolve(*color);
    }
    // Every pair draws with a depth target, whether or not it tests or writes depth: the raster
    // pipelines are made for a framebuffer with a depth attachment, and one without would not
    // be compatible with them.
    RenderTarget* depth =
        &ext.renderTargets->get({pair.depthTargetAddress(), pair.colorWidth, 2, RenderTargetKey::Depth});
    resolve(*depth);
    const RenderFramebufferCache::Entry* framebuffer = ext.framebufferCache->get(*worker.device, color, depth);
    if (framebuffer == nullptr) return false;

    params = FramebufferRenderer::DrawParams{};
    params.worker = &worker;
    params.framebuffer = framebuffer;
    params.workload = &workload;
    params.pairIndex = pairIndex;
    params.nativeWidth = pair.colorWidth;
    params.targetWidth = width;
    params.targetHeight = height;
    params.rasterShaderCache = ext.rasterShaderCache;
    params.resolutionScale = {pairScale.scale.x, pairScale.scale.y, 1.0f, 1.0f};
    params.nativeAspect = parameters.nativeAspect;
    params.targetAspect = parameters.targetAspect;
    params.originWeight = parameters.extendedAspectFraction;
    params.horizontalMisalignment = float(misalignment);
    // The limit counts like the pair limit: -1 draws everything, 0 draws one call and 4 draws
    // five.
    params.drawCallLimit = info.drawCallLimit < 0 ? UINT32_MAX : uint32_t(info.drawCallLimit) + 1;
    params.ubershadersOnly = draw.ubershadersOnly;
    return true;
}

// Records, submits and waits for one output frame. The order of the passes matters:
// prepareFramebufferPair() and recordFramebufferPair() gather data for the pairs, then textures
// and frame data are uploaded, and only then are the pairs drawn. The workload's pooled textures
// and the texture cache lock are released after the GPU has finished.
void WorkloadRenderer::drawFrame(Workload& workload, const WorkloadInfo& info, const WorkloadDraw& draw) {
    SharedResources& shared = *ext.sharedResources;
    RenderWorker& worker = *ext.worker;
    if (worker.commandList == nullptr) return;
    std::lock_guard targets(shared.renderTargetMutex);
    cpuTime.start();
    RenderTargetManager& manager = *ext.renderTargets;
    const bool multisampledTargets = manager.multisampling.sampleCount > 1;
    static const RenderParameters defaultParameters;
    const RenderParameters& parameters = draw.parameters != nullptr ? *draw.parameters : defaultParameters;

    RenderTarget* generated = nullptr;
    if (draw.targetNumber > 0) {
        std::lock_guard sets(shared.frameSets.mutex);
        // A number past the end of the list leaves generated null, and the frame goes into the
        // game's own target.
        if (draw.targetNumber <= shared.generatedTargets.size())
            generated = shared.generatedTargets[draw.targetNumber - 1].get();
    }
    frameUploaders = ext.uploaders;
    prepareUploadSets(workload, draw, parameters);

    const RenderTargetKey displayedKey{displayed.address, displayed.width, displayed.siz, RenderTargetKey::Color};
    const bool overridden = generated != nullptr && displayed.valid && !multisampledTargets;
    // The generated target stands in for the displayed one, so the pairs are drawn as usual and
    // land in it. Multisampled frames take the other way and are copied after drawing.
    if (overridden) manager.setOverride(displayedKey, generated);
    if (draw.frame == 0) {
        shared.workloadFramebufferAddresses = candidates;
        shared.designatedAddress = displayed.valid ? displayed.address : 0;
    }

    // Matched by decrementLock() after the GPU wait. A return added in between has to undo it, and
    // the override above as well.
    if (ext.textureCache != nullptr) ext.textureCache->incrementLock();
    // Everything recorded on the worker's list, from here to its execution, excludes the idle
    // thread's dispatch on the same list.
    std::unique_lock<std::mutex> idle;
    if (draw.idleGpuMutex != nullptr) idle = std::unique_lock(*draw.idleGpuMutex);
    worker.commandList->begin();
    renderer->beginFrame(&worker, draw.viewUbershaders, workload.ditherNoiseStrength, manager.multisampling);
    if (ext.hooks != nullptr) ext.hooks->beginFrame(workload, worker);

    // The debugger's limit n draws the first n + 1 pairs; a negative one draws all.
    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, uint32_t(workload.fbPairs.size()));
    const uint32_t limit = info.framebufferPairLimit < 0
                               ? pairCount
                               : std::min<uint32_t>(pairCount, uint32_t(info.framebufferPairLimit) + 1);
    drawn.clear();
    for (uint32_t i = 0; i < limit; i++) {
        FramebufferRenderer::DrawParams params;
        // A pair left out here is not in drawn either, so the second pass does not draw something
        // that was never recorded.
        if (!prepareFramebufferPair(workload, i, info, draw, parameters, params)) continue;
        if (draw.frame == 0) registerDrawnPair(workload.fbPairs[i]);
        renderer->recordFramebufferPair(params);
        drawn.push_back(i);
    }

    if (ext.textureCache != nullptr) {
        ext.textureCache->waitForGPUUploads();
        renderer->syncTextureCache(*ext.textureCache);
        if (ext.framebufferManager != nullptr) {
            const DrawData& data = workload.drawData;
            const size_t tiles = std::min(data.drawTiles.size(), workload.drawData.gpuTiles.size());
            renderer->resolveTileTextures(data.drawTiles.data(), tiles, workload.drawData.gpuTiles.data(),
                                          *ext.framebufferManager, *ext.textureCache, frameIndex);
        }
    }
    renderer->uploadFrameData(&worker, workload);
    // Every output frame transforms all of the workload's vertices anew, at its own weights.
    if (ext.drawDescriptorSets != nullptr) {
        workload.clearScreenOutputMarkers();
        ext.drawDescriptorSets->update(workload, draw.weights.x, draw.weights.y);
    }

    {
        ostrel::RenderCommandList& list = *worker.commandList;
        if (queryPool != nullptr) {
            list.resetQueryPool(queryPool.get(), 0, 2);
            list.writeTimestamp(queryPool.get(), 0);
        }
        renderer->recordUploads(&worker, frameUploaders, ext.drawDescriptorSets, nullptr, &workload);
        for (uint32_t i : drawn) {
            if (ext.hooks != nullptr) ext.hooks->recordPairStart(workload, i, worker);
            renderer->drawFramebufferPair(&worker, i);
            if (ext.hooks != nullptr) ext.hooks->recordPairEnd(workload, i, worker);
            // This is the last pair that drew to the displayed address, so the copy holds the
            // finished image. If the pair limit stops short of it, nothing is copied.
            if (generated != nullptr && multisampledTargets && displayed.valid && i == displayed.pairIndex) {
                // Multisampled frames are drawn in place and copied out for the present thread.
                RenderTarget& color = manager.get(displayedKey);
                if (!color.isEmpty()) {
                    generated->resize(worker, color.width, color.height);
                    generated->resolutionScale = color.resolutionScale;
                    generated->downsampleMultiplier = color.downsampleMultiplier;
                    generated->copyFromTarget(worker, color, 0, 0, color.width, color.height, *ext.shaderLibrary);
                }
            }
        }
        // The images the frame state writes back into RDRAM, as the workload drew them.
        if (draw.frame == 0) recordRamWriteBacks(workload);
        if (queryPool != nullptr) list.writeTimestamp(queryPool.get(), 1);
        list.end();
        // The uploaded data must be complete before the GPU runs a list that copies from it.
        renderer->waitForUploads();
        worker.execute();
        worker.wait();
    }
    if (idle.owns_lock()) idle.unlock();

    lastGpuTime = 0.0;
    gpuTimeValid = false;
    if (queryPool != nullptr) {
        queryPool->queryResults();
        const uint64_t* results = queryPool->getResults();
        // A second value of 0, or one below the first, is taken as no measurement, and the frame
        // is added with a time of 0. Otherwise a difference of 2500000 becomes 2.5.
        if (results != nullptr && results[1] != 0 && results[1] >= results[0]) {
            lastGpuTime = double(results[1] - results[0]) / 1e6;
            gpuTimeValid = true;
        }
    }
    gpuTime.add(lastGpuTime);
    gpuTime.log();
    ++submitted;
    renderer->advanceFrame();
    ++frameIndex;
    workload.texturePool.releaseAll();
    if (ext.textureCache != nullptr) ext.textureCache->decrementLock();

    // Has to happen before the mutex is given up, or later users of the displayed key would still
    // get the generated target.
    if (overridden) manager.removeOverride(displayedKey);
    cpuTime.end();
    cpuTime.log();
}

// Records a readback for each requested image that has both a framebuffer record with the same siz
// and a target; the rest are skipped. It must be called while the worker's list is open, since the
// copies are recorded on it.
void WorkloadRenderer::recordRamWriteBacks(Workload& workload) {
    if (ext.framebufferManager != nullptr && ext.shaderLibrary != nullptr) {
        for (const RamWriteBack& image : workload.ramWriteBacks) {
            Framebuffer* record = ext.framebufferManager->find(image.address);
            if (record == nullptr || record->siz != image.siz) continue;
            // Depth images are looked up with siz 2, the value registerDrawnPair() and
            // prepareFramebufferPair() use for depth.
            const bool depth = image.fmt == 5;
            const RenderTargetKey key{image.address, image.width, depth ? 2u : image.siz,
                                      depth ? RenderTargetKey::Depth : RenderTargetKey::Color};
            RenderTarget* target = ext.renderTargets->findLive(key);
            if (target == nullptr) continue;
            record->readTargetToBuffer(*ext.worker, *target, image.width, image.rowStart, image.rowEnd, image.fmt,
                                       static_cast<uint32_t>(frameIndex), *ext.shaderLibrary, image.tag);
        }
    }
    // A workload drawn again (paused, or for another output frame) converts nothing more.
    workload.ramWriteBacks.clear();
}

// The old targets are destroyed before the new sample count is set, so no target or framebuffer
// made for the old count is used with the new one.
void WorkloadRenderer::updateMultisampling(const ostrel::RenderMultisampling& multisampling) {
    std::lock_guard targets(ext.sharedResources->renderTargetMutex);
    resetRenderTargets();
    ext.renderTargets->setMultisampling(multisampling);
    renderer->releaseDummyTargets();
}

// Submits a single 1 by 1 by 1 dispatch and waits for it. It uses the same command list as
// drawFrame() and takes no lock itself, so the caller must hold the idle GPU mutex, as idleLoop()
// does.
void WorkloadRenderer::idleWork() {
    RenderWorker& worker = *ext.worker;
    const ShaderRecord& idle = ext.shaderLibrary->idle;
    if (worker.commandList == nullptr || idle.pipeline == nullptr) return;
    worker.commandList->begin();
    worker.commandList->setPipeline(idle.pipeline.get());
    worker.commandList->setComputePipelineLayout(idle.pipelineLayout.get());
    worker.commandList->dispatch(1, 1, 1);
    worker.commandList->end();
    worker.execute();
    worker.wait();
}

} // namespace Lumo
